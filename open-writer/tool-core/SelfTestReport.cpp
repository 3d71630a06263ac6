// The self-test's report for support, and the Key_card.ini settings its findings
// call for. The report is plain text, one finding a line; what was not learnt
// says so, so that a report never passes a skipped step for an answer.
#include "AsciiText.h"
#include "WriterTool.h"

namespace openwriter {

namespace {

const char kNotLearnt[] = "not learnt";

std::string YesNo(const std::optional<bool>& value, const char* yes, const char* no) {
    return value ? (*value ? yes : no) : kNotLearnt;
}

// success: what status 30 means where the status was seen (a write, a read).
std::string Status(const std::optional<uint8_t>& status, const char* success) {
    if (!status) return kNotLearnt;
    return HexByte(*status) + (*status == 0x30 ? std::string(" (") + success + ")" : " (an error status)");
}

// The letter answered to 1B 64, in words: which coercivity, and the letter's case.
std::string CoercivityWords(const std::string& letter) {
    if (letter == "H" || letter == "h") return std::string(" (Hi-Co, ") + (letter == "h" ? "lowercase)" : "uppercase)");
    if (letter == "L" || letter == "l") return std::string(" (Lo-Co, ") + (letter == "l" ? "lowercase)" : "uppercase)");
    return " (neither H nor L)";
}

const char kNotLearntZh[] = "没有学到";

}  // namespace

std::string SelfTestReportText(const SelfTestReport& report, const std::string& when) {
    std::string text;
    const auto line = [&](const std::string& l) { text += l + "\r\n"; };
    line("Tessarin writer self-test / 读写机自检报告");
    line("when: " + when);
    line("port: " + report.port);
    line("communication test answered: " + std::string(report.answers ? "yes" : "no"));
    line("firmware (1B 76): " + (report.firmware.empty() ? std::string(kNotLearnt) : "\"" + report.firmware + "\""));
    if (report.stopped) line("the operator stopped the self-test before its end");
    if (report.writerLost) line("the port failed or the writer stopped answering: the self-test ended there");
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
    line("coercivity asked with 1B 64 after the settings: " +
         (report.coercivityAnswered
              ? (*report.coercivityAnswered ? "1B \"" + report.coercivity + "\"" + CoercivityWords(report.coercivity)
                                            : std::string("no answer"))
              : std::string(kNotLearnt)));
    line("a blank track comes as: " + YesNo(report.blankMarkers, "the marker 1B 2B", "an empty field"));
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

// BlankTrackStatus= only for a writer that sends a blank track as an empty
// field: the status then does not say which track was blank, and the library
// must be told. A writer that marks blank tracks 1B 2B shows it, and the library
// takes track 2's number from such a read without the key.
std::vector<SuggestedSetting> SuggestedSettings(const SelfTestReport& report) {
    std::vector<SuggestedSetting> settings;
    if (report.readRefused.value_or(false))
        settings.push_back(
            {"Verify", "Never", "读写机不接受读卡命令 1B 72：结果不明的卡无法刷卡核对，直接提示“写卡结果未知”"});
    if (report.testCardReadsBack.value_or(false) && report.blankTracksStatus && *report.blankTracksStatus >= 0x31 &&
        *report.blankTracksStatus <= 0x3F && report.blankMarkers == false)
        settings.push_back({"BlankTrackStatus", HexByte(*report.blankTracksStatus),
                            "磁道1和3为空白时，读写机读卡以状态 " + HexByte(*report.blankTracksStatus) +
                                " 结束，而磁道2读取正确：核对刷卡时按磁道2判断"});
    return settings;
}

// Each finding in the sentence the operator reads once it was learnt, and
// "…：没有学到。" where it was not.
std::vector<std::string> SelfTestFindings(const SelfTestReport& report) {
    std::vector<std::string> lines;
    const auto finding = [&](bool learnt, const std::string& sentence, const std::string& question) {
        lines.push_back(learnt ? sentence + "。" : question + "：" + kNotLearntZh + "。");
    };
    const auto status = [](uint8_t value) { return "1B " + HexByte(value) + (value == 0x30 ? "（正常）" : "（报错）"); };
    lines.push_back(report.answers ? "读写机应答通讯测试。" : "读写机没有应答通讯测试。");
    finding(!report.firmware.empty(), "固件版本：" + report.firmware, "固件版本");
    finding(report.resetAnswered.has_value(),
            report.resetAnswered.value_or(false)
                ? "读写机应答复位（" + report.resetAnswer + "，" + std::to_string(report.resetAnswerMs) + " 毫秒后）"
                : "读写机不应答复位",
            "读写机是否应答复位");
    std::string coercivity = "读写机不应答问抗磁命令 1B 64";
    if (report.coercivityAnswered.value_or(false)) {
        const std::string& c = report.coercivity;
        coercivity = "问抗磁命令 1B 64，读写机答 " + c +
                     (c == "H" || c == "h"   ? std::string("（高抗磁，") + (c == "h" ? "小写）" : "大写）")
                      : c == "L" || c == "l" ? std::string("（低抗磁，") + (c == "l" ? "小写）" : "大写）")
                                             : std::string("（不是 H 也不是 L）"));
    }
    finding(report.coercivityAnswered.has_value(), coercivity, "问抗磁命令 1B 64 的应答");
    finding(report.writeStatus.has_value(),
            "写测试卡的状态：1B " + HexByte(report.writeStatus.value_or(0)) +
                (report.writeStatus == 0x30 ? "（写好了）" : "（没写好）"),
            "写测试卡的状态");
    finding(report.readRefused.has_value(),
            report.readRefused.value_or(false) ? "读写机拒绝读卡命令 1B 72" : "读写机接受读卡命令 1B 72",
            "读写机是否接受读卡命令 1B 72");
    finding(report.blankMarkers.has_value(),
            report.blankMarkers.value_or(false) ? "空着的磁道读出为标记 1B 2B" : "空着的磁道读出为空字段（没有标记）",
            "空着的磁道读出什么");
    finding(report.sentinels.has_value(),
            report.sentinels.value_or(false) ? "读出的磁道带起止符（; … ?）" : "读出的磁道不带起止符",
            "读出的磁道带不带起止符");
    finding(report.testCardReadsBack.has_value(),
            report.testCardReadsBack.value_or(false) ? "测试卡的磁道 2 读出来和写的一样"
                                                     : "测试卡的磁道 2 读出来和写的不一样",
            "测试卡的磁道 2 读出来和写的是否一样");
    finding(report.blankTracksStatus.has_value(),
            "磁道 1、3 空着时，读卡的状态：" + status(report.blankTracksStatus.value_or(0)),
            "磁道 1、3 空着时，读卡的状态");
    finding(report.blankCardStatus.has_value(), "读空白卡的状态：" + status(report.blankCardStatus.value_or(0)),
            "读空白卡的状态");
    if (report.stopped) lines.push_back("自检没有做完就停止了。");
    if (report.writerLost) lines.push_back("端口故障或读写机已断开，自检没有做完。");
    // What a setting depends on: whether the ISO read is taken and, for a writer
    // of empty fields, what a read of blank tracks 1 and 3 ends in (a writer that
    // marks blank tracks needs no key whatever its status).
    const bool readLearnt = report.readRefused.has_value();
    const bool blankTracksLearnt = report.readRefused.value_or(false) || report.blankMarkers == true ||
                                   (report.blankTracksStatus &&
                                    (*report.blankTracksStatus == 0x30 || report.blankMarkers.has_value()));
    if (!SuggestedSettings(report).empty())
        lines.push_back("这台读写机要在 Key_card.ini 里另加设置，见下。");
    else if (readLearnt && blankTracksLearnt)
        lines.push_back("这台读写机不需要在 Key_card.ini 里另加设置。");
    else
        lines.push_back("自检没有学到需要的结果，不能断定 Key_card.ini 里是否要另加设置。");
    return lines;
}

}  // namespace openwriter
