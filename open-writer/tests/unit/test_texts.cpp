// Our card-writer library: what it accepts from its caller and its ini file,
// and the bytes it frames for the writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AsciiText.h"
#include "SerialSettings.h"
#include "TrackData.h"
#include "WriterConfig.h"

using namespace openwriter;

namespace {

// One accepted text and the five values it must give, in the order the text names them: port,
// rate, parity, data bits, stop bits. The rows are filled by position, so a member moved here has
// to move in the rows too.
struct GoodSettings {
    const char* text;
    int port;
    uint32_t baud;
    char parity;
    int dataBits;
    StopBits stopBits;
};

// Together the rows use both ends of the port range (1 and 256) and of the rates (110 and 256000),
// the five parity letters N, E, O, M and S, data bits from 5 to 8, and the three stop bit values.
const GoodSettings kGoodSettings[] = {
    {"1,9600,N,8,1", 1, 9600, 'N', 8, StopBits::One},
    {"256,256000,S,7,2", 256, 256000, 'S', 7, StopBits::Two},
    {"10,110,E,5,1.5", 10, 110, 'E', 5, StopBits::OnePointFive},
    {"3,115200,O,6,2", 3, 115200, 'O', 6, StopBits::Two},
    {"99,14400,M,8,1", 99, 14400, 'M', 8, StopBits::One},
    {"2,56000,N,5,1", 2, 56000, 'N', 5, StopBits::One},
};

// Apart from the empty text, the rows are variations on the accepted 1,9600,N,8,1, so a row that
// gets through points to the rule that gave way. The two oversized rates catch different
// overflows: 4294967296 is 2^32 and wraps to 0 in 32 bits, while the twenty nines do not fit in 64
// bits either.
const char* const kBadSettings[] = {
    "",                    // nothing
    "1,9600,N,8",          // four fields
    "1,9600,N,8,1,",       // a sixth, empty field
    "1,9600,N,8,1,1",      // a sixth field
    ",9600,N,8,1",         // empty port
    "0,9600,N,8,1",        // port below 1
    "257,9600,N,8,1",      // port above 256
    "01,9600,N,8,1",       // leading zero
    "+1,9600,N,8,1",       // sign
    "-1,9600,N,8,1",
    " 1,9600,N,8,1",       // blanks anywhere
    "1, 9600,N,8,1",
    "1,9600,N,8,1 ",
    "1,9600 ,N,8,1",
    "COM1,9600,N,8,1",     // a port name instead of its number
    "1,12345,N,8,1",       // not a standard rate
    "1,9601,N,8,1",
    "1,0,N,8,1",
    "1,4294967296,N,8,1",  // past 32 bits
    "1,99999999999999999999,N,8,1",
    "1,9600,n,8,1",        // parity in lower case
    "1,9600,X,8,1",
    "1,9600,NO,8,1",
    "1,9600,,8,1",
    "1,9600,N,4,1",        // data bits outside 5-8
    "1,9600,N,9,1",
    "1,9600,N,08,1",
    "1,9600,N,8,0",        // stop bits other than 1, 1.5, 2
    "1,9600,N,8,3",
    "1,9600,N,8,1.0",
    "1,9600,N,8,2.0",
    "1,9600,N,8,15",
    "1,9600,N,8,1.5",      // 1.5 stop bits go with 5 data bits only
    "1,9600,N,7,1.5",
    "1,9600,E,6,1.5",
    "1,9600,N,5,2",        // and 2 with 6 or more
    "1;9600;N;8;1",
    "1,9600,N,8,1\n",
};

}  // namespace

TEST(OpenWriterSettings, ReadsEveryValidForm) {
    for (const GoodSettings& c : kGoodSettings) {
        SCOPED_TRACE(c.text);
        const auto settings = ParseSerialSettings(c.text);
        // A refusal must end the test here, because the lines below read through the optional.
        ASSERT_TRUE(settings.has_value());
        EXPECT_EQ(settings->port, c.port);
        EXPECT_EQ(settings->baud, c.baud);
        EXPECT_EQ(settings->parity, c.parity);
        EXPECT_EQ(settings->dataBits, c.dataBits);
        EXPECT_EQ(settings->stopBits, c.stopBits);
    }
}

