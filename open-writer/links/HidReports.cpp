/*
 * Cuts a message into reports of up to 63 bytes each and takes the payload back out of received
 * ones, keeping no state between calls.
 */
#include "HidReports.h"

#include <algorithm>

namespace openwriter {

std::vector<HidReport> ReportsForMessage(const uint8_t* bytes, size_t count) {
    std::vector<HidReport> reports;
    for (size_t offset = 0; offset < count; offset += kReportPayload) {
        const size_t chunk = std::min(kReportPayload, count - offset);
        HidReport report{};
        // 100 bytes make two reports: 63 with header 0xBF (0x80 + 63), then 37 with header 0x65
        // (0x40 + 37).
        report[0] = static_cast<uint8_t>(chunk);
        if (offset == 0) report[0] |= kFirstReport;
        if (offset + chunk == count) report[0] |= kLastReport;
        std::copy(bytes + offset, bytes + offset + chunk, report.begin() + 1);
        reports.push_back(report);
    }
    return reports;
}

void AppendPayload(const HidReport& report, std::vector<uint8_t>& stream) {
    // 6 bits cannot say more than 63, and 63 bytes follow the header: always in range.
    const size_t length = report[0] & kPayloadLengthBits;
    stream.insert(stream.end(), report.begin() + 1, report.begin() + 1 + length);
}

}  // namespace openwriter
