#include "Conversation.h"

#include <stdexcept>

#include "AsciiText.h"
#include "Session.h"
#include "TrackData.h"

namespace openwriter {

namespace {

std::string Describe(const SerialSettings& s) {
    const char* stop = s.stopBits == StopBits::One ? "1" : s.stopBits == StopBits::Two ? "2" : "1.5";
    return PortPath(s.port) + " " + std::to_string(s.baud) + " " + s.parity + " " + std::to_string(s.dataBits) +
           " " + stop;
}

}  // namespace

Outcome Session::Issue(const CardRequest& request, const WriterConfig& config) {
    auto settings = ParseSerialSettings(request.settings);
    if (!settings) return {kBadSettings, "settings text is not port,baud,parity,data,stop"};
    if (auto refusal = RefuseCardData(request.track, request.data)) return {kDataRefused, *refusal};
    if (config.port.kind == WriterPort::Kind::Serial) {
        log_.Line("port COM" + std::to_string(config.port.serialPort) + " from Key_card.ini instead of the program's COM" +
                  std::to_string(settings->port));
        settings->port = config.port.serialPort;
    }
    LineTiming(*settings);

    // The prompt goes up during the writer's pause after the first reset, where
    // creating its window costs the call nothing.
    promptWanted_ = true;
    // On USB the settings text is checked all the same; only its line settings do not apply.
    log_.Line(config.port.kind == WriterPort::Kind::Usb ? std::string("open the MSR605X on USB")
                                                        : "open " + Describe(*settings));
    std::string detail;
    switch (link_.Open(*settings, detail)) {
    case WriterLink::OpenResult::Opened: break;
    case WriterLink::OpenResult::Unavailable: return {kPortUnavailable, "cannot open the port: " + detail};
    case WriterLink::OpenResult::SettingsRefused: return {kBadSettings, "the port refused the settings: " + detail};
    }

    if (auto failure = Prepare(config.coercivity)) return *failure;
    return WriteCard(request, config);
}

// Ten characters' time on this line: within it a status byte whose 1B was
// lost is told from one that has a 1B right behind it. Two characters' time
// and an adapter's latency: how far apart two bytes the writer sends back to
// back can arrive. The MSR605X's reports arrive whole, and the same windows
// serve there.
void Session::LineTiming(const SerialSettings& settings) {
    loneWindowMs_ = CharacterTimeMs(settings, 10);
    backToBackMs_ = CharacterTimeMs(settings, 2) + kAdapterLatencyMs;
}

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

Outcome MapWriteStatus(uint8_t status) {
    switch (status) {
    case 0x30: return {kIssued, "card written"};
    case 0x31: return {kWriteFailed, "the writer reported a read/write error (status 31)"};
    case 0x39: return {kWriteFailed, "the card was swiped wrongly (status 39)"};
    default: return {kUnexpectedReply, "the writer answered the write with status " + HexBytes(&status, 1)};
    }
}

WriterAnswer ProbeWriter(const SerialSettings& settings, WriterLink& link, WriterHost& host, DiagnosticLog& log) {
    return Session(link, host, log).Probe(settings);
}

Outcome IssueCard(const CardRequest& request, const WriterConfig& config, WriterLink& link, WriterHost& host,
                  DiagnosticLog& log) {
    const uint64_t start = host.NowMs();
    log.Line("call settings=\"" + PrintableText(request.settings) + "\" track=" + std::to_string(request.track) +
             " data=" + HexBytes(request.data.data(), request.data.size()));
    for (const std::string& note : config.notes) log.Line(note);
    Outcome outcome;
    try {
        outcome = Session(link, host, log).Issue(request, config);
    } catch (const std::exception& fault) {
        outcome = {kInternalFault, std::string("internal fault: ") + fault.what()};
    } catch (...) {
        outcome = {kInternalFault, "internal fault"};
    }
    log.Line("result " + std::to_string(outcome.code) + " (" + outcome.reason + ") after " +
             std::to_string(host.NowMs() - start) + " ms");
    return outcome;
}

}  // namespace openwriter
