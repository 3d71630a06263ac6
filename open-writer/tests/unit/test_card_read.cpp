// The writer tool's read of one card: the writer prepared as for a card's call,
// the ISO read, the card's answer taken apart, and the writer reset whatever
// ended the wait, behind the fake writer and clock of the conversation's tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "FakeSerialWriter.h"
#include "WriterTool.h"

using namespace openwriter;
using namespace fakes;

namespace {

// One read with fakes of its own. The host is declared before the writer because the writer is
// built from it, and members are constructed in the order of declaration.
struct Reading {
    FakeHost host;
    FakeWriter writer{host};
    RecordingLog log;
    // Runs the whole course on the fakes, from opening the port to closing it. A timeout of 0 sets
    // no limit, which the ten-minute wait in the last test relies on.
    CardRead Read(uint32_t timeoutSeconds = 0) { return ReadOneCard(SerialSettings{}, writer, host, log, timeoutSeconds); }
};

// The longest number CheckCard accepts: 37 characters, or 39 on the wire once both sentinels are
// added. Running digits, unlike one digit repeated, would also show characters that changed
// places.
const std::string k37 = "1234567890123456789012345678901234567";

// A track as read, for the table: its data as sent, "" for an empty field, or the marker.
std::string What(const TrackRead& track) {
    switch (track.sent) {
    case TrackRead::Sent::EmptyField: return "";
    case TrackRead::Sent::Blank: return "<blank>";
    case TrackRead::Sent::Unreadable: return "<unreadable>";
    case TrackRead::Sent::Data: break;
    }
    return track.data;
}

}  // namespace

