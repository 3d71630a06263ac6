// Writing one value into Key_card.ini on the operator's word: the value is what
// the library then reads, and every other line of the file, its encoding and its
// line ends stay as the operator (or another program) left them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "IniReader.h"
#include "WriterTool.h"

using namespace openwriter;
using namespace fakes;

namespace {

// UTF-16 LE with its mark, from UTF-16 text.
std::string Utf16(const std::u16string& text) {
    // The mark goes in as the bytes FF FE, low byte first like the text after it.
    std::string bytes = "\xFF\xFE";
    // Each unit becomes two bytes, the low one first: U+5199 gives 99 51 and 'P' gives 50 00. The
    // zero bytes are appended one at a time because a plain string literal handed to std::string
    // would end at the first of them.
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// GBK: 写卡机 and a character whose second byte is ']' (81 5D).
const std::string kGbkWriter = "\xD0\xB4\xBF\xA8\xBB\xFA";
// 5D alone is ']' in ASCII. A search for a line's last ']' that went byte by byte would stop
// inside this character and take more than "writer" for the section's name.
const std::string kGbkBracket = "\x81\x5D";

}  // namespace

// Besides the place of the key, the table settles the line ends. A new line takes the kind the
// file already uses, and CRLF where the file has none yet. A file whose last line is open stays
// open: "[writer]" becomes "[writer]", CRLF, "Port=COM3" with nothing after it. An empty file, or
// one with only the UTF-16 mark, gets a closed last line.
TEST(IniEdit, TheValueIsWrittenWhereTheProgramReadsItAndNothingElseChanges) {
    struct Case {
        const char* name;
        // file and expected are the raw bytes of the whole file, marks included, so a change of
        // encoding or of a line end fails the comparison just as a wrong value does.
        std::string file, section, key, value, expected;
    } cases[] = {
        {"replaced where it is", "[writer]\r\nPort=COM1\r\nVerify=Doubt\r\n", "writer", "Port", "COM3",
         "[writer]\r\nPort=COM3\r\nVerify=Doubt\r\n"},
        {"blanks around the name and the value kept", "[writer]\r\n  port =\tCOM1  \r\n", "writer", "Port", "COM3",
         "[writer]\r\n  port =\tCOM3  \r\n"},
        {"names in another case", "[WRITER]\r\nPORT=COM1\r\n", "writer", "Port", "COM3", "[WRITER]\r\nPORT=COM3\r\n"},
        {"a value as an empty one", "[writer]\r\nPort=\r\n", "writer", "Port", "COM3", "[writer]\r\nPort=COM3\r\n"},
        {"a name without '='", "[writer]\r\nPort\r\n", "writer", "Port", "COM3", "[writer]\r\nPort=COM3\r\n"},
        {"the first of two lines of the key", "[writer]\r\nPort=COM1\r\nPort=COM2\r\n", "writer", "Port", "COM3",
         "[writer]\r\nPort=COM3\r\nPort=COM2\r\n"},
        {"a comment after the value is part of the value",
         "[writer]\r\nPort=COM1 ; the old port\r\n", "writer", "Port", "COM3", "[writer]\r\nPort=COM3\r\n"},
        {"a key commented out is another key", "[writer]\r\n;Port=COM1\r\nVerify=Never\r\n", "writer", "Port", "COM3",
         "[writer]\r\n;Port=COM1\r\nVerify=Never\r\nPort=COM3\r\n"},
        {"the key in another section is left alone", "[log]\r\nPort=COM1\r\n[writer]\r\nVerify=Never\r\n", "writer",
         "Port", "COM3", "[log]\r\nPort=COM1\r\n[writer]\r\nVerify=Never\r\nPort=COM3\r\n"},
        {"a key before any section is left alone", "Port=COM1\r\n[writer]\r\n", "writer", "Port", "COM3",
         "Port=COM1\r\n[writer]\r\nPort=COM3\r\n"},
        {"added after the section's last key, before its trailing blank lines and comments",
         "[writer]\r\nVerify=Never\r\n\r\n; the log\r\n[log]\r\nFile=x\r\n", "writer", "Port", "COM3",
         "[writer]\r\nVerify=Never\r\nPort=COM3\r\n\r\n; the log\r\n[log]\r\nFile=x\r\n"},
        {"added right after a header with only comments below it", "[writer]\r\n; Port=COM1 for the first port\r\n",
         "writer", "Port", "COM3", "[writer]\r\nPort=COM3\r\n; Port=COM1 for the first port\r\n"},
        {"the first of two sections of the name", "[writer]\r\nVerify=Never\r\n[writer]\r\nPort=COM1\r\n", "writer",
         "Port", "COM3", "[writer]\r\nVerify=Never\r\nPort=COM3\r\n[writer]\r\nPort=COM1\r\n"},
        {"a header with blanks and words after it", "[ writer ] ; the writer\r\nPort=COM1\r\n", "writer", "Port",
         "COM3", "[ writer ] ; the writer\r\nPort=COM3\r\n"},
        {"a line that opens a bracket and never closes it is no header", "[writer\r\nPort=COM1\r\n", "writer", "Port",
         "COM3", "[writer\r\nPort=COM1\r\n[writer]\r\nPort=COM3\r\n"},
        {"a missing section goes at the end", "[log]\r\nFile=x\r\n", "writer", "Port", "COM3",
         "[log]\r\nFile=x\r\n[writer]\r\nPort=COM3\r\n"},
        {"an empty file", "", "writer", "Port", "COM3", "[writer]\r\nPort=COM3\r\n"},
        {"LF line ends kept", "[writer]\nVerify=Never\n", "writer", "Port", "COM3", "[writer]\nVerify=Never\nPort=COM3\n"},
        {"LF line ends, a new section", "; sample\n", "writer", "Port", "COM3", "; sample\n[writer]\nPort=COM3\n"},
        {"no final line end, added", "[writer]\r\nVerify=Never", "writer", "Port", "COM3",
         "[writer]\r\nVerify=Never\r\nPort=COM3"},
        {"no final line end, replaced", "[writer]\r\nPort=COM1", "writer", "Port", "COM3", "[writer]\r\nPort=COM3"},
        {"a header alone without a line end", "[writer]", "writer", "Port", "COM3", "[writer]\r\nPort=COM3"},
        {"no final line end, a new section", "[log]\nFile=x", "writer", "Port", "COM3",
         "[log]\nFile=x\n[writer]\nPort=COM3"},
        {"UTF-8 with its mark and Chinese comments", "\xEF\xBB\xBF; \xE5\x86\x99\xE5\x8D\xA1\r\n[writer]\r\nPort=COM1\r\n",
         "writer", "Port", "COM3", "\xEF\xBB\xBF; \xE5\x86\x99\xE5\x8D\xA1\r\n[writer]\r\nPort=COM3\r\n"},
        {"UTF-8 without its mark", "; \xE5\x86\x99\xE5\x8D\xA1\n[writer]\n", "writer", "BlankTrackStatus", "31",
         "; \xE5\x86\x99\xE5\x8D\xA1\n[writer]\nBlankTrackStatus=31\n"},
        {"GBK comments and values of other keys", "; " + kGbkWriter + "\r\n[writer]\r\nNote=" + kGbkWriter +
         "\r\nPort=COM1\r\n", "writer", "Port", "COM3",
         "; " + kGbkWriter + "\r\n[writer]\r\nNote=" + kGbkWriter + "\r\nPort=COM3\r\n"},
        {"GBK: a ']' that is the second byte of a character closes no header",
         "[writer] ; " + kGbkBracket + "\r\nPort=COM1\r\n", "writer", "Port", "COM3",
         "[writer] ; " + kGbkBracket + "\r\nPort=COM3\r\n"},
        {"UTF-16 with its mark", Utf16(u"; \u5199\u5361\u673A\r\n[writer]\r\nPort=COM1\r\n"), "writer", "Port", "COM3",
         Utf16(u"; \u5199\u5361\u673A\r\n[writer]\r\nPort=COM3\r\n")},
        {"UTF-16, a key added", Utf16(u"[writer]\r\nVerify=Never\r\n[\u65E5\u5FD7]\r\n"), "writer", "Verify", "Doubt",
         Utf16(u"[writer]\r\nVerify=Doubt\r\n[\u65E5\u5FD7]\r\n")},
        {"UTF-16, a section added", Utf16(u"; \u5199\u5361\u673A"), "writer", "Port", "USB",
         Utf16(u"; \u5199\u5361\u673A\r\n[writer]\r\nPort=USB")},
        {"UTF-16, nothing but the mark", Utf16(u""), "writer", "Port", "COM3", Utf16(u"[writer]\r\nPort=COM3\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const std::optional<std::string> edited = SetIniValue(c.file, c.section, c.key, c.value, why);
        // Stops this test before the optional is dereferenced below, and shows the reason
        // SetIniValue gave.
        ASSERT_TRUE(edited.has_value()) << why;
        // The exact bytes come first, then the value as the reader finds it. Both are needed: with
        // two Port lines, the edit of the first one counts only if ProfileValue also takes the
        // first. The same goes for "COM1 ; the old port", where the whole rest of the line is
        // replaced because the reader would return it whole.
        EXPECT_EQ(*edited, c.expected);
        EXPECT_EQ(ProfileValue(*edited, c.section, c.key), c.value);
        // Editing again with the same value changes nothing more.
        EXPECT_EQ(SetIniValue(*edited, c.section, c.key, c.value, why), edited);
    }
}

// Several of these would be written without trouble but read back as something else. A line end in
// the value would add a Verify line of its own, a key starting with ';' would become a comment,
// and "Po=rt=COM3" would be read as the key Po. Such input is refused before anything is written,
// so the caller keeps its file as it was.
TEST(IniEdit, AFileOrAValueThatCannotBeEditedSafelyIsLeftAlone) {
    struct Case {
        const char* name;
        // The contents are bytes here too. The big-endian case gives its length of 4 outright
        // because its third byte is zero, where a plain literal would end. The odd-length case is
        // 2 bytes of mark, 20 of text and one more, 23 in all.
        std::string file, section, key, value;
    } cases[] = {
        {"larger than any Key_card.ini", std::string(kMaxIniBytes + 1, ';'), "writer", "Port", "COM3"},
        {"UTF-16 with an odd length", Utf16(u"[writer]\r\n") + "x", "writer", "Port", "COM3"},
        {"UTF-16 big-endian", std::string("\xFE\xFF\0[", 4), "writer", "Port", "COM3"},
        {"a line end in the value", "", "writer", "Port", "COM3\r\nVerify=Never"},
        {"a blank at the value's start", "", "writer", "Port", " COM3"},
        {"a quote at the value's start", "", "writer", "Port", "\"COM3\""},
        {"a value outside ASCII", "", "writer", "LogFile", "\xE6\x97\xA5\xE5\xBF\x97.txt"},
        {"'=' in the key", "", "writer", "Po=rt", "COM3"},
        {"a key that is a comment", "", "writer", ";Port", "COM3"},
        {"an empty key", "", "writer", "", "COM3"},
        {"']' in the section", "", "wri]ter", "Port", "COM3"},
        {"an empty section", "", "", "Port", "COM3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // A refusal is an empty optional, never the unchanged text, so a caller can tell it from
        // an edit that had nothing to change.
        EXPECT_FALSE(SetIniValue(c.file, c.section, c.key, c.value, why).has_value());
        // why is declared afresh for each case, so text found in it comes from this very call.
        EXPECT_FALSE(why.empty());
    }
    std::string why;
    // The limit is put to the file that comes in, not to the result. This one is 20 bytes under it
    // and has no line end, so the edit adds CRLF, "[writer]", CRLF and "Port=COM3", 2 + 8 + 2 + 9
    // = 21 bytes, and must still go through.
    EXPECT_TRUE(SetIniValue(std::string(kMaxIniBytes - 20, ';'), "writer", "Port", "COM3", why).has_value()) << why;
}
