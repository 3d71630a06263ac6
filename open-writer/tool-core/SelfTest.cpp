// The operator's self-test of the writer: each step, with the operator's
// consent, on its own opening of the link and with the writer reset at its end,
// asks the writer what only the writer can answer, and times every answer by the
// host's clock. What a step could not tell stays "not learnt".
#include <algorithm>
#include <stdexcept>
#include <utility>

#include "AsciiText.h"
#include "ReadAnswer.h"
#include "ToolSession.h"
#include "TrackData.h"
#include "WriterTool.h"

namespace openwriter {

namespace {

const char* StepName(SelfTestStep step) {
    switch (step) {
    case SelfTestStep::Communication: return "communication";
    case SelfTestStep::Firmware: return "firmware";
    case SelfTestStep::Settings: return "settings";
    case SelfTestStep::ResetAnswer: return "reset";
    case SelfTestStep::WriteTestCard: return "write test card";
    case SelfTestStep::ReadTestCard: return "read test card";
    case SelfTestStep::ReadBlankCard: return "read blank card";
    }
    return "?";
}

// The listening after the self-test's own reset: long enough for any answer a
// writer gives to it at once.
constexpr uint32_t kResetListenMs = 1000;

// The record of a step's exchanges: the last command sent, every byte heard
// since it went out and when, and, as each exchange ends, one exchange of the
// report. Times run from the command's write to the answer's last byte, by the
// host's clock.
class ExchangeRecord : public ExchangeObserver {
public:
    ExchangeRecord(SelfTestReport& report, std::string step) : report_(report), step_(std::move(step)) {}
    const std::string& Step() const { return step_; }

    void Sent(const uint8_t* bytes, size_t count, uint64_t atMs) override;
    void Heard(const uint8_t* bytes, size_t count, uint64_t atMs) override;
    void Ended(const std::string& name, bool answered) override;

