/*
 * Turns two text values into a WriterConfig. Each is judged on its own: an understood value is
 * stored, an empty one silently keeps the default, and another keeps the default and adds a note
 * for the log.
 */
#include "WriterConfig.h"

#include "DiagnosticLog.h"

namespace openwriter {

namespace {

// Compares without regard to ASCII case, up to the end of word.
bool SameLetters(const std::string& text, const char* word) {
    size_t i = 0;
    for (; word[i] != '\0'; ++i) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        char w = word[i];
        if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
        if (c != w) return false;
    }
    // Refuses text that goes on after the word: for "HiCoX" i stops at 4 while the size is 5.
    return i == text.size();
}

}  // namespace

WriterConfig ParseWriterConfig(const std::string& coercivity, const std::string& swipeTimeout) {
    WriterConfig config;
    if (SameLetters(coercivity, "HiCo")) config.coercivity = Coercivity::High;
    else if (SameLetters(coercivity, "LoCo")) config.coercivity = Coercivity::Low;
    else if (!coercivity.empty())
        config.notes.push_back("config: Coercivity \"" + PrintableText(coercivity) + "\" is neither HiCo nor LoCo; using HiCo");

    if (!swipeTimeout.empty()) {
        uint64_t seconds = 0;
        // Six characters at most keep the sum below 1000000, so it cannot overflow. Leading zeros
        // count: "000060" is 60, "0000060" is refused.
        bool valid = swipeTimeout.size() <= 6;
        for (char c : swipeTimeout) valid = valid && c >= '0' && c <= '9';
        if (valid) {
            for (char c : swipeTimeout) seconds = seconds * 10 + static_cast<uint64_t>(c - '0');
            valid = seconds <= kMaxSwipeTimeoutSeconds;
        }
        if (valid) config.swipeTimeoutSeconds = static_cast<uint32_t>(seconds);
        else
            config.notes.push_back("config: SwipeTimeout \"" + PrintableText(swipeTimeout) +
                                   "\" is not a whole number of seconds (0 to " +
                                   std::to_string(kMaxSwipeTimeoutSeconds) + "); using 0");
    }
    return config;
}

}  // namespace openwriter
