// The writer tool's session with the writer, built on a card's: the probe that
// finds the writer's port, one card read, and each step of the self-test, which
// records every exchange as the session reports it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "Session.h"
#include "WriterTool.h"

namespace openwriter {

// The self-test's record of a step's exchanges: the last command sent, every
// byte heard since it went out and when, and, as each exchange ends, one
// exchange of the report. Times run from the command's write to the answer's
// last byte, by the host's clock.
class ExchangeRecord : public ExchangeObserver {
public:
    void Start(SelfTestReport& report, std::string step) {
        report_ = &report;
        step_ = std::move(step);
    }
    const std::string& Step() const { return step_; }

    void Sent(const uint8_t* bytes, size_t count, uint64_t atMs) override;
    void Heard(const uint8_t* bytes, size_t count, uint64_t atMs) override;
    void Ended(const std::string& name, bool answered) override;

    Bytes lastSent, heardSince;  // the last command, and every byte read since it went out
    uint64_t sentAt = 0, lastByteAt = 0;

private:
    SelfTestReport* report_ = nullptr;
    std::string step_;
};

class ToolSession : public Session {
public:
    using Session::Session;

    WriterAnswer Probe(const SerialSettings& settings);
    // One card read, the writer prepared as for a card's call (without the card
    // stock: reading does not need it).
    CardRead ReadOne(const SerialSettings& settings, uint32_t timeoutSeconds);
    // One step of the operator's self-test of the writer, on this opening of the
    // link; what it finds goes into report. stock: the card stock the write uses,
    // Keep once the writer refused the selection.
    std::string SelfTest(SelfTestStep step, const SerialSettings& settings, SelfTestReport& report, Coercivity& stock);

private:
    // The line's timing windows; then the link opened with them, the port logged.
    bool OpenLink(const SerialSettings& settings, std::string& detail);
    CardRead ReadPrepared(uint32_t timeoutSeconds);

    ExchangeRecord record_;  // watched only while a self-test step runs
};

}  // namespace openwriter
