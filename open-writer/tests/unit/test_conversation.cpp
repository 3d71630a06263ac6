// Our card-writer library's conversation with the writer, behind a fake link and
// a fake clock: what goes over the wire, how replies are read from a stream that
// loses and gains bytes as real lines do, what each answer (or silence) turns
// into, and that no way out of a call leaves the writer waiting for a card.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "AsciiText.h"
#include "Conversation.h"

using namespace openwriter;

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kReset = {0x1B, 0x61}, kTest = {0x1B, 0x65}, kHiCo = {0x1B, 0x78}, kLoCo = {0x1B, 0x79},
            kBpi = {0x1B, 0x62, 0x4B}, kBpc = {0x1B, 0x6F, 0x07, 0x05, 0x05}, kZeros = {0x1B, 0x7A, 0x3D, 0x16},
            kFirmware = {0x1B, 0x76};
const Bytes kWrite000042 = {0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, 0x30, 0x30,
                            0x30, 0x30, 0x34, 0x32, 0x1B, 0x03, 0x3F, 0x1C};
constexpr uint64_t kNever = UINT64_MAX;

bool IsWriteBlock(const Bytes& command) { return command.size() > 2 && command[1] == 0x77; }

// The host: a clock that moves only when someone waits, an operator who presses
// ESC at a given time, and a trace of what it was told, shared with the link.
struct FakeHost : WriterHost {
    uint64_t now = 0;
    uint64_t escAt = kNever;
    uint64_t faultAt = kNever;  // from then on, letting the host through throws: an internal fault
    std::function<void()> onCheck;  // runs whenever the conversation lets the host through
    std::vector<uint32_t> sleeps;
    std::vector<uint64_t> checks;  // when the host was let through
    std::vector<std::string> trace;
    int callStarted = 0, swipeStarted = 0, callEnded = 0;

    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override {
        sleeps.push_back(ms);
        checks.push_back(now);
        now += ms;
        checks.push_back(now);
    }
    void CallStarted() override {
        ++callStarted;
        trace.push_back("prompt: connecting");
    }
    void SwipeStarted(SwipeRequest) override {
        ++swipeStarted;
        trace.push_back("prompt: swipe");
    }
    void ResultUnknown() override { trace.push_back("notice: result unknown"); }
    bool CancelRequested() override {
        checks.push_back(now);
        if (now >= faultAt) throw std::runtime_error("fault injected");
        // A call that would never end fails its test instead of hanging it.
        if (now > 48 * 3600 * 1000ull) throw std::runtime_error("the call never ended");
        if (onCheck) onCheck();
        return now >= escAt;
    }
    void CallEnded() override {
        ++callEnded;
        trace.push_back("prompt: closed");
    }
};

// A writer on the other end of the line. Each command is answered from the table
// (after its delay); the write block arms the writer, and the card goes through
// swipeAfterMs later, when the writer sends its status. A reset disarms it once
// flushed: closing the link drops a reset still queued. Reads behave as a Windows
// port with (0, 0, N) timeouts: they return when the count is complete or the time is up.
struct FakeWriter : WriterLink {
    explicit FakeWriter(FakeHost& host) : host(host) {}

    FakeHost& host;
    OpenResult openResult = OpenResult::Opened;
    int opens = 0;
    SerialSettings opened;
    std::map<Bytes, Bytes> answers = {{kTest, {0x1B, 0x79}},
                                      {kHiCo, {0x1B, 0x30}},
                                      {kLoCo, {0x1B, 0x30}},
                                      {kBpi, {0x1B, 0x30}},
                                      {kBpc, {0x1B, 0x30, 0x07, 0x05, 0x05}},
                                      {kZeros, {0x1B, 0x30}},
                                      {kFirmware, {0x1B, 'R', 'E', 'V', 'H', '3', '.', '0', '1'}}};
    std::map<Bytes, Bytes> firstAnswers;    // the first answer to a command, when it differs
    std::map<Bytes, uint64_t> answerDelay;  // ms before the answer to a command starts
    int silentTests = 0;                    // communication tests that go unanswered first
    Bytes status = {0x1B, 0x30};
    uint64_t swipeAfterMs = 0;
    uint64_t unplugAt = kNever;
    uint64_t readsFailAt = kNever;
    bool writesFail = false;

