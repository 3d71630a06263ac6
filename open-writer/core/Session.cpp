#include "Session.h"

#include <algorithm>

#include "AsciiText.h"

namespace openwriter {

// Every way out ends here, an exception included: a writer still armed is
// reset, and the reset is on the line before the link closes.
Session::~Session() {
    if (armed_) {
        try {
            resetLost_ = !link_.Write(command::kReset, sizeof command::kReset) || !link_.Flush() || resetLost_;
        } catch (...) {
            resetLost_ = true;
        }
        try {
            Note("internal fault while the writer waited for the card: " +
                 std::string(resetLost_ ? "the reset 1B 61 could not be sent" : "sent the reset 1B 61"));
        } catch (...) {
        }
    }
    try {
        FlushHeard();
        link_.Close();
    } catch (...) {
    }
    // Said once per call, whatever failed to disarm the writer; the next call
    // begins with a reset all the same.
    try {
        if (resetLost_) host_.WriterMayStillWrite();
    } catch (...) {
    }
    try {
        if (promptShown_) host_.CallEnded();
    } catch (...) {
    }
}

// Received bytes are gathered into one RX line per reply; anything else logged
// (a command sent, a note) writes the line out first, so the log keeps wire order.
void Session::FlushHeard() {
    if (heard_.empty()) return;
    log_.Line("RX " + HexBytes(heard_.data(), heard_.size()));
    heard_.clear();
}

void Session::Note(const std::string& text) {
    FlushHeard();
    log_.Line(text);
}

bool Session::Send(const uint8_t* bytes, size_t count) {
    Note("TX " + HexBytes(bytes, count));
    // Owed even when the port reports a failure: the bytes may have gone all the same.
    if (count == sizeof command::kTest && std::equal(bytes, bytes + count, command::kTest)) ++testsOwed_;
    const bool written = link_.Write(bytes, count);
    if (observer_) observer_->Sent(bytes, count, host_.NowMs());
    return written;
}

Session::Got Session::Exchange(const Bytes& command, const Reply& reply) {
    ClearInput();
    const Got got = Send(command) ? Receive(reply, command) : Got::PortFailed;
    Record(reply.name, got == Got::Match);
    return got;
}

// A read, its bytes kept for the log and the line's errors logged beside them.
// A failed read while the device is still there is tried once more: a USB-serial
// adapter reports a passing fault that way.
long Session::ReadSome(uint8_t* bytes, size_t count, uint32_t timeoutMs) {
    long got = link_.Read(bytes, count, timeoutMs);
    if (got < 0 && link_.DevicePresent()) {
        Note("reading from the port failed, the device is still there: reading once more");
        got = link_.Read(bytes, count, timeoutMs);
    }
    if (got > 0 && observer_) observer_->Heard(bytes, static_cast<size_t>(got), host_.NowMs());
    for (long i = 0; i < got; ++i) {
        Heard(bytes[i]);
        if (bytes[i] == 0x79 && testsOwed_ > 0) --testsOwed_;  // no other reply or track holds a 79
    }
    const std::string errors = link_.LineErrors();
    if (!errors.empty()) Note("line errors: " + errors);
    return got;
}

// One byte by the deadline, read in short steps so the host stays responsive
// and ESC and a lost device are noticed.
// At the deadline, a byte already there is still taken: on a busy PC the call
// may come back late to bytes that arrived together.
Session::Read Session::ReadByte(uint64_t deadline, uint8_t& byte, bool cancellable) {
    for (;;) {
        if (host_.CancelRequested() && cancellable) return Read::Cancelled;
        const uint64_t now = host_.NowMs();
        if (now >= deadline) {
            const long count = ReadSome(&byte, 1, 0);
            return count == 1 ? Read::Byte : count < 0 ? Read::PortFailed : Read::TimedOut;
        }
        const long count = ReadSome(&byte, 1, static_cast<uint32_t>(std::min<uint64_t>(kPollStepMs, deadline - now)));
        if (count < 0) return Read::PortFailed;
        if (count == 1) return Read::Byte;
        if (!link_.DevicePresent()) return Read::PortFailed;
    }
}

Session::Got Session::GotFrom(Read read) {
    switch (read) {
    case Read::Cancelled: return Got::Cancelled;
    case Read::PortFailed: return Got::PortFailed;
    default: return Got::Silent;
    }
}

// Reads the reply from the stream within kReplyTimeoutMs. A byte that cannot
// start it is skipped, and so is a 1B followed by neither the reply nor a
// refusal (a stray 1B, or the late reply to an earlier command). A 1B at the
// very end, with nothing after it, counts as skipped too. The command itself
// coming back is an echo: no writer can answer that way.
Session::Got Session::Receive(const Reply& reply, const Bytes& sent) {
    const uint64_t deadline = host_.NowMs() + kReplyTimeoutMs;
    size_t matched = 0;  // bytes of the body read so far
    size_t echoed = 0;   // bytes of the command seen in a row
    bool esc = false;
    std::string skipped;
    const auto done = [&](Got got) {
        if (esc && matched == 0) skipped += " 1B";
        FlushHeard();
        if (!skipped.empty()) log_.Line("skipped" + skipped + ": no part of the reply to " + reply.name);
        return got;
    };
    for (;;) {
        uint8_t byte = 0;
        const Read read = ReadByte(deadline, byte);
        if (read == Read::TimedOut && (esc || !skipped.empty())) return done(Got::Garbled);
        if (read != Read::Byte) return done(GotFrom(read));
        echoed = byte == sent[echoed] ? echoed + 1 : byte == sent[0] ? 1 : 0;
        if (echoed == sent.size()) {
            esc = false;
            return done(Got::Echo);
        }
        if (matched > 0) {  // inside the reply: the rest must follow as it is
            if (byte != reply.body[matched]) return done(Got::Garbled);
            if (++matched == reply.body.size()) return done(Got::Match);
            continue;
        }
        if (esc && byte == reply.body[0]) {
            if (++matched == reply.body.size()) return done(Got::Match);
            continue;
        }
        if (esc && IsRefusal(byte)) {
            esc = false;
            return done(Got::Refused);
        }
        if (!esc && reply.escMayBeLost && byte == reply.body[0]) {
            Note("took " + HexByte(byte) + " for the reply 1B " + HexByte(byte) + ": its 1B was lost");
            if (++matched == reply.body.size()) return done(Got::Match);
            continue;
        }
        if (esc) skipped += " 1B";
        esc = byte == kEsc;
        if (!esc) skipped += " " + HexByte(byte);
    }
}

const char* Session::Explain(Got got) {
    switch (got) {
    case Got::Silent: return "no answer";  // within kReplyTimeoutMs
    case Got::Garbled: return "no valid answer";
    case Got::Refused: return "refusal";
    case Got::Echo: return "the command itself came back";
    case Got::Cancelled: return "ESC pressed, waiting for the answer";
    default: return "port failed, waiting for the answer";
    }
}

Outcome Session::Failure(Got got, const std::string& what) {
    if (got == Got::Cancelled) return {kCancelled, "cancelled by the operator before the card data was sent"};
    if (got == Got::Echo) {
        const std::string reason = "the command " + what +
                                   " came back as it was sent: the line echoes (a loopback plug, or a half-duplex "
                                   "RS-485 adapter), no writer answered";
        Note(reason);
        return {kNoCommunication, reason};
    }
    return {kNoCommunication, std::string(Explain(got)) + " to " + what};
}

// Clears the input before a command: a late reply or a stray byte must not pass
// for the next answer. What is already there is read first, for the log.
void Session::ClearInput() {
    uint8_t bytes[64];
    std::string stale;
    for (int round = 0; round < 4; ++round) {  // bounded: a babbling line does not hold the call
        const long count = ReadSome(bytes, sizeof bytes, 0);
        if (count <= 0) break;
        stale += " " + HexBytes(bytes, static_cast<size_t>(count));
    }
    if (!stale.empty()) Note("discarded" + stale + ": no answer to the next command");
    link_.DiscardInput();
}

// The reset, sent once more if the port did not take it.
bool Session::SendReset() {
    if (Send(command::kReset)) return true;
    Note("sending the reset failed: sending it once more");
    return Send(command::kReset);
}

// Resets a writer that may be waiting for a card and puts the reset on the line
// before anything else happens. A reset the port took is flushed even after a
// failed read (the flush is bounded, and closing the port may drop it unsent);
// one the port refused leaves nothing to flush.
// A reset that could not be sent is told to the operator as the call ends.
void Session::Disarm() {
    if (!SendReset()) {
        Note("the reset could not be sent: the writer may still wait for a card");
        resetLost_ = true;
    } else if (!link_.Flush()) {
        Note("flushing the reset failed: the writer may still wait for a card");
        resetLost_ = true;
    }
    armed_ = false;
}

// The pause the writer needs after a reset, spent listening: nothing the writer
// says now is a card's status (some firmware acknowledges the reset itself), but
// a byte here may be the status of a card swiped as the reset went out. True when
// anything came, or may have: a read that failed cannot tell. The pause is
// measured by the clock whatever the reads do: a command sent sooner is dropped.
bool Session::ListenAfterReset() {
    const uint64_t deadline = host_.NowMs() + kResetPauseMs;
    bool came = false;
    for (;;) {
        const uint64_t now = host_.NowMs();
        if (now >= deadline) break;
        const uint32_t left = static_cast<uint32_t>(std::min<uint64_t>(kPollStepMs, deadline - now));
        uint8_t bytes[64];
        const long count = ReadSome(bytes, sizeof bytes, left);
        if (count < 0 || (count == 0 && !link_.DevicePresent())) {
            came = came || count < 0;
            const uint64_t at = host_.NowMs();
            if (at < deadline) host_.Sleep(static_cast<uint32_t>(deadline - at));
            break;
        }
        came = came || count > 0;
    }
    if (came) Note("came after the reset (or a read failed): taken for no status");
    return came;
}

}  // namespace openwriter
