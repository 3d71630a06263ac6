// A serial writer and its host for the native tests of our card-writer library:
// a fake clock that moves only when someone waits, an operator who presses ESC,
// and a writer on a first-in, first-out line that answers each command, arms
// itself for a write block or an ISO read, and takes or reads the card in hand.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AsciiText.h"
#include "Conversation.h"
#include "FakeReadAnswer.h"

namespace fakes {

using namespace openwriter;

using Bytes = std::vector<uint8_t>;

inline const Bytes kReset = {0x1B, 0x61}, kTest = {0x1B, 0x65}, kHiCo = {0x1B, 0x78}, kLoCo = {0x1B, 0x79},
            kBpi = {0x1B, 0x62, 0x4B}, kBpc = {0x1B, 0x6F, 0x07, 0x05, 0x05}, kZeros = {0x1B, 0x7A, 0x3D, 0x16},
            kFirmware = {0x1B, 0x76}, kRead = {0x1B, 0x72};
inline const Bytes kWrite000042 = {0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, 0x30, 0x30,
                            0x30, 0x30, 0x34, 0x32, 0x1B, 0x03, 0x3F, 0x1C};
constexpr uint64_t kNever = UINT64_MAX;

inline bool IsWriteBlock(const Bytes& command) { return command.size() > 2 && command[1] == 0x77; }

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
    int callStarted = 0, swipeStarted = 0, callEnded = 0, notices = 0;
    int mayStillWrite = 0;  // the operator was told the writer may write the next card swiped
    std::string requests;                      // each swipe asked for: W write, A again, C check
    std::map<SwipeRequest, uint64_t> escAfter;  // the operator presses ESC this long after such a request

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
    void SwipeStarted(SwipeRequest request) override {
        ++swipeStarted;
        requests += request == SwipeRequest::Write ? 'W' : request == SwipeRequest::WriteAgain ? 'A' : 'C';
        trace.push_back("prompt: swipe");
        if (request != SwipeRequest::Write) escAt = kNever;  // a new request: the ESC that ended the last wait is spent
        if (escAfter.count(request)) escAt = std::min(escAt, now + escAfter[request]);
    }
    void ResultUnknown() override {
        ++notices;
        trace.push_back("notice: result unknown");
    }
    void WriterMayStillWrite() override {
        ++mayStillWrite;
        trace.push_back("notice: the writer may still write");
    }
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
// (after its delay). The write block arms the writer, and the card goes through
// after the swipe's delay, when the writer sends its status and (if the swipe
// writes) the card in hand takes the data. ISO read (1B 72) arms it too: the
// card is swiped again after checkSwipeAfterMs and read back as the block and a
// status. A reset disarms it once flushed: closing the link drops a reset still
// queued. The writer works in order and the line is first in, first out: what
// the writer sends late (a late answer to the reset) holds back all it sends
// after. Bytes a test puts on the line itself (Arrive) are the line's: noise.
// Reads behave as a Windows port with (0, 0, N) timeouts: they return when the
// count is complete or the time is up.
struct FakeWriter : WriterLink {
    explicit FakeWriter(FakeHost& host) : host(host) {}

    // One swipe of the card for a write block.
    struct Swipe {
        Bytes status;               // what the writer sends when the card goes through
        uint64_t afterMs = 0;       // after the write block; kNever: the card never comes
        std::optional<bool> writes; // whether the card takes the data; by default when the status holds a 30
    };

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
    Bytes status = {0x1B, 0x30};            // every swipe's status, unless swipes says otherwise
    uint64_t swipeAfterMs = 0;
    std::vector<Swipe> swipes;              // per write block, in order; past its end: status, swipeAfterMs
    uint64_t checkSwipeAfterMs = 1000;      // the check swipe after 1B 72; kNever: none comes
    std::optional<Bytes> readAnswer;        // the answer to 1B 72 instead of the card as read
    ReadLayout readLayout;                  // how the card in hand is read back (the real writers' by default)
    bool unreadable[3] = {false, false, false};  // tracks of the card in hand the writer cannot read
    uint64_t readStatusLateMs = 0;          // the read's status byte comes this long after its 1B (lost, and noise)
    bool refusesRead = false;               // a firmware without the ISO read: 1B 72 answered 1B 34
    Bytes resetAnswer;                      // what a writer that acknowledges the reset says to it
    uint64_t resetAnswerDelayMs = 0;        // how long after the reset it says so
    bool echo = false;                      // the line sends every command straight back
    uint64_t unplugAt = kNever;
    uint64_t readsFailAt = kNever;          // from then on every read fails: the port is broken, the writer still there
    int readsFailing = 0;                   // reads that fail (-1) once each, from the first one on
    std::function<bool()> readFails;        // whether this read fails (see resets, readsSinceReset)
    bool writesFail = false;
    int resetsFailingAfterWrite = 0;        // resets the port refuses once the write block went out
    uint64_t lineErrorsAt = kNever;         // from then on, the next look at the line's errors finds these
    std::string lineErrors;

