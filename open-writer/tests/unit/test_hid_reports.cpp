// The MSR605X's report framing: messages cut into 64-byte reports, and reports
// read back into the writer's byte stream, including the variants other drivers
// and the maker's software produce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HidReports.h"
#include "TrackData.h"

using namespace openwriter;

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a 64-byte report with the header at offset 0, the payload from offset 1 and the padding
// in whatever is left. The fill has to come first, since it overwrites the whole report. The
// payload may hold at most 63 bytes, as the copy checks nothing. It may be longer than the
// header's length bits say, which is how a case plants junk behind a reply.
HidReport Report(uint8_t header, const Bytes& payload, uint8_t padding = 0) {
    HidReport report;
    report.fill(padding);
    report[0] = header;
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

// The range must lie inside the bytes, because nothing clips it: Slice(kThreeTracks, 189, 40) ends
// exactly at 229.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(from + count));
}

// The run repeats after ten characters, so Digits(12) gives 012345678901. A later start runs past
// '9' into punctuation: from '1' the tenth byte is ':', which does not matter to the framing.
Bytes Digits(size_t count, char first = '0') {
    Bytes digits;
    for (size_t i = 0; i < count; ++i) digits.push_back(static_cast<uint8_t>(first + i % 10));
    return digits;
}

const Bytes kTrack2Write = WriteBlock(2, std::string(37, '7'));  // track 2 full: 49 bytes
// The 6 bytes up to track 1's data, then 76 + 2 + 37 + 2 + 104 + 2, make 229: 217 of data and 12
// of marks. The track 2 write above has the same 12 beside its 37, hence 49.
const Bytes kThreeTracks = [] {
    // ESC w ESC s, ESC 1 + 76, ESC 2 + 37, ESC 3 + 104, ? FS: every track full.
    Bytes block = {0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01};
    for (size_t i = 0; i < 76; ++i) block.push_back(static_cast<uint8_t>('A' + i % 26));
    block.insert(block.end(), {0x1B, 0x02});
    const Bytes t2 = Digits(37), t3 = Digits(104, '1');
    block.insert(block.end(), t2.begin(), t2.end());
    block.insert(block.end(), {0x1B, 0x03});
    block.insert(block.end(), t3.begin(), t3.end());
    block.insert(block.end(), {0x3F, 0x1C});
    return block;
}();

// A three-track card read back as real writers answer: each track between its
// sentinels, track 1 full (76 characters). 136 bytes: three reports on USB.
const Bytes kThreeTrackRead = [] {
    Bytes answer = {0x1B, 0x73, 0x1B, 0x01, '%'};
    for (size_t i = 0; i < 76; ++i) answer.push_back(static_cast<uint8_t>('A' + i % 26));
    // The 5 opening bytes, the 76 letters and these 55 make 136. A hex escape in a string literal
    // swallows every hex digit that follows it, so a digit right behind \x02 or \x03 would change
    // the byte; here the ';' ends the escape.
    const std::string rest = "?\x1B\x02;000042?\x1B\x03;" + std::string(36, '9') + "?\x3F\x1C\x1B\x30";
    answer.insert(answer.end(), rest.begin(), rest.end());
    return answer;
}();

}  // namespace

