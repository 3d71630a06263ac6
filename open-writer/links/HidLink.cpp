/*
 * Cuts outgoing messages into reports and gathers incoming payloads in stream_, so that a read can
 * ask for any number of bytes whatever the report boundaries. A failed receive sets failed_, which
 * only OpenWriter clears. Until then reads drain stream_ and return -1 without asking the device
 * again.
 */
#include "HidLink.h"

#include <algorithm>

namespace openwriter {

HidDevice::OpenResult HidLink::OpenWriter(std::string& detail) {
    stream_.clear();
    failed_ = false;
    return device_.Open(detail);
}

WriterLink::OpenResult HidLink::Open(const SerialSettings&, std::string& detail) {
    return OpenWriter(detail) == HidDevice::OpenResult::Opened ? OpenResult::Opened : OpenResult::Unavailable;
}

bool HidLink::Write(const uint8_t* bytes, size_t count) {
    // A refusal midway leaves the earlier reports sent: false does not mean that nothing went out.
    for (const HidReport& report : ReportsForMessage(bytes, count))
        if (!device_.Send(report)) return false;
    return true;
}

long HidLink::Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) {
    const uint64_t deadline = clock_() + timeoutMs;
    while (stream_.size() < count && !failed_) {
        const uint64_t now = clock_();
        // Past the deadline the subtraction would wrap; 0 still collects reports already queued.
        const uint32_t left = now < deadline ? static_cast<uint32_t>(deadline - now) : 0;
        HidReport report;
        const HidDevice::Received got = device_.Receive(report, left);
        if (got == HidDevice::Received::Failed) failed_ = true;
        if (got != HidDevice::Received::Report) break;
        AppendPayload(report, stream_);
    }
    // What arrived before a failure is still the writer's: hand it out first.
    if (stream_.empty() && failed_) return -1;
    const size_t taken = std::min(count, stream_.size());
    std::copy(stream_.begin(), stream_.begin() + static_cast<long>(taken), bytes);
    // If 2 bytes of a 9-byte reply are asked for, the other 7 stay for the next call.
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<long>(taken));
    return static_cast<long>(taken);
}

void HidLink::DiscardInput() {
    stream_.clear();
    device_.FlushQueue();
}

void HidLink::Close() {
    device_.Close();
    stream_.clear();
}

}  // namespace openwriter
