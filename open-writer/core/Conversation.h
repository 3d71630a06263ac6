// One card, start to finish: check the call's arguments, open the port, make
// sure an MSR206/MSR605-family writer answers, set the card stock, send the
// write and wait for the swipe; a failed swipe gets another try, and a write
// whose status the line left unclear is settled by reading the card back.
// Replies are read as a byte stream, as real lines deliver them: stray bytes are
// skipped, and a reply whose 1B was lost is taken where the byte after it cannot
// be anything else; a card is reported written only on a whole 1B 30 (its two
// bytes back to back, and nothing but the writer's answer to a communication
// test right behind it) or on a read-back that shows the number. Written against
// two small interfaces, the link to the writer and the host (clock, prompt, ESC),
// so that it runs the same on Windows and against fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "DiagnosticLog.h"
#include "SerialSettings.h"
#include "WriterConfig.h"
#include "WriterLink.h"

namespace openwriter {

// What Wcard returns: the one table of the library's result codes. 1 and -1 … -5
// are the codes the card-issuing programs know; the others are all shown to the
// operator as "other error" and tell the causes apart in the diagnostic log.
enum ResultCode : int32_t {
    kIssued = 1,
    kPortUnavailable = -1,   // the port cannot be opened, or its state cannot be read
    kNoCommunication = -2,   // no writer answering, a setting not confirmed, a line that echoes the
                             // commands, or the writer went away (once the write command is out, with
                             // the notice: the card may have gone through)
    kBadSettings = -3,       // the settings text is invalid, or the port refused it
    kWriteFailed = -4,       // the card was not written: the writer reported a read/write error or a bad
                             // swipe, or the card read back without the number, on the last try; or the
                             // operator gave up (ESC, swipe timeout) after a failed try
    kCancelled = -5,         // the operator pressed ESC (or closed the prompt) before a status came
    kDataRefused = -10,      // no such track, or the card data does not fit the track
    kUnexpectedReply = -11,  // the card's result is unknown (the line left the status unclear and the
                             // check swipe could not settle it): the operator was shown the notice;
                             // or the write ended in another status (the writer's own refusal)
    kSwipeTimedOut = -12,    // no card within the configured swipe timeout, as far as the line showed:
                             // the notice is shown, since a status lost whole looks the same
    kInternalFault = -13,    // a fault inside the library itself, or a bad argument pointer
    kBusy = -14,             // a call came in while another one was still waiting for its card
    kCardStockRefused = -15, // the writer answered the test but refused the Hi-Co/Lo-Co selection,
                             // or never answered it and still answers 1B 76 (whatever its
                             // firmware's name): a writer of one coercivity (Coercivity=Keep)
};

// Timing of the conversation.
constexpr uint32_t kResetPauseMs = 100;    // after a reset the writer drops commands for a while
constexpr uint32_t kReplyTimeoutMs = 1000; // replies to the test and settings come at once
constexpr int kTestAttempts = 2;           // the communication test: a lost reply gets a second try
constexpr uint32_t kPollStepMs = 100;      // the longest read: the caller's window, ESC and a lost port are seen this often
// A writer sends a reply's bytes back to back; a USB-serial adapter may hold the
// bytes it has received for its latency timer (16 ms by default on the common
// chips) before passing them on. A 1B and its status byte, or two statuses sent
// one after the other, are therefore apart by at most two character times and this.
constexpr uint32_t kAdapterLatencyMs = 16;

// The writer's serial protocol, as the manuals give it.
namespace command {
constexpr uint8_t kReset[] = {0x1B, 0x61};
constexpr uint8_t kTest[] = {0x1B, 0x65};
constexpr uint8_t kHiCo[] = {0x1B, 0x78};
constexpr uint8_t kLoCo[] = {0x1B, 0x79};
constexpr uint8_t kTrack2At75Bpi[] = {0x1B, 0x62, 0x4B};
// 7 bits per character on track 1, 5 on tracks 2 and 3: ISO's 6- and 4-bit codes plus parity.
constexpr uint8_t kIsoBitsPerCharacter[] = {0x1B, 0x6F, 0x07, 0x05, 0x05};
// Clocking zeros before and after the data: the power-on values, 3D on tracks 1 and 3, 16 on track 2.
constexpr uint8_t kPowerOnLeadingZeros[] = {0x1B, 0x7A, 0x3D, 0x16};
constexpr uint8_t kFirmwareVersion[] = {0x1B, 0x76};
// Get coercivity: 1B 'H' or 'L' by the manuals; several models answer 'h' or 'l'.
constexpr uint8_t kGetCoercivity[] = {0x1B, 0x64};
// ISO read: the writer waits for a card and answers with the tracks read.
constexpr uint8_t kIsoRead[] = {0x1B, 0x72};
}  // namespace command

// What the prompt asks of the operator while the writer waits for a card.
enum class SwipeRequest {
    Write,       // swipe the card: the writer writes the number onto it
    WriteAgain,  // the last try failed (a bad swipe, a write error, a read-back without the number): swipe it again
    Check,       // the result could not be confirmed: swipe the card once more, the writer reads it back
};

class WriterHost {
public:
    virtual ~WriterHost() = default;
    virtual uint64_t NowMs() = 0;
    // Waits ms while keeping the host responsive; an ESC meanwhile shows in CancelRequested.
    virtual void Sleep(uint32_t ms) = 0;
    // The call has started talking to the writer: tell the operator. Always followed by CallEnded.
    virtual void CallStarted() = 0;
    // The writer waits for a card: ask the operator to swipe it, for what request says.
    virtual void SwipeStarted(SwipeRequest request) = 0;
    // The call ends and nobody knows whether the card carries the number: tell the
    // operator, with the number, to check the card before issuing the number again.
    // Returns once the operator has acknowledged it.
    virtual void ResultUnknown() = 0;
    // The reset that disarms the writer could not be sent: the writer may still wait
    // for a card, and the next card swiped would be written with this number. Tell
    // the operator, with the number, to switch the writer off and on before
    // swiping any card. Returns once the operator has acknowledged it.
    virtual void WriterMayStillWrite() = 0;
    // Keeps the host responsive; true once the operator has asked to cancel.
    virtual bool CancelRequested() = 0;
    virtual void CallEnded() = 0;
};

struct CardRequest {
    std::string settings;  // the settings text as passed
    std::string data;      // the card data bytes as passed
    int32_t track = 0;
};

struct Outcome {
    int32_t code;
    std::string reason;
};

// Status byte of a write: 30 written; 31 read/write error and 39 bad swipe
// are the operator's to retry; any other is the writer refusing the write
// (the card was not written, and the same block would be refused again).
Outcome MapWriteStatus(uint8_t status);

// Issues one card. Logs the call, every byte exchanged and the result.
// Nothing reaches the port before the settings and the card data are checked.
// Port= in the configuration replaces the settings text's port. Once the write
// or read command has gone out, every end, a status received too, resets the
// writer and flushes the link before closing it: no writer is left armed.
Outcome IssueCard(const CardRequest& request, const WriterConfig& config, WriterLink& link, WriterHost& host,
                  DiagnosticLog& log);

}  // namespace openwriter
