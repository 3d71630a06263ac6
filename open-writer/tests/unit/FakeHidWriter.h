// An MSR605X behind the HID device seam, on a clock that moves only when someone
// waits. It puts the reports it is sent together into commands as the device does
// (first flag to last flag), answers each from a table at once, and the write
// block with its status once the card is swiped, when the card takes the data if
// the swipe writes; a reset before the swipe cancels it. It works in order: what
// it sends late (a late answer to the reset) holds back what it sends after. It
// frames its replies in the style chosen: the standard one, or a variant other
// drivers and the maker's software show. Reports nobody asked for can be queued
// at any time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeReadAnswer.h"
#include "GoodMsr605xAnswers.h"
#include "HidLink.h"

namespace openwriter::testing {

using Bytes = std::vector<uint8_t>;

enum class Framing {
    Standard,           // first flag, last flag, zero padding
    FirstFlagOnEvery,   // bit 7 on every report of a reply
    NoLastFlagWhenFull, // a final chunk of exactly 63 bytes carries no last flag
    JunkPadding,        // padding bytes that are not zero
    ByteAtATime,        // one byte per report
};

constexpr uint64_t kNever = UINT64_MAX;

struct FakeHidWriter : HidDevice {
    explicit FakeHidWriter(uint64_t& now) : now(now) {}

    uint64_t& now;
    OpenResult openResult = OpenResult::Opened;
    int opens = 0, closes = 0, flushes = 0;
    // command → reply, as a good MSR605X answers; a command not here gets no reply.
    std::map<Bytes, Bytes> answers = GoodMsr605xAnswers();
    Bytes status = {0x1B, 0x30};  // the write's answer once the card is swiped
    uint64_t swipeAfterMs = 0;    // kNever: no card comes
    struct Swipe {
        Bytes status;
        uint64_t afterMs;
        bool writes;
    };
    std::vector<Swipe> swipes;    // per write block, in order; past its end: status, swipeAfterMs, swipeWrites
    Bytes resetAnswer;            // what a writer that acknowledges the reset says to it
    uint64_t resetAnswerDelayMs = 0;
    uint64_t unplugAt = kNever;
    Framing framing = Framing::Standard;

    bool armed = false;           // a write waits for its card: the next card swiped gets written
    bool reading = false;         // armed by ISO read (1B 72): the next card swiped is read back
    uint64_t swipeAt = kNever;    // when the armed write or read takes its card
    int writes = 0;               // write blocks taken
    int cardsWritten = 0;         // swipes that wrote the card
    Bytes data;                   // what the armed write puts on track 2
    Bytes card;                   // track 2 of the card in hand
    fakes::ReadLayout readLayout; // how the card in hand is read back (the real writers' by default)
    std::optional<Bytes> readAnswer; // the answer to 1B 72 instead of the card as read
    bool swipeWrites = true;      // the write's swipe puts the data on the card (whatever status it sends)
    bool armedWrites = false;     // the armed write's swipe does
    uint64_t busyUntil = 0;       // what the writer sends next goes out after this

    std::vector<HidReport> sent;  // every report, as it came
    std::vector<Bytes> commands;  // put together from first to last flag
    std::vector<bool> flushedBefore;  // per command: the queue was flushed since the one before
    bool flushed = false;
    std::deque<std::pair<uint64_t, HidReport>> queued;       // replies and unsolicited reports, by time
    std::deque<std::pair<uint64_t, HidReport>> statusReports; // the armed write's answer

    bool Gone() const { return now >= unplugAt; }

    // The reports of a message as the chosen framing makes them.
    std::vector<HidReport> Frame(const Bytes& bytes) const {
        std::vector<HidReport> reports;
        if (framing == Framing::ByteAtATime) {
            for (uint8_t b : bytes) reports.push_back(ReportsForMessage(&b, 1).front());
        } else {
            reports = ReportsForMessage(bytes.data(), bytes.size());
        }
        for (HidReport& report : reports) {
            const size_t length = report[0] & kPayloadLengthBits;
            if (framing == Framing::FirstFlagOnEvery) report[0] |= kFirstReport;
            if (framing == Framing::NoLastFlagWhenFull && length == kReportPayload) report[0] &= ~kLastReport;
            if (framing == Framing::JunkPadding)
                for (size_t i = 1 + length; i < kReportSize; ++i) report[i] = static_cast<uint8_t>(0xA5 ^ i);
        }
        return reports;
    }

