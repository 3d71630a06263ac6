// The whole conversation over the MSR605X link and a fake writer that plays
// scripted reports: the same outcomes as on the serial link, the real-lines
// faults that can happen on USB too, and every way the writer frames its replies.
// After any outcome but a card written, the writer is left disarmed: a card
// swiped a moment later would not be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Conversation.h"
#include "FakeHidWriter.h"
#include "HidLink.h"

using namespace openwriter;
using namespace openwriter::testing;

namespace {

const Bytes kReset = {0x1B, 0x61};

struct FakeHost : WriterHost {
    explicit FakeHost(uint64_t& now) : now(now) {}
    uint64_t& now;
    uint64_t escAt = kNever;
    int started = 0, ended = 0;
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }
    void CallStarted() override { ++started; }
    void SwipeStarted(SwipeRequest) override {}
    void ResultUnknown() override {}
    bool CancelRequested() override { return now >= escAt; }
    void CallEnded() override { ++ended; }
};

struct RecordingLog : DiagnosticLog {
    std::vector<std::string> lines;
    void Line(const std::string& text) override { lines.push_back(text); }
};

// One call, as Wcard makes it, over the HID link.
struct Call {
    uint64_t now = 0;
    FakeHidWriter writer{now};
    FakeHost host{now};
    HidLink link{writer, [this] { return now; }};
    RecordingLog log;
    WriterConfig config;

    Outcome Issue(const std::string& data = "000042") {
        return IssueCard(CardRequest{"1,9600,N,8,1", data, 2}, config, link, host, log);
    }
    bool SentWrite() const {
        for (const Bytes& command : writer.commands)
            if (command.size() > 2 && command[1] == 0x77) return true;
        return false;
    }
};

}  // namespace

TEST(HidConversation, OutcomesAsOnTheSerialLink) {
    struct Case {
        const char* name;
        Bytes status;
        uint64_t swipeAfterMs, unplugAt, escAt;
        uint32_t swipeTimeoutSeconds;
        int32_t code;
        bool writes = true;  // whether the swipe puts the data on the card
    } cases[] = {
        {"issued", {0x1B, 0x30}, 3000, kNever, kNever, 0, kIssued},
        {"read/write error 31", {0x1B, 0x31}, 3000, kNever, kNever, 0, kWriteFailed},
        {"bad swipe 39", {0x1B, 0x39}, 3000, kNever, kNever, 0, kWriteFailed},
        // A status no swipe ends in: the card is read back, and the blank card tells.
        {"format error 32", {0x1B, 0x32}, 3000, kNever, kNever, 0, kUnexpectedReply, false},
        {"unplugged while waiting", {0x1B, 0x30}, kNever, 5000, kNever, 0, kNoCommunication},
        {"ESC while waiting", {0x1B, 0x30}, kNever, kNever, 4000, 0, kCancelled},
        {"swipe timeout", {0x1B, 0x30}, kNever, kNever, kNever, 2, kSwipeTimedOut},
        // The write goes out after the reset pause: its status comes at 4100, as ESC does.
        {"the status and ESC at the same moment", {0x1B, 0x30}, 4000, kNever, 4000 + kResetPauseMs, 0, kIssued},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.writer.status = c.status;
        call.writer.swipeWrites = c.writes;
        call.writer.swipeAfterMs = c.swipeAfterMs;
        call.writer.unplugAt = c.unplugAt;
        call.host.escAt = c.escAt;
        call.config.swipeTimeoutSeconds = c.swipeTimeoutSeconds;
        EXPECT_EQ(call.Issue().code, c.code);
        EXPECT_TRUE(call.SentWrite());
        // The MSR605X takes its power from the cable: unplugged, it forgets the write.
        EXPECT_FALSE(call.writer.armed && call.writer.Present());
        EXPECT_EQ(call.writer.cardsWritten, c.code == kIssued ? 1 : 0);
        EXPECT_EQ(call.host.ended, 1);
        EXPECT_EQ(call.writer.closes, 1);
        if (c.unplugAt != kNever) {
            EXPECT_LE(call.now, c.unplugAt + kPollStepMs);  // at once
        }
        if (c.code == kCancelled || c.code == kSwipeTimedOut) {
            EXPECT_EQ(call.writer.commands.back(), kReset);
        }
    }
}

