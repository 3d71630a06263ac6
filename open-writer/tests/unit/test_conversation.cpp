// Our card-writer library's conversation with the writer, behind a fake serial
// link and a fake clock: what goes over the wire, what each answer (or silence)
// turns into, and how the wait for the swipe polls, cancels and notices a lost port.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Conversation.h"

using namespace openwriter;

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kReset = {0x1B, 0x61}, kTest = {0x1B, 0x65}, kHiCo = {0x1B, 0x78}, kLoCo = {0x1B, 0x79},
            kBpi = {0x1B, 0x62, 0x4B}, kBpc = {0x1B, 0x6F, 0x07, 0x05, 0x05};
const Bytes kWrite000042 = {0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, 0x30, 0x30,
                            0x30, 0x30, 0x34, 0x32, 0x1B, 0x03, 0x3F, 0x1C};

// The host: a clock that moves only when someone waits, and an operator who
// presses ESC at a given time.
struct FakeHost : WriterHost {
    uint64_t now = 0;
    uint64_t escAt = UINT64_MAX;
    std::vector<uint32_t> sleeps;
    int started = 0, ended = 0;
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    void SwipeStarted() override { ++started; }
    bool CancelRequested() override { return now >= escAt; }
    void SwipeEnded() override { ++ended; }
};

// A writer on the other end of the line. Each command is answered from the table
// at once; the write block is answered swipeAfterMs later. Reads behave as a
// Windows port with (0, 0, N) timeouts: they return when the count is complete
// or the time is up.
struct FakeWriter : WriterLink {
    explicit FakeWriter(FakeHost& host) : host(host) {}

    FakeHost& host;
    OpenResult openResult = OpenResult::Opened;
    int opens = 0;
    std::map<Bytes, Bytes> answers = {{kTest, {0x1B, 0x79}},
                                      {kHiCo, {0x1B, 0x30}},
                                      {kLoCo, {0x1B, 0x30}},
                                      {kBpi, {0x1B, 0x30}},
                                      {kBpc, {0x1B, 0x30, 0x07, 0x05, 0x05}}};
    int silentTests = 0;       // communication tests that go unanswered first
    Bytes status = {0x1B, 0x30};
    uint64_t swipeAfterMs = 0;
    uint64_t unplugAt = UINT64_MAX;
    bool writesFail = false;

    std::vector<Bytes> received;          // commands in the order they came
    std::vector<uint32_t> readTimeouts;   // of every read
    std::vector<uint64_t> readTimes;      // when each read started
    std::deque<std::pair<uint64_t, uint8_t>> pending;  // byte and when it is on the line

    void Answer(const Bytes& bytes, uint64_t at) {
        for (uint8_t b : bytes) pending.emplace_back(at, b);
    }

    OpenResult Open(const SerialSettings&, std::string& detail) override {
        ++opens;
        detail = "fake";
        return openResult;
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        if (writesFail || host.now >= unplugAt) return false;
        const Bytes command(bytes, bytes + count);
        received.push_back(command);
        if (command.size() > 2 && command[1] == 0x77) {
            Answer(status, host.now + swipeAfterMs);
        } else if (command == kTest && silentTests > 0) {
            --silentTests;
        } else if (answers.count(command)) {
            Answer(answers[command], host.now);
        }
        return true;
    }
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override {
        readTimeouts.push_back(timeoutMs);
        readTimes.push_back(host.now);
        if (host.now >= unplugAt) {  // as Wine's port does once the device is gone: nothing, at once
            host.now += 1;
            return 0;
        }
        const uint64_t deadline = std::min<uint64_t>(host.now + timeoutMs, unplugAt);
        size_t got = 0;
        while (got < count && !pending.empty() && pending.front().first <= deadline) {
            host.now = std::max(host.now, pending.front().first);
            bytes[got++] = pending.front().second;
            pending.pop_front();
        }
        if (got < count) host.now = deadline;
        return static_cast<long>(got);
    }
    bool Flush() override { return !writesFail && host.now < unplugAt; }
    void DiscardInput() override {
        while (!pending.empty() && pending.front().first <= host.now) pending.pop_front();
    }
    bool DevicePresent() override { return host.now < unplugAt; }
    void Close() override {}

    bool SentWriteBlock() const {
        for (const Bytes& command : received)
            if (command.size() > 2 && command[1] == 0x77) return true;
        return false;
    }
};

struct RecordingLog : DiagnosticLog {
    std::vector<std::string> lines;
    void Line(const std::string& text) override { lines.push_back(text); }
};