    Bytes lastSent, heardSince;  // the last command, and every byte read since it went out
    uint64_t sentAt = 0, lastByteAt = 0;

private:
    SelfTestReport& report_;
    std::string step_;
};

void ExchangeRecord::Sent(const uint8_t* bytes, size_t count, uint64_t atMs) {
    lastSent.assign(bytes, bytes + count);
    heardSince.clear();
    sentAt = atMs;
}

void ExchangeRecord::Heard(const uint8_t* bytes, size_t count, uint64_t atMs) {
    heardSince.insert(heardSince.end(), bytes, bytes + count);
    lastByteAt = atMs;
}

void ExchangeRecord::Ended(const std::string& name, bool answered) {
    SelfTestExchange exchange;
    exchange.name = step_ + ": " + name;
    exchange.sent = HexBytes(lastSent.data(), lastSent.size());
    exchange.answer = HexBytes(heardSince.data(), heardSince.size());
    exchange.answerMs = heardSince.empty() ? 0 : static_cast<uint32_t>(lastByteAt - sentAt);
    exchange.answered = answered;
    report_.exchanges.push_back(exchange);
}

}  // namespace

std::string ToolSession::SelfTest(SelfTestStep step, const SerialSettings& settings, SelfTestReport& report,
                                  Coercivity& stock) {
    ExchangeRecord record(report, StepName(step));
    const Watching watching(*this, record);
    log_.Line(std::string("self-test: ") + record.Step());
    const auto note = [&](const std::string& text) {
        report.notes.push_back(record.Step() + ": " + text);
        Note("self-test: " + text);
    };
    std::string detail;
    if (!OpenLink(settings, detail)) {
        report.writerLost = step != SelfTestStep::Communication;
        note("cannot open the port: " + detail);
        // The system's error in the detail is put into the operator's words by the window.
        return "无法打开端口：" + PrintableText(detail);
    }
    // Every other step begins as a card's call does: reset, pause, communication test.
    const auto handshake = [&]() -> bool {
        if (auto failure = Handshake()) {
            if (failure->code == kCancelled) report.stopped = true;
            else report.writerLost = true;  // it answered the communication step
            note(failure->reason);
            return false;
        }
        return true;
    };
    // The settings a card's call sends; a writer that refuses the card stock (one
    // of a single coercivity) gets them without it, and so does every later write.
    const auto prepare = [&]() -> bool {
        auto failure = Prepare(stock);
        if (failure && failure->code == kCardStockRefused) {
            note(failure->reason);
            stock = Coercivity::Keep;
            failure = Prepare(stock);
        }
        if (!failure) return true;
        if (failure->code == kCancelled) report.stopped = true;
        else report.writerLost = failure->code == kNoCommunication || failure->code == kPortUnavailable;
        note(failure->reason);
        return false;
    };
    // What any read shows of the writer's layout, whatever card it was: how a
    // blank track comes (a marker or an empty field), and whether track 2's
    // data comes between its sentinels.
    const auto learnLayout = [&](const CardRead& read) {
        for (int32_t track = 1; track <= 3; ++track) {
            const TrackRead& field = read.tracks[track - 1];
            if (field.sent == TrackRead::Sent::Unreadable)
                note("track " + std::to_string(track) + " came as 1B 2A: the writer could not read it");
            if (!field.Blank()) continue;
            const bool marker = field.sent == TrackRead::Sent::Blank;
            if (report.blankMarkers && *report.blankMarkers != marker)
                note("blank tracks came both as the marker 1B 2B and as empty fields");
            report.blankMarkers = report.blankMarkers.value_or(false) || marker;
        }
        const TrackRead& t2 = read.tracks[1];
        const auto core = TrackWithoutSentinels(t2.data, 2);
        if (t2.sent == TrackRead::Sent::Data && core && !core->empty() && !RefuseCardData(2, *core))
            report.sentinels = *core != t2.data;
    };
    const auto readStep = [&](bool testCard) -> std::string {
        const CardRead read = ReadPrepared(0);
        switch (read.end) {
        case CardRead::End::Read: break;
        case CardRead::End::Refused:
            report.readRefused = true;
            note(read.why);
            return "读写机拒绝读卡命令 1B 72";
        case CardRead::End::Cancelled:
            report.stopped = true;
            note(read.why);
            return "已取消";
        case CardRead::End::PortFailed:
        case CardRead::End::NoWriter:
            report.writerLost = true;
            note(read.why);
            return "端口故障或读写机已断开";
        case CardRead::End::TimedOut: note(read.why); return "等待刷卡超时";
        case CardRead::End::Garbled: note(read.why); return "读卡应答不完整或无法解析";
        }
        report.readRefused = false;
        const std::string status = HexByte(read.status);
        // Whether the card in hand was written by this test: only then does a
        // track 2 without the number say the card did not read back as written.
        const bool written = report.writeStatus.has_value();
        if (read.bareStatus) {
            if (!testCard) report.blankCardStatus = read.status;
            else if (written) report.testCardReadsBack = false;
            note("the read answered with its status alone: 1B " + status);
            return "读卡只返回状态 " + status;
        }
        learnLayout(read);
        const bool outerBlank = read.tracks[0].Blank() && read.tracks[2].Blank();
        if (!testCard) {
            if (outerBlank && read.tracks[1].Blank()) {
                report.blankCardStatus = read.status;
                return "空白卡读卡状态 " + status;
            }
            note("the card was not blank: track 2 " + read.tracks[1].Shown());
            return "这张卡不是空白卡";
        }
        const auto t2 = TrackWithoutSentinels(read.tracks[1].data, 2);
        const bool readsBack = read.tracks[1].sent == TrackRead::Sent::Data && t2 && *t2 == kSelfTestNumber;
        if (!readsBack) {
            note("track 2 read back as " + read.tracks[1].Shown() + " in status " + status + ", not the test number " +
                 kSelfTestNumber + (written ? "" : " (the test card was not written in this test)"));
            if (!written) return "这张卡不是测试卡（这次没有写测试卡）";
            report.testCardReadsBack = false;
            return "读回的磁道2不是测试卡号（状态 " + status + "）";
        }
        report.testCardReadsBack = true;
        if (outerBlank) {
            report.blankTracksStatus = read.status;
        } else {
            note(
                "tracks 1 or 3 of the test card hold data: what a read of blank tracks 1 and 3 ends in is not "
                "learnt from it");
        }
        return std::string("读回测试卡号") + (*report.sentinels ? "（带起止符）" : "（不带起止符）") + "，状态 " +
               status;
    };
    // Get coercivity (1B 64) after the settings (Hi-Co selected unless the writer
    // refused the selection): what the writer says, and in which case.
    const auto askCoercivity = [&] {
        ClearInput();
        if (!Send(command::kGetCoercivity)) return;
        const uint64_t deadline = host_.NowMs() + kReplyTimeoutMs;
        bool esc = false;
        std::string answer;
        uint8_t byte = 0;
        while (answer.empty() && ReadByte(deadline, byte) == Read::Byte) {
            if (esc) answer += static_cast<char>(byte);
            else esc = byte == kEsc;
        }
        FlushHeard();
        report.coercivityAnswered = !answer.empty();
        report.coercivity = PrintableText(answer);
        Record("get coercivity 1B 64", !answer.empty());
    };

    const std::string summary = [&]() -> std::string {
        switch (step) {
        case SelfTestStep::Communication: {
            if (!ResetAndPause()) {
                note("writing to the port failed");
                return "写端口失败";
            }
            const Got got = Test();
            report.answers = got == Got::Match;
            if (got == Got::Cancelled) report.stopped = true;
            if (!report.answers) note(std::string(Explain(got)) + " to the communication test");
            return report.answers ? "读写机应答通讯测试" : "读写机不应答通讯测试";
        }
        case SelfTestStep::Firmware: {
            if (!handshake()) return "读写机不应答";
            report.firmware = PrintableText(Firmware());
            Record("firmware version 1B 76", !report.firmware.empty());
            return report.firmware.empty() ? "读写机未报告固件版本" : report.firmware;
        }
        case SelfTestStep::Settings: {
            const Coercivity before = stock;
            if (!prepare()) return "设置未被确认";
            askCoercivity();
            const std::string coercivity =
                !report.coercivityAnswered ? std::string()
                : *report.coercivityAnswered ? "；问抗磁答 " + report.coercivity
                                             : "；不应答问抗磁 1B 64";
            return (stock != before ? "读写机不接受高/低抗磁选择（单一抗磁读写机），其它设置均已应答"
                                    : "每项设置均已应答") +
                   coercivity;
        }
        case SelfTestStep::ResetAnswer: {
            if (!handshake()) return "读写机不应答";
            ClearInput();
            if (!Send(command::kReset) || !link_.Flush()) {
                note("sending the reset failed");
                return "写端口失败";
            }
            const uint64_t deadline = record.sentAt + kResetListenMs;
            bool failed = false;
            for (uint64_t now = host_.NowMs(); now < deadline && !failed; now = host_.NowMs()) {
                // Byte by byte: a read returns with its byte at once, so the byte's time is its arrival.
                uint8_t byte = 0;
                const long count =
                    ReadSome(&byte, 1, static_cast<uint32_t>(std::min<uint64_t>(kPollStepMs, deadline - now)));
                failed = count < 0 || (count == 0 && !link_.DevicePresent());
                host_.CancelRequested();  // keeps the host responsive; the listening is short
            }
            FlushHeard();
            Record("reset 1B 61, listening " + std::to_string(kResetListenMs) + " ms", !record.heardSince.empty());
            if (failed && record.heardSince.empty()) {
                note("reading from the port failed while listening after the reset");
                return "端口读取失败";
            }
            report.resetAnswered = !record.heardSince.empty();
            if (!*report.resetAnswered) return "读写机不应答复位";
            report.resetAnswer = HexBytes(record.heardSince.data(), record.heardSince.size());
            report.resetAnswerMs = static_cast<uint32_t>(record.lastByteAt - record.sentAt);
            return "读写机应答复位：" + report.resetAnswer + "（" + std::to_string(report.resetAnswerMs) + " ms）";
        }
        case SelfTestStep::WriteTestCard: {
            if (!prepare()) return "写卡前的设置未被确认";
            ClearInput();
            armed_ = true;
            const bool fenced = testsOwed_ == 0;
            if (!Send(WriteBlock(2, kSelfTestNumber))) {
                Disarm();
                note("sending the write block failed");
                return "写端口失败";
            }
            host_.SwipeStarted(SwipeRequest::Write);
            Note("waiting for the test card to be swiped");
            const WaitEnd end = WaitForStatus(0, fenced);
            switch (end.kind) {
            case WaitEnd::Kind::Status:
                ListenAfterReset();
                report.writeStatus = end.status;
                return "测试卡写卡状态 " + HexByte(end.status) + (end.status == 0x30 ? "（写卡成功）" : "");
            case WaitEnd::Kind::Cancelled:
                report.stopped = true;
                note(end.why);
                return "已取消";
            case WaitEnd::Kind::PortFailed:
                report.writerLost = true;
                note(end.why);
                return "端口故障或读写机已断开";
            default: note(end.why); return "写卡状态不明（详见报告）";
            }
        }
        case SelfTestStep::ReadTestCard: return readStep(true);
        case SelfTestStep::ReadBlankCard: return readStep(false);
        }
        return {};
    }();
    // The steps that end without a card leave the writer reset too, as every step's end does.
    if (step == SelfTestStep::Communication || step == SelfTestStep::Firmware || step == SelfTestStep::Settings) {
        if (!SendReset() || !link_.Flush()) note("the reset at the step's end could not be sent");
    }
    return summary;
}

SelfTestReport RunSelfTest(const SerialSettings& settings, WriterLink& link, SelfTestHost& host, DiagnosticLog& log) {
    SelfTestReport report;
    report.port = "COM" + std::to_string(settings.port);
    Coercivity stock = Coercivity::High;
    const SelfTestStep steps[] = {SelfTestStep::Communication, SelfTestStep::Firmware,      SelfTestStep::Settings,
                                  SelfTestStep::ResetAnswer,   SelfTestStep::WriteTestCard, SelfTestStep::ReadTestCard,
                                  SelfTestStep::ReadBlankCard};
    for (const SelfTestStep step : steps) {
        if (!host.Consent(step)) {
            log.Line(std::string("self-test: ") + StepName(step) + " skipped by the operator");
            continue;
        }
        std::string summary;
        try {
            summary = ToolSession(link, host, log).SelfTest(step, settings, report, stock);
        } catch (const std::exception& fault) {
            // The session's end has reset a writer left armed.
            report.notes.push_back(std::string(StepName(step)) + ": internal fault: " + fault.what());
            report.stopped = true;
            summary = "内部错误";
        }
        host.StepDone(step, summary);
        if (report.stopped || report.writerLost) break;
        if (step == SelfTestStep::Communication && !report.answers) {
            report.notes.push_back("no writer answers the communication test: the other steps were not run");
            break;
        }
    }
    return report;
}

}  // namespace openwriter