TEST(HidConversation, ASilentWriterIsNotConnectedAndGetsNoWrite) {
    Call call;
    call.writer.answers.clear();
    EXPECT_EQ(call.Issue().code, kNoCommunication);
    EXPECT_FALSE(call.SentWrite());
    EXPECT_LE(call.now, kResetPauseMs + kTestAttempts * kReplyTimeoutMs + kPollStepMs);
}

TEST(HidConversation, NoWriterOnUsbNeverStartsTheConversation) {
    Call call;
    call.writer.openResult = HidDevice::OpenResult::NotFound;
    EXPECT_EQ(call.Issue().code, kPortUnavailable);
    EXPECT_TRUE(call.writer.sent.empty());
}

TEST(HidConversation, RefusedDataNeverReachesTheWriter) {
    Call call;
    EXPECT_EQ(call.Issue("00004A").code, kDataRefused);
    EXPECT_EQ(call.writer.opens, 0);
    EXPECT_TRUE(call.writer.sent.empty());
}

TEST(HidConversation, RealLinesFaultsThatUsbCanShowToo) {
    struct Case {
        const char* name;
        Bytes command;       // whose reply is replaced; empty: the write's status
        Bytes reply;
        int32_t code;
    } cases[] = {
        // A lone status byte is no status on USB either: the card is read back.
        {"the status without its 1B", {}, {0x30}, kIssued},
        {"a noise byte before the status", {}, {0x00, 0x1B, 0x30}, kIssued},
        {"the test answered 79, its 1B lost", {0x1B, 0x65}, {0x79}, kIssued},
        {"a stray byte after the bits-per-character echo", {0x1B, 0x6F, 0x07, 0x05, 0x05},
         {0x1B, 0x30, 0x07, 0x05, 0x05, 0x55}, kIssued},
        {"a writer of one coercivity refuses the selection", {0x1B, 0x78}, {0x1B, 0x34}, kCardStockRefused},
        {"a status of a write that failed, with a noise byte before", {}, {0x00, 0x1B, 0x31}, kWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.writer.swipeAfterMs = 2000;
        if (c.command.empty()) {
            call.writer.status = c.reply;
            call.writer.swipeWrites = c.reply.back() == 0x30;  // a failed write leaves the card as it was
        }
        if (!c.command.empty()) call.writer.answers[c.command] = c.reply;
        EXPECT_EQ(call.Issue().code, c.code);
        EXPECT_FALSE(call.writer.armed);
        EXPECT_EQ(c.code == kIssued, call.writer.card == Bytes({'0', '0', '0', '0', '4', '2'}));
        if (c.code == kCardStockRefused) {
            EXPECT_FALSE(call.SentWrite());
        }
    }
}

TEST(HidConversation, ReportsNobodyAskedForWhileWaitingAreSkipped) {
    Call call;
    call.writer.swipeAfterMs = 5000;
    // Anything the conversation sends is answered at once; these come during the wait.
    call.writer.Queue({0x00}, 1500);
    call.writer.Queue({0x55, 0xAA}, 3000);
    call.writer.Queue({}, 3500);  // an empty report
    EXPECT_EQ(call.Issue().code, kIssued);
    EXPECT_EQ(call.writer.cardsWritten, 1);
}

TEST(HidConversation, EveryFramingOfTheRepliesIssuesTheCard) {
    for (Framing framing : {Framing::Standard, Framing::FirstFlagOnEvery, Framing::NoLastFlagWhenFull,
                            Framing::JunkPadding, Framing::ByteAtATime}) {
        SCOPED_TRACE(static_cast<int>(framing));
        Call call;
        call.writer.framing = framing;
        call.writer.swipeAfterMs = 1000;
        EXPECT_EQ(call.Issue().code, kIssued);
        EXPECT_EQ(call.writer.cardsWritten, 1);
        // Every command reached the writer whole, in one report each, and every one
        // that waits for an answer after a flush of the report queue: a stale report
        // is never taken for its answer. The reset that closes the call waits for none.
        EXPECT_EQ(call.writer.sent.size(), call.writer.commands.size());
        ASSERT_EQ(call.writer.commands.back(), kReset);
        EXPECT_EQ(std::vector<bool>(call.writer.flushedBefore.begin(), call.writer.flushedBefore.end() - 1),
                  std::vector<bool>(call.writer.commands.size() - 1, true));
    }
}