class Conversation : public ::testing::Test {
protected:
    FakeHost host;
    FakeWriter writer{host};
    RecordingLog log;
    WriterConfig config;

    Outcome Issue(const std::string& data = "000042", int32_t track = 2, const std::string& settings = "1,9600,N,8,1") {
        return IssueCard(CardRequest{settings, data, track}, config, writer, host, log);
    }
};

}  // namespace

TEST_F(Conversation, IssuesACardWithTheProtocolsBytesInOrder) {
    const Outcome outcome = Issue();
    EXPECT_EQ(outcome.code, kIssued);
    EXPECT_EQ(writer.received, (std::vector<Bytes>{kReset, kTest, kHiCo, kBpi, kBpc, kWrite000042}));
    EXPECT_EQ(writer.opens, 1);
    // The pause after the reset is the only sleep.
    EXPECT_EQ(host.sleeps, std::vector<uint32_t>{kResetPauseMs});
    EXPECT_EQ(host.started, 1);
    EXPECT_EQ(host.ended, 1);
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines.front(), "call settings=\"1,9600,N,8,1\" track=2 data=30 30 30 30 34 32");
    EXPECT_EQ(log.lines.back(), "result 1 (card written) after 100 ms");
}

TEST_F(Conversation, LoCoCardStockSelectsLowCoercivity) {
    config.coercivity = Coercivity::Low;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_EQ(writer.received.at(2), kLoCo);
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
        {{0x1B, 0x1B}, kUnexpectedReply}, {{0x1B, 0x79}, kUnexpectedReply}, {{0x41, 0x42}, kUnexpectedReply},
        {{0x30}, kUnexpectedReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        FakeHost h;
        FakeWriter w(h);
        w.status = c.reply;
        RecordingLog l;
        EXPECT_EQ(IssueCard(CardRequest{"1,9600,N,8,1", "1", 2}, config, w, h, l).code, c.code);
        EXPECT_EQ(h.ended, 1);
        // A reply that cannot be a status ends the wait as soon as it starts.
        EXPECT_LE(h.now, kResetPauseMs + kPollStepMs);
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
}

TEST_F(Conversation, CommunicationTestIsTriedTwiceWithASecondEach) {
    writer.silentTests = 1;
    EXPECT_EQ(Issue().code, kIssued);
    EXPECT_EQ(writer.received, (std::vector<Bytes>{kReset, kTest, kTest, kHiCo, kBpi, kBpc, kWrite000042}));
    EXPECT_EQ(writer.readTimeouts.at(0), kReplyTimeoutMs);
    EXPECT_EQ(writer.readTimeouts.at(1), kReplyTimeoutMs);
}

TEST_F(Conversation, NoAnswerOrAWrongAnswerToTheTestIsACommunicationFailure) {
    struct Case {
        const char* name;
        int silentTests;
        Bytes answer;
    } cases[] = {
        {"silent", 2, {0x1B, 0x79}},
        {"wrong answer", 0, {0x1B, 0x41}},
        {"half an answer", 0, {0x1B}},
        {"garbage", 0, {0x55, 0xAA}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        FakeWriter w(h);
        w.silentTests = c.silentTests;
        w.answers[kTest] = c.answer;
        RecordingLog l;
        EXPECT_EQ(IssueCard(CardRequest{"1,9600,N,8,1", "1", 2}, config, w, h, l).code, kNoCommunication);
        EXPECT_EQ(w.received, (std::vector<Bytes>{kReset, kTest, kTest}));
        EXPECT_EQ(h.started, 0);
        // Two tries of a second each, after the reset pause: the caller waits no longer.
        EXPECT_LE(h.now, kResetPauseMs + kTestAttempts * kReplyTimeoutMs);
    }
}

TEST_F(Conversation, ACardStockSettingNotConfirmedIsACommunicationFailure) {
    struct Case {
        Bytes command;
        Bytes answer;
    } cases[] = {
        {kHiCo, {0x1B, 0x41}}, {kHiCo, {}},
        {kBpi, {0x1B, 0x41}},  {kBpi, {0x1B}},
        {kBpc, {0x1B, 0x41}},  {kBpc, {0x1B, 0x30, 0x07, 0x05, 0x06}},
        {kBpc, {0x1B, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.command) + " answered " + ::testing::PrintToString(c.answer));
        FakeHost h;
        FakeWriter w(h);
        w.answers[c.command] = c.answer;
        RecordingLog l;
        EXPECT_EQ(IssueCard(CardRequest{"1,9600,N,8,1", "1", 2}, config, w, h, l).code, kNoCommunication);
        EXPECT_FALSE(w.SentWriteBlock());
        EXPECT_EQ(w.received.back(), c.command);
    }
}

TEST_F(Conversation, ARefusedBitsPerCharacterSettingFailsWithoutWaitingForAnEcho) {
    writer.answers[kBpc] = {0x1B, 0x41};
    EXPECT_EQ(Issue().code, kNoCommunication);
    EXPECT_EQ(host.now, kResetPauseMs);
}

TEST_F(Conversation, WaitsForTheSwipeInStepsOfAtMost200ms) {
    writer.swipeAfterMs = 60000;
    EXPECT_EQ(Issue().code, kIssued);
    const size_t firstWaitRead = 5;  // test, Hi-Co, density, bits per character (two reads)
    ASSERT_GT(writer.readTimeouts.size(), firstWaitRead + 290);
    for (size_t i = firstWaitRead; i < writer.readTimeouts.size(); ++i) ASSERT_LE(writer.readTimeouts[i], 200u) << i;
    EXPECT_EQ(host.now, kResetPauseMs + 60000);
}

TEST_F(Conversation, EscDuringTheWaitResetsTheWriterAndCancels) {
    writer.swipeAfterMs = 60000;
    host.escAt = 3000;
    EXPECT_EQ(Issue().code, kCancelled);
    EXPECT_EQ(writer.received.back(), kReset);
    EXPECT_LE(host.now, 3000u + 200u);
    EXPECT_EQ(host.ended, 1);
}

TEST_F(Conversation, AWriterUnpluggedWhileWaitingFailsAtOnce) {
    writer.swipeAfterMs = 60000;
    writer.unplugAt = 5000;
    host.escAt = 20000;  // ends a wait that mistakes the empty reads for a writer still waiting
    EXPECT_EQ(Issue().code, kNoCommunication);
    EXPECT_LE(host.now, 5000u + 200u);
    EXPECT_EQ(host.ended, 1);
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
    EXPECT_LE(host.now, kResetPauseMs + 2000 + 200);
}

TEST_F(Conversation, NoSwipeTimeoutByDefault) {
    writer.swipeAfterMs = 24 * 3600 * 1000;
    EXPECT_EQ(Issue().code, kIssued);
}

TEST_F(Conversation, AnIncompleteStatusIsAnUnexpectedReply) {
    writer.status = {0x1B};
    writer.swipeAfterMs = 500;
    EXPECT_EQ(Issue().code, kUnexpectedReply);
    EXPECT_LE(host.now, kResetPauseMs + 500 + kReplyTimeoutMs + 200);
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
        FakeHost h;
        FakeWriter w(h);
        RecordingLog l;
        EXPECT_EQ(IssueCard(CardRequest{c.settings, c.data, c.track}, config, w, h, l).code, c.code);
        EXPECT_EQ(w.opens, c.code == kIssued ? 1 : 0);
        EXPECT_EQ(w.received.empty(), c.code != kIssued);
    }
}

TEST_F(Conversation, PortThatCannotOpenOrTakeTheSettings) {
    writer.openResult = WriterLink::OpenResult::Unavailable;
    EXPECT_EQ(Issue().code, kPortUnavailable);
    writer.openResult = WriterLink::OpenResult::SettingsRefused;
    EXPECT_EQ(Issue().code, kBadSettings);
    EXPECT_TRUE(writer.received.empty());
}

TEST_F(Conversation, LogRecordsEveryByteAndTheConfigNotes) {
    config.notes = {"config: Coercivity \"x\" is neither HiCo nor LoCo; using HiCo"};
    writer.swipeAfterMs = 1234;
    Issue();
    const std::vector<std::string> expected = {
        "call settings=\"1,9600,N,8,1\" track=2 data=30 30 30 30 34 32",
        "config: Coercivity \"x\" is neither HiCo nor LoCo; using HiCo",
        "open \\\\.\\COM1 9600 N 8 1",
        "TX 1B 61",
        "TX 1B 65",
        "RX 1B 79",
        "TX 1B 78",
        "RX 1B 30",
        "TX 1B 62 4B",
        "RX 1B 30",
        "TX 1B 6F 07 05 05",
        "RX 1B 30",
        "RX 07 05 05",
        "TX 1B 77 1B 73 1B 01 1B 02 30 30 30 30 34 32 1B 03 3F 1C",
        "waiting for the card to be swiped",
        "RX 1B 30",
        "result 1 (card written) after 1334 ms",
    };
    EXPECT_EQ(log.lines, expected);
}
