// The conversation against a writer and a line that the fuzz input drives, judged
// by the card in hand and never by the bytes the library saw.
//
// The writer is honest and works in order: everything it sends, a swipe's answer
// too, comes after all it sent before. It answers each command (at once, late,
// not at all), acknowledges the reset or not (at once or late), is deaf for a
// while after a reset or not, and when a card is swiped for an armed write it
// writes the block's track or not and says so (30; 31 or 39; a refusal 32–3F; or
// two statuses back to back, the second the true one). A card is written only by
// a swipe that no reset cancelled. A read (1B 72) answers the card as it is, in
// this writer's layout: a blank track as the marker 1B 2B or as an empty field,
// data with its sentinels or without, an unreadable track as 1B 2A (or, with
// empty fields, missing or cut short), ending in 30 or, where a track was blank
// or unreadable, in an error status of its own; or a bare error status, or a
// refusal. The library is told the blank tracks' status (BlankTrackStatus), or
// another, or none. The card in hand holds on each track nothing, another number,
// the number with a character more, bytes no track holds, or (on a track the call
// does not write) the number itself, from an earlier call; calls go to track 1,
// 2 or 3. The line is first in, first out; it loses, garbles or cuts what the
// writer sends, adds noise from the whole byte range at any moment, and its port
// calls fail now and then or for good.
//
// After every call: a code from the result table; 1 only for a card that carries
// the number; a card that carries it and no 1 only with the notice; no writer left
// waiting for a card unless the operator was told it may be; and the call ends,
// except while the writer genuinely waits for a swipe with SwipeTimeout=0. What
// no library could tell apart is exempted, each case named (docs/protocol.md's risks):
//   - ESC after the card's status was lost whole (the operator saw the swipe);
//   - the line forming a whole word (1B and a status, or the test's answer 79)
//     out of noise or garbled bytes, or cutting a status message down to another
//     whole status with nothing of it after (or only a 1B that meets a 79 whose
//     own 1B the line lost: a whole answer to the test);
//   - a writer with empty fields cutting a track it could not read short into
//     our number (the card holds 0000421), in the status the library was told
//     is its blank tracks' (BlankTrackStatus): the answer is that of a card that
//     carries the number, and no byte tells them apart;
//   - the line turning the called track of a read-back into our number, or by
//     two or more faults into another well-formed track, with no byte left that
//     no track holds.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Conversation.h"
#include "FakeReadAnswer.h"
#include "SerialSettings.h"

using namespace openwriter;

namespace {

using Bytes = std::vector<uint8_t>;
using fakes::CardTracks;
using fakes::ReadAnswerFor;
using fakes::ReadLayout;
constexpr uint64_t kNever = UINT64_MAX;
constexpr uint64_t kHangMs = 3600 * 1000;
const std::string kNumber = "000042";
// What a track of the card in hand may hold before the call (the last: bytes of the fuzz's choosing).
const char* const kCards[] = {"", "000041", "771903", "0000421", "0A0B42", "000042"};
const char* const kSettings = "1,9600,N,8,1";

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

bool IsWriteBlock(const Bytes& c) { return c.size() > 2 && c[0] == 0x1B && c[1] == 0x77; }
bool IsStatus(uint8_t b) { return b >= 0x30 && b <= 0x3F; }
const Bytes kReset = {0x1B, 0x61}, kRead = {0x1B, 0x72}, kTest = {0x1B, 0x65};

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

struct GenuineWait {};

// Replaying one input with FUZZ_CONVERSATION_LOG set shows the call's log and what the writer sent.
const bool kLogging = std::getenv("FUZZ_CONVERSATION_LOG") != nullptr;

struct StderrLog : DiagnosticLog {
    void Line(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};  // thrown to end a call that waits, as it should, for a swipe that never comes

class Line;

struct Host : WriterHost {
    explicit Host(FuzzedDataProvider& fuzz) : fuzz(fuzz) {}
    FuzzedDataProvider& fuzz;
    Line* line = nullptr;
    uint32_t swipeTimeoutSeconds = 0;
    uint64_t now = 0, escAt = kNever;
    int notices = 0, mayStillWrite = 0;
    bool escSeen = false;
    bool genuineWait = false;
    void Operator() {
        escAt = fuzz.ConsumeIntegralInRange(0, 3) == 0 ? kNever : now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 20000);
    }
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override {
        now += ms;
        Check(now < 2 * kHangMs, "the call ends");
    }
    void CallStarted() override { Operator(); }
    // The operator presses ESC some time after each request, or never.
    void SwipeStarted(SwipeRequest) override { Operator(); }
    void ResultUnknown() override { ++notices; }
    void WriterMayStillWrite() override { ++mayStillWrite; }
    bool CancelRequested() override;
    void CallEnded() override {}
};

class Line : public WriterLink {
public:
    Line(FuzzedDataProvider& fuzz, Host& host) : fuzz(fuzz), host(host) {}