// The header's low six bits hold the payload length, 0x80 marks a message's first report and 0x40
// its last. So 229 bytes become three full reports, 3 x 63 = 189, and one of 40, with the headers
// BF, 3F, 3F and 68. The sizes are asserted first because the slices in the table are cut by them.
TEST(HidReports, MessagesAreCutIntoFlaggedPaddedReports) {
    ASSERT_EQ(kTrack2Write.size(), 49u);
    ASSERT_EQ(kThreeTracks.size(), 229u);
    ASSERT_EQ(kThreeTrackRead.size(), 136u);
    const Bytes sixtyThree = Digits(63), sixtyFour = Digits(64), hundredTwentySix = Digits(126);
    struct Case {
        const char* name;
        Bytes message;
        std::vector<HidReport> reports;
    } cases[] = {
        {"reset", {0x1B, 0x61}, {Report(0xC2, {0x1B, 0x61})}},
        {"one byte", {0x1B}, {Report(0xC1, {0x1B})}},
        {"49-byte track-2 write", kTrack2Write, {Report(0xC0 | 49, kTrack2Write)}},
        {"exactly 63 bytes", sixtyThree, {Report(0xFF, sixtyThree)}},
        {"64 bytes", sixtyFour, {Report(0xBF, Slice(sixtyFour, 0, 63)), Report(0x41, Slice(sixtyFour, 63, 1))}},
        {"126 bytes: the last report full", hundredTwentySix,
         {Report(0xBF, Slice(hundredTwentySix, 0, 63)), Report(0x7F, Slice(hundredTwentySix, 63, 63))}},
        {"229-byte three-track block",
         kThreeTracks,
         {Report(0xBF, Slice(kThreeTracks, 0, 63)), Report(0x3F, Slice(kThreeTracks, 63, 63)),
          Report(0x3F, Slice(kThreeTracks, 126, 63)), Report(0x40 | 40, Slice(kThreeTracks, 189, 40))}},
        {"136-byte three-track read answer",
         kThreeTrackRead,
         {Report(0xBF, Slice(kThreeTrackRead, 0, 63)), Report(0x3F, Slice(kThreeTrackRead, 63, 63)),
          Report(0x4A, Slice(kThreeTrackRead, 126, 10))}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole reports are compared, so the zero padding behind a short payload is checked too.
        EXPECT_EQ(ReportsForMessage(c.message.data(), c.message.size()), c.reports);
    }
}

// The same header read the other way: C2 yields two bytes and drops the rest, whatever the padding
// holds, and the first and last flags change nothing in the stream.
TEST(HidReports, ReportsBecomeTheStreamByTheirLengthBitsAlone) {
    const Bytes revt = {0x1B, 'R', 'E', 'V', 'T', '3', '.', '1', '2'};
    // The second run starts at '5', so a chunk repeated or swapped would show in the stream.
    const Bytes full = Digits(63), next = Digits(63, '5');
    struct Case {
        const char* name;
        std::vector<HidReport> reports;
        Bytes stream;
    } cases[] = {
        {"a firmware version in one report", {Report(0xC9, revt)}, revt},
        {"junk after the payload, as the maker's software pads",
         {Report(0xC2, {0x1B, 0x30, 0x44, 0xF8, 0x19}, 0xEE)}, {0x1B, 0x30}},
        {"a reply split over two reports",
         {Report(0x82, {0x1B, 0x30}), Report(0x43, {0x07, 0x05, 0x05})}, {0x1B, 0x30, 0x07, 0x05, 0x05}},
        {"bit 7 on every report",
         {Report(0x82, {0x1B, 0x30}), Report(0xC3, {0x07, 0x05, 0x05})}, {0x1B, 0x30, 0x07, 0x05, 0x05}},
        {"no last flag when the final chunk is 63 bytes",
         {Report(0xBF, full), Report(0x3F, next), Report(0xC2, {0x1B, 0x79})},
         [&] {
             Bytes s = full;
             s.insert(s.end(), next.begin(), next.end());
             s.insert(s.end(), {0x1B, 0x79});
             return s;
         }()},
        {"an empty report", {Report(0xC0, {}, 0x1B)}, {}},
        {"a report with no flags at all", {Report(0x02, {0x1B, 0x79})}, {0x1B, 0x79}},
        {"two messages back to back", {Report(0xC2, {0x1B, 0x79}), Report(0xC2, {0x1B, 0x30})},
         {0x1B, 0x79, 0x1B, 0x30}},
        // As a real unit sends a long answer: the last report's unused bytes are not
        // zeros but the report before's at the same offsets (the device reuses its buffer).
        {"a three-track read: BF, 3F, 4A, the last padded with the middle one's bytes",
         [&] {
             // 4A is the last flag with length 10, so bytes 126 to 135 of the answer replace the
             // copy's first ten and 53 stale ones stay behind them. Taking those in as well would
             // give 189 bytes instead of 136.
             const HidReport middle = Report(0x3F, Slice(kThreeTrackRead, 63, 63));
             HidReport last = middle;
             last[0] = 0x4A;
             std::copy(kThreeTrackRead.begin() + 126, kThreeTrackRead.end(), last.begin() + 1);
             return std::vector<HidReport>{Report(0xBF, Slice(kThreeTrackRead, 0, 63)), middle, last};
         }(),
         kThreeTrackRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream;
        for (const HidReport& report : c.reports) AppendPayload(report, stream);
        EXPECT_EQ(stream, c.stream);
    }
}

TEST(HidReports, EveryMessageLengthComesBackWhole) {
    // A generated sweep over the boundaries the table picks out: 1 … 300 bytes.
    for (size_t length = 1; length <= 300; ++length) {
        const Bytes message = Digits(length);
        const auto reports = ReportsForMessage(message.data(), message.size());
        // Rounds up to whole reports: 63 gives 125 / 63 = 1, and 64 gives 126 / 63 = 2.
        ASSERT_EQ(reports.size(), (length + 62) / 63) << length;
        Bytes stream;
        for (size_t i = 0; i < reports.size(); ++i) {
            // A message that fits in one report carries both flags on it.
            ASSERT_EQ((reports[i][0] & kFirstReport) != 0, i == 0) << length;
            ASSERT_EQ((reports[i][0] & kLastReport) != 0, i + 1 == reports.size()) << length;
            // Counts the header byte and its payload: for a 64-byte message the second report uses
            // 2, and offsets 2 to 63 must be zero.
            const size_t used = 1 + (reports[i][0] & kPayloadLengthBits);
            for (size_t at = used; at < kReportSize; ++at) ASSERT_EQ(reports[i][at], 0) << length << " padding";
            AppendPayload(reports[i], stream);
        }
        ASSERT_EQ(stream, message) << length;
    }
}
