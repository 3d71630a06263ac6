// Our card-writer library's conversation with the writer, behind a fake link and
// a fake clock: what goes over the wire, how replies are read from a stream that
// loses and gains bytes as real lines do, what each answer (or silence) turns
// into, and that no way out of a call leaves the writer waiting for a card.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AsciiText.h"
#include "Conversation.h"
#include "FakeSerialWriter.h"
#include "WriterTool.h"

using namespace openwriter;
using namespace fakes;

namespace {

// One call against its own writer, host and log.
struct Call {
    FakeHost host;
    FakeWriter writer{host};
    RecordingLog log;
    WriterConfig config;
    std::string number;
    int32_t track = 2;
    Outcome Issue(const std::string& data = "000042", int32_t track = 2, const std::string& settings = "1,9600,N,8,1") {
        number = data;
        this->track = track;
        return IssueCard(CardRequest{settings, data, track}, config, writer, host, log);
    }
};

// The truth about the card, judged by what the writer did and never by the bytes
// the library saw: a 1 only for a card that carries the number; a card that
// carries it and no 1 only with the notice; no writer left waiting for a card
// unless the operator was told it may be. operatorKnows: the one end with no byte
// to go on, ESC after the card's status was lost whole (the operator saw the swipe).
void ExpectTruth(Call& call, const Outcome& outcome, bool operatorKnows = false) {
    const bool carries = call.writer.Track(call.track) == call.number;
    EXPECT_TRUE(outcome.code != kIssued || carries) << "1 for a card without the number\n" << call.log.All();
    EXPECT_TRUE(!carries || outcome.code == kIssued || call.host.notices > 0 || operatorKnows)
        << "a written card reported " << outcome.code << " without the notice\n" << call.log.All();
    EXPECT_TRUE(!call.writer.WouldWriteALaterSwipe() || call.host.mayStillWrite > 0)
        << "the writer still waits for a card and nobody was told\n" << call.log.All();
    EXPECT_EQ(call.host.callEnded, 1);
}

class Conversation : public ::testing::Test, public Call {};

// The longest a call may take, apart from waiting for the swipe: the reset pause,
// two tries of the test, every other reply's timeout, and the reset's own window.
// Two rounds of the handshake and the settings, a check swipe a second after
// its request, and the pauses after the resets.
constexpr uint64_t kCallBoundMs =
    2 * (kResetPauseMs + (2 * kTestAttempts + 4) * kReplyTimeoutMs) + 1000 + kReplyTimeoutMs + 3 * kResetPauseMs + kPollStepMs;

}  // namespace

TEST_F(Conversation, IssuesACardWithTheProtocolsBytesInOrder) {
    const Outcome outcome = Issue();
    EXPECT_EQ(outcome.code, kIssued);
    // The test after the settings: no late settings reply reaches the wait. The test
    // after the status: the writer confirms that no other status follows it. The
    // reset after the status: a writer a false status left armed is disarmed.
    EXPECT_EQ(writer.Sent(), "RTHBCZTWTR");
    EXPECT_EQ(writer.LastWriteBlock(), kWrite000042);
    EXPECT_EQ(writer.opens, 1);
    // The pause after the reset is the only sleep.
    EXPECT_EQ(host.sleeps, std::vector<uint32_t>{kResetPauseMs});
    // The prompt goes up in the pause after the first reset and goes after the port is closed.
    const std::vector<std::string> trace = {"open", "TX 1B 61", "flush", "prompt: connecting", "TX 1B 65", "TX 1B 78",
                                            "TX 1B 62 4B", "TX 1B 6F 07 05 05", "TX 1B 7A 3D 16", "TX 1B 65",
                                            "TX " + HexBytes(kWrite000042.data(), kWrite000042.size()),
                                            "prompt: swipe", "TX 1B 65", "TX 1B 61", "flush", "close", "prompt: closed"};
    EXPECT_EQ(host.trace, trace);
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines.front(), "call settings=\"1,9600,N,8,1\" track=2 data=30 30 30 30 34 32");
    EXPECT_EQ(log.lines.back(), "result 1 (card written) after 100 ms");
}

TEST_F(Conversation, CardStockFollowsTheConfiguration) {
    struct Case {
        Coercivity coercivity;
        std::string sent;
    } cases[] = {
        {Coercivity::High, "RTHBCZTWTR"},
        {Coercivity::Low, "RTLBCZTWTR"},
        {Coercivity::Keep, "RTBCZTWTR"},  // the writer's own setting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.coercivity));
        Call call;
        call.config.coercivity = c.coercivity;
        EXPECT_EQ(call.Issue().code, kIssued);
        EXPECT_EQ(call.writer.Sent(), c.sent);
    }
}

TEST_F(Conversation, DataGoesIntoTheSelectedTrack) {
    EXPECT_EQ(Issue("%AB^C", 1).code, kIssued);
    EXPECT_EQ(writer.LastWriteBlock(),
              (Bytes{0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, '%', 'A', 'B', '^', 'C', 0x1B, 0x02, 0x1B, 0x03, 0x3F, 0x1C}));
}

