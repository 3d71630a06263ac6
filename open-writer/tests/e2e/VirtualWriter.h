// The virtual card writer on COM1 as the tests under Wine see it: its script in,
// its byte log and card images out, through the control folder that VWRITER_DIR
// names (a Z: path; the writer itself runs on the Linux side).
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "Driver.h"

namespace vw {

// One line of the writer's byte log.
struct Traffic {
    double seconds = 0;
    std::string kind;    // rx, tx, ignored or event
    std::string detail;  // the bytes (rx, tx, ignored) or the note (event)
};

// One swiped card: the writer's state at the swipe and the card before and after.
struct Card {
    int status = 0;
    std::string coercivity;  // "H" or "L"
    std::string bpi;         // the track-2 density byte last set, in hex
    std::string bpc;         // the three bits-per-character bytes last set
    std::array<std::string, 3> before, after;  // the tracks' bytes
};

class VirtualWriter {
public:
    VirtualWriter();

    // Puts a script in force (see virtual_writer.py) and returns once the writer
    // has loaded it; its logs then start afresh.
    void Script(const std::string& lines);
    // Swipes the card that a "hold" line keeps waiting, answering this status.
    void Swipe(const std::string& status = "30") const;

    std::vector<Traffic> Log() const;
    std::vector<Card> Cards() const;
    // Every byte the host sent since the script was loaded, in order.
    std::string Received() const;
    // How many write commands (1B 77) the host sent.
    size_t WriteCommands() const;
    bool HasEvent(const std::string& note) const;
    bool WaitForEvent(const std::string& note, DWORD timeoutMs = 15000) const;

private:
    std::vector<std::string> Lines(const char* file) const;
    std::string dir_;
};

// The card-writer library's prompt while it waits for the swipe; null on time-out.
HWND WaitForPrompt(const e2e::Program& program, DWORD timeoutMs = 15000);

// A real left click, through the mouse, at a point of the control that the
// window over it (if any) does not cover; returns once the program has taken the
// click in; false if the window covers all of it or the program takes nothing in.
bool MouseClick(HWND control, HWND over = nullptr);

}  // namespace vw
