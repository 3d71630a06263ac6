// The conversation before the card: the writer is reset and must answer the
// communication test, then the card stock and the track format are set.
#include "AsciiText.h"
#include "Session.h"

namespace openwriter {

// The test, then the settings, then the test once more. A settings reply that
// is missing or garbled (a byte lost on the line) gets the whole round again,
// once, from the reset: its late 1B 30 then arrives before the test's 1B 79 and
// cannot pass for anything else. A refusal is the writer's answer and is not retried.
std::optional<Outcome> Session::Prepare(Coercivity coercivity) {
    for (int round = 1;; ++round) {
        if (auto failure = Handshake()) return failure;
        bool retry = false;
        auto failure = Configure(coercivity, retry);
        if (!failure) return std::nullopt;
        if (!retry || round == 2) return failure;
        Note(failure->reason + ": resetting the writer, the test and the settings once more");
    }
}

// The reset, then the pause the writer needs after it (the prompt goes up meanwhile).
bool Session::ResetAndPause() {
    ClearInput();
    if (!Send(command::kReset) || !link_.Flush()) return false;
    const uint64_t reset = host_.NowMs();
    if (promptWanted_ && !promptShown_) {
        host_.CallStarted();
        promptShown_ = true;
    }
    const uint64_t spent = host_.NowMs() - reset;
    host_.Sleep(spent < kResetPauseMs ? static_cast<uint32_t>(kResetPauseMs - spent) : 0);
    return true;
}

// Reset, then the communication test.
std::optional<Outcome> Session::Handshake() {
    if (!ResetAndPause()) return Outcome{kNoCommunication, "writing to the port failed"};
    const Got got = Test();
    if (got == Got::Match) return std::nullopt;
    return Failure(got, "communication test");
}

// The communication test is tried twice: a writer that was busy, or a reply lost
// on the line, gets a second chance, and its reply cannot be taken for anything
// else if it comes late.
Session::Got Session::Test() {
    const Reply reply{{0x79}, "communication test", true};
    Got got = Got::Silent;
    for (int attempt = 1; attempt <= kTestAttempts; ++attempt) {
        got = Exchange(command::kTest, reply);
        if (got == Got::Match) return got;
        log_.Line(std::string(Explain(got)) + " to communication test (attempt " + std::to_string(attempt) + " of " +
                  std::to_string(kTestAttempts) + ")");
        if (got == Got::PortFailed || got == Got::Cancelled || got == Got::Echo) break;
    }
    return got;
}

// The card stock and the track-2 format, set for every card: the writer's
// power-on card stock is undocumented, and a reset keeps all of these as
// whatever program used the writer last left them. Each is sent once in a round:
// its reply 1B 30 coming late to a second try could pass for the write's status.
// The test that ends the round is answered only after every earlier reply, so
// none of them can reach the wait for the card. retry says whether a new round
// may help: the reply was missing or garbled.
std::optional<Outcome> Session::Configure(Coercivity coercivity, bool& retry) {
    const auto settle = [&](Got got, const char* name) -> std::optional<Outcome> {
        if (got == Got::Match) return std::nullopt;
        retry = got == Got::Silent || got == Got::Garbled;
        return Failure(got, name);
    };
    if (coercivity != Coercivity::Keep) {
        const bool high = coercivity == Coercivity::High;
        const char* name = high ? "the Hi-Co selection" : "the Lo-Co selection";
        const Got got = high ? Exchange(command::kHiCo, {{0x30}, name}) : Exchange(command::kLoCo, {{0x30}, name});
        if (got == Got::Silent || got == Got::Refused) return CardStockRefused(got, name);
        if (auto failure = settle(got, name)) return failure;
    }
    if (auto failure = settle(Exchange(command::kTrack2At75Bpi, {{0x30}, "track 2 density"}), "track 2 density"))
        return failure;
    // The reply echoes the three values after 1B 30.
    if (auto failure = settle(Exchange(command::kIsoBitsPerCharacter, {{0x30, 0x07, 0x05, 0x05}, "bits per character"}),
                              "bits per character"))
        return failure;
    if (auto failure = settle(Exchange(command::kPowerOnLeadingZeros, {{0x30}, "leading zeros"}), "leading zeros"))
        return failure;
    return settle(Test(), "communication test after the settings");
}

// The firmware's own name for itself: 1B, then 8 characters, e.g. "REVU2.31".
// Empty when it says nothing. Only for the log and the operator: the letter after
// "REV" is no model code (a Hi/Lo-Co MSR605X says REVH7.31, an MSRX6 REVT3.12).
std::string Session::Firmware() {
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
// Silence is only taken for that when the writer still answers 1B 76: one that has
// gone quiet altogether is a line or writer fault. Its firmware's name decides
// nothing: no letter of it tells a Hi/Lo-Co writer from one of a single
// coercivity, so the advice is the writer's to confirm.
Outcome Session::CardStockRefused(Got got, const char* name) {
    const std::string firmware = Firmware();
    if (got == Got::Silent && firmware.empty())
        return {kNoCommunication, "no answer to " + std::string(name) + " nor to 1B 76: the writer stopped answering"};
    const std::string reason = std::string(got == Got::Silent ? "no answer" : "refusal") + " to " + name +
                               " after a good communication test (" +
                               (firmware.empty() ? "firmware unknown (no answer to 1B 76)"
                                                 : "firmware \"" + PrintableText(firmware) + "\"") +
                               "): most likely a writer of one coercivity; set Coercivity=Keep in Key_card.ini";
    log_.Line(reason);
    return {kCardStockRefused, reason};
}

}  // namespace openwriter
