// The write and the evidence for its status. The writer answers 1B and a status
// byte once a card has gone through; until then it is silent, for ever. Only a
// whole 1B and status, its two bytes back to back and nothing status-like right
// behind them, is the writer's word on the card. Anything less (a status byte
// without its 1B, a 1B followed by no status at once, two statuses, bytes after
// the reset) leaves the card's result in doubt: the writer is reset first, then
// the card is read back, or the operator is told that its result is unknown.
#include <algorithm>

#include "AsciiText.h"
#include "Session.h"
#include "TrackData.h"

namespace openwriter {

namespace {

// What the bytes since the write command say about the card. A status byte
// without its 1B may be the status whose 1B the line lost, or a noise byte:
// nothing on the line tells them apart (noise while the writer waits is followed
// by silence, just as a last status is). So it waits ten character times for a
// 1B and a status behind it (the noise byte just before a real status), and is
// doubtful without one.
class StatusEvidence {
public:
    enum class Step { Ignored, Lone, Esc, Status, Doubtful };

    StatusEvidence(uint32_t loneWindowMs, uint32_t backToBackMs)
        : loneWindowMs_(loneWindowMs), backToBackMs_(backToBackMs) {}

    // The wait reads no further than Deadline(): a byte fed came in time.
    Step Feed(uint8_t byte, uint64_t now) {
        if (state_ == State::Esc) {
            if (IsStatus(byte)) {
                status_ = byte;
                return Step::Status;
            }
            why_ = "1B followed by " + HexByte(byte) + ", which is no status: the status may have been garbled";
            return Step::Doubtful;
        }
        if (byte == kEsc) {  // its status byte follows at once, or the line lost or garbled it
            state_ = State::Esc;
            deadline_ = now + backToBackMs_;
            return Step::Esc;
        }
        if (IsStatus(byte) && state_ == State::Idle) {
            state_ = State::Lone;
            lone_ = byte;
            deadline_ = now + loneWindowMs_;
            return Step::Lone;
        }
        return Step::Ignored;
    }

