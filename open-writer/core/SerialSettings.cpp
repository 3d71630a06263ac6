/*
 * Turns the five-field settings text into checked settings, and works out from settings how long
 * characters take on the line. Parsing first splits the text at its commas, then checks the fields
 * in order; the first one that fails ends it with nothing, so a caller never sees half-filled
 * settings. No state is kept between calls.
 */
#include "SerialSettings.h"

#include <algorithm>
#include <array>

#include "AsciiText.h"

namespace openwriter {

namespace {

// The rates Windows names (CBR_110 … CBR_256000).
constexpr std::array<uint32_t, 15> kStandardBauds = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};

}  // namespace

std::optional<SerialSettings> ParseSerialSettings(std::string_view text) {
    std::array<std::string_view, 5> fields;
    size_t count = 0;
    for (size_t start = 0;;) {
        const size_t comma = text.find(',', start);
        // Tested before the store, so a sixth field is refused instead of written past the array.
        // A text ending in a comma still yields an empty last field, which the checks below
        // refuse.
        if (count == fields.size()) return std::nullopt;
        fields[count++] = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count != fields.size()) return std::nullopt;

    SerialSettings settings;
    const auto port = ParseDecimal(fields[0], 256);
    if (!port || *port < 1) return std::nullopt;
    settings.port = static_cast<int>(*port);

    const auto baud = ParseDecimal(fields[1], UINT32_MAX);
    if (!baud) return std::nullopt;
    bool standard = false;
    for (uint32_t rate : kStandardBauds) standard = standard || rate == *baud;
    if (!standard) return std::nullopt;
    settings.baud = *baud;

    // The size is tested first, so an empty field is never indexed.
    if (fields[2].size() != 1 || std::string_view("NEOMS").find(fields[2][0]) == std::string_view::npos)
        return std::nullopt;
    settings.parity = fields[2][0];

    const auto dataBits = ParseDecimal(fields[3], 8);
    if (!dataBits || *dataBits < 5) return std::nullopt;
    settings.dataBits = static_cast<int>(*dataBits);

    if (fields[4] == "1") settings.stopBits = StopBits::One;
    else if (fields[4] == "1.5") settings.stopBits = StopBits::OnePointFive;
    else if (fields[4] == "2") settings.stopBits = StopBits::Two;
    else return std::nullopt;

    // What a UART can frame: 1.5 stop bits go with 5 data bits only, 2 with 6 or more.
    if (settings.stopBits == StopBits::OnePointFive && settings.dataBits != 5) return std::nullopt;
    if (settings.stopBits == StopBits::Two && settings.dataBits == 5) return std::nullopt;
    return settings;
}

uint32_t CharacterTimeMs(const SerialSettings& settings, uint32_t count) {
    // In tenths of a bit, so that 1.5 stop bits count exactly.
    const uint64_t stopTenths = settings.stopBits == StopBits::One ? 10 : settings.stopBits == StopBits::Two ? 20 : 15;
    // The 1 is the start bit. With 9600,N,8,1 a character takes 10 * (1 + 8 + 0) + 10 = 100 tenths
    // of a bit.
    const uint64_t tenthsPerCharacter = 10 * (1 + uint64_t(settings.dataBits) + (settings.parity == 'N' ? 0 : 1)) + stopTenths;
    // A baud of 0 in settings that were not parsed here would otherwise divide by zero below.
    const uint64_t baud = settings.baud > 0 ? settings.baud : 1;
    const uint64_t tenthMs = tenthsPerCharacter * count * 1000;  // bit-tenths x ms per second
    // Adding the divisor less one rounds up: 10 characters of 100 tenths at 9600 baud give 1095999
    // / 96000, so 11 ms for the 10.4 they take.
    const uint64_t ms = (tenthMs + 10 * baud - 1) / (10 * baud);
    return static_cast<uint32_t>(std::max<uint64_t>(ms, 1));
}

std::string PortPath(int port) { return "\\\\.\\COM" + std::to_string(port); }

}  // namespace openwriter
