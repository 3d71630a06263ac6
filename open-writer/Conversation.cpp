/*
 * Carries one card through its exchange with the writer, over a link and a host that the caller
 * supplies. IssueCard logs the call and runs a Session, which goes through fixed stages: argument
 * checks, port opening, handshake, card stock settings, the write block and the wait for the
 * swipe. A stage that fails returns an Outcome that ends the run, so the write is not sent to a
 * writer that has not confirmed its settings. Bytes sent and received also go to the log as
 * hexadecimal.
 */
#include "Conversation.h"

#include <optional>
#include <vector>

#include "TrackData.h"

namespace openwriter {

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kReset = {0x1B, 0x61};
const Bytes kTest = {0x1B, 0x65};
// The same two bytes as kLoCo: here they are an answer from the writer, there a command to it.
const Bytes kTestReply = {0x1B, 0x79};
const Bytes kHiCo = {0x1B, 0x78};
const Bytes kLoCo = {0x1B, 0x79};
const Bytes kTrack2At75Bpi = {0x1B, 0x62, 0x4B};
// 7 bits per character on track 1, 5 on tracks 2 and 3: ISO's 6- and 4-bit codes plus parity.
const Bytes kIsoBitsPerCharacter = {0x1B, 0x6F, 0x07, 0x05, 0x05};
const Bytes kSettingAccepted = {0x1B, 0x30};

std::string Describe(const SerialSettings& s) {
    const char* stop = s.stopBits == StopBits::One ? "1" : s.stopBits == StopBits::Two ? "2" : "1.5";
    return PortPath(s.port) + " " + std::to_string(s.baud) + " " + s.parity + " " + std::to_string(s.dataBits) +
           " " + stop;
}

// Holds references only, so the link, the host and the log must outlive it.
class Session {
public:
    Session(WriterLink& link, WriterHost& host, DiagnosticLog& log) : link_(link), host_(host), log_(log) {}

    Outcome Issue(const CardRequest& request, const WriterConfig& config) {
        const auto settings = ParseSerialSettings(request.settings);
        if (!settings) return {kBadSettings, "settings text is not port,baud,parity,data,stop"};
        // Settings are judged first, so a call with both bad settings and bad data returns
        // kBadSettings.
        if (auto refusal = RefuseCardData(request.track, request.data)) return {kDataRefused, *refusal};

        log_.Line("open " + Describe(*settings));
        std::string detail;
        switch (link_.Open(*settings, detail)) {
        case WriterLink::OpenResult::Opened: break;
        case WriterLink::OpenResult::Unavailable: return {kPortUnavailable, "cannot open the port: " + detail};
        case WriterLink::OpenResult::SettingsRefused: return {kBadSettings, "the port refused the settings: " + detail};
        }

        // The stages return an empty optional on success; a value is the failure to pass on
        // unchanged.
        if (auto failure = Handshake()) return *failure;
        if (auto failure = SetCardStock(config.coercivity)) return *failure;
        // Once this block is sent the writer has a write pending, which is why WaitForSwipe resets
        // it on a cancel or timeout.
        if (!Send(WriteBlock(request.track, request.data))) return WriteFailure();
        return WaitForSwipe(config.swipeTimeoutSeconds);
    }

private:
    enum class Reply { Match, Silent, Wrong, PortFailed };

    bool Send(const Bytes& bytes) {
        log_.Line("TX " + HexBytes(bytes.data(), bytes.size()));
        return link_.Write(bytes.data(), bytes.size());
    }

    Outcome WriteFailure() { return {kNoCommunication, "writing to the port failed"}; }

    // Asks for exactly as many bytes as wanted, so the rest of a longer reply stays for the next
    // read; SetCardStock relies on that.
    Reply Expect(const Bytes& wanted) {
        Bytes got(wanted.size());
        const long count = link_.Read(got.data(), got.size(), kReplyTimeoutMs);
        if (count < 0) return Reply::PortFailed;
        if (count > 0) log_.Line("RX " + HexBytes(got.data(), static_cast<size_t>(count)));
        if (count == 0) return Reply::Silent;
        // The buffer is zero-filled to the wanted length, so the count has to be checked too. With
        // 1B 30 wanted, a lone 1B gives count 1 and is Wrong, not Silent.
        return static_cast<size_t>(count) == wanted.size() && got == wanted ? Reply::Match : Reply::Wrong;
    }

