// An MSR605X behind the HID device seam, on a clock that moves only when someone
// waits. It puts the reports it is sent together into commands as the device does
// (first flag to last flag), answers each from a table at once and the write block
// once the card is swiped, framing its replies in the style chosen: the standard
// one, or a variant other drivers and the maker's software show.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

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

struct FakeHidWriter : HidDevice {
    explicit FakeHidWriter(uint64_t& now) : now(now) {}

    uint64_t& now;
    OpenResult openResult = OpenResult::Opened;
    int opens = 0, closes = 0, flushes = 0;
    std::map<Bytes, Bytes> answers;  // command → reply; a command not here gets no reply
    Bytes status = {0x1B, 0x30};     // the answer to the write block, once the card is swiped
    uint64_t swipeAfterMs = 0;       // UINT64_MAX: no card comes
    bool armed = false;              // a write waits for its card: the next card swiped gets written
    uint64_t unplugAt = UINT64_MAX;
    Framing framing = Framing::Standard;

    std::vector<HidReport> sent;     // every report, as it came
    std::vector<Bytes> commands;     // put together from first to last flag
    std::vector<uint32_t> receiveTimeouts;
    std::deque<std::pair<uint64_t, HidReport>> queued;  // report and when it arrives

    bool Gone() const { return now >= unplugAt; }

    // Reports of a reply, as the chosen framing makes them, arriving at the given time.
    void Reply(const Bytes& bytes, uint64_t at) {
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
            queued.emplace_back(at, report);
        }
    }

    OpenResult Open(std::string& detail) override {
        ++opens;
        detail = openResult == OpenResult::Opened ? "fake MSR605X" : "no fake MSR605X";
        return openResult;
    }

    bool Send(const HidReport& report) override {
        if (Gone()) return false;
        sent.push_back(report);
        if (report[0] & kFirstReport) commands.emplace_back();
        if (commands.empty()) return true;  // a continuation without a start: the device drops it
        AppendPayload(report, commands.back());
        if (report[0] & kLastReport) Execute(commands.back());
        return true;
    }

    void Execute(const Bytes& command) {
        if (command == Bytes{0x1B, 0x61}) {  // reset: disarms, never answers; no status will come
            armed = false;
            while (!queued.empty() && queued.back().first > now) queued.pop_back();
            return;
        }
        if (command.size() > 2 && command[1] == 0x77) {
            armed = true;
            if (swipeAfterMs != UINT64_MAX) Reply(status, now + swipeAfterMs);
            return;
        }
        const auto answer = answers.find(command);
        if (answer != answers.end()) Reply(answer->second, now);
    }

    Received Receive(HidReport& report, uint32_t timeoutMs) override {
        receiveTimeouts.push_back(timeoutMs);
        if (Gone()) return Received::Failed;
        const uint64_t deadline = now + timeoutMs;
        if (!queued.empty() && queued.front().first <= deadline && queued.front().first < unplugAt) {
            now = std::max(now, queued.front().first);
            report = queued.front().second;
            queued.pop_front();
            if (queued.empty()) armed = false;  // the status has gone out: the write is over
            return Received::Report;
        }
        if (unplugAt <= deadline) {  // a read pending when the writer goes fails at once
            now = std::max(now, unplugAt);
            return Received::Failed;
        }
        now = deadline;
        return Received::TimedOut;
    }

    void FlushQueue() override {
        ++flushes;
        while (!queued.empty() && queued.front().first <= now) queued.pop_front();
    }

    bool Present() override { return !Gone(); }
    void Close() override { ++closes; }
};

}  // namespace openwriter::testing
