#include "Conversation.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <vector>

#include "AsciiText.h"
#include "TrackData.h"

namespace openwriter {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEsc = 0x1B;
constexpr uint64_t kNever = UINT64_MAX;

template <size_t N>
Bytes Of(const uint8_t (&bytes)[N]) {
    return Bytes(bytes, bytes + N);
}

// A write ends in 1B and a status byte, 30 to 3F; nothing else the writer says
// after the write command lies in that range.
bool IsStatus(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }

// What the writers answer a command they refuse: ESC A (settings) or ESC 4 (invalid command).
bool IsRefusal(uint8_t byte) { return byte == 0x41 || byte == 0x34; }

std::string Describe(const SerialSettings& s) {
    const char* stop = s.stopBits == StopBits::One ? "1" : s.stopBits == StopBits::Two ? "2" : "1.5";
    return PortPath(s.port) + " " + std::to_string(s.baud) + " " + s.parity + " " + std::to_string(s.dataBits) +
           " " + stop;
}

// The answer a command waits for: 1B, then body.
struct Reply {
    Bytes body;
    const char* name;          // what the command does, for the log
    bool escMayBeLost = false;  // body[0] alone counts: it cannot be taken for any stray byte
};

class Session {
public:
    Session(WriterLink& link, WriterHost& host, DiagnosticLog& log) : link_(link), host_(host), log_(log) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every way out ends here, an exception included: a writer still armed is
    // reset, and the reset is on the line before the link closes.
    ~Session() {
        if (armed_) {
            try {
                link_.Write(command::kReset, sizeof command::kReset);
                link_.Flush();
            } catch (...) {
            }
            try {
                Note("internal fault while the writer waited for the card: sent the reset 1B 61");
            } catch (...) {
            }
        }
        try {
            FlushHeard();
            link_.Close();
        } catch (...) {
        }
        try {
            if (promptShown_) host_.CallEnded();
        } catch (...) {
        }
    }

    Outcome Issue(const CardRequest& request, const WriterConfig& config) {
        auto settings = ParseSerialSettings(request.settings);
        if (!settings) return {kBadSettings, "settings text is not port,baud,parity,data,stop"};
        if (auto refusal = RefuseCardData(request.track, request.data)) return {kDataRefused, *refusal};
        if (config.port.kind == WriterPort::Kind::Serial) {
            log_.Line("port COM" + std::to_string(config.port.serialPort) +
                      " from Key_card.ini instead of the program's COM" + std::to_string(settings->port));
            settings->port = config.port.serialPort;
        }

        host_.CallStarted();
        promptShown_ = true;
        // On USB the settings text is checked all the same; only its line settings do not apply.
        log_.Line(config.port.kind == WriterPort::Kind::Usb ? std::string("open the MSR605X on USB")
                                                            : "open " + Describe(*settings));
        std::string detail;
        switch (link_.Open(*settings, detail)) {
        case WriterLink::OpenResult::Opened: break;
        case WriterLink::OpenResult::Unavailable: return {kPortUnavailable, "cannot open the port: " + detail};
        case WriterLink::OpenResult::SettingsRefused: return {kBadSettings, "the port refused the settings: " + detail};
        }

        if (auto failure = Handshake()) return *failure;
        if (auto failure = Configure(config.coercivity)) return *failure;
        return Write(request, config.swipeTimeoutSeconds);
    }

    WriterAnswer Probe(const SerialSettings& settings) {
        WriterAnswer answer;
        log_.Line("open " + Describe(settings));
        std::string detail;
        if (link_.Open(settings, detail) != WriterLink::OpenResult::Opened) {
            answer.reason = "cannot open the port: " + detail;
            return answer;
        }
        if (auto failure = Handshake()) {
            answer.reason = failure->reason;
            return answer;
        }
        answer.answers = true;
        answer.firmware = Firmware();
        return answer;
    }

private:
    // Silent: nothing came. Garbled: only bytes that are no reply. Wrong: a refusal,
    // or a reply that breaks off into other bytes.
    enum class Got { Match, Silent, Garbled, Wrong, PortFailed, Cancelled };
    enum class Read { Byte, TimedOut, PortFailed, Cancelled };

    // Received bytes are gathered into one RX line per reply; anything else logged
    // (a command sent, a note) writes the line out first, so the log keeps wire order.
    void Heard(uint8_t byte) { heard_.push_back(byte); }
    void FlushHeard() {
        if (heard_.empty()) return;
        log_.Line("RX " + HexBytes(heard_.data(), heard_.size()));
        heard_.clear();
    }
    void Note(const std::string& text) {
        FlushHeard();
        log_.Line(text);
    }

