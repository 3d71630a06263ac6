// Reading a card with the writer (ISO read, 1B 72), for the check swipe and for
// the operator's tool. The check swipe: when the line left a write's result
// unclear, the writer reads the card in hand and the called track is compared
// with the number. The answer is taken apart as ReadAnswer.h describes: each
// track is data (with its sentinels or without: the number is accepted either
// way), a marker (1B 2B blank, 1B 2A unreadable) or an empty field.
// Only a well-formed answer whose closing status came right behind its 1B settles
// anything. The card's own word, its called track, decides: the number exactly is
// the card carrying it, a track marked blank is a card without it. A clean read
// (30) is taken whole; an error status only where the markers show what it is
// about (another track blank or unreadable), or where the writer is known to end
// a read of blank tracks in it (BlankTrackStatus=, for writers that send empty
// fields, whose status does not say which track failed). Anything else leaves
// the card's result unknown.
#include <algorithm>

#include "AsciiText.h"
#include "ReadAnswer.h"
#include "Session.h"
#include "TrackData.h"

namespace openwriter {

namespace {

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

// What a track the writer read says about the number. Only a blank track or
// another number that a single lost or garbled byte cannot explain proves the
// card was not written; a track marked unreadable, one that is not well-formed,
// or one that the number with one character lost, added or changed would give,
// is no proof either way.
Session::Check Judge(const TrackRead& field, int32_t track, const std::string& number, std::string& why) {
    const std::string name = "track " + std::to_string(track);
    if (field.sent == TrackRead::Sent::Unreadable) {
        why = name + " is " + field.Shown();
        return Session::Check::Unknown;
    }
    if (field.Blank()) {
        why = name + " is " + field.Shown();
        return Session::Check::Lacks;
    }
    const std::string& read = field.data;
    // A marker whose 1B the line lost leaves its 2A or 2B alone, which track 1 could hold.
    if (read == "\x2A" || read == "\x2B") {
        why = name + " holds \"" + PrintableText(read) + "\" alone: a marker 1B " + HexBytes(read.data(), 1) +
              " whose 1B was lost";
        return Session::Check::Unknown;
    }
    const auto stripped = TrackWithoutSentinels(read, track);
    if (!stripped) {
        why = name + " holds \"" + PrintableText(read) + "\" with one sentinel: a byte lost or garbled on the line";
        return Session::Check::Unknown;
    }
    const std::string& core = *stripped;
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


// Sends the ISO read, waits for the card (ESC, the timeout when not 0, or the
// link failing ends the wait) and takes its answer apart; then resets the writer,
// whatever ended the wait, and keeps the pause after the reset.
CardRead Session::ReadCard(uint32_t timeoutSeconds) {
    CardRead read;
    host_.SwipeStarted(SwipeRequest::Check);
    ClearInput();
    armed_ = true;  // the writer now waits for a card to read
    if (!Send(command::kIsoRead)) {
        read.end = CardRead::End::PortFailed;
        read.why = "sending the read command failed";
        Note(read.why + ": resetting the writer");
        Disarm();
        read.resetLost = resetLost_;
        return read;
    }
    Note("waiting for the card to be swiped for reading");
    const uint64_t swipeDeadline = timeoutSeconds > 0 ? host_.NowMs() + uint64_t{timeoutSeconds} * 1000 : kNever;
    uint64_t answerDeadline = kNever;  // once the answer has begun, the rest comes at once
    ReadAnswer answer(backToBackMs_);
    const auto end = [&](CardRead::End how, std::string why) {
        read.end = how;
        read.why = std::move(why);
        return false;
    };
    for (bool reading = true; reading;) {
        uint8_t byte = 0;
        const uint64_t deadline = std::min({swipeDeadline, answerDeadline, answer.Deadline()});
        switch (ReadByte(deadline, byte)) {
        case Read::Cancelled: reading = end(CardRead::End::Cancelled, "ESC pressed while waiting for the card"); break;
        case Read::PortFailed:
            reading = end(CardRead::End::PortFailed, "the port failed or the writer went away while waiting for the card");
            break;
        case Read::TimedOut:
            reading = answer.Deadline() == deadline
                          ? end(CardRead::End::Garbled, answer.Late())
                      : answer.Started()
                          ? end(CardRead::End::Garbled, "the read answer broke off")
                          : end(CardRead::End::TimedOut,
                                "no card swiped within " + std::to_string(timeoutSeconds) + " s");
            break;
        case Read::Byte:
            if (!answer.Started() && byte == kEsc) answerDeadline = host_.NowMs() + kReplyTimeoutMs;
            switch (answer.Feed(byte, host_.NowMs())) {
            case ReadAnswer::Step::More: break;
            case ReadAnswer::Step::Refused:
                reading = end(CardRead::End::Refused, "the writer refused the read command (1B " + HexByte(byte) + ")");
                break;
            case ReadAnswer::Step::Garbled:
                reading = end(CardRead::End::Garbled, "the read answer cannot be taken apart: " + answer.Why());
                break;
            case ReadAnswer::Step::Done: {
                const uint8_t status = answer.Status();
                reading = end(CardRead::End::Read, std::string(answer.Bare() ? "the read answered with status " : "read, status ") +
                                                       HexByte(status));
                read.status = status;
                read.bareStatus = answer.Bare();
                for (int32_t track = 1; track <= 3; ++track) read.tracks[track - 1] = answer.Track(track);
                break;
            }
            }
        }
    }
    FlushHeard();
    Record("ISO read 1B 72", read.end == CardRead::End::Read);
    Note(read.why + ": resetting the writer");
    Disarm();
    if (read.end != CardRead::End::PortFailed) ListenAfterReset();
    read.resetLost = resetLost_;
    return read;
}

// What a read says about the number on the card, for the check swipe (see the
// top of this file).
Session::Check Session::CheckCard(const CardRequest& request, const WriterConfig& config, std::string& why) {
    const CardRead read = ReadCard(config.swipeTimeoutSeconds);
    Check check = Check::Unknown;
    const std::string status = "status " + HexByte(read.status);
    const int32_t track = request.track;
    const TrackRead& called = read.tracks[track - 1];
    // An error status that the markers explain: another track blank or unreadable.
    bool marked = false;
    for (int32_t other = 1; other <= 3; ++other) {
        const TrackRead::Sent sent = read.tracks[other - 1].sent;
        if (other != track && (sent == TrackRead::Sent::Blank || sent == TrackRead::Sent::Unreadable)) marked = true;
    }
    if (read.end != CardRead::End::Read) {
        why = read.why;
    } else if (read.bareStatus) {
        why = "the read answered with " + status + " alone, not a clean read";
    } else if (read.status == 0x30 || called.sent == TrackRead::Sent::Blank || called.sent == TrackRead::Sent::Unreadable) {
        check = Judge(called, track, request.data, why);
        if (read.status != 0x30) why = "the read ended in " + status + " and " + why;
    } else if (marked && called.sent == TrackRead::Sent::Data) {
        check = Judge(called, track, request.data, why);
        why = "the read ended in " + status + ", which the marked tracks explain, and " + why;
    } else if (config.blankTrackStatus == read.status && track == 2 &&
               (read.tracks[0].Blank() || read.tracks[2].Blank())) {
        check = Judge(called, 2, request.data, why);
        why = "the read ended in " + status + " (BlankTrackStatus: a blank track 1 or 3) and " + why;
        if (check == Check::Lacks) {
            check = Check::Unknown;
            why += ", which a read error on track 2 would give too";
        }
    } else {
        why = "the read ended in " + status + ", not a clean read";
    }
    if (check == Check::Shows) Note("confirmed by reading: the card carries the number");
    else Note(why);
    return check;
}

}  // namespace openwriter
