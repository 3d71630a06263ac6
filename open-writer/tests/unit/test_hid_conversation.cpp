// The whole conversation over the MSR605X link and a fake writer that plays
// scripted reports: the same outcomes as on the serial link, the real-lines
// faults that can happen on USB too, and every way the writer frames its replies.
// After any outcome but a card written, the writer is left disarmed: a card
// swiped a moment later would not be written.
#include <gtest/gtest.h>

#include <functional>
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
    int started = 0, ended = 0, notices = 0, mayStillWrite = 0;
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }
    void CallStarted() override { ++started; }
    void SwipeStarted(SwipeRequest) override {}
    void ResultUnknown() override { ++notices; }
    void WriterMayStillWrite() override { ++mayStillWrite; }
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

// The truth about the card, judged by the writer: a 1 only for a card that
// carries the number; a card that carries it and no 1 only with the notice; no
// writer left waiting for a card unless the operator was told it may be.
// operatorKnows: ESC after the card's status was lost whole.
void ExpectTruth(Call& call, const Outcome& outcome, bool operatorKnows = false) {
    const bool carries = call.writer.card == Bytes({'0', '0', '0', '0', '4', '2'});
    EXPECT_TRUE(outcome.code != kIssued || carries) << "1 for a card without the number";
    EXPECT_TRUE(!carries || outcome.code == kIssued || call.host.notices > 0 || operatorKnows)
        << "a written card reported " << outcome.code << " without the notice";
    EXPECT_TRUE(!(call.writer.armed && call.writer.Present()) || call.host.mayStillWrite > 0)
        << "the writer still waits for a card and nobody was told";
    EXPECT_EQ(call.host.ended, 1);
}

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
        {"read/write error 31", {0x1B, 0x31}, 3000, kNever, kNever, 0, kWriteFailed, false},
        {"bad swipe 39", {0x1B, 0x39}, 3000, kNever, kNever, 0, kWriteFailed, false},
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
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_TRUE(call.SentWrite());
        // The MSR605X takes its power from the cable: unplugged, it forgets the write.
        EXPECT_FALSE(call.writer.armed && call.writer.Present());
        EXPECT_EQ(call.writer.cardsWritten, c.code == kIssued ? 1 : 0);
        // Nothing tells whether a card went through before the timeout or the unplugging.
        EXPECT_EQ(call.host.notices, c.code == kSwipeTimedOut || c.unplugAt != kNever ? 1 : 0);
        ExpectTruth(call, outcome);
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
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code);
        ExpectTruth(call, outcome);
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
        // is never taken for its answer. Not the test right after the status: it is
        // to meet whatever the writer sent behind its status. The reset that closes
        // the call waits for none.
        const std::vector<Bytes>& commands = call.writer.commands;
        EXPECT_EQ(call.writer.sent.size(), commands.size());
        ASSERT_EQ(commands.back(), kReset);
        for (size_t i = 0; i + 1 < commands.size(); ++i) {
            const bool afterStatus = i > 0 && commands[i - 1].size() > 2 && commands[i - 1][1] == 0x77;
            EXPECT_EQ(call.writer.flushedBefore[i], !afterStatus) << "command " << i;
        }
    }
}

// Where the report stream misleads, as a serial line can: a writer that
// acknowledges the reset late, statuses that contradict each other, a 1B and a
// status byte far apart, the writer pulled out as the card goes through, a status
// lost whole. Judged by the card in hand.
TEST(HidConversation, TheCardInHandDecidesOverUsbToo) {
    const uint64_t writeAt = kResetPauseMs;
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
        bool notice;
    } cases[] = {
        {"a reset acknowledged 150 ms late, after a bad swipe",
         [](Call& c) {
             c.writer.resetAnswer = {0x1B, 0x30};
             c.writer.resetAnswerDelayMs = 150;
             c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, 1000, true}};
         },
         kIssued, false},
        {"1B 30 1B 39 back to back, the card not written",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x1B, 0x30, 0x1B, 0x39}, 500, false}};
         },
         kWriteFailed, false},
        {"1B 39 1B 30 back to back, the card written",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x1B, 0x39, 0x1B, 0x30}, 500, true}};
         },
         kIssued, false},
        {"a 1B report, and a 30 report 900 ms later, no card swiped",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.swipeAfterMs = kNever;
             c.writer.Queue({0x1B}, writeAt + 500);
             c.writer.Queue({0x30}, writeAt + 1400);
         },
         kWriteFailed, false},
        {"a lone 30 report, the card written", [](Call& c) { c.writer.swipes = {{{0x30}, 500, true}}; }, kIssued, false},
        // The check swipe's read, as the writers people use answer it: tracks 1 and 3 marked blank.
        {"a lone 30 report, the card written, read back ending 30",
         [](Call& c) {
             c.writer.readLayout.blankTrackStatus = 0x30;
             c.writer.swipes = {{{0x30}, 500, true}};
         },
         kIssued, false},
        {"a lone 30 report, the card written, read back in the manuals' layout",
         [](Call& c) {
             c.writer.readLayout = fakes::ReadLayout::Manuals();
             c.writer.swipes = {{{0x30}, 500, true}};
         },
         kIssued, false},
        {"a lone 30 report, the card not written: read back as three markers",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 500, false}};
         },
         kWriteFailed, false},
        {"a lone 30 report, the card written, track 2 read back marked unreadable",
         [](Call& c) {
             c.writer.swipes = {{{0x30}, 500, true}};
             c.writer.readAnswer = fakes::ReadBlock(fakes::kMarkedBlank, fakes::kMarkedUnreadable, fakes::kMarkedBlank, 0x31);
         },
         kUnexpectedReply, true},
        {"a lone 30 report, the card not written, read back as the number with one character more",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 500, false}};
             c.writer.readAnswer = fakes::ReadBlock(fakes::kMarkedBlank, ";0000421?", fakes::kMarkedBlank, 0x31);
         },
         kUnexpectedReply, true},
        {"pulled out just as the card goes through",
         [&](Call& c) {
             c.writer.swipes = {{{0x1B, 0x30}, 2000, true}};
             c.writer.unplugAt = writeAt + 2000;
         },
         kNoCommunication, true},
        {"the whole status lost, then the swipe timeout",
         [](Call& c) {
             c.config.swipeTimeoutSeconds = 3;
             c.writer.swipes = {{{}, 1000, true}};
         },
         kSwipeTimedOut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        c.arrange(call);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code) << outcome.reason;
        EXPECT_EQ(call.host.notices, c.notice ? 1 : 0);
        ExpectTruth(call, outcome);
    }
}