    bool Send(const uint8_t* bytes, size_t count) {
        Note("TX " + HexBytes(bytes, count));
        return link_.Write(bytes, count);
    }
    template <size_t N>
    bool Send(const uint8_t (&bytes)[N]) {
        return Send(bytes, N);
    }

    // One byte by the deadline, read in short steps so the host stays responsive
    // and ESC and a lost device are noticed.
    Read ReadByte(uint64_t deadline, uint8_t& byte) {
        for (;;) {
            if (host_.CancelRequested()) return Read::Cancelled;
            const uint64_t now = host_.NowMs();
            if (now >= deadline) return Read::TimedOut;
            const long count =
                link_.Read(&byte, 1, static_cast<uint32_t>(std::min<uint64_t>(kPollStepMs, deadline - now)));
            if (count < 0) return Read::PortFailed;
            if (count == 1) {
                Heard(byte);
                return Read::Byte;
            }
            if (!link_.DevicePresent()) return Read::PortFailed;
        }
    }

    static Got GotFrom(Read read) {
        switch (read) {
        case Read::Cancelled: return Got::Cancelled;
        case Read::PortFailed: return Got::PortFailed;
        default: return Got::Silent;
        }
    }

    // Reads the reply from the stream within kReplyTimeoutMs. A byte that cannot
    // start it is skipped, and so is a 1B followed by neither the reply nor a
    // refusal (a stray 1B, or the late reply to an earlier command). A 1B at the
    // very end, with nothing after it, counts as skipped too.
    Got Receive(const Reply& reply) {
        const uint64_t deadline = host_.NowMs() + kReplyTimeoutMs;
        size_t matched = 0;  // bytes of the body read so far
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
            if (matched > 0) {  // inside the reply: the rest must follow as it is
                if (byte != reply.body[matched]) return done(Got::Wrong);
                if (++matched == reply.body.size()) return done(Got::Match);
                continue;
            }
            if (esc && byte == reply.body[0]) {
                if (++matched == reply.body.size()) return done(Got::Match);
                continue;
            }
            if (esc && IsRefusal(byte)) {
                esc = false;
                return done(Got::Wrong);
            }
            if (!esc && reply.escMayBeLost && byte == reply.body[0]) {
                Note("took " + HexBytes(&byte, 1) + " for the reply 1B " + HexBytes(&byte, 1) + ": its 1B was lost");
                if (++matched == reply.body.size()) return done(Got::Match);
                continue;
            }
            if (esc) skipped += " 1B";
            esc = byte == kEsc;
            if (!esc) skipped += " " + HexBytes(&byte, 1);
        }
    }

    static const char* Explain(Got got) {
        switch (got) {
        case Got::Silent: return "no answer";  // within kReplyTimeoutMs
        case Got::Garbled: return "no valid answer";
        case Got::Wrong: return "wrong answer";
        case Got::Cancelled: return "ESC pressed, waiting for the answer";
        default: return "port failed, waiting for the answer";
        }
    }

    Outcome Failure(Got got, const std::string& what) {
        if (got == Got::Cancelled) return {kCancelled, "cancelled by the operator before the card data was sent"};
        return {kNoCommunication, std::string(Explain(got)) + " to " + what};
    }

    // Clears the input before a command: a late reply or a stray byte must not pass
    // for the next answer. What is already there is read first, for the log.
    void ClearInput() {
        uint8_t bytes[64];
        std::string stale;
        for (int round = 0; round < 4; ++round) {  // bounded: a babbling line does not hold the call
            const long count = link_.Read(bytes, sizeof bytes, 0);
            if (count <= 0) break;
            for (long i = 0; i < count; ++i) {
                Heard(bytes[i]);
                stale += " " + HexBytes(&bytes[i], 1);
            }
        }
        if (!stale.empty()) Note("discarded" + stale + ": no answer to the next command");
        link_.DiscardInput();
    }

    // Sends a command and reads its reply, the input cleared first.
    template <size_t N>
    Got Exchange(const uint8_t (&bytes)[N], const Reply& reply) {
        ClearInput();
        if (!Send(bytes)) return Got::PortFailed;
        return Receive(reply);
    }

    // Reset, then the communication test. The test is tried twice: a writer that
    // was busy, or a reply lost on the line, gets a second chance, and its reply
    // cannot be taken for anything else if it comes late.
    std::optional<Outcome> Handshake() {
        ClearInput();
        if (!Send(command::kReset) || !link_.Flush()) return Outcome{kNoCommunication, "writing to the port failed"};
        host_.Sleep(kResetPauseMs);
        const Reply reply{{0x79}, "communication test", true};
        Got got = Got::Silent;
        for (int attempt = 1; attempt <= kTestAttempts; ++attempt) {
            got = Exchange(command::kTest, reply);
            if (got == Got::Match) return std::nullopt;
            log_.Line(std::string(Explain(got)) + " to communication test (attempt " + std::to_string(attempt) +
                      " of " + std::to_string(kTestAttempts) + ")");
            if (got == Got::PortFailed || got == Got::Cancelled) break;
        }
        return Failure(got, "communication test");
    }

