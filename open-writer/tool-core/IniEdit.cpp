// Editing one value of Key_card.ini for the operator, byte for byte: the file
// keeps every other line, its comments, its encoding and its line ends. Lines are
// read as GetPrivateProfileString reads them: blanks around names and values do
// not count, section and key names are compared without regard to case, the first
// [section] of the name and its first line of the key are the ones read, and a
// key commented out (";Port=COM3") is another name.
//
// The file is worked on in its own code units, never converted: bytes for ANSI
// (GBK) and UTF-8, 16-bit units for UTF-16 LE. What decides a line's meaning is
// ASCII ('[', ']', '=', blanks, the line end), which no UTF-8 or UTF-16 unit of
// another character can be. Windows reads a file without a byte-order mark in
// the ANSI code page, GBK on the operators' PCs, where a character's second byte
// can be ']' (0x40 and up): such a file is walked character by character when a
// ']' is sought, as Windows decodes it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "WriterTool.h"

namespace openwriter {

namespace {

template <typename Unit>
bool IsBlank(Unit u) {
    return u == ' ' || u == '\t' || u == '\r' || u == '\v' || u == '\f';
}

// A GBK character's two bytes (a lead byte alone, as before a line end, stands for itself).
template <typename Unit>
bool IsLeadAndTrail(Unit lead, Unit trail) {
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}

template <typename Unit>
Unit Lower(Unit u) {
    return u >= 'A' && u <= 'Z' ? static_cast<Unit>(u - 'A' + 'a') : u;
}

// Whether the units from begin to end are name, apart from ASCII case.
template <typename Unit>
bool NameIs(const std::vector<Unit>& text, size_t begin, size_t end, const std::string& name) {
    if (end - begin != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (Lower<Unit>(text[begin + i]) != Lower<Unit>(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// One line: [begin, end) without its line end; next is where the following line starts.
struct Line {
    size_t begin, end, next;
};

template <typename Unit>
std::vector<Line> Lines(const std::vector<Unit>& text) {
    std::vector<Line> lines;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = begin;
        while (end < text.size() && text[end] != '\n') ++end;
        const size_t next = end < text.size() ? end + 1 : end;
        if (end > begin && text[end - 1] == '\r' && end < text.size()) --end;
        lines.push_back({begin, end, next});
        begin = next;
    }
    return lines;
}

// What one line is to GetPrivateProfileString.
struct Meaning {
    enum class Kind { Blank, Comment, Section, Key, Other } kind = Kind::Blank;
    size_t nameBegin = 0, nameEnd = 0;    // the section's or key's name
    size_t valueBegin = 0, valueEnd = 0;  // the key's value; valueBegin == valueEnd when empty
    bool hasEquals = false;
};

template <typename Unit>
Meaning Read(const std::vector<Unit>& text, const Line& line, bool doubleByte) {
    Meaning m;
    size_t first = line.begin, last = line.end;
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    if (first == last) return m;
    if (text[first] == ';') {
        m.kind = Meaning::Kind::Comment;
        return m;
    }
    if (text[first] == '[') {
        size_t close = last;  // the last ']' on the line
        for (size_t i = first + 1; i < last; ++i) {
            if (text[i] == ']')
                close = i;
            else if (doubleByte && i + 1 < last && IsLeadAndTrail(text[i], text[i + 1]))
                ++i;  // a trail byte is no ']'
        }
        if (close == last) {
            m.kind = Meaning::Kind::Other;
            return m;
        }
        m.kind = Meaning::Kind::Section;
        m.nameBegin = first + 1;
        m.nameEnd = close;
        while (m.nameBegin < m.nameEnd && IsBlank(text[m.nameBegin])) ++m.nameBegin;
        while (m.nameEnd > m.nameBegin && IsBlank(text[m.nameEnd - 1])) --m.nameEnd;
        return m;
    }
    m.kind = Meaning::Kind::Key;
    m.nameBegin = first;
    size_t equals = first;
    while (equals < last && text[equals] != '=') ++equals;
    m.hasEquals = equals < last;
    m.nameEnd = equals;
    while (m.nameEnd > m.nameBegin && IsBlank(text[m.nameEnd - 1])) --m.nameEnd;
    m.valueBegin = m.hasEquals ? equals + 1 : last;
    while (m.valueBegin < last && IsBlank(text[m.valueBegin])) ++m.valueBegin;
    m.valueEnd = std::max(m.valueBegin, last);
    return m;
}

template <typename Unit>
std::vector<Unit> Units(const std::string& ascii) {
    return std::vector<Unit>(ascii.begin(), ascii.end());
}

template <typename Unit>
std::vector<Unit> Edit(const std::vector<Unit>& text, bool doubleByte, const std::string& section,
                       const std::string& key, const std::string& value) {
    const std::vector<Line> lines = Lines(text);
    // The file's own line end: CR LF unless it has only bare LFs.
    bool crlf = true;
    for (const Line& line : lines)
        if (line.next != line.end) {
            crlf = line.next - line.end == 2;
            break;
        }
    const std::vector<Unit> eol = Units<Unit>(crlf ? "\r\n" : "\n");
    const std::vector<Unit> keyLine = Units<Unit>(key + "=" + value);

    std::vector<Unit> result;
    const auto splice = [&](size_t at, const std::vector<Unit>& inserted, size_t resume) {
        result.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at));
        result.insert(result.end(), inserted.begin(), inserted.end());
        result.insert(result.end(), text.begin() + static_cast<std::ptrdiff_t>(resume), text.end());
        return result;
    };
    // Inserted as a line of its own after the line anchor (which may lack its line end at the file's end).
    const auto after = [&](const Line& anchor, const std::vector<Unit>& newLines) {
        std::vector<Unit> inserted;
        if (anchor.next == anchor.end) inserted = eol;  // the file's last line, without a line end
        inserted.insert(inserted.end(), newLines.begin(), newLines.end());
        if (anchor.next != anchor.end) inserted.insert(inserted.end(), eol.begin(), eol.end());
        return splice(anchor.next, inserted, anchor.next);
    };

    size_t at = 0;
    for (; at < lines.size(); ++at) {
        const Meaning m = Read(text, lines[at], doubleByte);
        if (m.kind == Meaning::Kind::Section && NameIs(text, m.nameBegin, m.nameEnd, section)) break;
    }
    if (at == lines.size()) {  // no such section: it goes at the file's end
        std::vector<Unit> block = Units<Unit>("[" + section + "]");
        block.insert(block.end(), eol.begin(), eol.end());
        block.insert(block.end(), keyLine.begin(), keyLine.end());
        if (lines.empty()) {
            block.insert(block.end(), eol.begin(), eol.end());
            return splice(text.size(), block, text.size());
        }
        return after(lines.back(), block);
    }
    size_t anchor = at;  // the section's last line that is not blank or a comment
    for (size_t i = at + 1; i < lines.size(); ++i) {
        const Meaning m = Read(text, lines[i], doubleByte);
        if (m.kind == Meaning::Kind::Section) break;
        if (m.kind == Meaning::Kind::Key && NameIs(text, m.nameBegin, m.nameEnd, key)) {
            std::vector<Unit> replaced = m.hasEquals ? std::vector<Unit>() : Units<Unit>("=");
            const std::vector<Unit> v = Units<Unit>(value);
            replaced.insert(replaced.end(), v.begin(), v.end());
            return splice(m.valueBegin, replaced, m.valueEnd);
        }
        if (m.kind != Meaning::Kind::Blank && m.kind != Meaning::Kind::Comment) anchor = i;
    }
    return after(lines[anchor], keyLine);
}

// Printable ASCII, none of the characters that would change the line's meaning.
bool Plain(const std::string& text, const char* forbidden) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return c >= 0x20 && c <= 0x7E && std::string(forbidden).find(c) == std::string::npos;
    });
}

}  // namespace

