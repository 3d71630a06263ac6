#include "Conversation.h"

#include <stdexcept>

#include "AsciiText.h"
#include "Session.h"
#include "TrackData.h"

namespace openwriter {

std::string Describe(const SerialSettings& s) {
    const char* stop = s.stopBits == StopBits::One ? "1" : s.stopBits == StopBits::Two ? "2" : "1.5";
    return PortPath(s.port) + " " + std::to_string(s.baud) + " " + s.parity + " " + std::to_string(s.dataBits) +
           " " + stop;
}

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

Outcome MapWriteStatus(uint8_t status) {
    switch (status) {
    case 0x30: return {kIssued, "card written"};
    case 0x31: return {kWriteFailed, "the writer reported a read/write error (status 31)"};
    case 0x39: return {kWriteFailed, "the card was swiped wrongly (status 39)"};
    default: return {kUnexpectedReply, "the writer answered the write with status " + HexByte(status)};
    }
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