    // When what is half there turns doubtful; kNever while nothing is.
    uint64_t Deadline() const { return state_ == State::Idle ? kNever : deadline_; }
    bool Unsettled() const { return state_ != State::Idle; }
    // Why what is half there leaves the card in doubt.
    std::string WhyUnsettled() const {
        if (state_ == State::Lone)
            return "status byte " + HexByte(lone_) + " without its 1B, and no 1B and status within " +
                   std::to_string(loneWindowMs_) + " ms: a status whose 1B was lost, or a noise byte";
        return "1B and no status byte right behind it (within " + std::to_string(backToBackMs_) +
               " ms): a status begun and lost, or a noise byte";
    }
    uint8_t status() const { return status_; }
    const std::string& why() const { return why_; }

private:
    enum class State { Idle, Lone, Esc };
    uint32_t loneWindowMs_;
    uint32_t backToBackMs_;
    State state_ = State::Idle;
    uint64_t deadline_ = kNever;
    uint8_t lone_ = 0;
    uint8_t status_ = 0;
    std::string why_;
};

// What a failed try turns a later give-up into: the card in hand is a failed
// write, whatever stopped the tries (ESC, no card within the timeout).
Outcome AfterTries(const Outcome& end, uint32_t attempt) {
    if (attempt == 1 || (end.code != kCancelled && end.code != kSwipeTimedOut)) return end;
    return {kWriteFailed, "the last try failed, then: " + end.reason};
}

}  // namespace

Outcome Session::WriteCard(const CardRequest& request, const WriterConfig& config) {
    const Bytes block = WriteBlock(request.track, request.data);
    const uint32_t tries = 1 + config.retries;
    for (uint32_t attempt = 1;; ++attempt) {
        const std::string tryName = "try " + std::to_string(attempt) + " of " + std::to_string(tries);
        if (tries > 1) Note(tryName);
        ClearInput();
        // From its first byte on, the writer may be waiting for a card.
        armed_ = true;
        WaitEnd end{WaitEnd::Kind::PortFailed, 0, "writing to the port failed",
                    Outcome{kNoCommunication, "writing to the port failed"}};
        bool blockSent = false;
        // Only when no test's answer is still due did the last one prove that
        // nothing the writer said before it can still come.
        const bool fenced = testsOwed_ == 0;
        if (!fenced)
            Note("an answer to an earlier communication test is still due: a status this try is read back, since "
                 "what the writer said before the test may still come");
        if (!Send(block)) {
            Disarm();
        } else {
            blockSent = true;
            host_.SwipeStarted(attempt == 1 ? SwipeRequest::Write : SwipeRequest::WriteAgain);
            Note("waiting for the card to be swiped");
            end = WaitForStatus(config.swipeTimeoutSeconds, fenced);
        }

        // A whole status that no swipe ends in (32 command format, 34 invalid command …)
        // is the writer refusing the block, or a 30 the line garbled: only the card tells.
        if (end.kind == WaitEnd::Kind::Status && MapWriteStatus(end.status).code == kUnexpectedReply) {
            ListenAfterReset();
            end = {WaitEnd::Kind::Doubtful, 0,
                   "status " + HexByte(end.status) + ", which no swipe ends in: the writer refused the block, or the "
                   "line garbled its status",
                   MapWriteStatus(end.status)};
        }

        std::string failure;  // why this try failed to write the card
        std::string why;
        switch (end.kind) {
        case WaitEnd::Kind::Status: {
            const Outcome status = MapWriteStatus(end.status);
            if (status.code == kIssued && config.verify == Verify::Always) {
                ListenAfterReset();
                Note("card written (status 30): reading it back, as Verify=Always asks");
                const Check check = CheckCard(request, config, why);
                // The writer's own 1B 30 stands when the check could not be made.
                if (check == Check::Shows) return {kIssued, "card written, confirmed by reading it back"};
                if (check == Check::Unknown) return {kIssued, "card written (status 30); not read back: " + why};
                failure = "status 30, but read back: " + why;
            } else if (status.code != kWriteFailed) {
                return status;
            } else {
                ListenAfterReset();
                failure = status.reason;
            }
            break;
        }
        case WaitEnd::Kind::Doubtful: {
            if (config.verify == Verify::Never) return Unknown(end.why);
            Note("the card's result is unclear: it is to be swiped once more and read back");
            const Check check = CheckCard(request, config, why);
            if (check == Check::Shows) return {kIssued, "card written: confirmed by reading it back"};
            if (check == Check::Unknown) return Unknown(end.why + "; " + why);
            if (end.gaveUp) return AfterTries(*end.gaveUp, attempt);
            failure = "read back: " + why;
            break;
        }
        // No byte came at all: the card was not swiped, or its whole status was
        // lost. An operator who pressed ESC knows which; a timeout does not, and
        // neither does a port that failed once the card could go through.
        case WaitEnd::Kind::Cancelled: return AfterTries(*end.gaveUp, attempt);
        case WaitEnd::Kind::TimedOut:
        case WaitEnd::Kind::PortFailed:
            if (blockSent) {
                Note(end.why + ": the card may have gone through and its status been lost: showing the notice");
                host_.ResultUnknown();
            }
            return AfterTries(*end.gaveUp, attempt);
        }

        if (attempt >= tries) return {kWriteFailed, failure + (tries > 1 ? " (" + tryName + ")" : "")};
        Note(failure + ": " + tryName + " failed, the card is to be swiped again");
        // After the pause that follows the reset, the communication test: the writer
        // answers in order, so nothing it said before (a late answer to the reset, a
        // status) can reach the next wait for the card.
        const Got got = Test();
        if (got != Got::Match)
            return AfterTries(Failure(got, "communication test before try " + std::to_string(attempt + 1)), attempt + 1);
    }
}

// Waits for the card and its status, then ends the wait the one safe way: what
// has arrived is read first (a whole status there is the card's truth, once the
// writer confirms it), the writer is reset, and after anything but a status the
// pause that follows is listened to.
WaitEnd Session::WaitForStatus(uint32_t timeoutSeconds, bool fenced) {
    const uint64_t swipeDeadline = timeoutSeconds > 0 ? host_.NowMs() + uint64_t{timeoutSeconds} * 1000 : kNever;
    StatusEvidence evidence(loneWindowMs_, backToBackMs_);
    std::string ignored;  // bytes that were no status: a status the line garbled beyond telling, or noise
    const auto fed = [&](uint8_t byte) -> std::optional<WaitEnd> {
        switch (evidence.Feed(byte, host_.NowMs())) {
        case StatusEvidence::Step::Status:
            Record("the write's status", true);
            if (!fenced)
                return WaitEnd{WaitEnd::Kind::Doubtful, 0,
                               "status " + HexByte(evidence.status()) + " while an earlier test's answer was still due: "
                               "it may be an earlier reply",
                               {}};
            return WaitEnd{WaitEnd::Kind::Status, evidence.status(), "", {}};
        case StatusEvidence::Step::Doubtful: return WaitEnd{WaitEnd::Kind::Doubtful, 0, evidence.why(), {}};
        case StatusEvidence::Step::Ignored:
            Note("ignored " + HexByte(byte) + " while waiting for the card");
            ignored += " " + HexByte(byte);
            break;
        case StatusEvidence::Step::Lone:
            Note(HexByte(byte) + " without its 1B: waiting " + std::to_string(loneWindowMs_) + " ms for a 1B and a status");
            break;
        case StatusEvidence::Step::Esc: break;
        }
        return std::nullopt;
    };
    const auto wait = [&]() -> WaitEnd {
        for (;;) {
            uint8_t byte = 0;
            switch (ReadByte(std::min(swipeDeadline, evidence.Deadline()), byte)) {
            case Read::Cancelled:
                return {WaitEnd::Kind::Cancelled, 0, "cancelled by the operator",
                        Outcome{kCancelled, "cancelled by the operator"}};
            case Read::PortFailed: {
                const std::string why = "the port failed or the writer went away while waiting for the card";
                return {WaitEnd::Kind::PortFailed, 0, why, Outcome{kNoCommunication, why}};
            }
            case Read::TimedOut: {
                if (evidence.Unsettled()) return {WaitEnd::Kind::Doubtful, 0, evidence.WhyUnsettled(), {}};
                const std::string why = "no card swiped within " + std::to_string(timeoutSeconds) + " s";
                return {WaitEnd::Kind::TimedOut, 0, why, Outcome{kSwipeTimedOut, why}};
            }
            case Read::Byte:
                if (auto end = fed(byte)) return *end;
            }
        }
    };
    WaitEnd end = wait();

    if (end.gaveUp && end.kind != WaitEnd::Kind::PortFailed) {
        // What came before the call gave up tells what the card holds. Byte by
        // byte: what follows a status is for ConfirmStatus to see.
        bool settled = false;
        for (int count = 0; count < 256 && !settled; ++count) {  // bounded: a babbling line does not hold the call
            uint8_t byte = 0;
            if (ReadSome(&byte, 1, 0) != 1) break;
            if (auto pending = fed(byte)) {
                pending->gaveUp = end.gaveUp;
                end = *pending;
                settled = true;
            }
        }
        if (end.kind == WaitEnd::Kind::Status)
            Note("the status came while the call was ending: it tells what the card holds");
        else if (!settled && evidence.Unsettled())
            end = {WaitEnd::Kind::Doubtful, 0, evidence.WhyUnsettled(), end.gaveUp};
        // Bytes came while the writer waited and no status followed: the card may
        // have gone through with its status garbled into them.
        else if (!settled && !ignored.empty())
            end = {WaitEnd::Kind::Doubtful, 0, end.why + ", after" + ignored + " and no status", end.gaveUp};
    }
    FlushHeard();
    if (end.kind == WaitEnd::Kind::Status) end = ConfirmStatus(end);
    if (end.kind != WaitEnd::Kind::Status) Note(end.why + ": resetting the writer");
    Disarm();
    if (end.kind == WaitEnd::Kind::Cancelled || end.kind == WaitEnd::Kind::TimedOut) {
        if (ListenAfterReset()) end = {WaitEnd::Kind::Doubtful, 0, end.why + ", and bytes came after the reset", end.gaveUp};
    } else if (end.kind == WaitEnd::Kind::Doubtful) {
        ListenAfterReset();
    }
    return end;
}

// A whole status is the writer's word only when nothing that could be another
// status comes right behind it: a writer that sent two, or a noise 1B 30 just
// before the real status. The writer answers in order, so the communication test
// sent now is answered after everything it sent before: a status byte or a 1B
// ahead of that answer leaves the card in doubt, and so does no answer (a writer
// still waiting for its card may not answer at all: then the status was noise).
WaitEnd Session::ConfirmStatus(const WaitEnd& status) {
    const std::string what = "status " + HexByte(status.status);
    const auto failed = [&]() {
        const std::string why = "the port failed after " + what + ", before the writer confirmed it";
        return WaitEnd{WaitEnd::Kind::PortFailed, 0, why, Outcome{kNoCommunication, why}};
    };
    if (!Send(command::kTest)) return failed();
    const uint64_t deadline = host_.NowMs() + kReplyTimeoutMs;
    std::string more;  // status-like bytes after the status
    bool esc = false;
    for (;;) {
        uint8_t byte = 0;
        // ESC now does not cut the confirmation short: the status is already here.
        const Read read = ReadByte(deadline, byte, false);
        if (read == Read::PortFailed) return failed();
        if (read != Read::Byte) {
            FlushHeard();
            return {WaitEnd::Kind::Doubtful, 0,
                    what + (more.empty() ? "" : ", then" + more) + ", then no answer to the communication test within " +
                        std::to_string(kReplyTimeoutMs) + " ms: the writer may still wait for a card",
                    status.gaveUp};
        }
        if (byte == 0x79) {  // the test's answer, its 1B there or lost
            FlushHeard();
            if (more.empty()) return status;
            return {WaitEnd::Kind::Doubtful, 0, what + ", then" + more + ": more than one status", status.gaveUp};
        }
        if (esc) more += " 1B";
        esc = byte == kEsc;
        if (!esc && IsStatus(byte)) more += " " + HexByte(byte);
    }
}

// The end of a call whose card nobody can vouch for: the operator is told, with
// the number, to check the card before issuing the number again.
Outcome Session::Unknown(const std::string& why) {
    Note("the card's result is unknown (" + why + "): showing the notice");
    host_.ResultUnknown();
    return {kUnexpectedReply, "the card's result is unknown: " + why};
}

}  // namespace openwriter
