// Find the writer: every COM port with what answered on it, the MSR605X if one is
// plugged in, and Port=COMn written into Key_card.ini when the operator asks.
#include <windows.h>

#include "AsciiText.h"
#include "Controls.h"
#include "PlatformText.h"
#include "SerialPortNumbers_win.h"
#include "ToolForms.h"
#include "ToolWriter_win.h"
#include "WriterToolIds.h"

namespace writertool {

using namespace openwriter;

namespace {

std::string FirmwareText(const WriterAnswer& answer) {
    return answer.firmware.empty() ? "" : PrintableText(answer.firmware);
}

class FindWriterWindow : public forms::Form {
public:
    FindWriterWindow()
        : Form({ToolLook(kFindCaption), 540, 330, /*clientSize=*/true}),
          status_(*this, {kFindStatusLabel, {16, 12, 508, 16}, ""}),
          ports_(*this, {kPortList, {16, 36, 508, 170}, ""}, {{"端口", 90}, {"结果", 260}, {"固件", 150}}),
          usb_(*this, {kUsbLabel, {16, 214, 508, 16}, ""}),
          search_(*this, {kSearchButton, {16, 240, 120, 27}, "重新查找(&R)"}),
          write_(*this, {kWritePortButton, {148, 240, 260, 27}, "写入 Key_card.ini(&W)"}),
          ini_(*this, {kIniLabel, {16, 280, 508, 16}, ""}),
          close_(*this, {kCloseButton, {449, 296, 75, 25}, "关闭"}) {
        ini_.SetText("设置文件：" + platform::Utf8(IniPath()));
        AddCommand(search_, [this] { Search(); });
        AddCommand(write_, [this] { WritePort(); });
        ports_.onSelect = [this] { ShowChoice(); };
        ShowChoice();
        // The search runs as soon as the window is up, as if the operator had asked for it.
        PostMessageW(search_.Handle(), BM_CLICK, 0, 0);
    }

private:
    static std::wstring IniPath() { return ToolFolder() + L"Key_card.ini"; }

    void Search() {
        ports_.Clear();
        answering_.clear();
        ShowChoice();
        status_.SetText("正在查找读写机……");
        usb_.SetText("");
        ToolHost host(*this);
        NoLog log;
        for (int port : SerialPortNumbers()) {
            if (CloseRequested()) return;
            const std::string name = "COM" + std::to_string(port);
            const int row = ports_.AddRow({name, "正在询问……", ""});
            SerialSettings settings;
            settings.port = port;
            SerialPort link;
            const WriterAnswer answer = ProbeWriter(settings, link, host, log);
            if (answer.answers) {
                ports_.SetCell(row, 1, "读写机应答");
                ports_.SetCell(row, 2, FirmwareText(answer));
                answering_.push_back({row, port});
            } else {
                ports_.SetCell(row, 1, answer.reason.rfind("cannot open", 0) == 0 ? "打不开（可能正被其他程序使用）"
                                                                                  : "没有读写机应答");
            }
        }
        if (CloseRequested()) return;
        SearchUsb(host);
        if (ports_.Rows() == 0) status_.SetText("这台电脑没有串口（COM 口）。");
        else if (answering_.empty()) status_.SetText("没有串口上有读写机应答。请检查读写机的电源和连线。");
        else status_.SetText("读写机在 COM" + std::to_string(answering_.front().port) + " 上。");
        ShowChoice();
    }

    void SearchUsb(ToolHost& host) {
        NoLog log;
        Msr605x device(SystemHidApi(), log);
        HidLink usb(device, [] { return SteadyMs(); });
        std::string found;
        const HidDevice::OpenResult opened = usb.OpenWriter(found);
        usb.Close();
        if (opened == HidDevice::OpenResult::NotFound) {
            usb_.SetText("USB 读写机 MSR605X：没有插上。");
        } else if (opened == HidDevice::OpenResult::Unavailable) {
            usb_.SetText("USB 读写机 MSR605X：插上了，但打不开（可能正被其他程序使用）。");
        } else {
            const WriterAnswer answer = ProbeWriter(SerialSettings{}, usb, host, log);
            usb_.SetText(answer.answers ? "USB 读写机 MSR605X：插上了，读写机应答（固件 " + FirmwareText(answer) +
                                              "）。没有 Port= 时，库就用它。"
                                        : "USB 读写机 MSR605X：插上了，但没有应答。");
        }
    }

    // The port the write button records: the answering one selected, else the first that answered.
    int ChosenPort() const {
        const int selected = ports_.Selected();
        for (const Answering& answering : answering_)
            if (answering.row == selected) return answering.port;
        return answering_.empty() ? 0 : answering_.front().port;
    }

    void ShowChoice() {
        const int port = ChosenPort();
        write_.SetText(port ? "把 Port=COM" + std::to_string(port) + " 写入 Key_card.ini(&W)"
                            : "写入 Key_card.ini(&W)");
        // Nothing to write until a writer answered on a port.
        AllowCommand(write_, port != 0);
    }

    void WritePort() {
        const int port = ChosenPort();
        if (!port) {
            ShowBox("没有串口上有读写机应答，没有可以写入的端口。", BoxKind::Warning);
            return;
        }
        std::string message;
        const bool written = WriteIniValue(IniPath(), "Port", "COM" + std::to_string(port), message);
        ShowBox(message, written ? BoxKind::Information : BoxKind::Warning);
    }

    struct Answering {
        int row, port;
    };
    std::vector<Answering> answering_;
    forms::Label status_;
    forms::ListView ports_;
    forms::Label usb_;
    forms::Button search_;
    forms::Button write_;
    forms::Label ini_;
    forms::CloseButton close_;
};

}  // namespace

void ShowFindWriter() {
    FindWriterWindow window;
    forms::Application::Current()->RunModal(window);
}

}  // namespace writertool
