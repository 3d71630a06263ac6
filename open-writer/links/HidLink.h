// The link to an MSR605X: the writer's byte stream over HID reports
// (HidReports.h), behind a small seam to the device so that the conversation
// runs over it unchanged, on Windows and against fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "HidReports.h"
#include "WriterLink.h"

namespace openwriter {

// One HID card writer, as the operating system shows it.
class HidDevice {
public:
    enum class OpenResult { Opened, NotFound, Unavailable };
    enum class Received { Report, TimedOut, Failed };
    virtual ~HidDevice() = default;

    // Finds the writer among the HID devices present and opens it. detail names
    // the device opened, or says why none was (NotFound: no writer present;
    // Unavailable: one is there but cannot be used).
    virtual OpenResult Open(std::string& detail) = 0;
    // Sends one report; false when the device did not take it.
    virtual bool Send(const HidReport& report) = 0;
    // Waits up to timeoutMs for one report; timeoutMs 0 takes only one already queued.
    virtual Received Receive(HidReport& report, uint32_t timeoutMs) = 0;
    // Drops the reports queued and not yet received.
    virtual void FlushQueue() = 0;
    // False once the writer has been unplugged.
    virtual bool Present() = 0;
    // Closes the device. Harmless when not open.
    virtual void Close() = 0;
};

class HidLink : public WriterLink {
public:
    using Clock = std::function<uint64_t()>;  // milliseconds, for the read deadline
    HidLink(HidDevice& device, Clock clock) : device_(device), clock_(std::move(clock)) {}

    // Finds and opens the writer, telling "none there" (NotFound) from "there but not usable".
    HidDevice::OpenResult OpenWriter(std::string& detail);

    // The serial line settings do not apply to a USB writer.
    OpenResult Open(const SerialSettings& settings, std::string& detail) override;
    // One message: as many reports as it takes, first and last flagged.
    bool Write(const uint8_t* bytes, size_t count) override;
    // Reports are sent as the device takes them: nothing is left queued.
    bool Flush() override { return true; }
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override;
    // Also the device's report queue: a stale report survives there otherwise.
    void DiscardInput() override;
    bool DevicePresent() override { return device_.Present(); }
    void Close() override;

private:
    HidDevice& device_;
    Clock clock_;
    std::vector<uint8_t> stream_;  // received and not yet read
    bool failed_ = false;          // a receive failed: the device is gone
};

}  // namespace openwriter