    // One byte on its way to the library.
    struct Byte {
        uint64_t at;
        uint8_t value;
        bool made;     // made by the line: noise, or a byte it garbled
        int message;   // the writer's message it belongs to, 0 for noise
        int index;     // its place in that message
    };
    // What the writer sent, and what the line did to it.
    struct Message {
        Bytes bytes;
        bool status = false;  // a write's status
        bool altered = false; // bytes lost, garbled or cut by the line
        int swipe = 0;        // the swipe whose status it is
        // Read answers: where the called track lies (its bytes from fieldBegin to fieldEnd, exclusive).
        bool readAnswer = false;
        size_t fieldBegin = 0, fieldEnd = 0;
        int fieldFaults = 0;
    };

    FuzzedDataProvider& fuzz;
    Host& host;
    int32_t track = 2;               // the track the call writes
    std::string card[3];             // the tracks of the card in hand
    std::vector<Byte> pending;       // by time of arrival
    std::vector<Byte> delivered;     // what the library read, in order
    std::vector<Message> messages = {{}};
    uint64_t goneAt = kNever;        // the link dies then; the writer keeps its power
    uint64_t busyUntil = 0;          // the writer sends in order
    uint64_t deafUntil = 0;
    bool deafAfterReset = false;
    uint8_t blankTracksStatus = 0x30;  // how the writer ends a read of a card with a blank track
    bool markers = true;             // a blank track read as 1B 2B (else an empty field), an unreadable one as 1B 2A
    bool sentinels = true;           // track data read with its sentinels
    uint64_t busyBeforeSwipe = 0;    // busyUntil before the armed swipe's answer was queued
    std::string writing[3];          // what the armed write block puts on each track ("" leaves it)
    bool armed = false, armedForRead = false;
    uint64_t swipeAt = kNever;
    bool swipeWrites = false;
    int swipes = 0, writingSwipe = 0;
    bool writeBlockSent = false;
    bool lastCommandArmed = false;   // the last command the writer took armed it
    bool resetHeld = false;          // a reset written and not yet flushed
    bool armedIgnoresCommands = false;

    bool Gone() const { return host.now >= goneAt; }
    // The writer sent the called track of a card it could not read cut short into the number.
    bool cutToTheNumber = false;
    uint8_t cutStatus = 0;  // the status it ended that answer in

    // The card goes through for an armed writer once its time has come.
    void Settle() {
        if (!armed || swipeAt > host.now) return;
        armed = false;
        busyUntil = std::max(busyUntil, swipeAt);  // what it sends next comes after the swipe's answer
        if (!armedForRead && swipeWrites) {
            for (int t = 0; t < 3; ++t)
                if (!writing[t].empty()) card[t] = writing[t];  // an empty field leaves the track as it was
            writingSwipe = swipes;
        }
    }

