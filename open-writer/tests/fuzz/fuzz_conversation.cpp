// The conversation against a writer and a line that the fuzz input drives: what
// each command is answered (the good answer, nothing, other bytes, late), noise
// while waiting, when and how the card is swiped, what a read-back shows, read
// errors, the device going away, and when the operator presses ESC. After every
// call: a code from the result table, 1 only after a whole 1B 30 to a write or a
// read answer showing the number, no writer left waiting for a card, and the
// call ends (the clock is fake; a call that runs past an hour of it is a hang).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Conversation.h"

using namespace openwriter;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kNever = UINT64_MAX;
constexpr uint64_t kHangMs = 3600 * 1000;
const std::string kNumber = "000042";

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

bool IsWriteBlock(const Bytes& c) { return c.size() > 2 && c[0] == 0x1B && c[1] == 0x77; }
const Bytes kReset = {0x1B, 0x61}, kRead = {0x1B, 0x72};

Bytes Answer(const Bytes& command) {
    static const std::map<Bytes, Bytes> answers = {
        {{0x1B, 0x65}, {0x1B, 0x79}},       {{0x1B, 0x78}, {0x1B, 0x30}},
        {{0x1B, 0x79}, {0x1B, 0x30}},       {{0x1B, 0x62, 0x4B}, {0x1B, 0x30}},
        {{0x1B, 0x6F, 0x07, 0x05, 0x05}, {0x1B, 0x30, 0x07, 0x05, 0x05}},
        {{0x1B, 0x7A, 0x3D, 0x16}, {0x1B, 0x30}},
        {{0x1B, 0x76}, {0x1B, 'R', 'E', 'V', 'U', '3', '.', '0', '1'}}};
    const auto a = answers.find(command);
    return a == answers.end() ? Bytes{} : a->second;
}

struct Host : WriterHost {
    explicit Host(FuzzedDataProvider& fuzz) : fuzz(fuzz) {}
    FuzzedDataProvider& fuzz;
    uint64_t now = 0, escAt = kNever;
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }
    void CallStarted() override { escAt = now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 20000); }
    // The operator presses ESC some time after each request (at once when the input runs out).
    void SwipeStarted(SwipeRequest) override { escAt = now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 20000); }
    void ResultUnknown() override {}
    bool CancelRequested() override {
        Check(now < kHangMs, "the call ends");
        return now >= escAt;
    }
    void CallEnded() override {}
};

struct Line : WriterLink {
    Line(FuzzedDataProvider& fuzz, Host& host) : fuzz(fuzz), host(host) {}
    FuzzedDataProvider& fuzz;
    Host& host;
    struct Byte {
        uint64_t at;
        uint8_t value;
        bool swipe;
    };
    std::vector<Byte> pending;
    uint64_t goneAt = kNever;
    bool armed = false;
    uint64_t swipeAt = kNever;
    std::string card;
    // Each command sent and the bytes delivered after it, up to the next command.
    std::vector<std::pair<Bytes, Bytes>> wire = {{}};

    void Arrive(const Bytes& bytes, uint64_t at, bool swipe = false) {
        for (uint8_t b : bytes) {
            const auto later = std::find_if(pending.begin(), pending.end(), [&](const Byte& p) { return p.at > at; });
            pending.insert(later, Byte{at, b, swipe});
        }
    }
    bool Gone() const { return host.now >= goneAt; }
    void Settle() {
        if (armed && swipeAt <= host.now) armed = false;  // the card went through
    }
    Bytes Some() { return fuzz.ConsumeBytes<uint8_t>(fuzz.ConsumeIntegralInRange<size_t>(0, 6)); }

