// Reading a card with the writer (ISO read, 1B 72), for the check swipe and for
// the operator's tool. The check swipe: when the line left a write's result
// unclear, the writer reads the card in hand and the track is compared with the
// number. The answer is taken apart as ReadAnswer.h describes. Whether the writer
// returns a track's start and end sentinels (';' … '?' on tracks 2 and 3, '%' …
// '?' on track 1) is not stated clearly in public sources: the number is accepted
// with or without them. Only hardware settles which (the tool's self-test tells).
// Only a clean read (status 30, a well-formed block) can show that the card was
// not written; anything else leaves the card's result unknown.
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

// What a clean read's track says about the number. Only a blank track or another
// number that a single lost or garbled byte cannot explain proves the card was
// not written; a track that is not well-formed, or that the number with one
// character lost, added or changed would give, is no proof either way.
Session::Check Judge(const std::string& read, int32_t track, const std::string& number, std::string& why) {
    const std::string name = "track " + std::to_string(track);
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
    ReadAnswer answer;
    const auto end = [&](CardRead::End how, std::string why) {
        read.end = how;
        read.why = std::move(why);
        return false;
    };
    for (bool reading = true; reading;) {
        uint8_t byte = 0;
        switch (ReadByte(std::min(swipeDeadline, answerDeadline), byte)) {
        case Read::Cancelled: reading = end(CardRead::End::Cancelled, "ESC pressed while waiting for the card"); break;
        case Read::PortFailed:
            reading = end(CardRead::End::PortFailed, "the port failed or the writer went away while waiting for the card");
            break;
        case Read::TimedOut:
            reading = answer.Started()
                          ? end(CardRead::End::Garbled, "the read answer broke off")
                          : end(CardRead::End::TimedOut,
                                "no card swiped within " + std::to_string(timeoutSeconds) + " s");
            break;
        case Read::Byte:
            if (!answer.Started() && byte == kEsc) answerDeadline = host_.NowMs() + kReplyTimeoutMs;
            switch (answer.Feed(byte)) {
            case ReadAnswer::Step::More: break;
            case ReadAnswer::Step::Refused:
                reading = end(CardRead::End::Refused, "the writer refused the read command (1B " + HexBytes(&byte, 1) + ")");
                break;
            case ReadAnswer::Step::Garbled:
                reading = end(CardRead::End::Garbled, "the read answer cannot be taken apart");
                break;
            case ReadAnswer::Step::Done: {
                const uint8_t status = answer.Status();
                reading = end(CardRead::End::Read, std::string(answer.Bare() ? "the read answered with status " : "read, status ") +
                                                       HexBytes(&status, 1));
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

// What a read says about the number on the card, for the check swipe. Only a
// clean read (status 30) shows what the card holds; a writer known to end a
// read of a card with a blank track 1 or 3 in its own status (BlankTrackStatus=)
// is taken at its word for that status too, but only where track 2 carries the
// number: the status does not say which track failed, so a track 2 that is empty
// or holds another number may be track 2's own read error, and proves nothing.
Session::Check Session::CheckCard(const CardRequest& request, const WriterConfig& config, std::string& why) {
    const CardRead read = ReadCard(config.swipeTimeoutSeconds);
    Check check = Check::Unknown;
    const std::string status = "status " + HexBytes(&read.status, 1);
    if (read.end != CardRead::End::Read) {
        why = read.why;
    } else if (read.status == 0x30) {
        check = Judge(read.tracks[request.track - 1], request.track, request.data, why);
    } else if (config.blankTrackStatus == read.status && !read.bareStatus && request.track == 2 &&
               (read.tracks[0].empty() || read.tracks[2].empty())) {
        check = Judge(read.tracks[1], 2, request.data, why);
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