// The last check hands over 13 bytes: the valid 12-character text and a zero. A parser that
// stopped at the zero would accept it. The length is given because a string built from the literal
// alone would lose that zero.
TEST(OpenWriterSettings, RefusesEverythingElse) {
    for (const char* text : kBadSettings) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseSerialSettings(text).has_value());
    }
    // An embedded zero byte ends nothing: the text is taken whole.
    EXPECT_FALSE(ParseSerialSettings(std::string("1,9600,N,8,1\0", 13)).has_value());
}

TEST(OpenWriterSettings, AcceptsExactlyTheStandardBaudRates) {
    const std::vector<uint32_t> standard = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                            19200, 38400, 56000, 57600, 115200, 128000, 256000};
    // The sweep runs past the highest rate, 256000, so a parser with a mere upper limit fails too.
    // It asserts rather than expects: one wrong rule could otherwise report hundreds of thousands
    // of rates.
    for (uint32_t baud = 1; baud <= 300000; ++baud) {
        const bool expected = std::find(standard.begin(), standard.end(), baud) != standard.end();
        ASSERT_EQ(ParseSerialSettings("1," + std::to_string(baud) + ",N,8,1").has_value(), expected) << baud;
    }
}

// A character is one start bit, the data bits, a parity bit unless the parity is N, and the stop
// bits. The time is count * bits * 1000 / baud, rounded up, and at least 1 ms even for no
// characters. For 1,110,E,5,1.5 that is 1 + 5 + 1 + 1.5 = 8.5 bits, 77.3 ms, so 78; taking the
// half stop bit as none would give 8 bits and 73 ms.
TEST(OpenWriterSettings, CharacterTimesFollowTheFrame) {
    struct Case {
        const char* text;
        uint32_t count;
        uint32_t ms;
    } cases[] = {
        {"1,9600,N,8,1", 10, 11},   // 100 bits: 10.4 ms, rounded up
        {"1,9600,E,8,2", 10, 13},   // 120 bits: 12.5 ms
        {"1,110,E,5,1.5", 1, 78},   // 8.5 bits: 77.3 ms
        {"1,256000,N,8,1", 10, 1},  // 0.39 ms: never less than 1
        {"1,2400,N,7,1", 10, 38},   // 90 bits: 37.5 ms
        {"1,9600,N,8,1", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The texts in the table must be valid settings, since the result is read without a check.
        EXPECT_EQ(CharacterTimeMs(*ParseSerialSettings(c.text), c.count), c.ms);
    }
}

// Unescaped, the first path is \\.\COM1. Windows needs this prefix to open ports from COM10 up,
// and it works for the lower ones as well, so one form serves the whole range.
TEST(OpenWriterSettings, PortNumberBecomesADevicePath) {
    EXPECT_EQ(PortPath(1), "\\\\.\\COM1");
    EXPECT_EQ(PortPath(256), "\\\\.\\COM256");
    for (int port = 1; port <= 256; ++port)
        ASSERT_EQ(ParseSerialSettings(std::to_string(port) + ",9600,N,8,1")->port, port);
}

namespace {

// The character sets written out apart from the library, so that a slip in either shows as a
// difference. Track 1 takes 0x20 to 0x5F, which leaves out lower case; tracks 2 and 3 take the
// digits and : < = > but not the semicolon (0x3B). The question mark (0x3F) is in neither set: it
// is the byte that begins the end of a write block. Any number but 1 gets the second set, so
// callers pass 1 to 3 only.
bool InTrackSet(int track, unsigned c) {
    if (track == 1) return c >= 0x20 && c <= 0x5F && c != 0x3F;
    return (c >= 0x30 && c <= 0x3A) || c == 0x3C || c == 0x3D || c == 0x3E;
}

}  // namespace

TEST(OpenWriterTrackData, EachTrackTakesItsCharacterSetOnly) {
    for (int track = 1; track <= 3; ++track) {
        for (unsigned c = 1; c <= 0xFF; ++c) {
            // The byte under test stands between two digits that are valid on all three tracks, so
            // a refusal can come only from that byte, not from an empty or overlong text. From
            // 0x80 up the char is negative where char is signed, and must still be refused.
            const std::string data = std::string("1") + static_cast<char>(c) + "1";
            // RefuseCardData returns the reason for a refusal, so an empty result means the data
            // is accepted.
            ASSERT_EQ(!RefuseCardData(track, data).has_value(), InTrackSet(track, c))
                << "track " << track << " byte " << std::hex << c;
        }
    }
}

TEST(OpenWriterTrackData, CapacityBoundaries) {
    struct Case {
        int track;
        size_t capacity;
        // A character valid on its own track, so that length alone decides. The letter A would be
        // refused on tracks 2 and 3 at any length.
        char fill;
    } cases[] = {{1, 76, 'A'}, {2, 37, '9'}, {3, 104, '0'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        EXPECT_EQ(TrackCapacity(c.track), c.capacity);
        EXPECT_FALSE(RefuseCardData(c.track, std::string(1, c.fill)).has_value());
        EXPECT_FALSE(RefuseCardData(c.track, std::string(c.capacity, c.fill)).has_value());
        EXPECT_TRUE(RefuseCardData(c.track, std::string(c.capacity + 1, c.fill)).has_value());
        EXPECT_TRUE(RefuseCardData(c.track, "").has_value());
    }
}

TEST(OpenWriterTrackData, RefusesTracksThatDoNotExist) {
    // The lowest int is written as a subtraction because 2147483648 does not fit an int: with a
    // minus sign before it, the list would hold two types and not compile.
    for (int32_t track : {0, 4, -1, 2147483647, -2147483647 - 1}) {
        SCOPED_TRACE(track);
        EXPECT_EQ(TrackCapacity(track), 0u);
        // The data would do for any real track, so the refusal is due to the track number.
        EXPECT_TRUE(RefuseCardData(track, "1").has_value());
    }
}

TEST(OpenWriterTrackData, RefusalSaysWhatAndWhere) {
    // Positions count from 1, so the A at index 2 is position 3, and the byte is given in
    // hexadecimal.
    EXPECT_EQ(*RefuseCardData(2, "12A4"), "byte 41 at position 3 cannot be written on track 2");
    EXPECT_EQ(*RefuseCardData(2, std::string(38, '1')), "38 characters do not fit on track 2 (at most 37)");
}

// The track numbers after ESC are the byte values 1, 2 and 3, not the digits 0x31 to 0x33. All
// three selectors are sent even when two tracks have no data, which makes 12 framing bytes around
// the data: 18 in all for 000042, whose leading zeros must survive.
TEST(OpenWriterTrackData, WriteBlockCarriesTheDataInTheSelectedTrackOnly) {
    using Bytes = std::vector<uint8_t>;
    // The manual's framing: ESC w ESC s, ESC 1/2/3 each followed by its data, then ? FS.
    EXPECT_EQ(WriteBlock(2, "000042"),
              (Bytes{0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, 0x30, 0x30, 0x30, 0x30, 0x34, 0x32, 0x1B, 0x03,
                     0x3F, 0x1C}));
    EXPECT_EQ(WriteBlock(1, "ABC123"), (Bytes{0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, 0x41, 0x42, 0x43, 0x31, 0x32, 0x33,
                                              0x1B, 0x02, 0x1B, 0x03, 0x3F, 0x1C}));
    // On the last track the data runs straight into the closing 3F 1C, with no further selector
    // between them.
    EXPECT_EQ(WriteBlock(3, "12345"), (Bytes{0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, 0x1B, 0x03, 0x31, 0x32,
                                             0x33, 0x34, 0x35, 0x3F, 0x1C}));
}

namespace {

// The card stock, swipe timeout and port as the file gives them, every other key missing.
WriterIni Ini(const std::string& coercivity, const std::string& swipeTimeout, const std::string& port) {
    WriterIni ini;
    ini.coercivity = coercivity;
    ini.swipeTimeout = swipeTimeout;
    ini.port = port;
    return ini;
}

// One ini content and what must come of it. The strings in ini go by position: the first three are
// the coercivity, the swipe timeout and the port, and the rows leave the other three empty.
struct ConfigCase {
    WriterIni ini;
    Coercivity expectedCoercivity;
    uint32_t expectedTimeout;
    int expectedPort;  // 0: the program's port
    // One note for each value that was present but unusable; an empty value takes its default
    // without a note.
    size_t notes;
};

const ConfigCase kConfigs[] = {
    {Ini("", "", ""), Coercivity::High, 0, 0, 0},  // missing: defaults, nothing to say
    {Ini("HiCo", "0", ""), Coercivity::High, 0, 0, 0},
    {Ini("LoCo", "30", ""), Coercivity::Low, 30, 0, 0},
    {Ini("loco", "86400", ""), Coercivity::Low, 86400, 0, 0},
    {Ini("HICO", "1", ""), Coercivity::High, 1, 0, 0},
    {Ini("Keep", "", ""), Coercivity::Keep, 0, 0, 0},
    {Ini("keep", "", ""), Coercivity::Keep, 0, 0, 0},
    {Ini("Lo", "", ""), Coercivity::High, 0, 0, 1},
    {Ini("LoCoX", "", ""), Coercivity::High, 0, 0, 1},
    {Ini("Lo-Co", "", ""), Coercivity::High, 0, 0, 1},
    {Ini("Kept", "", ""), Coercivity::High, 0, 0, 1},
    {Ini("LoCo", "86401", ""), Coercivity::Low, 0, 0, 1},
    {Ini("LoCo", "-5", ""), Coercivity::Low, 0, 0, 1},
    {Ini("LoCo", "+5", ""), Coercivity::Low, 0, 0, 1},
    {Ini("LoCo", "1.5", ""), Coercivity::Low, 0, 0, 1},
    {Ini("LoCo", "30s", ""), Coercivity::Low, 0, 0, 1},
    {Ini("LoCo", "030", ""), Coercivity::Low, 0, 0, 1},
    {Ini("LoCo", "99999999999999999999", ""), Coercivity::Low, 0, 0, 1},
    {Ini("x", "abc", ""), Coercivity::High, 0, 0, 2},
    {Ini("", "", "COM3"), Coercivity::High, 0, 3, 0},
    {Ini("", "", "com12"), Coercivity::High, 0, 12, 0},
    {Ini("", "", "COM256"), Coercivity::High, 0, 256, 0},
    {Ini("", "", "COM1"), Coercivity::High, 0, 1, 0},
    {Ini("", "", "COM0"), Coercivity::High, 0, 0, 1},
    {Ini("", "", "COM257"), Coercivity::High, 0, 0, 1},
    {Ini("", "", "COM03"), Coercivity::High, 0, 0, 1},
    {Ini("", "", "COM"), Coercivity::High, 0, 0, 1},
    {Ini("", "", "COM 3"), Coercivity::High, 0, 0, 1},
    {Ini("", "", "3"), Coercivity::High, 0, 0, 1},
    {Ini("", "", "\\\\.\\COM3"), Coercivity::High, 0, 0, 1},
    {Ini("", "", "LPT1"), Coercivity::High, 0, 0, 1},
    {Ini("x", "abc", "COM"), Coercivity::High, 0, 0, 3},
};

}  // namespace

TEST(OpenWriterConfig, BadValuesFallBackToTheDefaultAndSaySo) {
    for (const ConfigCase& c : kConfigs) {
        SCOPED_TRACE(c.ini.coercivity + " / " + c.ini.swipeTimeout + " / " + c.ini.port);
        const WriterConfig config = ParseWriterConfig(c.ini);
        EXPECT_EQ(config.coercivity, c.expectedCoercivity);
        EXPECT_EQ(config.swipeTimeoutSeconds, c.expectedTimeout);
        EXPECT_EQ(config.port.kind, c.expectedPort ? WriterPort::Kind::Serial : WriterPort::Kind::Default);
        EXPECT_EQ(config.port.serialPort, c.expectedPort);
        EXPECT_EQ(config.notes.size(), c.notes);
    }
    EXPECT_EQ(ParseWriterConfig(Ini("", "abc", "")).notes.at(0),
              "config: SwipeTimeout \"abc\" is not a whole number of seconds (0 to 86400); using 0");
    EXPECT_EQ(ParseWriterConfig(Ini("", "", "COM0")).notes.at(0),
              "config: Port \"COM0\" is not USB or COM1 to COM256; using the default");
}

TEST(OpenWriterConfig, PortUsbNamesTheWriterOnUsb) {
    for (const char* text : {"USB", "usb", "Usb"}) {
        const WriterConfig config = ParseWriterConfig(Ini("", "", text));
        EXPECT_EQ(config.port.kind, WriterPort::Kind::Usb) << text;
        EXPECT_TRUE(config.notes.empty()) << text;
    }
    for (const char* text : {"USB1", "US", "USB ", "HID"}) {
        const WriterConfig config = ParseWriterConfig(Ini("", "", text));
        EXPECT_EQ(config.port.kind, WriterPort::Kind::Default) << text;
        EXPECT_EQ(config.notes.size(), 1u) << text;
    }
}

TEST(OpenWriterConfig, VerifyAndRetries) {
    struct Case {
        const char* verify;
        const char* retries;
        Verify expectedVerify;
        uint32_t expectedRetries;
        size_t notes;
    } cases[] = {
        {"", "", Verify::Doubt, 2, 0},  // missing: read back only what the line left unclear, two more tries
        {"Doubt", "0", Verify::Doubt, 0, 0},
        {"always", "1", Verify::Always, 1, 0},
        {"NEVER", "9", Verify::Never, 9, 0},
        {"Sometimes", "10", Verify::Doubt, 2, 2},
        {"Never ", "-1", Verify::Doubt, 2, 2},
        {"Alway", "02", Verify::Doubt, 2, 2},
        {"", "2.0", Verify::Doubt, 2, 1},
        {"", "99999999999999999999", Verify::Doubt, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verify) + " / " + c.retries);
        // Only the two values under test are set; the others stay empty and so add nothing to the
        // count of notes.
        WriterIni ini;
        ini.verify = c.verify;
        ini.retries = c.retries;
        const WriterConfig config = ParseWriterConfig(ini);
        EXPECT_EQ(config.verify, c.expectedVerify);
        EXPECT_EQ(config.retries, c.expectedRetries);
        EXPECT_EQ(config.notes.size(), c.notes);
    }
    WriterIni ini;
    ini.verify = "x";
    ini.retries = "10";
    const WriterConfig config = ParseWriterConfig(ini);
    // Comparing the whole vector also fixes the order, Verify before Retries, and that nothing
    // else is noted.
    EXPECT_EQ(config.notes, (std::vector<std::string>{
                                "config: Verify \"x\" is not Doubt, Always or Never; using Doubt",
                                "config: Retries \"10\" is not a whole number from 0 to 9; using 2"}));
}

TEST(OpenWriterLog, BytesAndTextsStayOnOneReadableLine) {
    const uint8_t bytes[] = {0x1B, 0x61, 0x00, 0xFF};
    // Two upper-case digits a byte with single blanks between them and none at the end; the zero
    // byte is printed like the others and does not end the output.
    EXPECT_EQ(HexBytes(bytes, 4), "1B 61 00 FF");
    EXPECT_EQ(HexBytes(bytes, 0), "");
    EXPECT_EQ(PrintableText("1,9600,N,8,1"), "1,9600,N,8,1");
    // The quote and the backslash are escaped although they are printable. Otherwise a quote could
    // seem to end a quoted value, and a text holding the characters \x0D could not be told from a
    // real carriage return. The length of 7 counts a, CR, LF, b, the quote, the backslash and
    // 0xBF.
    EXPECT_EQ(PrintableText(std::string("a\r\nb\"\\\xBF", 7)), "a\\x0D\\x0Ab\\x22\\x5C\\xBF");
}

TEST(OpenWriterConfig, BlankTrackStatusIsAStatusByteFrom31To3F) {
    // Exactly two hexadecimal digits in either case, with no prefix, blank or extra zero. 30 and
    // 40 are the values just outside the range.
    const std::pair<const char*, std::optional<uint8_t>> cases[] = {
        {"", std::nullopt},  {"31", 0x31},         {"3F", 0x3F},         {"3f", 0x3F},         {"39", 0x39},
        {"30", std::nullopt}, {"40", std::nullopt}, {"1B", std::nullopt}, {"0x31", std::nullopt},
        {"031", std::nullopt}, {"3", std::nullopt}, {" 31", std::nullopt}, {"3G", std::nullopt},
    };
    for (const auto& [text, status] : cases) {
        WriterIni ini;
        ini.blankTrackStatus = text;
        const WriterConfig config = ParseWriterConfig(ini);
        EXPECT_EQ(config.blankTrackStatus, status) << text;
        // A note is due only when there was a text and no status came of it: 3G gives one, while
        // the empty text also gives no status but counts as not set.
        EXPECT_EQ(config.notes.size(), *text && !status ? 1u : 0u) << text;
    }
}