    void Insert(const Byte& byte) {
        const auto later = std::find_if(pending.begin(), pending.end(), [&](const Byte& p) { return p.at > byte.at; });
        pending.insert(later, byte);
    }
    void Noise(const Bytes& bytes, uint64_t at) {
        for (uint8_t b : bytes) Insert(Byte{at, b, true, 0, 0});
        if (kLogging && !bytes.empty()) {
            std::string hex;
            for (uint8_t b : bytes) hex += " " + std::to_string(b);
            std::fprintf(stderr, "  [line at %llu adds noise:%s]\n", static_cast<unsigned long long>(at), hex.c_str());
        }
    }
    Bytes Some() { return fuzz.ConsumeBytes<uint8_t>(fuzz.ConsumeIntegralInRange<size_t>(0, 6)); }

    // The writer sends a message at the given time, in order after what it sent
    // before; the line may lose, garble or cut it on the way.
    int Send(Message message, uint64_t at, bool inOrder = true) {
        if (message.bytes.empty()) return 0;
        if (inOrder) {
            at = std::max(at, busyUntil);
            busyUntil = at;
        }
        const int id = static_cast<int>(messages.size());
        const int fault = fuzz.ConsumeIntegralInRange(0, 7);  // 0 lost, 1 garbled, 2 cut: one in eight each
        const size_t where = fuzz.ConsumeIntegralInRange<size_t>(0, message.bytes.size() - 1);
        const uint8_t garble = fuzz.ConsumeIntegral<uint8_t>();
        for (size_t i = 0; i < message.bytes.size(); ++i) {
            const bool inField = i >= message.fieldBegin && i < message.fieldEnd;
            if ((fault == 0 && i == where) || (fault == 2 && i >= where)) {
                message.altered = true;
                if (inField && message.readAnswer) ++message.fieldFaults;
                continue;
            }
            Byte byte{at, message.bytes[i], false, id, static_cast<int>(i)};
            if (fault == 1 && i == where && garble != byte.value) {
                byte.value = garble;
                byte.made = true;
                message.altered = true;
                if (inField && message.readAnswer) ++message.fieldFaults;
            }
            Insert(byte);
        }
        messages.push_back(message);
        if (kLogging) {
            std::string hex;
            for (uint8_t b : message.bytes) hex += " " + std::to_string(b);
            std::fprintf(stderr, "  [writer at %llu sends message %d:%s; fault %d at %zu; swipe %d]\n",
                         static_cast<unsigned long long>(at), id, hex.c_str(), fault, where, message.swipe);
        }
        return id;
    }

    // The writer's status once the card is swiped: honest about what it did.
    Bytes SwipeStatus(bool& writes) {
        switch (fuzz.ConsumeIntegralInRange(0, 4)) {
        case 0: writes = true; return {0x1B, 0x30};
        case 1: writes = false; return {0x1B, fuzz.ConsumeBool() ? uint8_t{0x31} : uint8_t{0x39}};
        case 2: writes = false; return {0x1B, fuzz.ConsumeIntegralInRange<uint8_t>(0x32, 0x3F)};
        case 3:  // two statuses back to back; the second is the true one
            writes = fuzz.ConsumeBool();
            return writes ? Bytes{0x1B, 0x39, 0x1B, 0x30} : Bytes{0x1B, 0x30, 0x1B, 0x39};
        default: writes = true; return {0x1B, 0x30};
        }
    }