    // Callers rule out Match first, so the default case stands for PortFailed.
    static const char* Explain(Reply reply) {
        switch (reply) {
        case Reply::Silent: return "no answer";  // within kReplyTimeoutMs
        case Reply::Wrong: return "wrong answer";
        default: return "port failed";
        }
    }

    // Reset, then the communication test, tried twice: a writer that was busy
    // or had stray bytes pending gets a second chance.
    std::optional<Outcome> Handshake() {
        // Input left from before the reset says nothing about this run.
        link_.DiscardInput();
        if (!Send(kReset)) return WriteFailure();
        host_.Sleep(kResetPauseMs);
        // Bytes that came in during the pause would otherwise be read as the answer to the first
        // test.
        link_.DiscardInput();
        Reply reply = Reply::Silent;
        // With a silent writer this takes about 2.1 s: the 100 ms reset pause and two reply
        // timeouts of 1000 ms.
        for (int attempt = 1; attempt <= kTestAttempts; ++attempt) {
            if (!Send(kTest)) return WriteFailure();
            reply = Expect(kTestReply);
            if (reply == Reply::Match) return std::nullopt;
            log_.Line(std::string(Explain(reply)) + " to communication test (attempt " + std::to_string(attempt) +
                      " of " + std::to_string(kTestAttempts) + ")");
            // Silence or a wrong answer is worth another attempt; a failed port is not.
            if (reply == Reply::PortFailed) break;
            // A late answer to this attempt must not be taken for the answer to the next.
            link_.DiscardInput();
        }
        // The reason describes the last attempt only; the log has a line for each failed one.
        return Outcome{kNoCommunication, std::string(Explain(reply)) + " to communication test"};
    }

    // Sends one setting and requires its exact reply; what ends the reason text, as in "no answer
    // to Hi-Co selection".
    std::optional<Outcome> Confirm(const Bytes& command, const Bytes& reply, const char* what) {
        if (!Send(command)) return WriteFailure();
        const Reply got = Expect(reply);
        if (got == Reply::Match) return std::nullopt;
        return Outcome{kNoCommunication, std::string(Explain(got)) + " to " + what};
    }

    // The power-on card stock is undocumented and a reset keeps it: set it for every card.
    std::optional<Outcome> SetCardStock(Coercivity coercivity) {
        const bool high = coercivity == Coercivity::High;
        if (auto failure = Confirm(high ? kHiCo : kLoCo, kSettingAccepted, high ? "Hi-Co selection" : "Lo-Co selection"))
            return failure;
        if (auto failure = Confirm(kTrack2At75Bpi, kSettingAccepted, "track 2 density")) return failure;
        // The reply echoes the three values after ESC 0; a refusal (ESC A) is two bytes only,
        // so read the confirmation first rather than wait for five bytes that never come.
        if (!Send(kIsoBitsPerCharacter)) return WriteFailure();
        Reply got = Expect(kSettingAccepted);
        // Skipping the first two command bytes leaves 07 05 05, so the full accepted answer is 1B
        // 30 07 05 05, read in two parts.
        if (got == Reply::Match) got = Expect(Bytes(kIsoBitsPerCharacter.begin() + 2, kIsoBitsPerCharacter.end()));
        if (got == Reply::Match) return std::nullopt;
        return Outcome{kNoCommunication, std::string(Explain(got)) + " to bits per character"};
    }

    // Ties the prompt to a scope: each return from WaitForSwipe, and an exception passing through
    // it, ends the swipe that the constructor started.
    struct SwipeScope {
        explicit SwipeScope(WriterHost& host) : host(host) { host.SwipeStarted(); }
        ~SwipeScope() { host.SwipeEnded(); }
        WriterHost& host;
    };

