// The self-test: with the operator's consent before each step, asks the writer
// what only it can tell, shows each step's result as it comes, writes the report
// beside the library for support, and records in Key_card.ini what the library
// must know about this writer, on the operator's word.
#include <windows.h>

#include "Controls.h"
#include "PlatformText.h"
#include "ToolForms.h"
#include "ToolWriter_win.h"
#include "WriterToolIds.h"

namespace writertool {

using namespace openwriter;

namespace {

const char kIntro[] =
    "自检会一步一步地试这台读写机，每一步之前都先问您。写卡那一步要用一张可以改写的卡：\r\n"
    "它的磁道 2 会被写上测试卡号 1234567890。另外有一张空白卡更好。报告存在 Key_card.dll 旁边。";

std::string StepName(SelfTestStep step) {
    switch (step) {
    case SelfTestStep::Communication: return "通讯测试";
    case SelfTestStep::Firmware: return "固件版本";
    case SelfTestStep::Settings: return "写卡设置";
    case SelfTestStep::ResetAnswer: return "复位的应答";
    case SelfTestStep::WriteTestCard: return "写测试卡";
    case SelfTestStep::ReadTestCard: return "读测试卡";
    case SelfTestStep::ReadBlankCard: return "读空白卡";
    }
    return "";
}

std::string StepQuestion(SelfTestStep step) {
    switch (step) {
    case SelfTestStep::Communication: return "复位读写机，然后做通讯测试，记下应答的时间。";
    case SelfTestStep::Firmware: return "问读写机的固件版本。";
    case SelfTestStep::Settings: return "发出写卡时库发的每一项设置，记下读写机的应答。";
    case SelfTestStep::ResetAnswer: return "复位读写机，听它是否应答复位、隔多久应答。";
    case SelfTestStep::WriteTestCard:
        return "把测试卡号 1234567890 写到一张可以改写的卡上（卡上原有的内容会被改写）。\r\n请准备好这张卡，开始后刷卡。";
    case SelfTestStep::ReadTestCard: return "读刚才写的测试卡：看读出的格式，和空着的磁道 1、3 读出什么。\r\n开始后请再刷一次这张卡。";
    case SelfTestStep::ReadBlankCard: return "读一张空白卡（三条磁道都是空的）。\r\n没有空白卡就跳过。开始后请刷空白卡。";
    }
    return "";
}

// Local time, for the report's head.
std::string Now() {
    SYSTEMTIME time{};
    GetLocalTime(&time);
    char text[32];
    wsprintfA(text, "%04u-%02u-%02u %02u:%02u:%02u", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute,
              time.wSecond);
    return text;
}

// UTF-8 with its byte order mark, so that Notepad shows the Chinese on any system.
bool WriteReport(const std::wstring& path, const std::string& text, std::string& why) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = SystemMessage(GetLastError());
        return false;
    }
    const std::string bytes = "\xEF\xBB\xBF" + text;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    if (!ok) why = SystemMessage(GetLastError());
    CloseHandle(file);
    return ok;
}

class SelfTestWindow : public forms::Form {
public:
    SelfTestWindow()
        : Form({ToolLook(kSelfTestCaption), 620, 430, /*clientSize=*/true}),
          intro_(*this, {kSelfTestIntro, {16, 12, 588, 36}, kIntro}),
          run_(*this, {kRunSelfTestButton, {16, 56, 120, 27}, "开始自检(&S)"}),
          stop_(*this, {kStopButton, {144, 56, 80, 27}, "停止(&T)"}),
          writer_(*this, {kCheckStatusLabel, {236, 62, 368, 16}, ""}),
          steps_(*this, {kStepsMemo, {16, 92, 588, 270}, ""}, /*wrapOnly=*/true),
          report_(*this, {kReportLabel, {16, 370, 588, 16}, ""}),
          close_(*this, {kCloseButton, {529, 394, 75, 25}, "关闭"}) {
        // The intro wraps: a plain static, not the programs' one-line label.
        SetWindowLongPtrW(intro_.Handle(), GWL_STYLE,
                          (GetWindowLongPtrW(intro_.Handle(), GWL_STYLE) & ~SS_LEFTNOWORDWRAP) | SS_LEFT);
        SendMessageW(steps_.Handle(), EM_SETREADONLY, TRUE, 0);
        AddCommand(run_, [this] { Run(); });
    }

private:

