// The table of Key_card.ini's keys against what operators read: the sample file
// shipped beside the library and the operator's guide.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "IniReader.h"
#include "WriterSettings.h"

namespace {

using namespace openwriter;

// Read in binary, so line ends and the Chinese text arrive byte for byte. A file that does not
// open fails the test here, yet the empty text is still returned and the checks that follow fail
// as well.
std::string SourceFile(const std::string& path) {
    std::ifstream in(std::string(TESSARIN_SOURCE_DIR) + "/" + path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A key missing from the sample fails just as a different value does, so a setting added to the
// table needs its line there too.
TEST(IniKeys, TheSampleFileWritesEveryKeyWithItsDefault) {
    const std::string sample = SourceFile("open-writer/Key_card.ini");
    for (const WriterSetting& setting : kWriterSettings) {
        SCOPED_TRACE(setting.key);
        EXPECT_EQ(fakes::ProfileValue(sample, "writer", setting.key), std::optional<std::string>(setting.defaultValue));
    }
}

// A plain search for the key and '=' anywhere in the text; it does not look at where the line
// starts.
TEST(IniKeys, TheGuideExplainsEveryKey) {
    const std::string guide = SourceFile("tools/package/使用说明.txt");
    for (const WriterSetting& setting : kWriterSettings)
        EXPECT_NE(guide.find(std::string(setting.key) + "="), std::string::npos) << setting.key;
}

// A line that writes the default means what a missing line means.
TEST(IniKeys, TheDefaultWrittenOutIsTheDefault) {
    const WriterConfig missing = ParseWriterConfig({});
    for (const WriterSetting& setting : kWriterSettings) {
        SCOPED_TRACE(setting.key);
        // A fresh set for each key, so one line alone is written and a difference points to that
        // key.
        WriterIni ini;
        ini.*setting.value = setting.defaultValue;
        const WriterConfig written = ParseWriterConfig(ini);
        // A default must also parse without a note. The fields below are compared by hand, so a
        // new one in the configuration needs its own line.
        EXPECT_EQ(written.notes, std::vector<std::string>{});
        EXPECT_EQ(written.coercivity, missing.coercivity);
        EXPECT_EQ(written.swipeTimeoutSeconds, missing.swipeTimeoutSeconds);
        EXPECT_EQ(written.port.kind, missing.port.kind);
        EXPECT_EQ(written.port.serialPort, missing.port.serialPort);
        EXPECT_EQ(written.verify, missing.verify);
        EXPECT_EQ(written.retries, missing.retries);
        EXPECT_EQ(written.blankTrackStatus, missing.blankTrackStatus);
    }
}

}  // namespace
