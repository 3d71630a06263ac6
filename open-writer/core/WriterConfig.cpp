/*
 * Turns the raw text of the writer's settings into a WriterConfig, one value at a time and
 * independently of the others. An empty value leaves the struct's default in place silently; one
 * that is not understood also leaves it, but adds a line to notes. Parsing never fails as a whole,
 * so notes is the only sign that a value was rejected.
 */
#include "WriterConfig.h"

#include "AsciiText.h"

namespace openwriter {

namespace {

std::string Quoted(const std::string& value) { return "\"" + PrintableText(value) + "\""; }

// Two hexadecimal digits, either case, as the writer's status bytes are written everywhere.
std::optional<uint8_t> ParseStatusByte(const std::string& text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // The length is tested first, so both characters exist when they are read; a prefix such as 0x
    // or a stray space fails here.
    if (text.size() != 2 || digit(text[0]) < 0 || digit(text[1]) < 0) return std::nullopt;
    // For "3F" this is 3 * 16 + 15 = 63, which is 0x3F.
    return static_cast<uint8_t>(digit(text[0]) * 16 + digit(text[1]));
}

}  // namespace

WriterConfig ParseWriterConfig(const WriterIni& ini) {
    WriterConfig config;
    if (SameIgnoringCase(ini.coercivity, "HiCo")) config.coercivity = Coercivity::High;
    else if (SameIgnoringCase(ini.coercivity, "LoCo")) config.coercivity = Coercivity::Low;
    else if (SameIgnoringCase(ini.coercivity, "Keep")) config.coercivity = Coercivity::Keep;
    else if (!ini.coercivity.empty())
        config.notes.push_back("config: Coercivity " + Quoted(ini.coercivity) + " is not HiCo, LoCo or Keep; using HiCo");

    if (!ini.swipeTimeout.empty()) {
        // The test is whether a number was parsed, not whether it is nonzero, so an explicit 0 is
        // accepted without a note.
        if (const auto seconds = ParseDecimal(ini.swipeTimeout, kMaxSwipeTimeoutSeconds))
            config.swipeTimeoutSeconds = *seconds;
        else
            config.notes.push_back("config: SwipeTimeout " + Quoted(ini.swipeTimeout) +
                                   " is not a whole number of seconds (0 to " +
                                   std::to_string(kMaxSwipeTimeoutSeconds) + "); using 0");
    }

    if (!ini.port.empty()) {
        const std::string_view port(ini.port);
        std::optional<uint32_t> number;
        // "COM12" leaves "12" to parse, while a bare "COM" leaves number empty. No number and 0
        // are rejected alike by the >= 1 test below, so "COM0" ends in the note.
        if (port.size() > 3 && SameIgnoringCase(port.substr(0, 3), "COM")) number = ParseDecimal(port.substr(3), 256);
        if (SameIgnoringCase(port, "USB")) {
            config.port.kind = WriterPort::Kind::Usb;
        } else if (number.value_or(0) >= 1) {
            config.port.kind = WriterPort::Kind::Serial;
            config.port.serialPort = static_cast<int>(number.value_or(0));
        } else {
            config.notes.push_back("config: Port " + Quoted(ini.port) +
                                   " is not USB or COM1 to COM256; using the default");
        }
    }

    if (SameIgnoringCase(ini.verify, "Doubt")) config.verify = Verify::Doubt;
    else if (SameIgnoringCase(ini.verify, "Always")) config.verify = Verify::Always;
    else if (SameIgnoringCase(ini.verify, "Never")) config.verify = Verify::Never;
    else if (!ini.verify.empty())
        config.notes.push_back("config: Verify " + Quoted(ini.verify) + " is not Doubt, Always or Never; using Doubt");

    // The 2 named in the note is fixed text and has to follow the default in WriterConfig if that
    // changes.
    if (!ini.retries.empty()) {
        if (const auto retries = ParseDecimal(ini.retries, kMaxRetries))
            config.retries = *retries;
        else
            config.notes.push_back("config: Retries " + Quoted(ini.retries) + " is not a whole number from 0 to " +
                                   std::to_string(kMaxRetries) + "; using 2");
    }
    if (!ini.blankTrackStatus.empty()) {
        // 30 is excluded because it already means a clean read: "30" parses, fails the range and
        // leaves blankTrackStatus unset.
        if (const auto status = ParseStatusByte(ini.blankTrackStatus); status && *status >= 0x31 && *status <= 0x3F)
            config.blankTrackStatus = status;
        else
            config.notes.push_back("config: BlankTrackStatus " + Quoted(ini.blankTrackStatus) +
                                   " is not a status byte from 31 to 3F; only a read in status 30 is clean");
    }
    return config;
}

}  // namespace openwriter
