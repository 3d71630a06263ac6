// Key_card.ini read back as GetPrivateProfileString reads it, for the tests of
// editing it: the file decoded to characters (UTF-16 LE or UTF-8 with its mark;
// without a mark, the ANSI code page, GBK's two-byte characters), lines split at LF,
// blanks around names and values dropped, names compared without regard to ASCII
// case, the first section of the name and its first line of the key read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

// One character per element; a character outside ASCII keeps its code units
// together. A GBK lead byte without a valid trail byte stands alone, as Windows
// converts it.
inline std::vector<uint32_t> Characters(const std::string& file) {
    std::vector<uint32_t> chars;
    if (file.size() >= 2 && file[0] == '\xFF' && file[1] == '\xFE') {
        for (size_t i = 2; i + 1 < file.size(); i += 2)
            chars.push_back(static_cast<unsigned char>(file[i]) | static_cast<unsigned char>(file[i + 1]) << 8);
        return chars;
    }
    // With the UTF-8 mark the file is UTF-8; without it, the ANSI code page, GBK.
    const bool marked = file.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const bool utf8 = marked;
    for (size_t i = marked ? 3 : 0; i < file.size(); ++i) {
        const auto b = static_cast<unsigned char>(file[i]);
        const auto trail = i + 1 < file.size() ? static_cast<unsigned char>(file[i + 1]) : 0;
        if (!utf8 && b >= 0x81 && b <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
            chars.push_back(0x10000u | b << 8 | static_cast<unsigned char>(file[++i]));
        } else if (utf8 && b >= 0x80) {
            uint32_t c = b;
            while (i + 1 < file.size() && (static_cast<unsigned char>(file[i + 1]) & 0xC0) == 0x80)
                c = c << 8 | static_cast<unsigned char>(file[++i]);
            chars.push_back(0x1000000u | c);
        } else {
            chars.push_back(b);
        }
    }
    return chars;
}

inline std::string AsciiLower(const std::vector<uint32_t>& chars, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to; ++i) {
        const uint32_t c = chars[i];
        text += c >= 0x80 ? '\x01' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    }
    return text;
}

inline std::string Lowered(const std::string& ascii) {
    std::string text;
    for (char c : ascii) text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// The value of key in [section], as the program would read it; nothing when
// the file does not hold the key there. Characters outside ASCII come back as 01.
inline std::optional<std::string> ProfileValue(const std::string& file, const std::string& section,
                                               const std::string& key) {
    const std::vector<uint32_t> chars = Characters(file);
    const auto blank = [](uint32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    int sections = 0;  // of the name seen so far
    bool inside = false;
    for (size_t begin = 0; begin < chars.size();) {
        size_t end = begin;
        while (end < chars.size() && chars[end] != '\n') ++end;
        size_t a = begin, b = end;
        begin = end + 1;
        while (a < b && blank(chars[a])) ++a;
        while (b > a && blank(chars[b - 1])) --b;
        if (a == b) continue;
        if (chars[a] == '[') {
            size_t close = b;
            for (size_t i = a; i < b; ++i)
                if (chars[i] == ']') close = i;
            if (close == b) continue;
            size_t na = a + 1, nb = close;
            while (na < nb && blank(chars[na])) ++na;
            while (nb > na && blank(chars[nb - 1])) --nb;
            inside = AsciiLower(chars, na, nb) == Lowered(section) && sections++ == 0;
            continue;
        }
        if (!inside) continue;
        size_t equals = a;
        while (equals < b && chars[equals] != '=') ++equals;
        size_t ne = equals;
        while (ne > a && blank(chars[ne - 1])) --ne;
        if (AsciiLower(chars, a, ne) != Lowered(key)) continue;
        size_t va = equals < b ? equals + 1 : b;
        while (va < b && blank(chars[va])) ++va;
        std::string value;
        for (size_t i = va; i < b; ++i) value += chars[i] < 0x80 ? static_cast<char>(chars[i]) : '\x01';
        return value;
    }
    return std::nullopt;
}

}  // namespace fakes