std::optional<std::string> SetIniValue(const std::string& file, const std::string& section, const std::string& key,
                                       const std::string& value, std::string& why) {
    const auto blankAtEnds = [](const std::string& text) {
        return !text.empty() && (text.front() == ' ' || text.back() == ' ');
    };
    if (section.empty() || !Plain(section, "]") || blankAtEnds(section)) {
        why = "节名只能是可打印的 ASCII 字符，不含 ]，两端没有空格";
        return std::nullopt;
    }
    if (key.empty() || !Plain(key, "=") || blankAtEnds(key) || key[0] == '[' || key[0] == ';') {
        why = "键名只能是可打印的 ASCII 字符，不含 =，不以 [ 或 ; 开头，两端没有空格";
        return std::nullopt;
    }
    if (!Plain(value, "") || blankAtEnds(value) || (!value.empty() && (value[0] == '"' || value[0] == '\''))) {
        why = "值只能是可打印的 ASCII 字符，两端没有空格，不以引号开头";
        return std::nullopt;
    }
    if (file.size() > kMaxIniBytes) {
        why = "文件大于 " + std::to_string(kMaxIniBytes) + " 字节，不是可以修改的 Key_card.ini";
        return std::nullopt;
    }
    const auto startsWith = [&](const char* mark, size_t length) { return file.compare(0, length, mark, length) == 0; };
    if (startsWith("\xFF\xFE", 2)) {
        if (file.size() % 2 != 0) {
            why = "文件标明是 UTF-16，字节数却是奇数";
            return std::nullopt;
        }
        std::vector<uint16_t> units;
        for (size_t i = 2; i < file.size(); i += 2)
            units.push_back(static_cast<uint16_t>(static_cast<unsigned char>(file[i]) |
                                                  static_cast<unsigned char>(file[i + 1]) << 8));
        const std::vector<uint16_t> edited = Edit(units, false, section, key, value);
        std::string result = file.substr(0, 2);
        for (uint16_t u : edited) {
            result += static_cast<char>(u & 0xFF);
            result += static_cast<char>(u >> 8);
        }
        return result;
    }
    if (startsWith("\xFE\xFF", 2)) {
        why = "文件是 UTF-16 大端序，Windows 不把它当设置文件读";
        return std::nullopt;
    }
    const size_t start = startsWith("\xEF\xBB\xBF", 3) ? 3 : 0;
    const std::vector<unsigned char> bytes(file.begin() + static_cast<std::ptrdiff_t>(start), file.end());
    const std::vector<unsigned char> edited = Edit(bytes, start == 0, section, key, value);
    return file.substr(0, start) + std::string(edited.begin(), edited.end());
}

}  // namespace openwriter