    // A card not yet swiped is no longer written or read: its answer never comes.
    void Disarm() {
        Settle();
        if (!armed) return;
        armed = false;
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const Byte& b) { return b.message > 0 && messages[b.message].swipe == swipes; }),
                      pending.end());
        // The answer never went out: what the writer sends next is held back only by what it sent besides.
        busyUntil = std::max(busyBeforeSwipe, host.now);
        for (const Byte& b : pending)
            if (b.message > 0) busyUntil = std::max(busyUntil, b.at);
    }

    // The card in hand as this writer reads it, in its layout (the unit fakes'
    // one model of a read answer). A track it cannot read is marked 1B 2A, or
    // with empty fields missing or cut short; either way the status says so,
    // even from a writer that ends blank tracks' reads in 30.
    Message ReadAnswerOfTheCard() {
        CardTracks read{{card[0], card[1], card[2]}, {}};
        ReadLayout layout{markers, sentinels, blankTracksStatus};
        bool cut = false;
        for (int t = 0; t < 3; ++t) {
            if (fuzz.ConsumeIntegralInRange(0, 5) != 0) continue;
            if (blankTracksStatus == 0x30) layout.blankTrackStatus = fuzz.ConsumeIntegralInRange<uint8_t>(0x31, 0x3F);
            std::string& data = read.track[t];
            if (!markers && data.size() > 1 && fuzz.ConsumeBool()) {
                data.resize(fuzz.ConsumeIntegralInRange<size_t>(1, data.size() - 1));
                cut = true;
                if (t + 1 == track && data == kNumber) cutToTheNumber = true;
            } else {
                read.unreadable[t] = true;
            }
        }
        Message answer;
        answer.bytes = ReadAnswerFor(read, layout);
        if (cut) answer.bytes.back() = layout.blankTrackStatus;
        if (cutToTheNumber) cutStatus = answer.bytes.back();
        answer.readAnswer = true;
        // The called track's field, its 1B 0N and what follows it (1B, or 3F 1C) included:
        // a field's 1B is followed by its number, a marker's by 2B or 2A, and no data byte is 1B.
        for (size_t i = 0; i + 1 < answer.bytes.size(); ++i) {
            if (answer.bytes[i] != 0x1B) continue;
            if (answer.bytes[i + 1] == track) answer.fieldBegin = i;
            if (answer.bytes[i + 1] == track + 1) answer.fieldEnd = i + 2;
        }
        if (track == 3) answer.fieldEnd = answer.bytes.size() - 2;  // 3F 1C 1B <status>
        return answer;
    }

    void Take(const Bytes& command) {
        if (command == kReset) {
            Disarm();
            lastCommandArmed = false;
            deafUntil = deafAfterReset ? host.now + kResetPauseMs : 0;
            switch (fuzz.ConsumeIntegralInRange(0, 3)) {
            case 0: Send({{0x1B, 0x30}}, host.now); break;  // acknowledged at once
            case 1: Send({{0x1B, 0x30}}, host.now + fuzz.ConsumeIntegralInRange<uint64_t>(1, 1500)); break;
            default: break;  // no answer, as the manuals say
            }
            return;
        }
        if (host.now < deafUntil) return;  // dropped
        if (armed && armedIgnoresCommands) return;
        lastCommandArmed = false;
        if (IsWriteBlock(command) || command == kRead) {
            Disarm();  // the new command takes the place of the one it waited on
            armed = true;
            armedForRead = command == kRead;
            lastCommandArmed = true;
            ++swipes;
            swipeAt = fuzz.ConsumeIntegralInRange(0, 3) == 0 ? kNever
                                                              : host.now + fuzz.ConsumeIntegralInRange<uint64_t>(1, 5000);
            Message answer;
            answer.swipe = swipes;
            if (IsWriteBlock(command)) {
                // 1B 77 1B 73 1B 01 <t1> 1B 02 <t2> 1B 03 <t3> 3F 1C: no track byte is 1B.
                for (auto& w : writing) w.clear();
                int field = 0;
                for (size_t i = 4; i + 2 < command.size(); ++i) {
                    if (command[i] == 0x1B && command[i + 1] >= 1 && command[i + 1] <= 3) {
                        field = command[++i];
                        continue;
                    }
                    if (field > 0) writing[field - 1] += static_cast<char>(command[i]);
                }
                if (!writeBlockSent) firstAfterWrite = delivered.size();
                writeBlockSent = true;
                answer.status = true;
                answer.bytes = SwipeStatus(swipeWrites);
            } else {
                swipeWrites = false;
                const int kind = fuzz.ConsumeIntegralInRange(0, 5);
                if (kind == 0) {  // the writer refuses the read at once
                    armed = false;
                    lastCommandArmed = false;
                    Send({{0x1B, fuzz.ConsumeBool() ? uint8_t{0x34} : uint8_t{0x41}}}, host.now);
                    return;
                }
                if (kind == 1) {  // the read itself failed
                    answer.bytes = {0x1B, fuzz.ConsumeIntegralInRange<uint8_t>(0x31, 0x3F)};
                } else {
                    const int swipe = answer.swipe;
                    answer = ReadAnswerOfTheCard();
                    answer.swipe = swipe;
                }
            }
            busyBeforeSwipe = busyUntil;
            if (swipeAt != kNever) Send(answer, swipeAt);  // in order: after all the writer sent before
            else messages.push_back(answer);
            return;
        }
        const uint64_t delay = fuzz.ConsumeBool() ? fuzz.ConsumeIntegralInRange<uint64_t>(0, 1500) : 0;
        switch (fuzz.ConsumeIntegralInRange(0, 4)) {
        case 0: break;                                       // nothing
        case 1: Noise(Some(), host.now + delay); break;      // other bytes
        case 2: Noise(command, host.now); break;             // the line echoes
        default: Send({Answer(command)}, host.now + delay); break;
        }
    }

    void Deliver(Byte byte) { delivered.push_back(byte); }
    void ReleaseReset() {
        if (!resetHeld) return;
        resetHeld = false;
        Take(kReset);
    }

    OpenResult Open(const SerialSettings&, std::string&) override {
        goneAt = fuzz.ConsumeIntegralInRange(0, 3) == 0 ? host.now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 30000)
                                                        : kNever;
        deafAfterReset = fuzz.ConsumeBool();
        armedIgnoresCommands = fuzz.ConsumeBool();
        markers = fuzz.ConsumeBool();
        sentinels = fuzz.ConsumeBool();
        for (int32_t t = 1; t <= 3; ++t) {
            const size_t start = fuzz.ConsumeIntegralInRange<size_t>(0, std::size(kCards));
            std::string& held = card[t - 1];
            if (start < std::size(kCards)) {
                held = kCards[start];
            } else {  // bytes no track holds, but never the layout's own 1B or 1C
                held = fuzz.ConsumeBytesAsString(fuzz.ConsumeIntegralInRange<size_t>(1, 8));
                for (char& c : held)
                    if (c == 0x1B || c == 0x1C) c = 0x7F;
            }
            if (t == track && held == kNumber) held.clear();  // the called track starts without the number
        }
        return OpenResult::Opened;
    }
    bool Write(const uint8_t* bytes, size_t count) override {
        Settle();
        ReleaseReset();
        if (Gone()) return false;
        const Bytes command(bytes, bytes + count);
        if (fuzz.ConsumeIntegralInRange(0, 31) == 0) {  // the port call fails; the bytes may have gone all the same
            if (fuzz.ConsumeBool()) Take(command);
            return false;
        }
        if (command == kReset) resetHeld = true;  // on the line once flushed
        else Take(command);
        return true;
    }
    bool Flush() override {
        Settle();
        const bool fails = Gone() || fuzz.ConsumeIntegralInRange(0, 31) == 0;
        if (fails) resetHeld = false;  // what was queued is lost with the failure
        ReleaseReset();
        return !fails;
    }
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override {
        Settle();
        ReleaseReset();
        if (fuzz.ConsumeIntegralInRange(0, 15) == 0)  // noise on the line, now or a little later
            Noise(Some(), host.now + fuzz.ConsumeIntegralInRange<uint64_t>(0, 2000));
        if (!Gone() && fuzz.ConsumeIntegralInRange(0, 63) == 0) return -1;  // a passing read error
        if (Gone()) {
            host.now += 1;
            return fuzz.ConsumeBool() ? -1 : 0;
        }
        const uint64_t deadline = std::min(host.now + timeoutMs, goneAt);
        size_t got = 0;
        while (got < count && !pending.empty() && pending.front().at <= deadline) {
            host.now = std::max(host.now, pending.front().at);
            bytes[got++] = pending.front().value;
            Deliver(pending.front());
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
    void Close() override { resetHeld = false; }  // a reset not flushed is dropped with the port

    bool StillArmed() {
        Settle();
        return armed;
    }
    bool GenuinelyWaiting() {
        Settle();
        return armed && lastCommandArmed && swipeAt == kNever && host.swipeTimeoutSeconds == 0;
    }

    // --- what no library could tell apart

    // The card's status was lost whole: not one byte of the writing swipe's status reached the library.
    bool StatusLostWhole() const {
        if (writingSwipe == 0) return false;
        for (const Byte& b : delivered)
            if (!b.made && b.message > 0 && messages[b.message].swipe == writingSwipe && messages[b.message].status)
                return false;
        return true;
    }

    // The line formed a whole word the writer did not send as such: a 79 of its
    // making (the test's answer, its 1B there or lost: it stands for the writer's
    // answer in counting them); after the first write block, a 1B and a status (or
    // a 79) back to back with a byte of the line's making among them; or it cut a
    // status message down to a whole status.
    bool LineFormedAWord() const {
        for (const Byte& b : delivered)
            if (b.made && b.value == 0x79) return true;
        const uint32_t window = CharacterTimeMs(*ParseSerialSettings(kSettings), 2) + kAdapterLatencyMs;
        for (size_t i = firstAfterWrite; i < delivered.size(); ++i) {
            const Byte& b = delivered[i];
            if (i + 1 < delivered.size() && b.value == 0x1B) {
                const Byte& next = delivered[i + 1];
                const bool word = IsStatus(next.value) || next.value == 0x79;
                if (word && (b.made || next.made) && next.at <= b.at + window) return true;
            }
        }
        for (const Message& m : messages) {
            if (!m.status || !m.altered || m.bytes.size() <= 2) continue;
            std::vector<size_t> got;  // where its bytes lie among the delivered
            for (size_t i = 0; i < delivered.size(); ++i)
                if (delivered[i].message > 0 && &messages[delivered[i].message] == &m) got.push_back(i);
            const auto value = [&](size_t k) { return delivered[got[k]].value; };
            if (got.size() < 2 || value(0) != 0x1B || !IsStatus(value(1))) continue;
            if (got.size() == 2) return true;
            // Cut behind its next 1B, which meets a 79 whose own 1B the line lost: the test's whole answer.
            const size_t after = got[2] + 1;
            if (got.size() == 3 && value(2) == 0x1B && after < delivered.size() && delivered[after].value == 0x79)
                return true;
        }
        return false;
    }

    // Whether a track can hold this byte (sentinels apart).
    static bool TrackHolds(int32_t t, uint8_t c) {
        return t == 1 ? c >= 0x20 && c <= 0x5F && c != '?' : c >= 0x30 && c <= 0x3F && c != ';' && c != '?';
    }

    // The line changed the called track of a read-back into our number, or by two
    // or more faults into another well-formed track: both sentinels or none, and
    // no byte that no track holds.
    bool LineRewroteARead() const {
        for (size_t id = 1; id < messages.size(); ++id) {
            const Message& m = messages[id];
            if (!m.readAnswer) continue;
            // The track as it reached the library: from its 1B 0N to what follows it, noise within included.
            std::string got;
            int faults = m.fieldFaults;
            bool inside = false;
            for (const Byte& b : delivered) {
                const bool own = b.message == static_cast<int>(id);
                if (own && b.index >= static_cast<int>(m.fieldBegin) && b.index < static_cast<int>(m.fieldEnd)) {
                    inside = true;
                    if (b.index >= static_cast<int>(m.fieldBegin) + 2 && b.index < static_cast<int>(m.fieldEnd) - 2)
                        got += static_cast<char>(b.value);
                } else if (inside && own) {
                    break;
                } else if (inside && b.made) {
                    ++faults;
                    got += static_cast<char>(b.value);
                }
            }
            if (faults == 0) continue;
            std::string core = got;
            const char start = track == 1 ? '%' : ';';
            if (core.size() >= 2 && core.front() == start && core.back() == '?') core = core.substr(1, core.size() - 2);
            if (core.empty() || !std::all_of(core.begin(), core.end(), [&](char c) { return TrackHolds(track, c); }))
                continue;
            if (core == kNumber || faults >= 2) return true;
        }
        return false;
    }

    size_t firstAfterWrite = SIZE_MAX;  // where the delivered bytes after the first write block begin
};

bool Host::CancelRequested() {
    if (now >= kHangMs) {
        if (line->GenuinelyWaiting()) {
            genuineWait = true;
            throw GenuineWait{};
        }
        Check(false, "the call ends");
    }
    const bool esc = now >= escAt;
    escSeen = escSeen || esc;
    return esc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fuzz(data, size);
    WriterConfig config;
    config.verify = static_cast<Verify>(fuzz.ConsumeIntegralInRange(0, 2));
    config.retries = fuzz.ConsumeIntegralInRange<uint32_t>(0, 3);
    config.swipeTimeoutSeconds = fuzz.ConsumeIntegralInRange(0, 2) == 0 ? 0 : fuzz.ConsumeIntegralInRange<uint32_t>(1, 10);
    config.coercivity = static_cast<Coercivity>(fuzz.ConsumeIntegralInRange(0, 2));
    Host host(fuzz);
    Line line(fuzz, host);
    host.line = &line;
    if (fuzz.ConsumeIntegralInRange(0, 2) == 0) line.blankTracksStatus = fuzz.ConsumeIntegralInRange<uint8_t>(0x31, 0x3F);
    switch (fuzz.ConsumeIntegralInRange(0, 2)) {  // what Key_card.ini says of it
    case 0: break;
    case 1:
        if (line.blankTracksStatus != 0x30) config.blankTrackStatus = line.blankTracksStatus;
        break;
    default: config.blankTrackStatus = fuzz.ConsumeIntegralInRange<uint8_t>(0x31, 0x3F); break;
    }
    host.swipeTimeoutSeconds = config.swipeTimeoutSeconds;
    line.track = fuzz.ConsumeIntegralInRange<int32_t>(1, 3);
    NoLog quiet;
    StderrLog loud;
    DiagnosticLog& log = kLogging ? static_cast<DiagnosticLog&>(loud) : quiet;
    const Outcome outcome = IssueCard(CardRequest{kSettings, kNumber, line.track}, config, line, host, log);
    if (kLogging)
        std::fprintf(stderr, "track %d; card \"%s\" \"%s\" \"%s\", notices %d, told armed %d, still armed %d\n",
                     line.track, line.card[0].c_str(), line.card[1].c_str(), line.card[2].c_str(), host.notices,
                     host.mayStillWrite, line.StillArmed() ? 1 : 0);

    static const int32_t table[] = {kIssued,     kPortUnavailable, kNoCommunication, kBadSettings,
                                    kWriteFailed, kCancelled,      kDataRefused,     kUnexpectedReply,
                                    kSwipeTimedOut, kInternalFault, kBusy,           kCardStockRefused};
    Check(std::find(std::begin(table), std::end(table), outcome.code) != std::end(table), "a code from the table");
    Check(!line.StillArmed() || host.mayStillWrite > 0, "no writer left waiting for a card unless the operator was told");
    if (host.genuineWait) return 0;
    Check(outcome.code != kInternalFault, "no internal fault");
    const bool carries = line.card[line.track - 1] == kNumber;
    const bool lineCannotBeTold = line.LineFormedAWord() || line.LineRewroteARead() ||
                                  (line.cutToTheNumber && config.blankTrackStatus == line.cutStatus);
    Check(outcome.code != kIssued || carries || lineCannotBeTold, "1 only for a card that carries the number");
    const bool operatorKnows = host.escSeen && line.StatusLostWhole();
    Check(!carries || outcome.code == kIssued || host.notices > 0 || operatorKnows || lineCannotBeTold,
          "a card that carries the number and no 1 only with the notice");
    return 0;
}