    std::vector<Bytes> received;         // commands in the order they came
    std::vector<uint32_t> readTimeouts;  // of every read
    uint64_t swipeAt = kNever;           // when the armed writer takes the card
    bool armed = false;
    bool resetQueued = false;

    struct Byte {
        uint64_t at;
        uint8_t value;
        bool swipe;  // part of the status that the swipe brings
    };
    std::vector<Byte> pending;  // by time of arrival

    void Arrive(const Bytes& bytes, uint64_t at, bool swipe = false) {
        for (uint8_t b : bytes) {
            const auto later = std::find_if(pending.begin(), pending.end(), [&](const Byte& p) { return p.at > at; });
            pending.insert(later, Byte{at, b, swipe});
        }
    }

    // Whether a card swiped after the call would be written: the writer still waits.
    bool WouldWriteALaterSwipe() const { return armed && swipeAt > host.now; }
    // Whether the writer wrote a card during the call.
    bool WroteACard() const { return armed && swipeAt <= host.now; }

    OpenResult Open(const SerialSettings& settings, std::string& detail) override {
        ++opens;
        opened = settings;
        host.trace.push_back("open");
        detail = "fake";
        return openResult;
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        if (writesFail || host.now >= unplugAt) return false;
        const Bytes command(bytes, bytes + count);
        received.push_back(command);
        host.trace.push_back("TX " + HexBytes(bytes, count));
        const uint64_t at = host.now + (answerDelay.count(command) ? answerDelay[command] : 0);
        if (IsWriteBlock(command)) {
            armed = true;
            swipeAt = host.now + swipeAfterMs;
            Arrive(status, swipeAt, true);
        } else if (command == kReset) {
            resetQueued = true;
        } else if (command == kTest && silentTests > 0) {
            --silentTests;
        } else if (firstAnswers.count(command)) {
            Arrive(firstAnswers[command], at);
            firstAnswers.erase(command);
        } else if (answers.count(command)) {
            Arrive(answers[command], at);
        }
        return true;
    }
    bool Flush() override {
        host.trace.push_back("flush");
        if (writesFail || host.now >= unplugAt) return false;
        if (resetQueued && armed && swipeAt > host.now) {
            armed = false;
            pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Byte& b) { return b.swipe; }),
                          pending.end());
        }
        resetQueued = false;
        return true;
    }
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override {
        readTimeouts.push_back(timeoutMs);
        if (host.now >= readsFailAt) return -1;
        if (host.now >= unplugAt) {  // as Wine's port does once the device is gone: nothing, at once
            host.now += 1;
            return 0;
        }
        const uint64_t deadline = std::min<uint64_t>(host.now + timeoutMs, unplugAt);
        size_t got = 0;
        while (got < count && !pending.empty() && pending.front().at <= deadline) {
            host.now = std::max(host.now, pending.front().at);
            bytes[got++] = pending.front().value;
            pending.erase(pending.begin());
        }
        if (got < count) host.now = std::max(host.now, deadline);
        return static_cast<long>(got);
    }
    void DiscardInput() override {
        pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Byte& b) { return b.at <= host.now; }),
                      pending.end());
    }
    bool DevicePresent() override { return host.now < unplugAt; }
    void Close() override {
        host.trace.push_back("close");
        resetQueued = false;  // a reset not flushed is lost with the port
    }

    bool SentWriteBlock() const { return std::any_of(received.begin(), received.end(), IsWriteBlock); }
};

struct RecordingLog : DiagnosticLog {
    std::vector<std::string> lines;
    void Line(const std::string& text) override { lines.push_back(text); }
    bool Has(const std::string& part) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string All() const {
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }
};

// One call against its own writer, host and log.
struct Call {
    FakeHost host;
    FakeWriter writer{host};
    RecordingLog log;
    WriterConfig config;
    Outcome Issue(const std::string& data = "000042", int32_t track = 2, const std::string& settings = "1,9600,N,8,1") {
        return IssueCard(CardRequest{settings, data, track}, config, writer, host, log);
    }
};

class Conversation : public ::testing::Test, public Call {};

