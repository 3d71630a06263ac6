// The check swipe: when the line left a write's result unclear, the writer reads
// the card in hand (ISO read, 1B 72) and the track is compared with the number.
// The answer has the layout of the write block:
//   1B 73 1B 01 <track 1> 1B 02 <track 2> 1B 03 <track 3> 3F 1C 1B <status>
// Whether the writer returns a track's start and end sentinels (';' … '?' on
// tracks 2 and 3, '%' … '?' on track 1) is not stated clearly in public sources:
// the number is accepted with or without them. Only hardware settles which.
// Only a clean read (status 30, a well-formed block) can show that the card was
// not written; anything else leaves the card's result unknown.
#include <algorithm>

#include "AsciiText.h"
#include "Session.h"
#include "TrackData.h"

namespace openwriter {

namespace {

// No track holds more than this once read (track 1: 79 characters with sentinels and LRC).
constexpr size_t kMaxTrackBytes = 128;

// Takes the read answer from the stream, byte by byte. Bytes before the answer's
// 1B are stray and skipped; after it, everything must follow the layout.
class ReadAnswer {
public:
    enum class Step { More, Done, Refused, Garbled };

    Step Feed(uint8_t byte) {
        switch (at_) {
        case At::Before:
            if (byte == kEsc) at_ = At::Esc;
            return Step::More;
        case At::Esc:
            if (byte == 0x73) return Next(At::FieldEsc);
            if (IsRefusal(byte)) return Step::Refused;
            // A read that failed may answer with its status alone: the card does not show the number.
            if (IsStatus(byte) && byte != 0x30) {
                status_ = byte;
                return Step::Done;
            }
            return Step::Garbled;
        case At::FieldEsc: return byte == kEsc ? Next(At::FieldNumber) : Step::Garbled;
        case At::FieldNumber:
            if (byte != track_ + 1) return Step::Garbled;
            ++track_;
            return Next(At::Field);
        case At::Field: return InField(byte);
        case At::EndEsc: return byte == kEsc ? Next(At::EndStatus) : Step::Garbled;
        case At::EndStatus:
            if (!IsStatus(byte)) return Step::Garbled;
            status_ = byte;
            return Step::Done;
        }
        return Step::Garbled;
    }

    bool Started() const { return at_ != At::Before; }
    const std::string& Track(int32_t track) const { return tracks_[track - 1]; }
    uint8_t Status() const { return status_; }

private:
    enum class At { Before, Esc, FieldEsc, FieldNumber, Field, EndEsc, EndStatus };

    Step Next(At at) {
        at_ = at;
        return Step::More;
    }

    // Tracks 1 and 2 end at the 1B of the next field; track 3 at 3F 1C, the block's
    // end (its own data may end in '?', its end sentinel, just before).
    Step InField(uint8_t byte) {
        std::string& field = tracks_[track_ - 1];
        if (track_ < 3 && byte == kEsc) return Next(At::FieldNumber);
        if (track_ == 3 && byte == 0x1C && !field.empty() && field.back() == 0x3F) {
            field.pop_back();
            return Next(At::EndEsc);
        }
        if (field.size() == kMaxTrackBytes) return Step::Garbled;
        field += static_cast<char>(byte);
        return Step::More;
    }