// A whole status on a single try: the writer's own word on the card.
TEST_F(Conversation, MapsTheWriteStatus) {
    struct Case {
        Bytes reply;
        int32_t code;
    } cases[] = {
        {{0x1B, 0x30}, kIssued}, {{0x1B, 0x31}, kWriteFailed}, {{0x1B, 0x39}, kWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        Call call;
        call.config.retries = 0;
        call.writer.status = c.reply;
        EXPECT_EQ(call.Issue().code, c.code);
        EXPECT_EQ(call.host.callEnded, 1);
        EXPECT_EQ(call.host.notices, 0);
        // A status ends the wait, the writer confirms it, and the reset follows all the same.
        EXPECT_EQ(call.writer.Sent(), "RTHBCZTWTR");
    }
}

TEST_F(Conversation, StatusCodesOutsideTheProgramsOwnStayApart) {
    // 1 and -1 … -5 have their own messages in the programs; ours must not collide.
    for (uint8_t status = 0x32; status != 0; ++status) {
        if (status == 0x39) continue;
        const int32_t code = MapWriteStatus(status).code;
        ASSERT_TRUE(code != 1 && (code > -1 || code < -5)) << int{status};
    }
    for (int status = 0; status < 0x30; ++status) ASSERT_EQ(MapWriteStatus(uint8_t(status)).code, kUnexpectedReply);
    EXPECT_TRUE(kCardStockRefused < -5);
}

// Each reply of a card, met with each fault a USB-serial line or a writer shows.
// The truth about the card holds in every case: 1 exactly when the writer wrote it.
TEST_F(Conversation, RepliesAreReadAsAStream) {
    enum Fault { kLostEsc, kNoiseBefore, kStrayAfter, kNoiseInstead, kDelayed };
    const char* faultNames[] = {"1B lost", "noise before", "stray byte after", "noise instead", "300 ms late"};
    struct Reply {
        const char* name;
        Bytes command;  // empty: the write status
        int32_t codes[5];  // by fault
    } replies[] = {
        // A lost 1B is accepted only where the byte after it cannot be a stray one;
        // the test is tried twice, the settings get a second round from the reset
        // (a late 1B 30 then meets the test, never the wait for the card), and a
        // status without its 1B is settled by reading the card back.
        {"communication test", kTest, {kIssued, kIssued, kIssued, kIssued, kIssued}},
        {"Hi-Co selection", kHiCo, {kIssued, kIssued, kIssued, kIssued, kIssued}},
        {"track 2 density", kBpi, {kIssued, kIssued, kIssued, kIssued, kIssued}},
        {"bits per character", kBpc, {kIssued, kIssued, kIssued, kIssued, kIssued}},
        {"leading zeros", kZeros, {kIssued, kIssued, kIssued, kIssued, kIssued}},
        // A status replaced by noise never came: the wait goes on (not in the table).
        {"write status", {}, {kIssued, kIssued, kIssued, -999, kIssued}},
    };
    for (uint8_t noise : {uint8_t{0x00}, uint8_t{0xF8}}) {
        for (const Reply& r : replies) {
            for (int fault = kLostEsc; fault <= kDelayed; ++fault) {
                if (r.codes[fault] == -999) continue;
                SCOPED_TRACE(std::string(r.name) + ", " + faultNames[fault] + ", noise " + HexByte(noise));
                Call call;
                Bytes clean = r.command.empty() ? call.writer.status : call.writer.answers[r.command];
                Bytes faulty = clean;
                if (fault == kLostEsc) faulty.erase(faulty.begin());
                if (fault == kNoiseBefore) faulty.insert(faulty.begin(), noise);
                if (fault == kStrayAfter) faulty.push_back(noise);
                if (fault == kNoiseInstead) faulty = {noise};
                if (r.command.empty()) {
                    call.writer.status = faulty;
                    if (fault == kDelayed) call.writer.swipeAfterMs = 300;
                } else if (fault == kDelayed) {
                    call.writer.answerDelay[r.command] = 300;
                } else {
                    call.writer.firstAnswers[r.command] = faulty;
                }
                const Outcome outcome = call.Issue();
                EXPECT_EQ(outcome.code, r.codes[fault]) << outcome.reason << "\n" << call.log.All();
                EXPECT_EQ(outcome.code == kIssued, call.writer.WroteACard());
                ExpectTruth(call, outcome);
                EXPECT_FALSE(call.writer.WouldWriteALaterSwipe());
                EXPECT_LE(call.host.now, kCallBoundMs);
            }
        }
    }
}

// The first test's answer never came: had it come late, it could have been taken
// for a later test's, with what the writer said in between still to come. So the
// card's status is not taken at its word: the card is read back.
TEST_F(Conversation, CommunicationTestIsTriedTwiceWithASecondEach) {
    writer.silentTests = 1;
    writer.checkSwipeAfterMs = 500;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_EQ(writer.Sent(), "RTTHBCZTWRKR");
    EXPECT_EQ(host.now, kResetPauseMs + kReplyTimeoutMs + kResetPauseMs + 500 + kResetPauseMs);
    EXPECT_TRUE(writer.WroteACard());
}

TEST_F(Conversation, NoAnswerOrAWrongAnswerToTheTestIsACommunicationFailure) {
    struct Case {
        const char* name;
        int silentTests;
        Bytes answer;
    } cases[] = {
        {"silent", 2, {0x1B, 0x79}},
        {"refusal", 0, {0x1B, 0x41}},
        {"half an answer", 0, {0x1B}},
        {"garbage", 0, {0x55, 0xAA}},
        {"another command's answer", 0, {0x1B, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.writer.silentTests = c.silentTests;
        call.writer.answers[kTest] = c.answer;
        EXPECT_EQ(call.Issue().code, kNoCommunication);
        EXPECT_EQ(call.writer.received, (std::vector<Bytes>{kReset, kTest, kTest}));
        EXPECT_EQ(call.host.swipeStarted, 0);
        EXPECT_EQ(call.host.callEnded, 1);
        // Two tries of a second each, after the reset pause: the caller waits no longer.
        EXPECT_LE(call.host.now, kResetPauseMs + kTestAttempts * kReplyTimeoutMs);
    }
}

TEST_F(Conversation, ASettingNotConfirmedIsACommunicationFailure) {
    struct Case {
        Bytes command;
        Bytes answer;
    } cases[] = {
        {kBpi, {0x1B, 0x41}},   {kBpi, {0x1B}},           {kBpi, {}},
        {kBpc, {0x1B, 0x41}},   {kBpc, {0x1B, 0x30, 0x07, 0x05, 0x06}},
        {kBpc, {0x1B, 0x30}},   {kZeros, {0x1B, 0x41}},   {kZeros, {}},
        {kZeros, {0x1B, 0x34}}, {kHiCo, {0x30}},  // a lost 1B: the line, not the writer's card stock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.command) + " answered " + ::testing::PrintToString(c.answer));
        Call call;
        call.writer.answers[c.command] = c.answer;
        EXPECT_EQ(call.Issue().code, kNoCommunication);
        EXPECT_FALSE(call.writer.SentWriteBlock());
        EXPECT_EQ(call.writer.received.back(), c.command);
    }
}

TEST_F(Conversation, ARefusalFailsWithoutWaitingForAnEcho) {
    writer.answers[kBpc] = {0x1B, 0x41};
    EXPECT_EQ(Issue().code, kNoCommunication);
    EXPECT_EQ(host.now, kResetPauseMs);
}

TEST_F(Conversation, AWriterThatRefusesTheCardStockGetsItsOwnCodeAndAdvice) {
    struct Case {
        Coercivity coercivity;
        Bytes answer;
        Bytes firmware;
        const char* logged;
    } cases[] = {
        {Coercivity::High, {0x1B, 0x34}, {0x1B, 'R', 'E', 'V', 'H', '3', '.', '0', '1'}, "firmware \"REVH3.01\""},
        {Coercivity::High, {0x1B, 0x41}, {0x1B, 'R', 'E', 'V', '0', '2', '.', '1', '0'}, "firmware \"REV02.10\""},
        {Coercivity::Low, {}, {0x1B, 'R', 'E', 'V', 'H', '3', '.', '0', '1'}, "firmware \"REVH3.01\""},
        {Coercivity::High, {0x1B, 0x41}, {}, "firmware unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.answer));
        Call call;
        call.config.coercivity = c.coercivity;
        call.writer.answers[c.coercivity == Coercivity::High ? kHiCo : kLoCo] = c.answer;
        call.writer.answers[kFirmware] = c.firmware;
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, kCardStockRefused);
        EXPECT_EQ(call.writer.received.back(), kFirmware);
        EXPECT_FALSE(call.writer.SentWriteBlock());
        EXPECT_TRUE(call.log.Has(c.logged)) << call.log.All();
        EXPECT_NE(outcome.reason.find("Coercivity=Keep"), std::string::npos) << outcome.reason;
    }
}

// Silence to the selection is a writer of one coercivity only when the writer
// still answers: one that answers neither the selection nor 1B 76 went quiet (a
// power blip), and Keep would be the wrong advice.
TEST_F(Conversation, SilenceToTheSelectionFromAWriterThatNoLongerAnswersIsNoCommunication) {
    Call call;
    call.writer.answers[kHiCo] = {};
    call.writer.answers[kFirmware] = {};
    const Outcome outcome = call.Issue();
    EXPECT_EQ(outcome.code, kNoCommunication);
    EXPECT_EQ(outcome.reason.find("Coercivity=Keep"), std::string::npos) << outcome.reason;
    EXPECT_FALSE(call.writer.SentWriteBlock());
}

// The firmware strings of real units name no model that changes a result: a
// Hi/Lo-Co MSR605X says REVH7.31, an MSRX6 REVT3.12 or REVT7.40, an MSR605 REVU2.31.
// Whatever the letter after REV, a writer that answers the test and 1B 76 and
// refuses the selection, or says nothing to it, gets the same code and advice, and
// no card data.
TEST_F(Conversation, NoFirmwareStringOfARealUnitChangesTheResult) {
    const char* firmwares[] = {"REVH7.31", "REVT3.12", "REVT7.40", "REVU2.31", "REVU1.00", "REVH3.01"};
    const Bytes refusals[] = {{}, {0x1B, 0x34}, {0x1B, 0x41}};
    for (const char* firmware : firmwares) {
        for (const Bytes& refusal : refusals) {
            SCOPED_TRACE(std::string(firmware) + " " + ::testing::PrintToString(refusal));
            Call call;
            call.writer.answers[kHiCo] = refusal;
            call.writer.answers[kFirmware] = Bytes{0x1B};
            call.writer.answers[kFirmware].insert(call.writer.answers[kFirmware].end(), firmware, firmware + 8);
            const Outcome outcome = call.Issue();
            EXPECT_EQ(outcome.code, kCardStockRefused) << outcome.reason;
            EXPECT_NE(outcome.reason.find("firmware \"" + std::string(firmware) + "\""), std::string::npos)
                << outcome.reason;
            EXPECT_NE(outcome.reason.find("Coercivity=Keep"), std::string::npos) << outcome.reason;
            EXPECT_FALSE(call.writer.SentWriteBlock());
        }
    }
}

TEST_F(Conversation, TheHostIsLetThroughDuringEveryWait) {
    writer.silentTests = 1;  // a second of silence in the handshake
    writer.answerDelay[kBpc] = 700;
    writer.swipeAfterMs = 30000;
    EXPECT_EQ(Issue().code, kIssued);
    ASSERT_GE(host.checks.size(), 2u);
    EXPECT_EQ(host.checks.front(), 0u);
    for (size_t i = 1; i < host.checks.size(); ++i)
        ASSERT_LE(host.checks[i] - host.checks[i - 1], kPollStepMs) << "at " << host.checks[i];
    EXPECT_GE(host.checks.back() + kPollStepMs, host.now);
    for (uint32_t timeout : writer.readTimeouts) ASSERT_LE(timeout, kPollStepMs);
}

TEST_F(Conversation, EscBeforeTheWriteCancelsWithoutWriting) {
    host.escAt = 50;  // during the pause after the reset
    EXPECT_EQ(Issue().code, kCancelled);
    EXPECT_FALSE(writer.SentWriteBlock());
    EXPECT_EQ(host.callEnded, 1);
}

// Every way out after the write command other than a status: the reset goes out
// and is flushed before the port closes, and a card swiped a moment later is not
// written. Where no byte tells whether the card went through and the operator
// cannot know either (the timeout, a port that fails), the notice says so.
TEST_F(Conversation, EveryOtherEndAfterTheWriteCommandResetsTheWriter) {
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
        bool notice;
    } cases[] = {
        {"ESC", [](Call& c) { c.host.escAt = 3000; }, kCancelled, false},
        {"swipe timeout", [](Call& c) { c.config.swipeTimeoutSeconds = 2; }, kSwipeTimedOut, true},
        {"port failure", [](Call& c) { c.writer.readsFailAt = 4000; }, kNoCommunication, true},
        // A 1B with no status after it: a status begun and lost, or (as here) a
        // stray 1B. The card read back blank: a failed write, and no try left.
        {"1B and no status", [](Call& c) { c.writer.Arrive({0x1B}, 500); }, kWriteFailed, false},
        {"internal fault", [](Call& c) { c.host.faultAt = 2500; }, kInternalFault, false},
        // The port's word that the block failed does not prove it stayed off the line.
        {"the port refuses the write block, its bytes gone all the same, and the first reset after it",
         [](Call& c) {
             c.writer.writeBlockFails = true;
             c.writer.resetsFailingAfterWrite = 1;
         },
         kNoCommunication, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.writer.swipeAfterMs = 60000;
        call.config.retries = 0;
        c.arrange(call);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code) << outcome.reason;
        EXPECT_EQ(call.host.notices, c.notice ? 1 : 0);
        std::vector<std::string> trace = call.host.trace;
        trace.erase(std::remove(trace.begin(), trace.end(), "notice: result unknown"), trace.end());
        ASSERT_GE(trace.size(), 4u);
        const std::vector<std::string> tail(trace.end() - 4, trace.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"TX 1B 61", "flush", "close", "prompt: closed"}));
        EXPECT_TRUE(call.writer.SentWriteBlock());
        EXPECT_FALSE(call.writer.WroteACard());
        EXPECT_FALSE(call.writer.WouldWriteALaterSwipe());
        EXPECT_EQ(call.host.callEnded, 1);
        EXPECT_EQ(call.log.lines.back().rfind("result " + std::to_string(c.code) + " (", 0), 0u) << call.log.All();
    }
}