    OpenResult Open(const SerialSettings&, std::string&) override {
        goneAt = fuzz.ConsumeBool() ? host.now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 30000) : kNever;
        return OpenResult::Opened;
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        Settle();
        if (Gone()) return false;
        const Bytes command(bytes, bytes + count);
        wire.push_back({command, {}});
        const uint64_t delay = fuzz.ConsumeBool() ? fuzz.ConsumeIntegralInRange<uint64_t>(0, 1500) : 0;
        if (command == kReset) {
            armed = false;
            pending.erase(std::remove_if(pending.begin(), pending.end(), [](const Byte& b) { return b.swipe; }),
                          pending.end());
            if (fuzz.ConsumeBool()) Arrive({0x1B, 0x30}, host.now + delay);  // a writer that acknowledges the reset
            return true;
        }
        if (IsWriteBlock(command) || command == kRead) {
            armed = true;
            swipeAt = fuzz.ConsumeBool() ? kNever : host.now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 5000);
            Bytes answer;
            const int kind = fuzz.ConsumeIntegralInRange(0, 3);
            if (IsWriteBlock(command)) {
                if (kind == 0) card = kNumber, answer = {0x1B, 0x30};
                if (kind == 1) answer = {0x1B, fuzz.ConsumeBool() ? uint8_t{0x31} : uint8_t{0x39}};
                if (kind >= 2) {
                    if (fuzz.ConsumeBool()) card = kNumber;
                    answer = Some();
                }
            } else {
                const bool sentinels = fuzz.ConsumeBool();
                answer = {0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02};
                if (sentinels) answer.push_back(';');
                answer.insert(answer.end(), card.begin(), card.end());
                if (sentinels) answer.push_back('?');
                for (uint8_t b : {0x1B, 0x03, 0x3F, 0x1C, 0x1B, 0x30}) answer.push_back(b);
                if (kind >= 2) answer = Some();
            }
            if (swipeAt != kNever) Arrive(answer, swipeAt, true);
            return true;
        }
        switch (fuzz.ConsumeIntegralInRange(0, 3)) {
        case 0: Arrive(Answer(command), host.now + delay); break;
        case 1: break;  // nothing
        case 2: Arrive(Some(), host.now + delay); break;
        default: Arrive(command, host.now); break;  // an echo
        }
        return true;
    }
    bool Flush() override { return !Gone(); }
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override {
        Settle();
        if (fuzz.ConsumeIntegralInRange(0, 15) == 0) {  // noise on the line, now or a little later
            Arrive(Some(), host.now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 2000));
        }
        if (!Gone() && fuzz.ConsumeIntegralInRange(0, 63) == 0) return -1;  // a passing read error
        if (Gone()) {
            host.now += 1;
            return fuzz.ConsumeBool() ? -1 : 0;
        }
        const uint64_t deadline = std::min(host.now + timeoutMs, goneAt);
        size_t got = 0;
        while (got < count && !pending.empty() && pending.front().at <= deadline) {
            host.now = std::max(host.now, pending.front().at);
            bytes[got] = pending.front().value;
            wire.back().second.push_back(bytes[got++]);
            pending.erase(pending.begin());
        }
        if (got < count) host.now = std::max(host.now, deadline);
        Settle();
        return static_cast<long>(got);
    }
    void DiscardInput() override {
        pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Byte& b) { return b.at <= host.now; }),
                      pending.end());
    }
    bool DevicePresent() override { return !Gone(); }
    void Close() override {}

    // The evidence a 1 needs: a whole 1B 30 delivered after a write block, or a
    // read answer whose track 2 is the number, with or without its sentinels.
    bool SawEvidence() const {
        const std::string status("\x1B\x30", 2);
        for (const auto& [command, delivered] : wire) {
            const std::string got(delivered.begin(), delivered.end());
            if (IsWriteBlock(command) && got.find(status) != std::string::npos) return true;
            if (command == kRead && (got.find("\x1B\x02" + kNumber + "\x1B\x03") != std::string::npos ||
                                     got.find("\x1B\x02;" + kNumber + "?\x1B\x03") != std::string::npos))
                return true;
        }
        return false;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fuzz(data, size);
    WriterConfig config;
    config.verify = static_cast<Verify>(fuzz.ConsumeIntegralInRange(0, 2));
    config.retries = fuzz.ConsumeIntegralInRange<uint32_t>(0, 3);
    config.swipeTimeoutSeconds = fuzz.ConsumeIntegralInRange<uint32_t>(0, 10);
    config.coercivity = static_cast<Coercivity>(fuzz.ConsumeIntegralInRange(0, 2));
    Host host(fuzz);
    Line line(fuzz, host);
    NoLog log;
    const Outcome outcome = IssueCard(CardRequest{"1,9600,N,8,1", kNumber, 2}, config, line, host, log);

    static const int32_t table[] = {kIssued,     kPortUnavailable, kNoCommunication, kBadSettings,
                                    kWriteFailed, kCancelled,      kDataRefused,     kUnexpectedReply,
                                    kSwipeTimedOut, kBusy,         kCardStockRefused};
    Check(std::find(std::begin(table), std::end(table), outcome.code) != std::end(table), "a code from the table");
    Check(outcome.code != kIssued || line.SawEvidence(), "1 only on a whole 1B 30 or a read-back of the number");
    line.Settle();
    Check(!line.armed || line.Gone(), "no writer left waiting for a card");
    return 0;
}
