// The diagnostic log: what the library did on each call, for whoever supports
// the operator. Plain text, appended to, one line per event, each line written
// out at once, so a log is complete up to the moment a program stopped.
//
// Every line starts with the local time to the millisecond, then the event:
//
//   2026-12-15 10:02:41.317 call settings="1,9600,N,8,1" track=2 data=30 30 30 30 34 32
//   2026-12-15 10:02:41.317 config: SwipeTimeout "abc" is not a whole number of seconds (0 to 86400); using 0
//   2026-12-15 10:02:41.318 open \\.\COM1 9600 N 8 1
//   2026-12-15 10:02:41.320 TX 1B 61
//   2026-12-15 10:02:41.421 TX 1B 65
//   2026-12-15 10:02:41.433 RX 1B 79
//   2026-12-15 10:02:41.433 TX 1B 78
//   ...
//   2026-12-15 10:02:41.441 waiting for the card to be swiped
//   2026-12-15 10:02:44.950 RX 1B 30
//   2026-12-15 10:02:44.950 result 1 (card written) after 3633 ms
//
//   call     the three arguments the program passed: serial settings, track,
//            and the card data as hexadecimal bytes (30-39 are the digits 0-9)
//   config   a value of Key_card.ini that was not understood, and the default used
//   port     the port Port= in Key_card.ini names, used instead of the program's
//   open     the serial port and the line settings used, or the MSR605X on USB
//   link     the link chosen by Port= in Key_card.ini (USB or serial) and the
//            device: the MSR605X's HID path, or the serial port; before it, one
//            line for each HID device looked at and not taken ("HID device
//            845E:0001 at ...: not a writer")
//   TX / RX  bytes sent to / received from the writer, in hexadecimal, in the
//            order they went over the line (an RX line groups one reply's bytes)
//   skipped / ignored  received bytes that were no part of the reply awaited
//   took     a reply taken without its 1B, which the line lost (never a write status:
//            a status byte without its 1B leaves the card's result unclear)
//   try      "try 2 of 3": each write of the card when Retries= allows more than one
//   line errors  what the port saw beside the bytes (framing, overrun, break): the
//            trace of a lost byte
//   confirmed by reading  a card whose status was unclear, read back with the number
//   result   the code returned to the program and why, and how long the call took;
//            every call ends with exactly one result line
//   read one card / read ended  the writer tool's read of a card (not a call of
//            the library) and how the wait for the card ended
//   self-test  a step of the writer tool's self-test, and what it found beside the bytes
// Other lines describe a step in words (no reply within a time, the operator
// pressed ESC and the writer was reset, the writer went away while waiting, a
// status that came as the call was ending, bytes after a reset, why a card's
// result is unclear and the check swipe, the notice shown, a line that echoes
// the commands, a refused card stock and the firmware).
#pragma once

#include <string>

namespace openwriter {

class DiagnosticLog {
public:
    virtual ~DiagnosticLog() = default;
    // One event, without time stamp or line end.
    virtual void Line(const std::string& text) = 0;
};

// A log that keeps nothing, for when no log file is configured.
class NoLog : public DiagnosticLog {
public:
    void Line(const std::string&) override {}
};

}  // namespace openwriter