    std::vector<Bytes> received;         // commands in the order they came
    std::vector<uint32_t> readTimeouts;  // of every read
    uint64_t swipeAt = kNever;           // when the armed writer takes the card
    bool armed = false;
    bool armedForRead = false;
    bool resetQueued = false;
    uint64_t resetAt = kNever;           // when the last reset came
    int resets = 0;                      // resets sent
    int readsSinceReset = 0;             // reads since the last reset, failed ones too
    uint64_t busyUntil = 0;              // what the writer sends next goes out after this
    bool swipeWrites = false;            // the armed write's swipe writes the card
    std::string data[3];                 // what the armed write would put on each track (empty: left as it is)
    std::string card;                    // what track 2 of the card in hand holds
    std::string track1, track3;          // what its other tracks hold
    int cardsWritten = 0;
    int writeBlocks = 0;

    struct Byte {
        uint64_t at;
        uint8_t value;
        bool swipe;  // part of the answer that the swipe brings
    };
    std::vector<Byte> pending;  // by time of arrival

    void Arrive(const Bytes& bytes, uint64_t at, bool swipe = false) {
        for (uint8_t b : bytes) {
            const auto later = std::find_if(pending.begin(), pending.end(), [&](const Byte& p) { return p.at > at; });
            pending.insert(later, Byte{at, b, swipe});
        }
    }
    // The writer sends: in order, after all it sent before.
    void Send(const Bytes& bytes, uint64_t at, bool swipe = false) {
        if (bytes.empty()) return;
        at = std::max(at, busyUntil);
        busyUntil = at;
        Arrive(bytes, at, swipe);
    }

    // The card has gone through by now: the writer is no longer armed.
    void Settle() {
        if (!armed || swipeAt > host.now) return;
        armed = false;
        if (!armedForRead && swipeWrites) {
            for (int i = 0; i < 3; ++i)
                if (!data[i].empty()) Track(i + 1) = data[i];
            ++cardsWritten;
        }
    }

    // Whether a card swiped after the call would be written or read: the writer still waits.
    bool WouldWriteALaterSwipe() {
        Settle();
        return armed;
    }
    // Whether the writer wrote a card during the call.
    bool WroteACard() {
        Settle();
        return cardsWritten > 0;
    }

    // What a track of the card in hand holds: 1, 2 (card) or 3.
    std::string& Track(int32_t track) { return track == 1 ? track1 : track == 2 ? card : track3; }

    Bytes ReadBack() const {
        if (readAnswer) return *readAnswer;
        CardTracks tracks{{track1, card, track3}, {unreadable[0], unreadable[1], unreadable[2]}};
        return ReadAnswerFor(tracks, readLayout);
    }