    // The card has gone through by now.
    void Settle() {
        if (!armed || swipeAt > now) return;
        armed = false;
        if (!reading && armedWrites && swipeAt <= unplugAt) {  // unplugged, it has no power to write
            card = data;
            ++cardsWritten;
        }
    }

    // The writer sends a message: in order, after all it sent before.
    void Reply(const Bytes& bytes, uint64_t at) {
        if (bytes.empty()) return;
        at = std::max(at, busyUntil);
        busyUntil = at;
        Queue(bytes, at);
    }

    // A message arriving at the given time, in order with what is queued.
    void Queue(const Bytes& bytes, uint64_t at) {
        auto position = std::upper_bound(queued.begin(), queued.end(), at,
                                         [](uint64_t t, const auto& entry) { return t < entry.first; });
        for (const HidReport& report : Frame(bytes)) position = queued.emplace(position, at, report) + 1;
    }

    OpenResult Open(std::string& detail) override {
        ++opens;
        detail = openResult == OpenResult::Opened ? "fake MSR605X" : "no fake MSR605X";
        return openResult;
    }

    bool Send(const HidReport& report) override {
        Settle();
        if (Gone()) return false;
        sent.push_back(report);
        if (report[0] & kFirstReport) commands.emplace_back();
        if (commands.empty()) return true;  // a continuation without a start: the device drops it
        AppendPayload(report, commands.back());
        if (report[0] & kLastReport) Execute(commands.back());
        return true;
    }

    void Execute(const Bytes& command) {
        flushedBefore.push_back(flushed);
        flushed = false;
        if (command == Bytes{0x1B, 0x61}) {  // reset: disarms; a card not yet swiped is not written
            if (armed) statusReports.clear();
            armed = false;
            Reply(resetAnswer, now + resetAnswerDelayMs);
            return;
        }
        if (command == Bytes{0x1B, 0x72}) {  // the card swiped a second later is read back
            armed = reading = true;
            swipeAt = now + 1000;
            statusReports.clear();
            const fakes::CardTracks tracks{{"", std::string(card.begin(), card.end()), ""}};
            const Bytes block = readAnswer ? *readAnswer : fakes::ReadAnswerFor(tracks, readLayout);
            for (const HidReport& report : Frame(block)) statusReports.emplace_back(swipeAt, report);
            return;
        }
        if (command.size() > 2 && command[1] == 0x77) {
            const Swipe swipe = writes < int(swipes.size()) ? swipes[writes] : Swipe{status, swipeAfterMs, swipeWrites};
            ++writes;
            armed = true;
            reading = false;
            armedWrites = swipe.writes;
            data.assign(command.begin() + 8, command.end() - 4);  // 1B 77 1B 73 1B 01 1B 02 <data> 1B 03 3F 1C
            statusReports.clear();
            swipeAt = swipe.afterMs == kNever ? kNever : now + swipe.afterMs;
            if (swipeAt != kNever)
                for (const HidReport& report : Frame(swipe.status)) statusReports.emplace_back(swipeAt, report);
            return;
        }
        const auto answer = answers.find(command);
        if (answer != answers.end()) Reply(answer->second, now);
    }

    Received Receive(HidReport& report, uint32_t timeoutMs) override {
        Settle();
        if (Gone()) return Received::Failed;
        const uint64_t deadline = now + timeoutMs;
        auto* next = &queued;
        if (!statusReports.empty() && (queued.empty() || statusReports.front().first < queued.front().first))
            next = &statusReports;
        if (!next->empty() && next->front().first <= deadline && next->front().first < unplugAt) {
            now = std::max(now, next->front().first);
            report = next->front().second;
            next->pop_front();
            Settle();
            return Received::Report;
        }
        if (unplugAt <= deadline) {  // a read pending when the writer goes fails at once
            now = std::max(now, unplugAt);
            Settle();
            return Received::Failed;
        }
        now = deadline;
        Settle();
        return Received::TimedOut;
    }

    void FlushQueue() override {
        Settle();
        ++flushes;
        flushed = true;
        while (!queued.empty() && queued.front().first <= now) queued.pop_front();
        while (!statusReports.empty() && statusReports.front().first <= now) statusReports.pop_front();
    }

    bool Present() override { return !Gone(); }
    void Close() override { ++closes; }
};

}  // namespace openwriter::testing
