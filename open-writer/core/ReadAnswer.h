// The writer's answer to an ISO read (1B 72), taken apart byte by byte: the
// check swipe of a card's call, the operator's card check and the self-test read
// it the same way. The answer has the layout of the write block:
//   1B 73 1B 01 <track 1> 1B 02 <track 2> 1B 03 <track 3> 3F 1C 1B <status>
// or, for a read that failed, the status alone (1B 31 …), or a refusal (1B 34, 1B 41).
// Each track field holds one of:
//   - the track's data, with its sentinels (';' … '?', on track 1 '%' … '?')
//     as the writers people use send it, or without them;
//   - the marker 1B 2B: the writer found no data on the track (a blank track);
//   - the marker 1B 2A: the writer found something it could not read;
//   - nothing at all, the manuals' layout for a blank track.
// The marker's 1B is not the next field's: a 1B in a field is told by the byte
// after it (2B or 2A, or the next track's number). No track byte is 1B or 1C.
// The closing status is the writer's only when it follows its 1B back to back,
// as a write's status: a byte that comes later may be noise after a status the
// line lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace openwriter {

// No track holds more than this once read (track 1: 79 characters with sentinels and LRC).
constexpr size_t kMaxTrackBytes = 128;

// One track of a read answer, as the writer sent it.
struct TrackRead {
    enum class Sent {
        EmptyField,  // the field held nothing (the manuals' blank track)
        Blank,       // marked 1B 2B: no data on the track
        Unreadable,  // marked 1B 2A: the writer could not read the track
        Data,        // the track's bytes, in data (sentinels as sent)
    };
    Sent sent = Sent::EmptyField;
    std::string data;  // for Data: never empty

    // A track with nothing on it, by either layout.
    bool Blank() const { return sent == Sent::EmptyField || sent == Sent::Blank; }
    // For logs and details: the data, or what the writer sent instead, in words.
    std::string Shown() const;
};

// Bytes before the answer's 1B are stray and skipped; after it, everything must
// follow the layout.
class ReadAnswer {
public:
    enum class Step { More, Done, Refused, Garbled };

    // backToBackMs: how far apart two bytes the writer sends back to back can arrive.
    explicit ReadAnswer(uint32_t backToBackMs) : backToBackMs_(backToBackMs) {}

    // now: when the byte was read. The caller reads no further than Deadline():
    // a byte fed came in time.
    Step Feed(uint8_t byte, uint64_t now);
    // When a status byte due right behind its 1B is late; kNever while none is due.
    uint64_t Deadline() const;
    // Past Deadline() with no byte: why the answer is no answer.
    std::string Late() const;

    bool Started() const { return at_ != At::Before; }
    const TrackRead& Track(int32_t track) const { return tracks_[track - 1]; }
    uint8_t Status() const { return status_; }
    // Done with the status alone, no block: a failed read.
    bool Bare() const { return bare_; }
    // For Garbled: what broke the layout.
    const std::string& Why() const { return why_; }

private:
    enum class At { Before, Esc, FieldEsc, FieldNumber, Field, FieldTagged, Marked, MarkedEnd, EndEsc, EndStatus };

    Step Next(At at) {
        at_ = at;
        return Step::More;
    }
    Step Broken(std::string why) {
        why_ = std::move(why);
        return Step::Garbled;
    }
    Step InField(uint8_t byte);
    Step AfterFieldEsc(uint8_t byte);
    Step AfterMarker(uint8_t byte);
    Step Close(uint8_t status, bool bare);  // the status that ends the answer

    uint32_t backToBackMs_;
    At at_ = At::Before;
    int track_ = 0;  // the field being read, 1 to 3
    TrackRead tracks_[3];
    uint8_t status_ = 0;
    bool bare_ = false;
    uint64_t escAt_ = 0;  // when the 1B the status is due behind came
    std::string why_;
};

// A track as read without its sentinels (';' … '?', on track 1 '%' … '?'): the
// track itself when it has neither, nothing when it has only one of them (a byte
// lost or garbled on the line). Whether a writer returns them is its own choice.
std::optional<std::string> TrackWithoutSentinels(const std::string& read, int32_t track);

}  // namespace openwriter
