// The writer's answer to an ISO read (1B 72), taken apart byte by byte: the
// check swipe of a card's call and the operator's tool read it the same way.
// The answer has the layout of the write block:
//   1B 73 1B 01 <track 1> 1B 02 <track 2> 1B 03 <track 3> 3F 1C 1B <status>
// or, for a read that failed, the status alone (1B 31 …), or a refusal (1B 34, 1B 41).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace openwriter {

// No track holds more than this once read (track 1: 79 characters with sentinels and LRC).
constexpr size_t kMaxTrackBytes = 128;

// Bytes before the answer's 1B are stray and skipped; after it, everything must
// follow the layout.
class ReadAnswer {
public:
    enum class Step { More, Done, Refused, Garbled };

    Step Feed(uint8_t byte);

    bool Started() const { return at_ != At::Before; }
    const std::string& Track(int32_t track) const { return tracks_[track - 1]; }
    uint8_t Status() const { return status_; }
    // Done with the status alone, no block: a failed read.
    bool Bare() const { return bare_; }

private:
    enum class At { Before, Esc, FieldEsc, FieldNumber, Field, EndEsc, EndStatus };

    Step Next(At at) {
        at_ = at;
        return Step::More;
    }
    Step InField(uint8_t byte);

    At at_ = At::Before;
    int track_ = 0;  // the field being read, 1 to 3
    std::string tracks_[3];
    uint8_t status_ = 0;
    bool bare_ = false;
};

// A track as read without its sentinels (';' … '?', on track 1 '%' … '?'): the
// track itself when it has neither, nothing when it has only one of them (a byte
// lost or garbled on the line). Whether a writer returns them is its own choice.
std::optional<std::string> TrackWithoutSentinels(const std::string& read, int32_t track);

}  // namespace openwriter
