// The self-test's report for support, and the Key_card.ini settings its findings
// call for. The report is plain text, one finding a line; what was not learnt
// says so, so that a report never passes a skipped step for an answer.
#include "AsciiText.h"
#include "WriterTool.h"

namespace openwriter {

namespace {

std::string Hex(uint8_t byte) { return HexBytes(&byte, 1); }

const char kNotLearnt[] = "not learnt";

std::string YesNo(const std::optional<bool>& value, const char* yes, const char* no) {
    return value ? (*value ? yes : no) : kNotLearnt;
}

// success: what status 30 means where the status was seen (a write, a read).
std::string Status(const std::optional<uint8_t>& status, const char* success) {
    if (!status) return kNotLearnt;
    return Hex(*status) + (*status == 0x30 ? std::string(" (") + success + ")" : " (an error status)");
}

}  // namespace

std::string SelfTestReportText(const SelfTestReport& report, const std::string& when) {
    std::string text;
    const auto line = [&](const std::string& l) { text += l + "\r\n"; };
    line("Tessarin writer self-test / 写卡机自检报告");
    line("when: " + when);
    line("port: " + report.port);
    line("communication test answered: " + std::string(report.answers ? "yes" : "no"));
    line("firmware (1B 76): " + (report.firmware.empty() ? std::string(kNotLearnt) : "\"" + report.firmware + "\""));
    if (report.stopped) line("the operator stopped the self-test before its end");
    line("");
    line("== exchanges / 通讯记录 (time from the command to the answer's last byte) ==");
    for (const SelfTestExchange& e : report.exchanges)
        line(e.name + ": sent " + e.sent + "; " +
             (e.answer.empty() ? std::string("nothing came")
                               : "answer " + e.answer + " after " + std::to_string(e.answerMs) + " ms") +
             (e.answered || e.answer.empty() ? "" : " (not the answer expected)"));
    if (report.exchanges.empty()) line("none");
    line("");
    line("== findings / 结论 ==");
    line("the writer answers a reset: " +
         (report.resetAnswered ? (*report.resetAnswered ? "yes, " + report.resetAnswer + " after " +
                                                              std::to_string(report.resetAnswerMs) + " ms"
                                                        : std::string("no (nothing within 1000 ms)"))
                               : std::string(kNotLearnt)));
    line("status of the test card's write: " + Status(report.writeStatus, "written"));
    line("ISO read 1B 72: " + YesNo(report.readRefused, "refused by the writer", "taken"));
    line("a read returns track 2's sentinels ; and ?: " + YesNo(report.sentinels, "yes", "no"));
    line("test card's track 2 read back as written (" + std::string(kSelfTestNumber) +
         "): " + YesNo(report.testCardReadsBack, "yes", "no"));
    line("status of a read whose tracks 1 and 3 are blank, track 2 read well: " +
         Status(report.blankTracksStatus, "a clean read"));
    line("status of a read of a blank card: " + Status(report.blankCardStatus, "a clean read"));
    line("");
    line("== notes / 说明 ==");
    for (const std::string& note : report.notes) line(note);
    if (report.notes.empty()) line("none");
    line("");
    line("== suggested Key_card.ini settings / 建议的设置 ==");
    const std::vector<SuggestedSetting> settings = SuggestedSettings(report);
    for (const SuggestedSetting& s : settings) line("[writer] " + s.key + "=" + s.value + "  " + s.why);
    if (settings.empty()) line("none");
    return text;
}

std::vector<SuggestedSetting> SuggestedSettings(const SelfTestReport& report) {
    std::vector<SuggestedSetting> settings;
    if (report.readRefused.value_or(false))
        settings.push_back(
            {"Verify", "Never", "写卡机不接受读卡命令 1B 72：结果不明的卡无法刷卡核对，直接提示“写卡结果未知”"});
    if (report.testCardReadsBack.value_or(false) && report.blankTracksStatus && *report.blankTracksStatus >= 0x31 &&
        *report.blankTracksStatus <= 0x3F)
        settings.push_back({"BlankTrackStatus", Hex(*report.blankTracksStatus),
                            "磁道1和3为空白时，写卡机读卡以状态 " + Hex(*report.blankTracksStatus) +
                                " 结束，而磁道2读取正确：核对刷卡时按磁道2判断"});
    return settings;
}

}  // namespace openwriter
