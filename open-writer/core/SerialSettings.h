// The serial settings text that callers hand to Wcard, "port,baud,parity,data,stop"
// (for example "1,9600,N,8,1"), read strictly: a port driver quietly replaces
// values it does not support, so anything we cannot vouch for is refused here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace openwriter {

enum class StopBits { One, OnePointFive, Two };

struct SerialSettings {
    int port = 1;             // COM1 … COM256
    uint32_t baud = 9600;     // one of the standard Windows rates
    char parity = 'N';        // N, E, O, M or S
    int dataBits = 8;         // 5 … 8
    StopBits stopBits = StopBits::One;
};

// The settings, or nothing when the text is not exactly five fields of the forms
// above: no blanks, no signs, no leading zeros, upper-case parity. Combinations
// that no UART offers (5 data bits with 2 stop bits, 1.5 stop bits with more
// than 5 data bits) are refused too.
std::optional<SerialSettings> ParseSerialSettings(std::string_view text);

// How long the line takes to carry count characters in these settings (start
// bit, data bits, parity bit, stop bits each), in whole milliseconds rounded up,
// at least 1.
uint32_t CharacterTimeMs(const SerialSettings& settings, uint32_t count);

// "\\.\COMn": the device path form that also reaches COM10 and above.
std::string PortPath(int port);

}  // namespace openwriter
