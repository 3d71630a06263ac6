// The writer tool's entry points beside a card's call: the probe that finds the
// writer's port, and one card read.
#include "AsciiText.h"
#include "ToolSession.h"

namespace openwriter {

bool ToolSession::OpenLink(const SerialSettings& settings, std::string& detail) {
    LineTiming(settings);
    log_.Line("open " + Describe(settings));
    return link_.Open(settings, detail) == WriterLink::OpenResult::Opened;
}

WriterAnswer ToolSession::Probe(const SerialSettings& settings) {
    WriterAnswer answer;
    std::string detail;
    if (!OpenLink(settings, detail)) {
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

CardRead ToolSession::ReadOne(const SerialSettings& settings, uint32_t timeoutSeconds) {
    CardRead read;
    std::string detail;
    if (!OpenLink(settings, detail)) {
        read.why = "cannot open the port: " + detail;
        return read;
    }
    return ReadPrepared(timeoutSeconds);
}

// The writer prepared for reading as for a card's call, without the card stock
// (reading does not need it), then the card read.
CardRead ToolSession::ReadPrepared(uint32_t timeoutSeconds) {
    CardRead read;
    if (auto failure = Prepare(Coercivity::Keep)) {
        read.end = failure->code == kCancelled ? CardRead::End::Cancelled : CardRead::End::NoWriter;
        read.why = failure->reason;
        return read;
    }
    return ReadCard(timeoutSeconds);
}

WriterAnswer ProbeWriter(const SerialSettings& settings, WriterLink& link, WriterHost& host, DiagnosticLog& log) {
    return ToolSession(link, host, log).Probe(settings);
}

}  // namespace openwriter
