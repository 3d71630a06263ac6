// The writer tool's session with the writer, built on a card's: the probe that
// finds the writer's port, one card read, and each step of the self-test (which
// records every exchange as the session reports it, SelfTest.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "Session.h"
#include "WriterTool.h"

namespace openwriter {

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
};

}  // namespace openwriter