// A status that is there when ESC or the timeout is handled, or that is on its way
// as the reset leaves, is the card's truth and wins.
TEST_F(Conversation, AStatusArrivingAsTheCallGivesUpWins) {
    struct Case {
        const char* name;
        bool byTimeout;
        bool afterReset;  // the status comes 50 ms after the reset left, not before it
    } cases[] = {
        {"ESC, status pending", false, false},
        {"ESC, status just after the reset", false, true},
        {"timeout, status pending", true, false},
        {"timeout, status just after the reset", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.writer.swipeAfterMs = 60000;
        const uint64_t givesUpAt = 3000;
        if (c.byTimeout) call.config.swipeTimeoutSeconds = 3;
        else call.host.escAt = givesUpAt;
        bool arrived = false;
        call.host.onCheck = [&] {
            // The swipe timeout counts from the write, a pause and five replies after the start.
            const uint64_t at = c.byTimeout ? call.writer.swipeAt - 60000 + 3000 : givesUpAt;
            if (arrived || call.host.now < at) return;
            arrived = true;
            call.writer.Arrive({0x1B, 0x30}, call.host.now + (c.afterReset ? 50 : 0));
            call.writer.armed = false;  // the card went through
            call.writer.card = "000042";
        };
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, kIssued) << call.log.All();
        EXPECT_TRUE(arrived);
        // A status that comes after the reset is no status: the card is read back.
        EXPECT_EQ(call.writer.Sent(), c.afterReset ? "RTHBCZTWRKR" : "RTHBCZTWTR");
        if (c.afterReset) {
            EXPECT_TRUE(call.log.Has("confirmed by reading")) << call.log.All();
        }
    }
}

// A settings reply missing or garbled gets one more round, from the reset; a
// refusal is the writer's answer and ends the call. Bytes just outside a reply
// (41 without its 1B) are no refusal.
TEST_F(Conversation, SettingsRepliesGetOneMoreRoundWhenTheLineLosesThem) {
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
        std::string sent;
    } cases[] = {
        {"41 without its 1B before the reply", [](Call& c) { c.writer.firstAnswers[kBpi] = {0x41, 0x1B, 0x30}; },
         kIssued, "RTHBCZTWTR"},
        {"1B 41: a refusal, no second round", [](Call& c) { c.writer.answers[kBpi] = {0x1B, 0x41}; },
         kNoCommunication, "RTHB"},
        {"1B 34 to the leading zeros: a refusal", [](Call& c) { c.writer.answers[kZeros] = {0x1B, 0x34}; },
         kNoCommunication, "RTHBCZ"},
        {"a lone 1B as the reply, once", [](Call& c) { c.writer.firstAnswers[kBpi] = {0x1B}; }, kIssued,
         "RTHBRTHBCZTWTR"},
        {"a lone 1B as the reply, every time", [](Call& c) { c.writer.answers[kBpi] = {0x1B}; }, kNoCommunication,
         "RTHBRTHB"},
        {"the reply to the leading zeros without its 1B", [](Call& c) { c.writer.firstAnswers[kZeros] = {0x30}; },
         kIssued, "RTHBCZRTHBCZTWTR"},
        {"the Hi-Co reply without its 1B", [](Call& c) { c.writer.firstAnswers[kHiCo] = {0x30}; }, kIssued,
         "RTHRTHBCZTWTR"},
        {"the bits-per-character echo cut short", [](Call& c) { c.writer.firstAnswers[kBpc] = {0x1B, 0x30, 0x07, 0x05}; },
         kIssued, "RTHBCRTHBCZTWTR"},
        {"nothing to the density, once", [](Call& c) { c.writer.firstAnswers[kBpi] = {}; }, kIssued,
         "RTHBRTHBCZTWTR"},
        {"the test after the settings unanswered, every time",
         [](Call& c) {
             c.writer.answers[kTest] = {};
             c.writer.firstAnswers[kTest] = {0x1B, 0x79};
         },
         kNoCommunication, "RTHBCZTTRTT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        c.arrange(call);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code) << outcome.reason << "\n" << call.log.All();
        EXPECT_EQ(call.writer.Sent(), c.sent);
        EXPECT_FALSE(call.writer.WouldWriteALaterSwipe());
    }
}

// A loopback plug or a half-duplex RS-485 adapter sends every command back: the
// "replies" are the commands themselves, and no writer is heard.
TEST_F(Conversation, ALineThatEchoesTheCommandsIsRefused) {
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        std::string sent;
    } cases[] = {
        {"a loopback plug", [](Call& c) {
             c.writer.echo = true;
             c.writer.answers.clear();
         },
         "RT"},
        {"a half-duplex adapter before a writer", [](Call& c) { c.writer.echo = true; }, "RT"},
        {"the density command comes back", [](Call& c) { c.writer.answers[kBpi] = kBpi; }, "RTHB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        c.arrange(call);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, kNoCommunication);
        EXPECT_NE(outcome.reason.find("echoes"), std::string::npos) << outcome.reason;
        EXPECT_TRUE(call.log.Has("loopback plug")) << call.log.All();
        EXPECT_EQ(call.writer.Sent(), c.sent);
    }
}