    // The writer answers ESC <status> once a card has gone through; until then it is
    // silent, for ever. Poll in short steps so that ESC and an unplugged writer count at once.
    Outcome WaitForSwipe(uint32_t timeoutSeconds) {
        log_.Line("waiting for the card to be swiped");
        SwipeScope prompt(host_);
        const uint64_t start = host_.NowMs();
        // Has a meaning only once got is above 0.
        uint64_t firstByteAt = 0;
        uint8_t reply[2];
        size_t got = 0;
        for (;;) {
            // Checked before the read on each pass, so a cancel also wins over a status of which
            // only the first byte has arrived.
            if (host_.CancelRequested()) {
                log_.Line("ESC pressed: resetting the writer");
                // The result is ignored: the outcome is a cancel whether or not the reset gets
                // through.
                Send(kReset);
                return {kCancelled, "cancelled by the operator"};
            }
            const uint64_t now = host_.NowMs();
            // The swipe timeout counts only while no status byte has arrived; after that the
            // shorter limit below takes over. A setting of 30 gives up at 30000 ms, and 0 switches
            // the check off.
            if (got == 0 && timeoutSeconds > 0 && now - start >= uint64_t{timeoutSeconds} * 1000) {
                log_.Line("no card within " + std::to_string(timeoutSeconds) + " s: resetting the writer");
                Send(kReset);
                return {kSwipeTimedOut, "no card swiped within the swipe timeout"};
            }
            // The second byte has 1000 ms from the first. Without this limit a lost byte would
            // keep the loop waiting for ever.
            if (got > 0 && now - firstByteAt >= kReplyTimeoutMs)
                return {kUnexpectedReply, "incomplete status after the swipe"};

            // Appends after what is already there and asks only for the remainder, so a status
            // split over two reads is joined and the two-byte buffer cannot overflow.
            const long count = link_.Read(reply + got, sizeof reply - got, kPollStepMs);
            if (count < 0) return {kNoCommunication, "the port failed while waiting for the card"};
            if (count == 0) {
                // A quiet step is normal while no card is swiped, so the device is asked for
                // separately to tell waiting from an unplugged writer.
                if (!link_.DevicePresent()) return {kNoCommunication, "the writer went away while waiting for the card"};
                continue;
            }
            log_.Line("RX " + HexBytes(reply + got, static_cast<size_t>(count)));
            if (got == 0) firstByteAt = host_.NowMs();
            got += static_cast<size_t>(count);
            // Tested as soon as one byte is in, so a stray byte ends the wait without waiting for
            // a second.
            if (reply[0] != 0x1B) return {kUnexpectedReply, "the writer answered the write with bytes that are no status"};
            if (got == sizeof reply) return MapWriteStatus(reply[1]);
        }
    }

    WriterLink& link_;
    WriterHost& host_;
    DiagnosticLog& log_;
};

}  // namespace

// Takes the byte after ESC. An unlisted value is kept in the reason, so 0x35 reads "status 35".
Outcome MapWriteStatus(uint8_t status) {
    switch (status) {
    case 0x30: return {kIssued, "card written"};
    case 0x31: return {kWriteFailed, "the writer reported a read/write error (status 31)"};
    case 0x39: return {kWriteFailed, "the card was swiped wrongly (status 39)"};
    default: return {kUnexpectedReply, "the writer answered the write with status " + HexBytes(&status, 1)};
    }
}

Outcome IssueCard(const CardRequest& request, const WriterConfig& config, WriterLink& link, WriterHost& host,
                  DiagnosticLog& log) {
    const uint64_t start = host.NowMs();
    log.Line("call settings=\"" + PrintableText(request.settings) + "\" track=" + std::to_string(request.track) +
             " data=" + HexBytes(request.data.data(), request.data.size()));
    // The notes are repeated for each card, so each call's log entry shows which defaults were
    // used.
    for (const std::string& note : config.notes) log.Line(note);
    const Outcome outcome = Session(link, host, log).Issue(request, config);
    log.Line("result " + std::to_string(outcome.code) + " (" + outcome.reason + ") after " +
             std::to_string(host.NowMs() - start) + " ms");
    return outcome;
}

}  // namespace openwriter
