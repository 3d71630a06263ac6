#include "AsciiText.h"

#include <charconv>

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

std::string PrintableText(std::string_view text) {
    std::string printable;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && c != '\\' && c != '"') printable += c;
        else printable += "\\x" + HexByte(byte);
    }
    return printable;
}

std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max) {
    // from_chars alone takes leading zeros and, for a signed type, a minus.
    if (text.empty() || text[0] < '0' || text[0] > '9' || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The three tests catch different input: 4294967296 overflows and sets error, "12a" stops
    // before the end of the text, and a number that fits may still exceed max.
    if (error != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // Equal lengths also let the loop index both texts with one counter.
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace openwriter
