// The MSR605X's framing: the serial writers' byte stream carried in 64-byte HID
// reports. Each report is one header byte and up to 63 bytes of the stream,
// padded to 64:
//   bit 7  first report of a message
//   bit 6  last report of a message
//   bits 5-0  how many of the 63 bytes after the header are the message's
// There is no sequence number, checksum or acknowledgement. Windows adds a
// report-ID byte (0) in front: that is the device layer's business, not this one's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace openwriter {

constexpr size_t kReportSize = 64;
constexpr size_t kReportPayload = kReportSize - 1;
constexpr uint8_t kFirstReport = 0x80, kLastReport = 0x40, kPayloadLengthBits = 0x3F;

using HidReport = std::array<uint8_t, kReportSize>;

// The reports that carry one message: first flag on the first, last flag on the
// last (both on a message of up to 63 bytes), zero padding. No report for no bytes.
std::vector<HidReport> ReportsForMessage(const uint8_t* bytes, size_t count);

// Appends the stream bytes a received report carries. Only the length bits count:
// the maker's software pads with junk, and drivers differ on the flags (bit 7 on
// every report; no last flag when the final chunk is exactly 63 bytes). Replies
// are read as a stream anyway, so no report ever waits for a last flag.
void AppendPayload(const HidReport& report, std::vector<uint8_t>& stream);

}  // namespace openwriter