// The writer sends a status's two bytes back to back: at 9600 bit/s they arrive
// within two character times and an adapter's latency (3 + 16 ms). A status byte
// further behind its 1B may be noise after a noise 1B: the card is read back.
TEST_F(Conversation, AStatusByteFarBehindItsEscIsNoStatus) {
    const uint64_t writeAt = kResetPauseMs, swipeAfter = 1000;
    struct Case {
        uint64_t delay;
        std::string requests;
    } cases[] = {{1, "W"}, {18, "W"}, {19, "W"}, {20, "WC"}, {500, "WC"}, {999, "WC"}, {1500, "WC"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delay);
        Call call;
        call.writer.swipes = {{{0x1B}, swipeAfter, true}};
        call.writer.Arrive({0x30}, writeAt + swipeAfter + c.delay, true);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, kIssued) << call.log.All();
        EXPECT_EQ(call.host.requests, c.requests) << call.log.All();
        EXPECT_FALSE(call.writer.WouldWriteALaterSwipe());
    }
}

// A reply that has arrived whole when its window closes is in time: on a busy PC
// the call may come back just then. One millisecond later it is late.
TEST_F(Conversation, AReplyArrivingWholeAsItsWindowClosesIsTaken) {
    struct Case {
        const char* name;
        Bytes command;
        uint64_t delay;
        int32_t code;
        std::string sent;
    } cases[] = {
        {"every test answered as its window closes", kTest, kReplyTimeoutMs, kIssued, "RTHBCZTWTR"},
        {"the density answered as its window closes", kBpi, kReplyTimeoutMs, kIssued, "RTHBCZTWTR"},
        {"the density answered a millisecond late, each round", kBpi, kReplyTimeoutMs + 1, kNoCommunication,
         "RTHBRTHB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.writer.answerDelay[c.command] = c.delay;
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code) << outcome.reason << "\n" << call.log.All();
        EXPECT_EQ(call.writer.Sent(), c.sent) << call.log.All();
        ExpectTruth(call, outcome);
    }
}

TEST_F(Conversation, AReadThatFailsOnceWhileTheDeviceIsThereIsTriedAgain) {
    writer.readsFailing = 1;
    writer.swipeAfterMs = 2000;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_TRUE(log.Has("reading from the port failed, the device is still there: reading once more")) << log.All();
}

TEST_F(Conversation, AResetThePortRefusesIsSentOnceMore) {
    writer.swipeAfterMs = kNever;
    writer.resetsFailingAfterWrite = 1;
    host.escAt = 3000;
    EXPECT_EQ(Issue().code, kCancelled);
    EXPECT_TRUE(log.Has("sending the reset failed: sending it once more")) << log.All();
    EXPECT_FALSE(writer.WouldWriteALaterSwipe());
    EXPECT_EQ(writer.Sent(), "RTHBCZTWR");
}