    // The card stock and the track-2 format, set for every card: the writer's
    // power-on card stock is undocumented, and a reset keeps all of these as
    // whatever program used the writer last left them. Each is sent once: its
    // reply 1B 30 coming late to a second try could pass for the write's status.
    std::optional<Outcome> Configure(Coercivity coercivity) {
        if (coercivity != Coercivity::Keep) {
            const bool high = coercivity == Coercivity::High;
            const char* name = high ? "the Hi-Co selection" : "the Lo-Co selection";
            const Got got = high ? Exchange(command::kHiCo, {{0x30}, name}) : Exchange(command::kLoCo, {{0x30}, name});
            if (got == Got::Silent || got == Got::Wrong) return CardStockRefused(got, name);
            if (got != Got::Match) return Failure(got, name);
        }
        Got got = Exchange(command::kTrack2At75Bpi, {{0x30}, "track 2 density"});
        if (got != Got::Match) return Failure(got, "track 2 density");
        // The reply echoes the three values after 1B 30.
        got = Exchange(command::kIsoBitsPerCharacter, {{0x30, 0x07, 0x05, 0x05}, "bits per character"});
        if (got != Got::Match) return Failure(got, "bits per character");
        got = Exchange(command::kPowerOnLeadingZeros, {{0x30}, "leading zeros"});
        if (got != Got::Match) return Failure(got, "leading zeros");
        return std::nullopt;
    }

    // The firmware's own name for itself: 1B, then "REV", the model letter and the
    // version, e.g. "REVH3.01". Empty when it says nothing.
    std::string Firmware() {
        std::string firmware;
        ClearInput();
        if (!Send(command::kFirmwareVersion)) return firmware;
        const uint64_t deadline = host_.NowMs() + kReplyTimeoutMs;
        bool esc = false;
        uint8_t byte = 0;
        while (firmware.size() < 8 && ReadByte(deadline, byte) == Read::Byte) {
            if (esc) firmware += static_cast<char>(byte);
            else esc = byte == kEsc;
        }
        FlushHeard();
        return firmware;
    }

    // A writer that answered the test and then refused the selection, or said
    // nothing at all to it, is most likely one of a single coercivity: say which
    // firmware it is and what to set. (Bytes that are no reply point to the line.)
    // Silence is only taken for a writer of one coercivity when its firmware then
    // answers and does not name a Hi/Lo-Co model ('U'): a writer that has gone quiet
    // altogether, or a Hi/Lo-Co writer that missed the command (a power blip), is a
    // line or writer fault, and Keep would be the wrong advice.
    Outcome CardStockRefused(Got got, const char* name) {
        const std::string firmware = Firmware();
        const bool hiLoCoModel = firmware.size() > 3 && firmware.compare(0, 3, "REV") == 0 && firmware[3] == 'U';
        if (got == Got::Silent && (firmware.empty() || hiLoCoModel))
            return {kNoCommunication, "no answer to " + std::string(name) +
                                          (firmware.empty() ? " nor to 1B 76: the writer stopped answering"
                                                            : " from a Hi/Lo-Co writer (firmware \"" +
                                                                  PrintableText(firmware) + "\")")};
        const std::string reason = std::string(got == Got::Silent ? "no answer" : "refusal") + " to " + name +
                                   " after a good communication test (" +
                                   (firmware.empty() ? "firmware unknown (no answer to 1B 76)"
                                                     : "firmware \"" + PrintableText(firmware) + "\"") +
                                   "): a writer of one coercivity; set Coercivity=Keep in Key_card.ini";
        log_.Line(reason);
        return {kCardStockRefused, reason};
    }

    Outcome Write(const CardRequest& request, uint32_t swipeTimeoutSeconds) {
        ClearInput();
        // From its first byte on, the writer may be waiting for a card.
        armed_ = true;
        const Bytes block = WriteBlock(request.track, request.data);
        if (!Send(block.data(), block.size())) return Disarm({kNoCommunication, "writing to the port failed"});
        return WaitForSwipe(swipeTimeoutSeconds);
    }

