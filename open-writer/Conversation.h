// One card, start to finish: check the call's arguments, open the port, make
// sure an MSR206/MSR605-family writer answers, set the card stock, send the
// write and wait for the swipe. Written against two small interfaces, the
// link to the writer and the host (clock, prompt, ESC), so that it runs the same on
// Windows and against fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "DiagnosticLog.h"
#include "SerialSettings.h"
#include "WriterConfig.h"
#include "WriterLink.h"

namespace openwriter {

// What Wcard returns. 1 and -1 … -5 are the codes the card-issuing programs
// know; the others are all shown to the operator as "other error" and tell
// the codes apart in the diagnostic log.
enum ResultCode : int32_t {
    kIssued = 1,
    kPortUnavailable = -1,   // the port cannot be opened, or its state cannot be read
    kNoCommunication = -2,   // no writer answering, a wrong answer, or the writer went away
    kBadSettings = -3,       // the settings text is invalid, or the port refused it
    kWriteFailed = -4,       // the writer reported a read/write error or a bad swipe
    kCancelled = -5,         // the operator pressed ESC while the writer waited for the card
    kDataRefused = -10,      // no such track, or the card data does not fit the track
    kUnexpectedReply = -11,  // the writer answered the write with another status or bytes
    kSwipeTimedOut = -12,    // no card within the configured swipe timeout
    kInternalFault = -13,    // a fault inside the library itself, or a bad argument pointer
    kBusy = -14,             // a call came in while another one was still waiting for its card
};

// Timing of the conversation.
constexpr uint32_t kResetPauseMs = 100;    // after a reset the writer drops commands for a while
constexpr uint32_t kReplyTimeoutMs = 1000; // replies to the test and settings come at once
constexpr int kTestAttempts = 2;
constexpr uint32_t kPollStepMs = 100;      // while waiting for the swipe: ESC and a lost port are seen this often

class WriterHost {
public:
    virtual ~WriterHost() = default;
    virtual uint64_t NowMs() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // The writer waits for a card: ask the operator to swipe it. Always followed by SwipeEnded.
    virtual void SwipeStarted() = 0;
    // Keeps the host responsive; true once the operator has asked to cancel.
    virtual bool CancelRequested() = 0;
    virtual void SwipeEnded() = 0;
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
// are the operator's to retry; anything else is not a state a write ends in.
Outcome MapWriteStatus(uint8_t status);

// Issues one card. Logs the call, every byte exchanged and the result.
// Nothing reaches the port before the settings and the card data are checked.
Outcome IssueCard(const CardRequest& request, const WriterConfig& config, WriterLink& link, WriterHost& host,
                  DiagnosticLog& log);

}  // namespace openwriter