// Bytes just outside the status range, 2F and 40, are noise: the wait goes on.
// What the line and the writer can do while a card is written, row by row: the
// outcome, whether the operator was shown the notice that the card's result is
// unknown, the swipes asked for (W write, A again, C check) and the commands
// sent (Sent()'s letters). In every row the code is 1 exactly when the card in
// hand carries the number, and no writer is left waiting for a card.
TEST_F(Conversation, EveryEndOfTheWriteIsSettledTruthfully) {
    const std::string prepare = "RTHBCZT";
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
        bool notice;
        std::string requests;
        std::string sent;  // after the handshake and the settings
    } cases[] = {
        // A status byte without its 1B may be noise or a status whose 1B was lost.
        {"a lone 30, no card swiped: read back blank, no try left",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipeAfterMs = kNever;
             c.writer.Arrive({0x30}, 500);
         },
         kWriteFailed, false, "WC", "WRKR"},
        {"a lone 30, no card swiped: read back blank, then written on the next try",
         [](Call& c) {
             c.writer.swipes = {{{}, kNever, {}}};
             c.writer.Arrive({0x30}, 500);
         },
         kIssued, false, "WCA", "WRKRTWTR"},
        {"a status whose 1B was lost: the card is read back and shows the number",
         [](Call& c) { c.writer.status = {0x30}; }, kIssued, false, "WC", "WRKR"},
        {"a lone 3F: the top of the range is a status byte too",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipeAfterMs = kNever;
             c.writer.Arrive({0x3F}, 500);
         },
         kWriteFailed, false, "WC", "WRKR"},
        {"a noise 39 just before 1B 30: the card was written", [](Call& c) { c.writer.status = {0x39, 0x1B, 0x30}; },
         kIssued, false, "W", "WTR"},
        {"a noise 36, the card swiped a second later: the reset came first, the next try writes it",
         [](Call& c) {
             c.writer.swipes = {{{0x36, 0x1B, 0x30}, 1000, false}};
             c.writer.Arrive({0x36}, 200);
         },
         kIssued, false, "WCA", "WRKRTWTR"},
        {"a noise 36, the card swiped a second later, no further try",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x1B, 0x30}, 1000, false}};
             c.writer.Arrive({0x36}, 200);
         },
         kWriteFailed, false, "WC", "WRKR"},
        // 1B and something that is no status: the status byte garbled, the card written.
        {"1B and a garbled status byte, the card written", [](Call& c) { c.writer.status = {0x1B, 0x7E}; c.writer.swipes = {{{0x1B, 0x7E}, 0, true}}; },
         kIssued, false, "WC", "WRKR"},
        {"1B 2F: just below the status range", [](Call& c) { c.writer.swipes = {{{0x1B, 0x2F}, 0, true}}; }, kIssued,
         false, "WC", "WRKR"},
        {"1B 40: just above the status range", [](Call& c) { c.writer.swipes = {{{0x1B, 0x40}, 0, true}}; }, kIssued,
         false, "WC", "WRKR"},
        {"1B and a second 1B", [](Call& c) { c.writer.swipes = {{{0x1B, 0x1B, 0x30}, 0, true}}; }, kIssued, false,
         "WC", "WRKR"},
        {"a status begun and lost, Verify=Never: the notice at once",
         [](Call& c) {
             c.config.verify = Verify::Never;
             c.writer.swipes = {{{0x1B}, 0, true}};
         },
         kUnexpectedReply, true, "W", "WR"},
        {"a status begun and lost, ESC at the check swipe: the notice",
         [](Call& c) {
             c.writer.swipes = {{{0x1B}, 0, true}};
             c.host.escAfter[SwipeRequest::Check] = 300;
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"a status begun and lost, no card for the check within the timeout: the notice",
         [](Call& c) {
             c.config.swipeTimeoutSeconds = 5;
             c.writer.swipes = {{{0x1B}, 0, true}};
             c.writer.checkSwipeAfterMs = kNever;
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        // A writer that acknowledges the reset: what comes after the reset is never a status.
        {"ESC, the reset answered 1B 30: read back blank, cancelled",
         [](Call& c) {
             c.writer.swipeAfterMs = kNever;
             c.writer.resetAnswer = {0x1B, 0x30};
             c.host.escAt = 3000;
         },
         kCancelled, false, "WC", "WRKR"},
        {"timeout, the reset answered 1B 30, Verify=Never: the notice",
         [](Call& c) {
             c.config.swipeTimeoutSeconds = 2;
             c.config.verify = Verify::Never;
             c.writer.swipeAfterMs = kNever;
             c.writer.resetAnswer = {0x1B, 0x30};
         },
         kUnexpectedReply, true, "W", "WR"},
        {"after a good status, the reset answered 1B 30: the status stands",
         [](Call& c) { c.writer.resetAnswer = {0x1B, 0x30}; }, kIssued, false, "W", "WTR"},
        // Failed swipes get further tries; the operator giving up after one is a failed write.
        {"a bad swipe, then a good one",
         [](Call& c) { c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, 500, true}}; }, kIssued, false,
         "WA", "WTRTWTR"},
        {"a write error on every try",
         [](Call& c) { c.writer.status = {0x1B, 0x31}; }, kWriteFailed, false, "WAA", "WTRTWTRTWTR"},
        {"a write error, Retries=0", [](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x1B, 0x31};
         },
         kWriteFailed, false, "W", "WTR"},
        {"a bad swipe, then ESC", [](Call& c) {
             c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, kNever, {}}};
             c.host.escAfter[SwipeRequest::WriteAgain] = 2000;
         },
         kWriteFailed, false, "WA", "WTRTWR"},
        {"a bad swipe, then no card within the timeout: its status may have been lost whole",
         [](Call& c) {
             c.config.swipeTimeoutSeconds = 3;
             c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, kNever, {}}};
         },
         kWriteFailed, true, "WA", "WTRTWR"},
        {"ESC on the first try is a cancel", [](Call& c) {
             c.writer.swipeAfterMs = kNever;
             c.host.escAt = 2000;
         },
         kCancelled, false, "W", "WR"},
        // A whole status that no swipe ends in: the writer's refusal, or a 30 garbled on the line.
        {"another status, the card blank: the writer's own refusal, no notice",
         [](Call& c) { c.writer.swipes = {{{0x1B, 0x32}, 0, false}}; }, kUnexpectedReply, false, "WC", "WTRKR"},
        {"another status, the card written: a 30 garbled into 3F",
         [](Call& c) { c.writer.swipes = {{{0x1B, 0x3F}, 0, true}}; }, kIssued, false, "WC", "WTRKR"},
        {"another status, the read refused: the notice", [](Call& c) {
             c.writer.swipes = {{{0x1B, 0x34}, 0, true}};
             c.writer.readAnswer = Bytes{0x1B, 0x34};
         },
         kUnexpectedReply, true, "WC", "WTRKR"},
        // Bytes that are no status, and then the wait ends without one: the status
        // may have been garbled beyond telling, so the card is read back.
        {"noise in place of the status, then ESC: the card shows the number",
         [](Call& c) {
             c.writer.swipes = {{{0x7E}, 500, true}};
             c.host.escAt = 3000;
         },
         kIssued, false, "WC", "WRKR"},
        {"noise while waiting, no card, the timeout: read back blank, the timeout stands",
         [](Call& c) {
             c.config.swipeTimeoutSeconds = 3;
             c.writer.swipeAfterMs = kNever;
             c.writer.Arrive({0x00}, 500);
         },
         kSwipeTimedOut, false, "WC", "WRKR"},
        // Verify=Always reads back every card.
        {"Verify=Always, the card shows the number", [](Call& c) { c.config.verify = Verify::Always; }, kIssued, false,
         "WC", "WTRKR"},
        {"Verify=Always, a false 1B 30: the card is blank, the next try writes it",
         [](Call& c) {
             c.config.verify = Verify::Always;
             c.writer.swipes = {{{0x1B, 0x30}, 0, false}};
         },
         kIssued, false, "WCAC", "WTRKRTWTRKR"},
        {"Verify=Always, a bad swipe, then a good one read back",
         [](Call& c) {
             c.config.verify = Verify::Always;
             c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, 500, true}};
         },
         kIssued, false, "WAC", "WTRTWTRKR"},
        {"Verify=Always, ESC at the check: the writer's 1B 30 stands",
         [](Call& c) {
             c.config.verify = Verify::Always;
             c.host.escAfter[SwipeRequest::Check] = 300;
         },
         kIssued, false, "WC", "WTRKR"},
        // The read-back itself.
        {"read back with the sentinels", [](Call& c) {
             c.writer.status = {0x30};
             c.writer.readLayout.sentinels = true;
         },
         kIssued, false, "WC", "WRKR"},
        {"read back: another number", [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 0, false}};
             c.writer.card = "771903";
         },
         kWriteFailed, false, "WC", "WRKR"},
        // One lost or garbled byte would make the number look like this: no proof either way.
        {"read back: the number but for one digit", [](Call& c) {
             c.writer.swipes = {{{0x30}, 0, false}};
             c.writer.card = "000041";
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read back: the number with one sentinel only: no clean read, the notice", [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 0, false}};
             c.writer.readAnswer = Bytes{0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, ';', '0', '0', '0', '0', '4', '2',
                                         0x1B, 0x03, 0x3F, 0x1C, 0x1B, 0x30};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read back: the number, but a read error: no clean read, the notice", [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 0, false}};
             c.writer.readAnswer = Bytes{0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, '0', '0', '0', '0', '4', '2',
                                         0x1B, 0x03, 0x3F, 0x1C, 0x1B, 0x31};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read back: the number on track 3 only", [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 0, false}};
             c.writer.readAnswer = Bytes{0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, 0x1B, 0x03, '0', '0', '0', '0', '4',
                                         '2', 0x3F, 0x1C, 0x1B, 0x30};
         },
         kWriteFailed, false, "WC", "WRKR"},
        {"read back: a bare read error status: no clean read, the notice", [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 0, false}};
             c.writer.readAnswer = Bytes{0x1B, 0x39};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read refused 1B 34: the notice", [](Call& c) {
             c.writer.status = {0x30};
             c.writer.readAnswer = Bytes{0x1B, 0x34};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read refused 1B 41: the notice", [](Call& c) {
             c.writer.status = {0x30};
             c.writer.readAnswer = Bytes{0x1B, 0x41};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read answer that breaks off: the notice", [](Call& c) {
             c.writer.status = {0x30};
             c.writer.readAnswer = Bytes{0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, '0', '0'};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read answer that is a late 1B 30: the notice", [](Call& c) {
             c.writer.status = {0x30};
             c.writer.readAnswer = Bytes{0x1B, 0x30};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"read answer out of order: the notice", [](Call& c) {
             c.writer.status = {0x30};
             c.writer.readAnswer = Bytes{0x1B, 0x73, 0x1B, 0x02, '0', '0', '0', '0', '4', '2', 0x1B, 0x01, 0x1B,
                                         0x03, 0x3F, 0x1C, 0x1B, 0x30};
         },
         kUnexpectedReply, true, "WC", "WRKR"},
        {"noise before the read answer is skipped", [](Call& c) {
             c.writer.status = {0x30};
             c.writer.Arrive({0x00, 0x55}, 3000);
         },
         kIssued, false, "WC", "WRKR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        c.arrange(call);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code) << outcome.reason << "\n" << call.log.All();
        EXPECT_EQ(call.host.notices, c.notice ? 1 : 0);
        EXPECT_EQ(call.host.requests, c.requests);
        EXPECT_EQ(call.writer.Sent(), prepare + c.sent);
        // Behind the notice the card may hold the number or not: the operator checks it.
        if (!c.notice) {
            EXPECT_EQ(outcome.code == kIssued, call.writer.card == "000042") << call.log.All();
        }
        ExpectTruth(call, outcome);
        EXPECT_FALSE(call.writer.WouldWriteALaterSwipe());
    }
}