    void Run() {
        steps_.Clear();
        report_.SetText("");
        ToolWriter writer;
        writer_.SetText("读写机：" + writer.Describe());
        ToolHost host(*this);
        WaitStopper::Waiting waiting(stopper_, host);
        host.onConsent = [this](SelfTestStep step) { return Ask(step); };
        host.onStepDone = [this](SelfTestStep step, const std::string& summary) {
            steps_.AppendLine(StepName(step) + "：" + OperatorText(summary));
        };
        host.onStatus = [this](const std::string& text) {
            if (!text.empty()) report_.SetText(text);
        };
        SelfTestReport report = RunSelfTest(writer.Settings(), writer.Link(), host, writer.Log());
        if (writer.OnUsb()) report.port = "USB (MSR605X)";
        if (host.Cancelled()) report.stopped = true;
        if (CloseRequested()) return;

        steps_.AppendLine("");
        steps_.AppendLine("结果：");
        for (const std::string& line : SelfTestFindings(report)) steps_.AppendLine(line);

        const std::wstring path = ToolFolder() + L"Key_card-selftest.txt";
        std::string why;
        if (WriteReport(path, SelfTestReportText(report, Now()), why))
            report_.SetText("报告已存到 " + platform::Utf8(path) + "，可以发给技术支持。");
        else
            report_.SetText("报告没能存到 " + platform::Utf8(path) + "：" + why + "。");

        Offer(SuggestedSettings(report));
    }

    ToolHost::Answer Ask(SelfTestStep step) {
        const std::string text = "下一步：" + StepName(step) + "\r\n\r\n" + StepQuestion(step) +
                                 "\r\n\r\n“是”：做这一步；“否”：跳过它；“取消”：停止自检。";
        const int answer = AskBox(text, /*withCancel=*/true);
        if (answer == IDYES) return ToolHost::Answer::Run;
        if (answer == IDNO) return ToolHost::Answer::Skip;
        return ToolHost::Answer::Stop;  // cancel, or the box could not be shown
    }

    // Each setting the findings call for, recorded only when the operator says so.
    void Offer(const std::vector<SuggestedSetting>& settings) {
        const std::wstring ini = ToolFolder() + L"Key_card.ini";
        for (const SuggestedSetting& setting : settings) {
            if (CloseRequested()) return;
            const std::string line = setting.key + "=" + setting.value;
            steps_.AppendLine("建议在 Key_card.ini 里记录：" + line + "（" + setting.why + "）");
            const std::string text = "根据自检的结果，建议在 Key_card.ini 的 [writer] 节里记录：\r\n" + line +
                                     "\r\n\r\n" + setting.why + "\r\n\r\n现在记录吗？";
            if (AskBox(text, /*withCancel=*/false) != IDYES) {
                steps_.AppendLine("没有记录 " + line + "。");
                continue;
            }
            std::string message;
            const bool written = WriteIniValue(ini, setting.key, setting.value, message);
            steps_.AppendLine(written ? "已记录 " + line + "。" : "没能记录 " + line + "。");
            ShowBox(message, written ? BoxKind::Information : BoxKind::Warning);
        }
    }

    forms::Label intro_;
    forms::Button run_;
    forms::Button stop_;
    forms::Label writer_;
    forms::Memo steps_;
    forms::Label report_;
    forms::CloseButton close_;
    WaitStopper stopper_{*this, stop_};
};

}  // namespace

void ShowSelfTest() {
    SelfTestWindow window;
    forms::Application::Current()->RunModal(window);
}

}  // namespace writertool