    // The writer answers 1B <status> once a card has gone through; until then it is
    // silent, for ever. Any byte that is not a status is logged and the wait goes
    // on; a status whose 1B was lost is taken alone.
    Outcome WaitForSwipe(uint32_t timeoutSeconds) {
        host_.SwipeStarted(SwipeRequest::Write);
        Note("waiting for the card to be swiped");
        const uint64_t swipeDeadline = timeoutSeconds > 0 ? host_.NowMs() + uint64_t{timeoutSeconds} * 1000 : kNever;
        uint64_t escAt = 0;
        bool esc = false;
        for (;;) {
            // After a 1B the card has gone through: only its status is waited for now.
            const uint64_t deadline = esc ? escAt + kReplyTimeoutMs : swipeDeadline;
            uint8_t byte = 0;
            switch (ReadByte(deadline, byte)) {
            case Read::Cancelled: return Disarm({kCancelled, "cancelled by the operator"});
            case Read::PortFailed:
                return Disarm({kNoCommunication, "the port failed or the writer went away while waiting for the card"});
            case Read::TimedOut:
                if (esc)
                    return Disarm({kUnexpectedReply, "a status began (1B) and its byte never came: check the card, "
                                                     "it may be written"});
                return Disarm({kSwipeTimedOut, "no card swiped within " + std::to_string(timeoutSeconds) + " s"});
            case Read::Byte: break;
            }
            if (IsStatus(byte)) return Status(byte, esc);
            if (esc) Note("ignored 1B: no status after it");
            esc = byte == kEsc;
            escAt = host_.NowMs();
            if (!esc) Note("ignored " + HexBytes(&byte, 1) + " while waiting for the card");
        }
    }

    Outcome Status(uint8_t status, bool afterEsc) {
        armed_ = false;
        FlushHeard();
        if (!afterEsc) log_.Line("took " + HexBytes(&status, 1) + " for the write status: its 1B was lost");
        return MapWriteStatus(status);
    }

    // A status that has arrived, or that arrives within windowMs, without waiting
    // for the operator: it tells what the card holds, whatever the call meant to do.
    std::optional<Outcome> PendingStatus(uint32_t windowMs) {
        const uint64_t deadline = host_.NowMs() + windowMs;
        for (;;) {
            const uint64_t now = host_.NowMs();
            if (windowMs > 0 && now >= deadline) return std::nullopt;
            uint8_t byte = 0;
            const long count = link_.Read(
                &byte, 1, windowMs == 0 ? 0 : static_cast<uint32_t>(std::min<uint64_t>(kPollStepMs, deadline - now)));
            if (count < 0) return std::nullopt;
            if (count == 1) {
                Heard(byte);
                if (!IsStatus(byte)) continue;
                Note("the status came while the call was ending: it tells what the card holds");
                return Status(byte, true);
            }
            if (windowMs == 0 || !link_.DevicePresent()) return std::nullopt;
        }
    }

    // Ends a wait for the card that no status ended: a status already here wins;
    // otherwise the reset goes out and is flushed, and one still on its way then wins.
    Outcome Disarm(Outcome outcome) {
        if (auto status = PendingStatus(0)) return *status;
        Note(outcome.reason + ": resetting the writer");
        Send(command::kReset);
        link_.Flush();
        armed_ = false;
        if (auto status = PendingStatus(kResetPauseMs)) return *status;
        return outcome;
    }

    WriterLink& link_;
    WriterHost& host_;
    DiagnosticLog& log_;
    Bytes heard_;
    bool armed_ = false;        // the write command went out and no status came yet
    bool promptShown_ = false;
};

}  // namespace

Outcome MapWriteStatus(uint8_t status) {
    switch (status) {
    case 0x30: return {kIssued, "card written"};
    case 0x31: return {kWriteFailed, "the writer reported a read/write error (status 31)"};
    case 0x39: return {kWriteFailed, "the card was swiped wrongly (status 39)"};
    default: return {kUnexpectedReply, "the writer answered the write with status " + HexBytes(&status, 1)};
    }
}

WriterAnswer ProbeWriter(const SerialSettings& settings, WriterLink& link, WriterHost& host, DiagnosticLog& log) {
    return Session(link, host, log).Probe(settings);
}

Outcome IssueCard(const CardRequest& request, const WriterConfig& config, WriterLink& link, WriterHost& host,
                  DiagnosticLog& log) {
    const uint64_t start = host.NowMs();
    log.Line("call settings=\"" + PrintableText(request.settings) + "\" track=" + std::to_string(request.track) +
             " data=" + HexBytes(request.data.data(), request.data.size()));
    for (const std::string& note : config.notes) log.Line(note);
    Outcome outcome;
    try {
        outcome = Session(link, host, log).Issue(request, config);
    } catch (const std::exception& fault) {
        outcome = {kInternalFault, std::string("internal fault: ") + fault.what()};
    } catch (...) {
        outcome = {kInternalFault, "internal fault"};
    }
    log.Line("result " + std::to_string(outcome.code) + " (" + outcome.reason + ") after " +
             std::to_string(host.NowMs() - start) + " ms");
    return outcome;
}

}  // namespace openwriter