// Where the line or the writer misleads: a writer that acknowledges the reset
// late, noise that looks like part of a status, statuses that contradict each
// other, a check read that is not clean, a port that breaks, a reset that cannot
// be sent, a status lost whole, reads that fail in the pause after a reset. Each
// row is judged by the card in hand; the code, the notice and the warning that
// the writer may still write are the operator's part of the truth.
TEST_F(Conversation, TheCardInHandDecidesWhereTheLineMisleads) {
    const uint64_t writeAt = kResetPauseMs;  // the write block goes out after the pause and the settings
    const Bytes withNumber = {0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, '0', '0', '0', '0', '4', '2',
                              0x1B, 0x03, 0x3F, 0x1C, 0x1B, 0x30};
    const auto readAnswer = [&](const std::string& track2, uint8_t status) {
        Bytes answer = {0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02};
        answer.insert(answer.end(), track2.begin(), track2.end());
        for (uint8_t b : {0x1B, 0x03, 0x3F, 0x1C, 0x1B}) answer.push_back(b);
        answer.push_back(status);
        return answer;
    };
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
        bool notice;
        bool mayStillWrite = false;
        bool operatorKnows = false;
    } cases[] = {
        {"a reset acknowledged 150 ms late, after a bad swipe: the next try's card is written",
         [](Call& c) {
             c.writer.resetAnswer = {0x1B, 0x30};
             c.writer.resetAnswerDelayMs = 150;
             c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, 1000, true}};
         },
         kIssued, false},
        {"a reset acknowledged 150 ms late, no card swiped: ESC cancels",
         [](Call& c) {
             c.writer.resetAnswer = {0x1B, 0x30};
             c.writer.resetAnswerDelayMs = 150;
             c.writer.swipeAfterMs = kNever;
             c.host.escAt = 5000;
         },
         kCancelled, false},
        {"a reset acknowledged 150 ms late, after a bad swipe, no card swiped again: ESC",
         [](Call& c) {
             c.writer.resetAnswer = {0x1B, 0x30};
             c.writer.resetAnswerDelayMs = 150;
             c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, kNever, {}}};
             c.host.escAfter[SwipeRequest::WriteAgain] = 3000;
         },
         kWriteFailed, false},
        {"a noise 1B at 500 ms and a noise 30 at 1,400 ms, no card swiped",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.swipeAfterMs = kNever;
             c.writer.Arrive({0x1B}, writeAt + 500);
             c.writer.Arrive({0x30}, writeAt + 1400);
         },
         kWriteFailed, false},
        {"1B 30 1B 39 back to back, the card not written",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x1B, 0x30, 0x1B, 0x39}, 500, false}};
         },
         kWriteFailed, false},
        // The line lost the true status's 39: the dangling 1B meets the test's 1B 79.
        {"1B 30 1B 39 with the 39 lost, the card not written",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x1B, 0x30, 0x1B}, 500, false}};
         },
         kWriteFailed, false},
        {"1B 39 1B 30 back to back, the card written",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x1B, 0x39, 0x1B, 0x30}, 500, true}};
         },
         kIssued, false},
        {"1B 30 and a status byte right behind it, the card written: read back",
         [](Call& c) { c.writer.swipes = {{{0x1B, 0x30, 0x35}, 500, true}}; }, kIssued, false},
        // The card carries the number (its status lost its 1B), and the check read is no proof.
        {"the check read ends in an error status",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x30};
             c.writer.readAnswer = readAnswer("000042", 0x31);
         },
         kUnexpectedReply, true},
        {"the check read is a bare error status",
         [](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x30};
             c.writer.readAnswer = Bytes{0x1B, 0x39};
         },
         kUnexpectedReply, true},
        {"the check read lost a sentinel",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x30};
             c.writer.readAnswer = readAnswer(";000042", 0x30);
         },
         kUnexpectedReply, true},
        {"the check read lost a digit",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x30};
             c.writer.readAnswer = readAnswer("00042", 0x30);
         },
         kUnexpectedReply, true},
        {"the check read has a garbled byte in track 2",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x30};
             c.writer.readAnswer = readAnswer("00004\xB2", 0x30);
         },
         kUnexpectedReply, true},
        {"a clean check read: the number with one character more, the card not written",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.swipes = {{{0x30}, 0, false}};
             c.writer.readAnswer = readAnswer("0000421", 0x30);
         },
         kUnexpectedReply, true},
        {"a clean check read: bytes no track holds, two characters from the number",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x30};
             c.writer.readAnswer = readAnswer("0A0B42", 0x30);
         },
         kUnexpectedReply, true},
        {"the check read shows the number with both sentinels",
         [&](Call& c) {
             c.config.retries = 0;
             c.writer.status = {0x30};
             c.writer.readAnswer = withNumber;
         },
         kIssued, false},
        {"the port fails just as the card goes through",
         [&](Call& c) {
             c.writer.swipeAfterMs = 2000;
             c.writer.readsFailAt = writeAt + 2000;
         },
         kNoCommunication, true},
        {"the adapter is unplugged just as the card goes through",
         [&](Call& c) {
             c.writer.swipeAfterMs = 2000;
             c.writer.unplugAt = writeAt + 2000;
         },
         kNoCommunication, true, true},
        {"the reset cannot be sent twice after ESC",
         [](Call& c) {
             c.writer.swipeAfterMs = kNever;
             c.writer.resetsFailingAfterWrite = 2;
             c.host.escAt = 3000;
         },
         kCancelled, false, true},
        {"the whole status lost, then the swipe timeout",
         [](Call& c) {
             c.config.swipeTimeoutSeconds = 3;
             c.writer.swipes = {{{}, 1000, true}};
         },
         kSwipeTimedOut, true},
        {"no card swiped within the swipe timeout: the notice all the same",
         [](Call& c) {
             c.config.swipeTimeoutSeconds = 3;
             c.writer.swipeAfterMs = kNever;
         },
         kSwipeTimedOut, true},
        // The limit docs/protocol.md names: nothing came, and the operator, who swiped, pressed ESC.
        {"the whole status lost, then ESC",
         [](Call& c) {
             c.writer.swipes = {{{}, 1000, true}};
             c.host.escAt = 3000;
         },
         kCancelled, false, false, true},
        // The card went through as ESC was pressed: its status reaches the line just
        // after the reset for ESC, while the reads of the pause after it fail.
        {"ESC, the status arriving just after the reset, every read in the pause after it failing",
         [](Call& c) {
             c.writer.swipes = {{{}, 1000, true}};
             c.host.escAt = kResetPauseMs + 1000;
             c.writer.readFails = [&w = c.writer, sent = false]() mutable {
                 if (w.resets != 2 || w.host.now >= w.resetAt + kResetPauseMs) return false;
                 if (!sent) w.Arrive({0x1B, 0x30}, w.host.now + 1);
                 sent = true;
                 return true;
             };
         },
         kIssued, false},
        {"ESC, the status arriving just after the reset, the first read in the pause failing",
         [](Call& c) {
             c.writer.swipes = {{{}, 1000, true}};
             c.host.escAt = kResetPauseMs + 1000;
             c.writer.readFails = [&w = c.writer, sent = false]() mutable {
                 if (w.resets != 2 || sent) return false;
                 w.Arrive({0x1B, 0x30}, w.host.now + 1);
                 sent = true;
                 return true;
             };
         },
         kIssued, false},
        {"two failed reads right after the reset that follows a bad swipe",
         [](Call& c) {
             c.writer.swipes = {{{0x1B, 0x39}, 500, false}, {{0x1B, 0x30}, 1000, true}};
             c.writer.readFails = [&w = c.writer] { return w.resets == 2 && w.readsSinceReset <= 2; };
         },
         kIssued, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        c.arrange(call);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code) << outcome.reason << "\n" << call.log.All();
        EXPECT_EQ(call.host.notices, c.notice ? 1 : 0) << call.log.All();
        EXPECT_EQ(call.host.mayStillWrite, c.mayStillWrite ? 1 : 0) << call.log.All();
        ExpectTruth(call, outcome, c.operatorKnows);
        if (c.mayStillWrite) {  // and the next call begins with the reset
            const size_t before = call.writer.received.size();
            call.writer.resetsFailingAfterWrite = 0;
            call.writer.unplugAt = kNever;
            call.Issue();
            ASSERT_GT(call.writer.received.size(), before);
            EXPECT_EQ(call.writer.received[before], kReset);
        }
    }
}

