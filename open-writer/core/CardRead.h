// How one card read with the writer ended: the check swipe of a card's call
// reads this way, and so does the operator's writer tool.
#pragma once

#include <cstdint>
#include <string>

#include "ReadAnswer.h"

namespace openwriter {

// One card read with the writer's ISO read (1B 72). The writer is always reset
// before the link is closed, whatever ended the wait: never left armed.
struct CardRead {
    enum class End {
        Read,        // the writer answered the read: status and tracks below
        Refused,     // the writer refused the read command (1B 34 or 1B 41)
        Garbled,     // an answer that cannot be taken apart, broke off, or whose status did not follow its 1B at once
        Cancelled,   // ESC (or the window closed) before a card came
        TimedOut,    // no card within the timeout
        NoWriter,    // the port cannot be opened, or no writer answers the test
        PortFailed,  // the link failed or the writer went away during the wait
    };
    End end = End::NoWriter;
    uint8_t status = 0;     // for Read: the read's status byte, 30 a clean read
    TrackRead tracks[3];    // for Read: each track as the writer sent it (data, marker or empty field)
    bool bareStatus = false; // for Read: the writer answered with its status alone, no block (a failed read)
    std::string why;        // in words, for the log and the operator's detail
    bool resetLost = false; // the reset after the read could not be sent: switch the writer off and on
};

}  // namespace openwriter