    OpenResult Open(const SerialSettings& settings, std::string& detail) override {
        ++opens;
        opened = settings;
        host.trace.push_back("open");
        detail = "fake";
        return openResult;
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        Settle();
        if (writesFail || host.now >= unplugAt) return false;
        const Bytes command(bytes, bytes + count);
        if (command == kReset && writeBlocks > 0 && resetsFailingAfterWrite > 0) {
            --resetsFailingAfterWrite;
            return false;
        }
        // After a reset the writer drops commands for a while.
        if (command != kReset && resetAt != kNever && host.now < resetAt + kResetPauseMs) {
            host.trace.push_back("dropped " + HexBytes(bytes, count));
            return true;
        }
        received.push_back(command);
        host.trace.push_back("TX " + HexBytes(bytes, count));
        if (echo) Arrive(command, host.now);
        const uint64_t at = host.now + (answerDelay.count(command) ? answerDelay[command] : 0);
        if (IsWriteBlock(command)) {
            const Swipe swipe = writeBlocks < int(swipes.size()) ? swipes[writeBlocks] : Swipe{status, swipeAfterMs, {}};
            ++writeBlocks;
            armed = true;
            armedForRead = false;
            swipeWrites = swipe.writes.value_or(std::count(swipe.status.begin(), swipe.status.end(), 0x30) > 0);
            // 1B 77 1B 73 1B 01 <track 1> 1B 02 <track 2> 1B 03 <track 3> 3F 1C
            const std::string block(command.begin(), command.end());
            const size_t t2 = block.find("\x1B\x02", 6), t3 = block.find("\x1B\x03", t2);
            data[0] = block.substr(6, t2 - 6);
            data[1] = block.substr(t2 + 2, t3 - t2 - 2);
            data[2] = block.substr(t3 + 2, block.size() - 2 - t3 - 2);
            swipeAt = swipe.afterMs == kNever ? kNever : host.now + swipe.afterMs;
            if (swipeAt != kNever) Arrive(swipe.status, swipeAt, true);
        } else if (command == kRead && refusesRead) {
            Send({0x1B, 0x34}, at);
        } else if (command == kRead) {
            armed = true;
            armedForRead = true;
            swipeAt = checkSwipeAfterMs == kNever ? kNever : host.now + checkSwipeAfterMs;
            if (swipeAt != kNever) {
                Bytes answer = ReadBack();
                const uint8_t last = answer.back();
                if (readStatusLateMs > 0) answer.pop_back();
                Arrive(answer, swipeAt, true);
                if (readStatusLateMs > 0) Arrive({last}, swipeAt + readStatusLateMs, true);
            }
        } else if (command == kReset) {
            resetQueued = true;
            resetAt = host.now;
            ++resets;
            readsSinceReset = 0;
            Send(resetAnswer, at + resetAnswerDelayMs);
        } else if (command == kTest && silentTests > 0) {
            --silentTests;
        } else if (firstAnswers.count(command)) {
            Send(firstAnswers[command], at);
            firstAnswers.erase(command);
        } else if (answers.count(command)) {
            Send(answers[command], at);
        }
        return true;
    }
    bool Flush() override {
        Settle();
        host.trace.push_back("flush");
        if (writesFail || host.now >= unplugAt) return false;
        if (resetQueued && armed) {
            armed = false;
            pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Byte& b) { return b.swipe; }),
                          pending.end());
        }
        resetQueued = false;
        return true;
    }
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override {
        Settle();
        readTimeouts.push_back(timeoutMs);
        ++readsSinceReset;
        if (host.now >= readsFailAt || (readFails && readFails())) return -1;
        if (readsFailing > 0) {
            --readsFailing;
            return -1;
        }
        if (host.now >= unplugAt) {  // as Wine's port does once the device is gone: nothing, at once
            host.now += 1;
            return 0;
        }
        // Bytes due when the port breaks are lost with it; a read pending then fails.
        const uint64_t deadline = std::min({host.now + timeoutMs, unplugAt, readsFailAt});
        size_t got = 0;
        while (got < count && !pending.empty() && pending.front().at <= deadline && pending.front().at < readsFailAt) {
            host.now = std::max(host.now, pending.front().at);
            bytes[got++] = pending.front().value;
            pending.erase(pending.begin());
        }
        if (got < count) host.now = std::max(host.now, deadline);
        if (got == 0 && host.now >= readsFailAt) return -1;
        return static_cast<long>(got);
    }
    void DiscardInput() override {
        pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Byte& b) { return b.at <= host.now; }),
                      pending.end());
    }
    bool DevicePresent() override { return host.now < unplugAt; }
    std::string LineErrors() override {
        if (host.now < lineErrorsAt) return {};
        lineErrorsAt = kNever;
        return lineErrors;
    }
    void Close() override {
        host.trace.push_back("close");
        resetQueued = false;  // a reset not flushed is lost with the port
    }

    bool SentWriteBlock() const { return std::any_of(received.begin(), received.end(), IsWriteBlock); }
    // The commands sent, one letter each: R reset, T test, H/L Hi-Co/Lo-Co, B density,
    // C bits per character, Z leading zeros, F firmware, W write block, K ISO read.
    std::string Sent() const {
        const std::map<Bytes, char> letters = {{kReset, 'R'}, {kTest, 'T'}, {kHiCo, 'H'}, {kLoCo, 'L'}, {kBpi, 'B'},
                                               {kBpc, 'C'},   {kZeros, 'Z'}, {kFirmware, 'F'}, {kRead, 'K'}};
        std::string sent;
        for (const Bytes& command : received) {
            const auto letter = letters.find(command);
            sent += IsWriteBlock(command) ? 'W' : letter != letters.end() ? letter->second : '?';
        }
        return sent;
    }
    Bytes LastWriteBlock() const {
        for (auto c = received.rbegin(); c != received.rend(); ++c)
            if (IsWriteBlock(*c)) return *c;
        return {};
    }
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

}  // namespace fakes