// BlankTrackStatus=31: this writer ends a read in 31 when track 1 or 3 is blank
// although track 2 read well. The check swipe then takes the number on track 2
// as from a clean read, but nothing else: the status does not say which track
// failed, so an empty track 2 or another number may be track 2's read error.
// Each row is judged by the card in hand: the write's status is a lone 30 (its
// 1B lost), so every card is read back.
TEST_F(Conversation, AWritersOwnBlankTrackStatusSettlesTheCheckSwipeOnlyWhereTrack2Can) {
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
        bool notice;
        int32_t track = 2;  // the called track
    } cases[] = {
        {"the written card read back in 31, tracks 1 and 3 blank", [](Call&) {}, kIssued, false},
        {"the same without the key: the notice", [](Call& c) { c.config.blankTrackStatus.reset(); }, kUnexpectedReply,
         true},
        {"the written card read back in 31 with the sentinels", [](Call& c) { c.writer.readLayout.sentinels = true; }, kIssued,
         false},
        {"only track 1 blank", [](Call& c) { c.writer.track3 = "0123"; }, kIssued, false},
        {"the written card read back in 32: another status", [](Call& c) { c.writer.readLayout.blankTrackStatus = 0x32; },
         kUnexpectedReply, true},
        {"31 with tracks 1 and 3 both holding data",
         [](Call& c) { c.writer.readAnswer = ReadBlock("ABC", "000042", "0123", 0x31); }, kUnexpectedReply, true},
        {"a card not written: track 2 empty in 31 proves nothing",
         [](Call& c) { c.writer.swipes = {{{0x30}, 500, false}}; }, kUnexpectedReply, true},
        {"a card not written, holding another number far from ours: no proof in 31 either",
         [](Call& c) {
             c.writer.card = "991234";
             c.writer.swipes = {{{0x30}, 500, false}};
         },
         kUnexpectedReply, true},
        {"the number but for one character in 31",
         [](Call& c) {
             c.writer.card = "000043";
             c.writer.swipes = {{{0x30}, 500, false}};
         },
         kUnexpectedReply, true},
        {"a bare 31", [](Call& c) { c.writer.readAnswer = Bytes{0x1B, 0x31}; }, kUnexpectedReply, true},
        {"track 2 with one sentinel in 31", [](Call& c) { c.writer.readAnswer = ReadBlock("", ";000042", "", 0x31); },
         kUnexpectedReply, true},
        // The key speaks of track 2: a call on track 1 or 3 whose track stayed blank
        // is not confirmed by the number an earlier call put on track 2.
        {"a track-1 call, the card not written, track 2 holding the number from before",
         [](Call& c) {
             c.writer.card = "000042";
             c.writer.swipes = {{{0x30}, 500, false}};
         },
         kUnexpectedReply, true, 1},
        {"a track-3 call, the card not written, track 2 holding the number from before",
         [](Call& c) {
             c.writer.card = "000042";
             c.writer.swipes = {{{0x30}, 500, false}};
         },
         kUnexpectedReply, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.config.retries = 0;
        call.config.blankTrackStatus = 0x31;
        call.writer.readLayout = ReadLayout::Manuals();
        call.writer.readLayout.blankTrackStatus = 0x31;
        call.writer.status = {0x30};
        c.arrange(call);
        const Outcome outcome = call.Issue("000042", c.track);
        EXPECT_EQ(outcome.code, c.code) << outcome.reason << "\n" << call.log.All();
        EXPECT_EQ(call.host.notices, c.notice ? 1 : 0) << call.log.All();
        EXPECT_EQ(call.host.requests, "WC");
        ExpectTruth(call, outcome);
    }
}

// The check swipe's read as the writers people use answer it: a blank track
// marked 1B 2B, an unreadable one 1B 2A, data between its sentinels, and (most
// likely) an error status when a track is blank. The write's status is a lone 30
// (its 1B lost), so every card is read back; no key is set. Each row is judged
// by the card in hand: the result code and whether the notice was shown.
TEST_F(Conversation, RealWritersReadAnswersSettleTheCheckSwipeByTheCard) {
    const auto notWritten = [](Call& c) { c.writer.swipes = {{{0x30}, 500, false}}; };
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
        bool notice;
        int32_t track = 2;  // the called track
    } cases[] = {
        {"track 2 with its sentinels, 1 and 3 marked blank, ending 31", [](Call&) {}, kIssued, false},
        {"track 2 with its sentinels, 1 and 3 marked blank, ending 30",
         [](Call& c) { c.writer.readLayout.blankTrackStatus = 0x30; }, kIssued, false},
        {"three markers ending 31: the card not written", notWritten, kWriteFailed, false},
        {"three markers ending 30: the card not written",
         [&](Call& c) {
             notWritten(c);
             c.writer.readLayout.blankTrackStatus = 0x30;
         },
         kWriteFailed, false},
        {"track 2 marked unreadable, the card written", [](Call& c) { c.writer.unreadable[1] = true; },
         kUnexpectedReply, true},
        {"track 2 marked unreadable, the card not written",
         [&](Call& c) {
             notWritten(c);
             c.writer.unreadable[1] = true;
         },
         kUnexpectedReply, true},
        {"track 1 marked unreadable, track 2 the number, ending 31", [](Call& c) { c.writer.unreadable[0] = true; },
         kIssued, false},
        {"both sentinels lost, the markers there",
         [](Call& c) { c.writer.readAnswer = ReadBlock(kMarkedBlank, "000042", kMarkedBlank, 0x31); }, kIssued, false},
        {"the end sentinel lost",
         [](Call& c) { c.writer.readAnswer = ReadBlock(kMarkedBlank, ";000042", kMarkedBlank, 0x31); },
         kUnexpectedReply, true},
        {"the status lost and a noise 30 400 ms after the block's last 1B, track 2 garbled",
         [](Call& c) {
             c.writer.readAnswer = ReadBlock(kMarkedBlank, ";0?", kMarkedBlank, 0x30);
             c.writer.readStatusLateMs = 400;
         },
         kUnexpectedReply, true},
        {"the status 400 ms after its 1B, the number read", [](Call& c) { c.writer.readStatusLateMs = 400; },
         kUnexpectedReply, true},
        {"another number, tracks 1 and 3 marked blank, ending 31: the card not written",
         [&](Call& c) {
             notWritten(c);
             c.writer.card = "771903";
         },
         kWriteFailed, false},
        {"track 2 marked blank, tracks 1 and 3 holding data",
         [&](Call& c) {
             notWritten(c);
             c.writer.track1 = "B1234^OLD^";
             c.writer.track3 = "0123";
         },
         kWriteFailed, false},
        {"the number in 31 with tracks 1 and 3 holding data: nothing explains the error",
         [](Call& c) { c.writer.readAnswer = ReadBlock("%AB?", ";000042?", ";0123?", 0x31); }, kUnexpectedReply, true},
        {"the number with one character more, the card not written",
         [&](Call& c) {
             notWritten(c);
             c.writer.readAnswer = ReadBlock(kMarkedBlank, ";0000421?", kMarkedBlank, 0x31);
         },
         kUnexpectedReply, true},
        {"a track-1 call written, tracks 2 and 3 marked blank", [](Call&) {}, kIssued, false, 1},
        {"a track-3 call, the card not written, track 2 holding the number from before",
         [&](Call& c) {
             notWritten(c);
             c.writer.card = "000042";
         },
         kWriteFailed, false, 3},
        {"a track-1 call, the card not written, track 2 holding the number, BlankTrackStatus=31",
         [&](Call& c) {
             notWritten(c);
             c.writer.card = "000042";
             c.config.blankTrackStatus = 0x31;
         },
         kWriteFailed, false, 1},
        {"the manuals' empty fields ending 30", [](Call& c) { c.writer.readLayout = ReadLayout::Manuals(); }, kIssued,
         false},
        // Track 1 could hold a 2A: only the lost 1B tells it from data.
        {"a track-1 call written, its marker 1B 2A read with the 1B lost",
         [](Call& c) { c.writer.readAnswer = ReadBlock("\x2A", kMarkedBlank, kMarkedBlank, 0x31); }, kUnexpectedReply,
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.config.retries = 0;
        call.writer.status = {0x30};
        c.arrange(call);
        const Outcome outcome = call.Issue("000042", c.track);
        EXPECT_EQ(outcome.code, c.code) << outcome.reason << "\n" << call.log.All();
        EXPECT_EQ(call.host.notices, c.notice ? 1 : 0) << call.log.All();
        EXPECT_EQ(call.host.requests, "WC");
        ExpectTruth(call, outcome);
    }
}

TEST_F(Conversation, BytesThatAreNoStatusAreIgnoredWhileWaiting) {
    writer.status = {0x00, 0x7E, 0x2F, 0x40, 0x1B, 0x30};
    writer.swipeAfterMs = 2000;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_EQ(writer.Sent(), "RTHBCZTWTR");
    EXPECT_TRUE(log.Has("ignored 7E while waiting for the card")) << log.All();
    EXPECT_TRUE(log.Has("ignored 2F while waiting for the card")) << log.All();
}

