#include "ReadAnswer.h"

#include "Session.h"

namespace openwriter {

ReadAnswer::Step ReadAnswer::Feed(uint8_t byte) {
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
            bare_ = true;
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

// Tracks 1 and 2 end at the 1B of the next field; track 3 at 3F 1C, the block's
// end (its own data may end in '?', its end sentinel, just before).
ReadAnswer::Step ReadAnswer::InField(uint8_t byte) {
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

std::optional<std::string> TrackWithoutSentinels(const std::string& read, int32_t track) {
    const char start = track == 1 ? '%' : ';';
    const bool opens = !read.empty() && read.front() == start;
    const bool closes = !read.empty() && read.back() == '?' && read.size() > (opens ? 1u : 0u);
    if (opens != closes) return std::nullopt;
    return opens ? read.substr(1, read.size() - 2) : read;
}

}  // namespace openwriter
