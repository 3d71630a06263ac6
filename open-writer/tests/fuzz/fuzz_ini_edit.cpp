// Writing one value into Key_card.ini, on files the fuzz input makes (ANSI/GBK,
// UTF-8 with or without its mark, UTF-16 LE, any line ends, any bytes). Judged as
// the operator needs it: the program reading the result as
// GetPrivateProfileString does finds the new value, and every other line of the
// file is as it was (the line before an added one may only gain its line end).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IniReader.h"
#include "WriterTool.h"

using namespace openwriter;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// The file's lines in its own code units (bytes, or UTF-16's two bytes), each
// with its line end if it has one, after the byte-order mark: the bytes compared,
// not what they decode to.
std::vector<std::string> SplitLines(const std::string& file) {
    const bool utf16 = file.compare(0, 2, "\xFF\xFE") == 0;
    const size_t unit = utf16 ? 2 : 1;
    std::vector<std::string> lines(1);
    for (size_t i = utf16 ? 2 : file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; i + unit <= file.size(); i += unit) {
        lines.back() += file.substr(i, unit);
        if (file[i] == '\n' && (unit == 1 || file[i + 1] == 0)) lines.emplace_back();
    }
    if (lines.back().empty()) lines.pop_back();
    return lines;
}

bool EndsLine(const std::string& line, bool utf16) {
    return utf16 ? line.size() >= 2 && line.compare(line.size() - 2, 2, std::string("\n\0", 2)) == 0
                 : !line.empty() && line.back() == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fuzz(data, size);
    static const char* const sections[] = {"writer", "Writer", "log"};
    static const char* const keys[] = {"Port", "port", "BlankTrackStatus", "Verify"};
    static const char* const values[] = {"COM3", "31", "Never", "", "USB"};
    const std::string section = sections[fuzz.ConsumeIntegralInRange<size_t>(0, 2)];
    const std::string key = keys[fuzz.ConsumeIntegralInRange<size_t>(0, 3)];
    const std::string value = values[fuzz.ConsumeIntegralInRange<size_t>(0, 4)];
    const int encoding = fuzz.ConsumeIntegralInRange(0, 2);
    const std::string body = fuzz.ConsumeRemainingBytesAsString();
    std::string file = encoding == 1 ? "\xEF\xBB\xBF" + body : encoding == 2 ? "\xFF\xFE" + body : body;

    std::string why;
    const auto edited = SetIniValue(file, section, key, value, why);
    const bool utf16 = file.compare(0, 2, "\xFF\xFE") == 0;
    if (!edited) {
        // Only a file that cannot be edited safely is refused.
        Check(!why.empty(), "a refusal says why");
        Check((utf16 && file.size() % 2 != 0) || file.compare(0, 2, "\xFE\xFF") == 0, "a refusal only for a bad file");
        return 0;
    }
    Check(fakes::ProfileValue(*edited, section, key) == value, "the program reads the new value");
    Check(edited->compare(0, utf16 ? 2 : 0, file, 0, utf16 ? 2 : 0) == 0, "the byte-order mark kept");

    const std::vector<std::string> before = SplitLines(file), after = SplitLines(*edited);
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const size_t changed = before.size() - prefix - suffix, added = after.size() - prefix - suffix;
    Check(changed <= 1, "at most one line of the file changed");
    Check(added <= changed + 2, "at most a section header and the key added");
    if (changed == 1) {
        const std::string& old = before[prefix];
        const std::string& now = after[prefix];
        const bool gainedLineEnd = !EndsLine(old, utf16) && now.size() > old.size() &&
                                   now.compare(0, old.size(), old) == 0 && prefix + 1 == before.size();
        // Otherwise the one line changed is the key's own: read alone under the
        // section, in the file's encoding, it gives the new value.
        std::string header = "[" + section + "]\n", alone;
        if (utf16) {
            alone = "\xFF\xFE";
            for (char c : header) alone += std::string(1, c) + '\0';
        } else {
            alone = file.substr(0, file.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0) + header;
        }
        Check(gainedLineEnd || fakes::ProfileValue(alone + now, section, key) == value, "only the key's line replaced");
    }
    return 0;
}
