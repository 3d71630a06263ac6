// The writer's configuration from Key_card.ini, section [writer]: the card stock,
// an optional swipe timeout and the port the writer is on. Reading the file is the
// platform's business; this turns the values read into settings, falling back to
// the default for a value it does not understand and saying so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace openwriter {

// Keep: no selection sent, the writer's own setting stands (writers of one coercivity).
enum class Coercivity { High, Low, Keep };

// Where the writer is. Port= names it: USB, the MSR605X; COMn, that serial port;
// empty, the MSR605X when one is plugged in, otherwise the program's own serial port.
// Every form of Port= is read in ParseWriterConfig and nowhere else.
struct WriterPort {
    enum class Kind { Default, Serial, Usb };
    Kind kind = Kind::Default;
    int serialPort = 0;  // n of COMn, for Kind::Serial
};

// When a card is read back after its write: Doubt, when the line left its status
// unclear; Always, every card; Never, no check swipe (a doubtful end is reported at once).
enum class Verify { Doubt, Always, Never };

struct WriterConfig {
    Coercivity coercivity = Coercivity::High;
    uint32_t swipeTimeoutSeconds = 0;  // 0: wait for the card for ever, as the writer itself does
    WriterPort port;
    Verify verify = Verify::Doubt;
    uint32_t retries = 2;              // further tries after a failed write; 0: none
    // The status in which this writer ends an ISO read when track 1 or 3 is blank
    // although track 2 read well (learnt by the writer tool's self-test); none: only 30 is a clean read.
    std::optional<uint8_t> blankTrackStatus;
    std::vector<std::string> notes;    // one line per value not understood, for the diagnostic log
};

constexpr uint32_t kMaxSwipeTimeoutSeconds = 86400;
// More tries than this only wear the operator out: a card that failed ten times is a bad card.
constexpr uint32_t kMaxRetries = 9;

// The values as the file gives them, empty when the key is missing or empty; the
// keys, their defaults and how each is read are listed in WriterSettings.h.
struct WriterIni {
    std::string coercivity;    // HiCo, LoCo or Keep (any case)
    std::string swipeTimeout;  // whole seconds, 0 to 86400
    std::string port;          // USB, or COM1 … COM256 (any case)
    std::string verify;        // Doubt, Always or Never (any case)
    std::string retries;       // whole number of further tries after a failed write, 0 to 9
    std::string blankTrackStatus;  // a status byte in hexadecimal, 31 to 3F
    std::string logFile;       // the diagnostic log's path (the platform's business)
};

WriterConfig ParseWriterConfig(const WriterIni& ini);

}  // namespace openwriter