// What the card holds reaches the operator as the writer gave it; every end
// leaves the writer reset (or the operator told it may still be armed).
TEST(CardRead, EveryEndIsToldAndLeavesTheWriterReset) {
    using End = CardRead::End;
    struct Case {
        const char* name;
        std::function<void(Reading&)> arrange;
        End end;
        uint8_t status;
        std::string t1, t2, t3;
        bool bare = false;
        bool resetLost = false;
        uint32_t timeout = 0;
    } cases[] = {
        // The writers people use: blank tracks marked, data between its sentinels, 31 for a blank track.
        {"a card written on track 2 only", [](Reading& r) { r.writer.card = "000042"; }, End::Read, 0x31, "<blank>",
         ";000042?", "<blank>"},
        {"a blank card", [](Reading&) {}, End::Read, 0x31, "<blank>", "<blank>", "<blank>"},
        {"a read with the sentinels, all three tracks",
         [](Reading& r) {
             r.writer.track1 = "B4000^NAME^";
             r.writer.card = "000042";
             r.writer.track3 = "0123";
         },
         End::Read, 0x30, "%B4000^NAME^?", ";000042?", ";0123?"},
        {"track 2 unreadable",
         [](Reading& r) {
             r.writer.card = "000042";
             r.writer.unreadable[1] = true;
         },
         End::Read, 0x31, "<blank>", "<unreadable>", "<blank>"},
        {"37 characters and the sentinels", [](Reading& r) { r.writer.card = k37; }, End::Read, 0x31, "<blank>",
         ";" + k37 + "?", "<blank>"},
        {"markers and data without sentinels",
         [](Reading& r) { r.writer.readAnswer = ReadBlock(kMarkedBlank, "000042", kMarkedUnreadable, 0x31); }, End::Read,
         0x31, "<blank>", "000042", "<unreadable>"},
        {"a marker after data: garbled",
         [](Reading& r) { r.writer.readAnswer = ReadBlock("", "000042" + kMarkedBlank, "", 0x31); }, End::Garbled, 0,
         "", "", ""},
        {"the status byte 400 ms after its 1B: no status of the read",
         [](Reading& r) {
             r.writer.card = "000042";
             r.writer.readStatusLateMs = 400;
         },
         End::Garbled, 0, "", "", ""},
        // The manuals' layout: blank tracks as empty fields, no sentinels.
        {"a clean read",
         [](Reading& r) {
             r.writer.readLayout = ReadLayout::Manuals();
             r.writer.card = "000042";
         },
         End::Read, 0x30, "", "000042", ""},
        {"37 characters on track 2",
         [](Reading& r) {
             r.writer.readLayout = ReadLayout::Manuals();
             r.writer.card = k37;
         },
         End::Read, 0x30, "", k37, ""},
        {"bytes track 2 cannot hold, as the writer gave them",
         [](Reading& r) { r.writer.readAnswer = ReadBlock("", "12A4\xB2", "", 0x30); }, End::Read, 0x30, "", "12A4\xB2", ""},
        {"track 2 empty, tracks 1 and 3 hold data",
         [](Reading& r) {
             r.writer.readLayout = ReadLayout::Manuals();
             r.writer.track1 = "ABC";
             r.writer.track3 = "999";
         },
         End::Read, 0x30, "ABC", "", "999"},
        {"a read that ends in an error status",
         [](Reading& r) { r.writer.readAnswer = ReadBlock("", "000042", "", 0x31); }, End::Read, 0x31, "", "000042", ""},
        {"a bare error status", [](Reading& r) { r.writer.readAnswer = Bytes{0x1B, 0x31}; }, End::Read, 0x31, "", "", "",
         true},
        {"stray bytes before the answer are skipped",
         [](Reading& r) {
             Bytes answer = {0x00, 0x79, 0x30};
             const Bytes block = ReadBlock("", "000042", "", 0x30);
             answer.insert(answer.end(), block.begin(), block.end());
             r.writer.readAnswer = answer;
         },
         End::Read, 0x30, "", "000042", ""},
        {"a firmware that refuses the ISO read", [](Reading& r) { r.writer.refusesRead = true; }, End::Refused, 0, "", "",
         ""},
        {"track 2 in the place of track 1",
         [](Reading& r) {
             r.writer.readAnswer = Bytes{0x1B, 0x73, 0x1B, 0x02, '4', '2', 0x1B, 0x01, 0x1B, 0x03, 0x3F, 0x1C, 0x1B, 0x30};
         },
         End::Garbled, 0, "", "", ""},
        {"an answer that breaks off",
         [](Reading& r) { r.writer.readAnswer = Bytes{0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, '0', '0'}; }, End::Garbled, 0,
         "", "", ""},
        {"a track longer than any card holds",
         [](Reading& r) { r.writer.readAnswer = ReadBlock("", std::string(200, '1'), "", 0x30); }, End::Garbled, 0, "", "",
         ""},
        {"ESC while waiting for the card",
         [](Reading& r) {
             r.writer.checkSwipeAfterMs = kNever;
             r.host.escAfter[SwipeRequest::Check] = 5000;
         },
         End::Cancelled, 0, "", "", ""},
        {"no card within the timeout", [](Reading& r) { r.writer.checkSwipeAfterMs = kNever; }, End::TimedOut, 0, "", "",
         "", false, false, 3},
        {"the port breaks during the wait, the writer still there",
         [](Reading& r) {
             r.writer.checkSwipeAfterMs = kNever;
             r.writer.readsFailAt = 3000;
         },
         End::PortFailed, 0, "", "", ""},
        {"the adapter is pulled out during the wait: the reset cannot be sent",
         [](Reading& r) {
             r.writer.checkSwipeAfterMs = kNever;
             r.writer.unplugAt = 3000;
         },
         End::PortFailed, 0, "", "", "", false, true},
        {"no writer answers the test", [](Reading& r) { r.writer.silentTests = 99; }, End::NoWriter, 0, "", "", ""},
        {"the port cannot be opened",
         [](Reading& r) { r.writer.openResult = WriterLink::OpenResult::Unavailable; }, End::NoWriter, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reading r;
        c.arrange(r);
        const CardRead read = r.Read(c.timeout);
        EXPECT_EQ(read.end, c.end) << read.why << "\n" << r.log.All();
        EXPECT_FALSE(read.why.empty());
        if (c.end == End::Read) {
            EXPECT_EQ(read.status, c.status);
            EXPECT_EQ(What(read.tracks[0]), c.t1);
            EXPECT_EQ(What(read.tracks[1]), c.t2);
            EXPECT_EQ(What(read.tracks[2]), c.t3);
            EXPECT_EQ(read.bareStatus, c.bare);
        }
        EXPECT_EQ(read.resetLost, c.resetLost);
        EXPECT_EQ(r.host.mayStillWrite, c.resetLost ? 1 : 0);
        EXPECT_TRUE(!r.writer.WouldWriteALaterSwipe() || c.resetLost) << "the writer still waits for a card\n" << r.log.All();
        const std::string sent = r.writer.Sent();
        if (sent.find('K') != std::string::npos) {
            // Prepared as a card's call prepares it, without the card stock, and reset after the read.
            EXPECT_EQ(sent.substr(0, 7), "RTBCZTK");
            if (!c.resetLost) {
                EXPECT_EQ(sent.back(), 'R') << sent;
            }
            EXPECT_EQ(r.host.requests, "C");
        } else {
            EXPECT_TRUE(c.end == End::NoWriter) << sent;
        }
        if (c.resetLost) {
            EXPECT_TRUE(r.log.Has("the reset could not be sent")) << r.log.All();
        }
        EXPECT_EQ(r.writer.opens, 1);
        EXPECT_EQ(std::count(r.host.trace.begin(), r.host.trace.end(), "close"), 1);
    }
}

// The wait for the card lets the host through in short steps, so ESC is seen at
// once and the window stays alive; the swipe may come after any time.
TEST(CardRead, TheWaitForTheCardHasNoLimitButTheOperators) {
    Reading r;
    r.writer.card = "000042";
    r.writer.checkSwipeAfterMs = 10 * 60 * 1000;
    const CardRead read = r.Read();
    EXPECT_EQ(read.end, CardRead::End::Read) << r.log.All();
    EXPECT_EQ(read.tracks[1].data, ";000042?");
    for (uint32_t timeout : r.writer.readTimeouts) EXPECT_LE(timeout, kPollStepMs);
}