    At at_ = At::Before;
    int track_ = 0;  // the field being read, 1 to 3
    std::string tracks_[3];
    uint8_t status_ = 0;
};

// Whether a and b differ by at most one character lost, added or changed.
bool OneEditApart(const std::string& a, const std::string& b) {
    const std::string& longer = a.size() >= b.size() ? a : b;
    const std::string& shorter = a.size() >= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1) return false;
    size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    const size_t skip = longer.size() == shorter.size() ? 1 : 0;  // changed, or lost from the shorter
    return i == shorter.size() || shorter.compare(i + skip, std::string::npos, longer, i + 1, std::string::npos) == 0;
}

// What a clean read's track says about the number. Only a blank track or another
// number that a single lost or garbled byte cannot explain proves the card was
// not written; a track that is not well-formed, or that the number with one
// character lost, added or changed would give, is no proof either way.
Session::Check Judge(const std::string& read, int32_t track, const std::string& number, std::string& why) {
    const std::string name = "track " + std::to_string(track);
    const char start = track == 1 ? '%' : ';';
    const bool opens = !read.empty() && read.front() == start;
    const bool closes = !read.empty() && read.back() == '?' && read.size() > (opens ? 1u : 0u);
    if (opens != closes) {
        why = name + " holds \"" + PrintableText(read) + "\" with one sentinel: a byte lost or garbled on the line";
        return Session::Check::Unknown;
    }
    const std::string core = opens ? read.substr(1, read.size() - 2) : read;
    if (core.empty()) {
        why = name + " is empty";
        return Session::Check::Lacks;
    }
    if (core == number) return Session::Check::Shows;
    if (RefuseCardData(track, core)) {
        why = name + " holds \"" + PrintableText(read) + "\", which no card holds: the read was garbled";
        return Session::Check::Unknown;
    }
    if (OneEditApart(core, number)) {
        why = name + " holds \"" + PrintableText(read) +
              "\", the number but for one character: a byte lost or garbled on the line, or another card";
        return Session::Check::Unknown;
    }
    why = name + " holds \"" + PrintableText(read) + "\", not the number";
    return Session::Check::Lacks;
}

}  // namespace

Session::Check Session::CheckCard(const CardRequest& request, uint32_t timeoutSeconds, std::string& why) {
    host_.SwipeStarted(SwipeRequest::Check);
    ClearInput();
    armed_ = true;  // the writer now waits for a card to read
    if (!Send(command::kIsoRead)) {
        Disarm();
        why = "sending the read command failed";
        return Check::Unknown;
    }
    Note("waiting for the card to be swiped for checking");
    const uint64_t swipeDeadline = timeoutSeconds > 0 ? host_.NowMs() + uint64_t{timeoutSeconds} * 1000 : kNever;
    uint64_t answerDeadline = kNever;  // once the answer has begun, the rest comes at once
    ReadAnswer answer;
    Check check = Check::Unknown;
    bool portFailed = false;
    for (bool reading = true; reading;) {
        uint8_t byte = 0;
        switch (ReadByte(std::min(swipeDeadline, answerDeadline), byte)) {
        case Read::Cancelled: why = "ESC pressed during the check swipe"; reading = false; break;
        case Read::PortFailed:
            why = "the port failed or the writer went away during the check swipe";
            portFailed = true;
            reading = false;
            break;
        case Read::TimedOut:
            why = answer.Started() ? "the read answer broke off"
                                   : "no card swiped for checking within " + std::to_string(timeoutSeconds) + " s";
            reading = false;
            break;
        case Read::Byte:
            if (!answer.Started() && byte == kEsc) answerDeadline = host_.NowMs() + kReplyTimeoutMs;
            switch (answer.Feed(byte)) {
            case ReadAnswer::Step::More: break;
            case ReadAnswer::Step::Refused:
                why = "the writer refused the read command (1B " + HexBytes(&byte, 1) + ")";
                reading = false;
                break;
            case ReadAnswer::Step::Garbled:
                why = "the read answer cannot be taken apart";
                reading = false;
                break;
            case ReadAnswer::Step::Done: {
                reading = false;
                const uint8_t status = answer.Status();
                // Only a clean read (status 30) shows what the card holds.
                if (status != 0x30) why = "the read ended in status " + HexBytes(&status, 1) + ", not a clean read";
                else check = Judge(answer.Track(request.track), request.track, request.data, why);
                break;
            }
            }
        }
    }
    if (check == Check::Shows) Note("confirmed by reading: the card carries the number");
    else Note(why + ": resetting the writer");
    Disarm();
    if (!portFailed) ListenAfterReset();
    return check;
}

}  // namespace openwriter
