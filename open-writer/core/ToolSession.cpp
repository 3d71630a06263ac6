// The conversation's entry points for the operator's writer tool, beside a card's
// call: the probe that finds the writer's port, and one card read. A file of their
// own, which the library does not link: the linker keeps every function of an
// object it takes in (their unwind tables hold them).
#include "AsciiText.h"
#include "Session.h"

namespace openwriter {

bool Session::OpenLink(const SerialSettings& settings, std::string& detail) {
    LineTiming(settings);
    log_.Line("open " + Describe(settings));
    return link_.Open(settings, detail) == WriterLink::OpenResult::Opened;
}

WriterAnswer Session::Probe(const SerialSettings& settings) {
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

CardRead Session::ReadOne(const SerialSettings& settings, uint32_t timeoutSeconds) {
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
CardRead Session::ReadPrepared(uint32_t timeoutSeconds) {
    CardRead read;
    if (auto failure = Prepare(Coercivity::Keep)) {
        read.end = failure->code == kCancelled ? CardRead::End::Cancelled : CardRead::End::NoWriter;
        read.why = failure->reason;
        return read;
    }
    return ReadCard(timeoutSeconds);
}

WriterAnswer ProbeWriter(const SerialSettings& settings, WriterLink& link, WriterHost& host, DiagnosticLog& log) {
    return Session(link, host, log).Probe(settings);
}

}  // namespace openwriter
