/*
 * Turns raw bytes and caller text into characters that fit on one log line.
 */
#include "DiagnosticLog.h"

namespace openwriter {

std::string HexBytes(const void* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string text;
    text.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += kDigits[p[i] >> 4];
        text += kDigits[p[i] & 0xF];
    }
    return text;
}

std::string PrintableText(const std::string& text) {
    std::string printable;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so a\b becomes a\x5Cb and text that merely looks like
        // an escape stays distinguishable.
        if (byte >= 0x20 && byte <= 0x7E && c != '\\' && c != '"') printable += c;
        else printable += "\\x" + HexBytes(&byte, 1);
    }
    return printable;
}

}  // namespace openwriter
