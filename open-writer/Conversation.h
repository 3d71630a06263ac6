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

// The byte stream to the writer: a COM port, or a USB link that carries the same bytes.
class WriterLink {
public:
    enum class OpenResult { Opened, Unavailable, SettingsRefused };
    virtual ~WriterLink() = default;
    // Opens the port with the given line settings; detail says what failed.
    virtual OpenResult Open(const SerialSettings& settings, std::string& detail) = 0;
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    // Waits until count bytes have arrived or timeoutMs has passed. The number of
    // bytes read, or -1 when the port failed.
    virtual long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) = 0;
    // Drops whatever is waiting in either direction.
    virtual void Purge() = 0;
    // False once the device behind the port is gone (an unplugged USB adapter).
    virtual bool DevicePresent() = 0;
};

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
