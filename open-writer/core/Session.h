// One call's conversation with the writer, by phase, each in a file of its own:
//   Session.cpp       the byte stream: sending, reading, replies, the reset that ends a wait;
//   Handshake.cpp     the communication test and the settings;
//   WriteStatus.cpp   the write, the evidence its status must carry, and the tries;
//   ReadBack.cpp      reading a card (ReadAnswer.h takes the answer apart): the check swipe,
//                     the card read back and compared with the number.
// Conversation.cpp holds a card's entry points. The writer tool's session
// (tool-core/ToolSession.h) builds on these primitives, and watches the exchanges
// through ExchangeObserver. Card callers use Conversation.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CardRead.h"
#include "Conversation.h"

namespace openwriter {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kEsc = 0x1B;
constexpr uint64_t kNever = UINT64_MAX;

template <size_t N>
Bytes Of(const uint8_t (&bytes)[N]) {
    return Bytes(bytes, bytes + N);
}

// A write ends in 1B and a status byte, 30 to 3F.
inline bool IsStatus(uint8_t byte) { return byte >= 0x30 && byte <= 0x3F; }

// What the writers answer a command they refuse: 1B 41 (settings) or 1B 34 (invalid command).
inline bool IsRefusal(uint8_t byte) { return byte == 0x41 || byte == 0x34; }

// The answer a command waits for: 1B, then body.
struct Reply {
    Bytes body;
    const char* name;           // what the command does, for the log
    bool escMayBeLost = false;  // body[0] alone counts: it cannot be taken for any stray byte
};

// How a wait for the card ended, once the reset that follows it has gone out.
struct WaitEnd {
    enum class Kind {
        Status,     // 1B and a status byte: the writer's own word on the card
        Doubtful,   // the line left it unclear whether the card was written
        Cancelled,  // ESC, and nothing came
        TimedOut,   // no card within the swipe timeout, and nothing came
        PortFailed, // the link failed or the writer went away
    };
    Kind kind;
    uint8_t status = 0;  // for Status
    std::string why;     // for the log and the result
    // For a doubt that arose as the operator or the link ended the wait: that end,
    // which stands if reading the card back shows it was not written.
    std::optional<Outcome> gaveUp;
};

// The port and its line settings, for the log's "open" line.
std::string Describe(const SerialSettings& settings);

// What a session tells whoever watches its exchanges with the writer, with the
// host's time: the self-test's record of them. A card's call has no watcher.
class ExchangeObserver {
public:
    virtual ~ExchangeObserver() = default;
    // Bytes the link took for the writer.
    virtual void Sent(const uint8_t* bytes, size_t count, uint64_t atMs) = 0;
    // Bytes read from the writer.
    virtual void Heard(const uint8_t* bytes, size_t count, uint64_t atMs) = 0;
    // An exchange ended: what it was, and whether the writer answered it.
    virtual void Ended(const std::string& name, bool answered) = 0;
};

class Session {
public:
    Session(WriterLink& link, WriterHost& host, DiagnosticLog& log) : link_(link), host_(host), log_(log) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    Outcome Issue(const CardRequest& request, const WriterConfig& config);

    // What reading the card back showed: the number, a clean read without it, or no proof either way.
    enum class Check { Shows, Lacks, Unknown };

protected:
    // Silent: nothing came. Garbled: only bytes that are no reply, or a reply that
    // breaks off into other bytes. Refused: the writer's refusal. Echo: the command
    // itself came back.
    enum class Got { Match, Silent, Garbled, Refused, Echo, PortFailed, Cancelled };
    enum class Read { Byte, TimedOut, PortFailed, Cancelled };

    // The line's timing windows.
    void LineTiming(const SerialSettings& settings);
    // While a Watching lives, the session's exchanges are told to its observer.
    class Watching {
    public:
        Watching(Session& session, ExchangeObserver& observer) : session_(session) { session_.observer_ = &observer; }
        ~Watching() { session_.observer_ = nullptr; }
        Watching(const Watching&) = delete;
        Watching& operator=(const Watching&) = delete;

    private:
        Session& session_;
    };

    // --- the byte stream (Session.cpp)
    void Heard(uint8_t byte) { heard_.push_back(byte); }
    void FlushHeard();
    void Note(const std::string& text);
    bool Send(const uint8_t* bytes, size_t count);
    bool Send(const Bytes& bytes) { return Send(bytes.data(), bytes.size()); }
    template <size_t N>
    bool Send(const uint8_t (&bytes)[N]) {
        return Send(bytes, N);
    }
    long ReadSome(uint8_t* bytes, size_t count, uint32_t timeoutMs);
    // cancellable false: ESC is seen (the host is let through) but does not end the read.
    Read ReadByte(uint64_t deadline, uint8_t& byte, bool cancellable = true);
    static Got GotFrom(Read read);
    Got Receive(const Reply& reply, const Bytes& sent);
    static const char* Explain(Got got);
    Outcome Failure(Got got, const std::string& what);
    void ClearInput();
    template <size_t N>
    Got Exchange(const uint8_t (&bytes)[N], const Reply& reply) {
        return Exchange(Of(bytes), reply);
    }
    Got Exchange(const Bytes& command, const Reply& reply);
    // An exchange ended, for the observer.
    void Record(const std::string& name, bool answered) {
        if (observer_) observer_->Ended(name, answered);
    }
    bool SendReset();
    void Disarm();
    bool ListenAfterReset();

    // --- handshake and settings (Handshake.cpp)
    std::optional<Outcome> Prepare(Coercivity coercivity);
    bool ResetAndPause();
    std::optional<Outcome> Handshake();
    Got Test();
    std::optional<Outcome> Configure(Coercivity coercivity, bool& retry);
    std::string Firmware();
    Outcome CardStockRefused(Got got, const char* name);

    // --- the write and the evidence for its status (WriteStatus.cpp)
    Outcome WriteCard(const CardRequest& request, const WriterConfig& config);
    WaitEnd WaitForStatus(uint32_t timeoutSeconds, bool fenced);
    WaitEnd ConfirmStatus(const WaitEnd& status);
    Outcome Unknown(const std::string& why);

    // --- reading a card (ReadBack.cpp)
    CardRead ReadCard(uint32_t timeoutSeconds);
    Check CheckCard(const CardRequest& request, const WriterConfig& config, std::string& why);

    WriterLink& link_;
    WriterHost& host_;
    DiagnosticLog& log_;
    Bytes heard_;
    bool armed_ = false;        // a write or read command went out and the writer was not reset since
    bool resetLost_ = false;    // a reset that would disarm the writer could not be sent
    bool promptWanted_ = false; // a card is being issued (a probe shows no prompt)
    bool promptShown_ = false;
    uint32_t loneWindowMs_ = 1; // ten character times: how long a status byte without its 1B waits for one
    uint32_t backToBackMs_ = 1; // how far apart bytes the writer sends back to back can arrive
    // Communication tests whose answer 79 has not come yet. The writer answers in
    // order, so a test's answer proves that all the writer sent before it has
    // arrived only when no earlier answer is still due: a late one could be taken
    // for it, with what the writer sent in between (a late answer to a reset, a
    // late setting's 1B 30) still to come.
    int testsOwed_ = 0;
    ExchangeObserver* observer_ = nullptr;
};

}  // namespace openwriter