TEST_F(Conversation, WaitsForTheSwipeInShortSteps) {
    writer.swipeAfterMs = 60000;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_GT(writer.readTimeouts.size(), 590u);
    EXPECT_EQ(host.now, kResetPauseMs + 60000);
}

TEST_F(Conversation, AWriterUnpluggedWhileWaitingFailsAtOnce) {
    writer.swipeAfterMs = 60000;
    writer.unplugAt = 5000;
    host.escAt = 20000;  // ends a wait that mistakes the empty reads for a writer still waiting
    EXPECT_EQ(Issue().code, kNoCommunication);
    EXPECT_LE(host.now, 5000u + 200u);
    EXPECT_EQ(host.callEnded, 1);
}

TEST_F(Conversation, AFailedWriteIsACommunicationFailure) {
    writer.writesFail = true;
    EXPECT_EQ(Issue().code, kNoCommunication);
    EXPECT_TRUE(writer.received.empty());
}

TEST_F(Conversation, OptionalSwipeTimeoutResetsTheWriter) {
    config.swipeTimeoutSeconds = 2;
    writer.swipeAfterMs = 60000;
    EXPECT_EQ(Issue().code, kSwipeTimedOut);
    EXPECT_EQ(writer.received.back(), kReset);
    EXPECT_GE(host.now, kResetPauseMs + 2000);
    EXPECT_LE(host.now, kResetPauseMs + 2000 + kResetPauseMs + kPollStepMs);
}

TEST_F(Conversation, NoSwipeTimeoutByDefault) {
    writer.swipeAfterMs = 24 * 3600 * 1000;
    EXPECT_EQ(Issue().code, kIssued);
}

TEST_F(Conversation, RefusedArgumentsNeverReachThePort) {
    struct Case {
        const char* settings;
        const char* data;
        int32_t track;
        int32_t code;
    } cases[] = {
        {"1,9600,N,8,1", "00004A", 2, kDataRefused},
        {"1,9600,N,8,1", "00000000000000000000000000000000000001", 2, kDataRefused},  // 38 digits
        {"1,9600,N,8,1", "", 2, kDataRefused},
        {"1,9600,N,8,1", "1;2", 2, kDataRefused},
        {"1,9600,N,8,1", "12?", 1, kDataRefused},
        {"1,9600,N,8,1", "\xBF\xA8", 3, kDataRefused},
        {"1,9600,N,8,1", "1", 0, kDataRefused},
        {"1,9600,N,8,1", "1", 4, kDataRefused},
        {"1,9600,X,8,1", "1", 2, kBadSettings},
        {"", "1", 2, kBadSettings},
        {"1,9600,N,8,1", "1", 2, kIssued},  // and the same path does reach it when all is well
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " / " + c.data + " / " + std::to_string(c.track));
        Call call;
        call.config.port = WriterPort{WriterPort::Kind::Serial, 3};  // the port named in the ini changes none of it
        EXPECT_EQ(call.Issue(c.data, c.track, c.settings).code, c.code);
        EXPECT_EQ(call.writer.opens, c.code == kIssued ? 1 : 0);
        EXPECT_EQ(call.writer.received.empty(), c.code != kIssued);
        EXPECT_EQ(call.host.callStarted, c.code == kIssued ? 1 : 0);
    }
}

TEST_F(Conversation, ThePortNamedInTheIniReplacesTheProgramsPort) {
    config.port = WriterPort{WriterPort::Kind::Serial, 7};
    EXPECT_EQ(Issue("000042", 2, "1,9600,N,8,1").code, kIssued);
    EXPECT_EQ(writer.opened.port, 7);
    EXPECT_EQ(writer.opened.baud, 9600u);
    EXPECT_TRUE(log.Has("port COM7 from Key_card.ini instead of the program's COM1"));
    EXPECT_TRUE(log.Has("open \\\\.\\COM7 9600 N 8 1"));

    Call programsPort;  // Port= empty or missing
    EXPECT_EQ(programsPort.Issue("000042", 2, "2,9600,N,8,1").code, kIssued);
    EXPECT_EQ(programsPort.writer.opened.port, 2);
}

TEST_F(Conversation, PortThatCannotOpenOrTakeTheSettings) {
    writer.openResult = WriterLink::OpenResult::Unavailable;
    EXPECT_EQ(Issue().code, kPortUnavailable);
    writer.openResult = WriterLink::OpenResult::SettingsRefused;
    EXPECT_EQ(Issue().code, kBadSettings);
    EXPECT_TRUE(writer.received.empty());
    EXPECT_EQ(host.callStarted, host.callEnded);
}

TEST_F(Conversation, LogRecordsEveryByteAndTheConfigNotes) {
    config.notes = {"config: Coercivity \"x\" is not HiCo, LoCo or Keep; using HiCo"};
    writer.firstAnswers[kTest] = {0x00, 0x79};
    writer.firstAnswers[kBpi] = {0x1B, 0x30, 0x00};
    writer.swipeAfterMs = 1234;
    writer.status = {0x30};
    writer.lineErrorsAt = 1334;
    writer.lineErrors = "framing error";
    Issue();
    const std::vector<std::string> expected = {
        "call settings=\"1,9600,N,8,1\" track=2 data=30 30 30 30 34 32",
        "config: Coercivity \"x\" is not HiCo, LoCo or Keep; using HiCo",
        "open \\\\.\\COM1 9600 N 8 1",
        "TX 1B 61",
        "TX 1B 65",
        "RX 00 79",
        "took 79 for the reply 1B 79: its 1B was lost",
        "skipped 00: no part of the reply to communication test",
        "TX 1B 78",
        "RX 1B 30",
        "TX 1B 62 4B",
        "RX 1B 30",
        "RX 00",
        "discarded 00: no answer to the next command",
        "TX 1B 6F 07 05 05",
        "RX 1B 30 07 05 05",
        "TX 1B 7A 3D 16",
        "RX 1B 30",
        "TX 1B 65",
        "RX 1B 79",
        "try 1 of 3",
        "TX 1B 77 1B 73 1B 01 1B 02 30 30 30 30 34 32 1B 03 3F 1C",
        "waiting for the card to be swiped",
        "RX 30",
        "line errors: framing error",
        "30 without its 1B: waiting 11 ms for a 1B and a status",
        "status byte 30 without its 1B, and no 1B and status within 11 ms: a status whose 1B was lost, or a noise "
        "byte: resetting the writer",
        "TX 1B 61",
        "the card's result is unclear: it is to be swiped once more and read back",
        "TX 1B 72",
        "waiting for the card to be swiped for reading",
        "RX 1B 73 1B 01 1B 2B 1B 02 3B 30 30 30 30 34 32 3F 1B 03 1B 2B 3F 1C 1B 31",
        "read, status 31: resetting the writer",
        "TX 1B 61",
        "confirmed by reading: the card carries the number",
        "result 1 (card written: confirmed by reading it back) after 2545 ms",
    };
    EXPECT_EQ(log.lines, expected);
}

TEST_F(Conversation, TheOperatorsProbeSendsTheTestAndAsksTheFirmwareOnly) {
    SerialSettings settings;
    settings.port = 4;
    const WriterAnswer answer = ProbeWriter(settings, writer, host, log);
    EXPECT_TRUE(answer.answers);
    EXPECT_EQ(answer.firmware, "REVH3.01");
    EXPECT_EQ(writer.opened.port, 4);
    EXPECT_EQ(writer.received, (std::vector<Bytes>{kReset, kTest, kFirmware}));
    EXPECT_EQ(host.trace.back(), "close");

    Call silent;
    silent.writer.silentTests = 2;
    const WriterAnswer none = ProbeWriter(settings, silent.writer, silent.host, silent.log);
    EXPECT_FALSE(none.answers);
    EXPECT_EQ(none.reason, "no answer to communication test");
    EXPECT_EQ(silent.writer.received, (std::vector<Bytes>{kReset, kTest, kTest}));

    Call absent;
    absent.writer.openResult = WriterLink::OpenResult::Unavailable;
    EXPECT_FALSE(ProbeWriter(settings, absent.writer, absent.host, absent.log).answers);
    EXPECT_TRUE(absent.writer.received.empty());
}
