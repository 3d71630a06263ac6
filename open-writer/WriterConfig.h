// The writer's configuration from Key_card.ini, section [writer]: the card stock
// and an optional swipe timeout. Reading the file is the platform's business;
// this turns the values read into settings, falling back to the default for a
// value it does not understand and saying so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace openwriter {

enum class Coercivity { High, Low };

struct WriterConfig {
    Coercivity coercivity = Coercivity::High;
    uint32_t swipeTimeoutSeconds = 0;  // 0: wait for the card for ever, as the writer itself does
    std::vector<std::string> notes;    // one line per value not understood, for the diagnostic log
};

constexpr uint32_t kMaxSwipeTimeoutSeconds = 86400;

// Values as the file gives them, empty when the key is missing or empty.
// Coercivity: HiCo or LoCo (any case). SwipeTimeout: whole seconds, 0 to 86400.
WriterConfig ParseWriterConfig(const std::string& coercivity, const std::string& swipeTimeout);

}  // namespace openwriter
