// A fake Key_card.dll binding for the native tests: records every call and
// answers from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fake {

struct Call {
    std::string port;
    std::string data;
    int32_t third;
};

struct KeyCard {
    std::vector<Call> calls;
    // One entry per call: a result code, or nullopt for a call that raises.
    // When it runs out, calls answer 1.
    std::deque<std::optional<int32_t>> script;
    // Runs inside each call, e.g. to scribble on the buffer or change the window.
    std::function<void(char* data)> during;
};

// The library the binding talks to; reset before each test.
KeyCard& Library();
void Reset();

}  // namespace fake