// The longest a call may take, apart from waiting for the swipe: the reset pause,
// two tries of the test, every other reply's timeout, and the reset's own window.
constexpr uint64_t kCallBoundMs = kResetPauseMs + (kTestAttempts + 5) * kReplyTimeoutMs + kResetPauseMs + kPollStepMs;

}  // namespace

TEST_F(Conversation, IssuesACardWithTheProtocolsBytesInOrder) {
    const Outcome outcome = Issue();
    EXPECT_EQ(outcome.code, kIssued);
    EXPECT_EQ(writer.received, (std::vector<Bytes>{kReset, kTest, kHiCo, kBpi, kBpc, kZeros, kWrite000042}));
    EXPECT_EQ(writer.opens, 1);
    // The pause after the reset is the only sleep.
    EXPECT_EQ(host.sleeps, std::vector<uint32_t>{kResetPauseMs});
    // The prompt is up before the first byte and goes after the port is closed.
    const std::vector<std::string> trace = {"prompt: connecting", "open", "TX 1B 61", "flush", "TX 1B 65", "TX 1B 78",
                                            "TX 1B 62 4B", "TX 1B 6F 07 05 05", "TX 1B 7A 3D 16",
                                            "TX " + HexBytes(kWrite000042.data(), kWrite000042.size()),
                                            "prompt: swipe", "close", "prompt: closed"};
    EXPECT_EQ(host.trace, trace);
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines.front(), "call settings=\"1,9600,N,8,1\" track=2 data=30 30 30 30 34 32");
    EXPECT_EQ(log.lines.back(), "result 1 (card written) after 100 ms");
}

TEST_F(Conversation, CardStockFollowsTheConfiguration) {
    struct Case {
        Coercivity coercivity;
        std::vector<Bytes> sent;
    } cases[] = {
        {Coercivity::High, {kReset, kTest, kHiCo, kBpi, kBpc, kZeros, kWrite000042}},
        {Coercivity::Low, {kReset, kTest, kLoCo, kBpi, kBpc, kZeros, kWrite000042}},
        {Coercivity::Keep, {kReset, kTest, kBpi, kBpc, kZeros, kWrite000042}},  // the writer's own setting
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.coercivity));
        Call call;
        call.config.coercivity = c.coercivity;
        EXPECT_EQ(call.Issue().code, kIssued);
        EXPECT_EQ(call.writer.received, c.sent);
    }
}

TEST_F(Conversation, DataGoesIntoTheSelectedTrack) {
    EXPECT_EQ(Issue("%AB^C", 1).code, kIssued);
    EXPECT_EQ(writer.received.back(),
              (Bytes{0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, '%', 'A', 'B', '^', 'C', 0x1B, 0x02, 0x1B, 0x03, 0x3F, 0x1C}));
}

