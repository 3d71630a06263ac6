#include "ReadAnswer.h"

#include "AsciiText.h"
#include "Session.h"

namespace openwriter {

namespace {

constexpr uint8_t kMarkBlank = 0x2B;       // 1B 2B: no data on the track
constexpr uint8_t kMarkUnreadable = 0x2A;  // 1B 2A: the track could not be read
constexpr uint8_t kBlockStart = 0x73;
constexpr uint8_t kBlockEnd = 0x1C;        // 3F 1C ends the block
constexpr uint8_t kEndSentinel = 0x3F;

}  // namespace

std::string TrackRead::Shown() const {
    switch (sent) {
    case Sent::EmptyField: return "an empty field";
    case Sent::Blank: return "marked blank (1B 2B)";
    case Sent::Unreadable: return "marked unreadable (1B 2A)";
    case Sent::Data: break;
    }
    return "\"" + PrintableText(data) + "\"";
}

ReadAnswer::Step ReadAnswer::Feed(uint8_t byte, uint64_t now) {
    switch (at_) {
    case At::Before:
        if (byte == kEsc) {
            escAt_ = now;
            at_ = At::Esc;
        }
        return Step::More;
    case At::Esc:
        if (byte == kBlockStart) return Next(At::FieldEsc);
        if (IsRefusal(byte)) return Step::Refused;
        // A read that failed may answer with its status alone: the card does not show the number.
        if (IsStatus(byte) && byte != 0x30) return Close(byte, true);
        return Broken("1B followed by " + HexByte(byte) + ", which starts no read answer");
    case At::FieldEsc: return byte == kEsc ? Next(At::FieldNumber) : Broken("1B 73 followed by " + HexByte(byte));
    case At::FieldNumber:
        if (byte != track_ + 1) return Broken("track " + std::to_string(track_ + 1) + "'s field missing");
        ++track_;
        return Next(At::Field);
    case At::Field: return InField(byte);
    case At::FieldTagged: return AfterFieldEsc(byte);
    case At::Marked:
    case At::MarkedEnd: return AfterMarker(byte);
    case At::EndEsc:
        if (byte != kEsc) return Broken("the block's end followed by " + HexByte(byte) + ", not 1B and the status");
        escAt_ = now;
        return Next(At::EndStatus);
    case At::EndStatus:
        if (!IsStatus(byte)) return Broken("the block's closing 1B followed by " + HexByte(byte) + ", which is no status");
        return Close(byte, false);
    }
    return Step::Garbled;
}

ReadAnswer::Step ReadAnswer::Close(uint8_t status, bool bare) {
    status_ = status;
    bare_ = bare;
    return Step::Done;
}

uint64_t ReadAnswer::Deadline() const {
    return at_ == At::Esc || at_ == At::EndStatus ? escAt_ + backToBackMs_ : kNever;
}

std::string ReadAnswer::Late() const {
    return std::string(at_ == At::EndStatus ? "the block's closing 1B" : "1B") + " and no byte right behind it (within " +
           std::to_string(backToBackMs_) + " ms): the status may have been lost on the line";
}

// Tracks 1 and 2 end at the 1B of the next field; track 3 at 3F 1C, the block's
// end (its own data may end in '?', its end sentinel, just before).
ReadAnswer::Step ReadAnswer::InField(uint8_t byte) {
    TrackRead& field = tracks_[track_ - 1];
    if (byte == kEsc) return Next(At::FieldTagged);
    if (track_ == 3 && byte == kBlockEnd && !field.data.empty() && field.data.back() == kEndSentinel) {
        field.data.pop_back();
        if (!field.data.empty()) field.sent = TrackRead::Sent::Data;
        return Next(At::EndEsc);
    }
    if (field.data.size() == kMaxTrackBytes) return Broken("track " + std::to_string(track_) + " longer than any track");
    field.data += static_cast<char>(byte);
    return Step::More;
}

// A 1B inside a field: a marker, when the field holds nothing yet, or the next field.
ReadAnswer::Step ReadAnswer::AfterFieldEsc(uint8_t byte) {
    TrackRead& field = tracks_[track_ - 1];
    if ((byte == kMarkBlank || byte == kMarkUnreadable) && field.data.empty()) {
        field.sent = byte == kMarkBlank ? TrackRead::Sent::Blank : TrackRead::Sent::Unreadable;
        return Next(At::Marked);
    }
    if (track_ < 3 && byte == track_ + 1) {
        if (!field.data.empty()) field.sent = TrackRead::Sent::Data;
        ++track_;
        return Next(At::Field);
    }
    return Broken("1B followed by " + HexByte(byte) + " in track " + std::to_string(track_) + "'s field");
}

// After a marker the field ends: 1B and the next track's number, or, after track 3, 3F 1C.
ReadAnswer::Step ReadAnswer::AfterMarker(uint8_t byte) {
    const bool last = track_ == 3;
    if (at_ == At::Marked) {
        if (byte == (last ? kEndSentinel : kEsc)) return Next(At::MarkedEnd);
    } else if (last ? byte == kBlockEnd : byte == track_ + 1) {
        if (last) return Next(At::EndEsc);
        ++track_;
        return Next(At::Field);
    }
    return Broken("track " + std::to_string(track_) + "'s marker followed by " + HexByte(byte));
}

std::optional<std::string> TrackWithoutSentinels(const std::string& read, int32_t track) {
    const char start = track == 1 ? '%' : ';';
    const bool opens = !read.empty() && read.front() == start;
    const bool closes = !read.empty() && read.back() == '?' && read.size() > (opens ? 1u : 0u);
    if (opens != closes) return std::nullopt;
    return opens ? read.substr(1, read.size() - 2) : read;
}

}  // namespace openwriter