TEST_F(Conversation, MapsTheWriteStatus) {
    struct Case {
        Bytes reply;
        int32_t code;
    } cases[] = {
        {{0x1B, 0x30}, kIssued},          {{0x1B, 0x31}, kWriteFailed},     {{0x1B, 0x39}, kWriteFailed},
        {{0x1B, 0x32}, kUnexpectedReply}, {{0x1B, 0x34}, kUnexpectedReply}, {{0x1B, 0x3F}, kUnexpectedReply},
        {{0x30}, kIssued},                {{0x31}, kWriteFailed},           {{0x32}, kUnexpectedReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        Call call;
        call.writer.status = c.reply;
        EXPECT_EQ(call.Issue().code, c.code);
        EXPECT_EQ(call.host.callEnded, 1);
        // A status ends the wait: the writer is done, and no reset follows it.
        EXPECT_EQ(call.writer.received.back(), kWrite000042);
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
        // the test is tried twice, the settings once (a late 1B 30 could pass for the status).
        {"communication test", kTest, {kIssued, kIssued, kIssued, kIssued, kIssued}},
        {"Hi-Co selection", kHiCo, {kNoCommunication, kIssued, kIssued, kNoCommunication, kIssued}},
        {"track 2 density", kBpi, {kNoCommunication, kIssued, kIssued, kNoCommunication, kIssued}},
        {"bits per character", kBpc, {kNoCommunication, kIssued, kIssued, kNoCommunication, kIssued}},
        {"leading zeros", kZeros, {kNoCommunication, kIssued, kIssued, kNoCommunication, kIssued}},
        // A status replaced by noise never came: the wait goes on (not in the table).
        {"write status", {}, {kIssued, kIssued, kIssued, -999, kIssued}},
    };
    for (uint8_t noise : {uint8_t{0x00}, uint8_t{0xF8}}) {
        for (const Reply& r : replies) {
            for (int fault = kLostEsc; fault <= kDelayed; ++fault) {
                if (r.codes[fault] == -999) continue;
                SCOPED_TRACE(std::string(r.name) + ", " + faultNames[fault] + ", noise " + HexBytes(&noise, 1));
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
                EXPECT_FALSE(call.writer.WouldWriteALaterSwipe());
                EXPECT_LE(call.host.now, kCallBoundMs);
                EXPECT_EQ(call.host.callEnded, 1);
            }
        }
    }
}

TEST_F(Conversation, CommunicationTestIsTriedTwiceWithASecondEach) {
    writer.silentTests = 1;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_EQ(writer.received, (std::vector<Bytes>{kReset, kTest, kTest, kHiCo, kBpi, kBpc, kZeros, kWrite000042}));
    EXPECT_EQ(host.now, kResetPauseMs + kReplyTimeoutMs);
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
// still answers and its firmware is not a Hi/Lo-Co model's: otherwise the writer
// went quiet (a power blip) and Keep would be the wrong advice.
TEST_F(Conversation, SilenceToTheSelectionFromAWriterThatCannotBeOfOneCoercivityIsNoCommunication) {
    const Bytes cases[] = {{}, {0x1B, 'R', 'E', 'V', 'U', '1', '.', '0', '0'}};
    for (const Bytes& firmware : cases) {
        SCOPED_TRACE(::testing::PrintToString(firmware));
        Call call;
        call.writer.answers[kHiCo] = {};
        call.writer.answers[kFirmware] = firmware;
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, kNoCommunication);
        EXPECT_EQ(outcome.reason.find("Coercivity=Keep"), std::string::npos) << outcome.reason;
        EXPECT_FALSE(call.writer.SentWriteBlock());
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
// and is flushed before the port closes, and a card swiped a moment later is not written.
TEST_F(Conversation, EveryOtherEndAfterTheWriteCommandResetsTheWriter) {
    struct Case {
        const char* name;
        std::function<void(Call&)> arrange;
        int32_t code;
    } cases[] = {
        {"ESC", [](Call& c) { c.host.escAt = 3000; }, kCancelled},
        {"swipe timeout", [](Call& c) { c.config.swipeTimeoutSeconds = 2; }, kSwipeTimedOut},
        {"port failure", [](Call& c) { c.writer.readsFailAt = 4000; }, kNoCommunication},
        // A 1B with no status after it: a status begun and lost, or (as here) a stray 1B.
        {"1B and no status", [](Call& c) { c.writer.Arrive({0x1B}, 500); }, kUnexpectedReply},
        {"internal fault", [](Call& c) { c.host.faultAt = 2500; }, kInternalFault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call call;
        call.writer.swipeAfterMs = 60000;
        c.arrange(call);
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, c.code) << outcome.reason;
        ASSERT_GE(call.host.trace.size(), 4u);
        const std::vector<std::string> tail(call.host.trace.end() - 4, call.host.trace.end());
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
        };
        const Outcome outcome = call.Issue();
        EXPECT_EQ(outcome.code, kIssued) << call.log.All();
        EXPECT_TRUE(arrived);
        const bool resetSent = call.writer.received.back() == kReset;
        EXPECT_EQ(resetSent, c.afterReset);
        EXPECT_TRUE(call.log.Has("the status came while the call was ending")) << call.log.All();
    }
}

TEST_F(Conversation, BytesThatAreNoStatusAreIgnoredWhileWaiting) {
    writer.status = {0x00, 0x7E, 0x1B, 0x00, 0x1B, 0x1B, 0x30};
    writer.swipeAfterMs = 2000;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_TRUE(log.Has("ignored 7E while waiting for the card")) << log.All();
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
        "TX 1B 77 1B 73 1B 01 1B 02 30 30 30 30 34 32 1B 03 3F 1C",
        "waiting for the card to be swiped",
        "RX 30",
        "took 30 for the write status: its 1B was lost",
        "result 1 (card written) after 1334 ms",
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
