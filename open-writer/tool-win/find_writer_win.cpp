// find_writer.exe: for the operator, run by hand. Lists the serial ports of this
// PC and says on which one an MSR206/MSR605-family writer answers the
// communication test (9600 bit/s, 8N1), so that Port=COMn can go into
// Key_card.ini. Each port is opened in turn and sent the reset and the test only;
// a port another program holds is reported as busy and left alone.
#include <windows.h>

#include <string>
#include <vector>

#include "AsciiText.h"
#include "Conversation.h"
#include "PlatformText.h"
#include "SerialPortNumbers_win.h"
#include "SerialPort_win.h"
#include "SteadyClock_win.h"
#include "WriterTool.h"

namespace {

using namespace openwriter;

// The host of a console program: a clock and sleeps; no prompt, no ESC.
class ConsoleHost : public WriterHost {
public:
    uint64_t NowMs() override { return SteadyMs(); }
    // Windows' Sleep may end up to a clock tick early.
    void Sleep(uint32_t ms) override {
        const uint64_t end = SteadyMs() + ms;
        for (uint64_t now = SteadyMs(); now < end; now = SteadyMs()) ::Sleep(static_cast<DWORD>(end - now));
    }
    void CallStarted() override {}
    void SwipeStarted(SwipeRequest) override {}
    void ResultUnknown() override {}
    void WriterMayStillWrite() override {}
    bool CancelRequested() override { return false; }
    void CallEnded() override {}
};

// To the console as UTF-16, so the Chinese shows in any code page; redirected, as UTF-8.
void Print(const std::wstring& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0, mode = 0;
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.c_str(), static_cast<DWORD>(text.size()), &written, nullptr);
    } else {
        const std::string utf8 = platform::Utf8(text);
        WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    }
}

// A port number as text. Not std::to_wstring, which formats through MinGW's
// wide printf and would bring all of it, floating point too, into the tool.
std::wstring Number(int port) { return platform::Utf16(std::to_string(port)); }

}  // namespace

int main() {
    Print(L"查找 MSR206/MSR605 系列磁卡读写机（9600，无校验，8 数据位，1 停止位）\n\n");
    const std::vector<int> ports = SerialPortNumbers();
    if (ports.empty()) Print(L"这台电脑没有串口（COM 口）。\n");
    std::vector<int> found;
    for (int port : ports) {
        const std::wstring name = L"COM" + Number(port);
        Print(name + L"：");
        SerialSettings settings;
        settings.port = port;
        SerialPort link;
        ConsoleHost host;
        NoLog log;
        const WriterAnswer answer = ProbeWriter(settings, link, host, log);
        if (answer.answers) {
            found.push_back(port);
            Print(L"读写机应答" + (answer.firmware.empty() ? std::wstring()
                                                             : L"（固件 " + platform::Utf16(PrintableText(answer.firmware)) + L"）") +
                  L"\n");
        } else if (answer.reason.rfind("cannot open", 0) == 0) {
            Print(L"打不开（可能正被其他程序使用）\n");
        } else {
            Print(L"没有读写机应答\n");
        }
    }
    Print(L"\n");
    if (found.empty()) {
        Print(L"没有找到读写机。请检查读写机的电源和连线，然后再运行一次。\n");
    } else {
        for (int port : found)
            Print(L"读写机在 COM" + Number(port) + L" 上。可在 Key_card.ini 的 [writer] 节里写：Port=COM" +
                  Number(port) + L"\n");
    }
    // Started from Explorer, the console would close before the operator reads it.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) == 1) {
        Print(L"\n按回车键退出。");
        wchar_t buffer[16];
        DWORD read = 0;
        ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), buffer, 16, &read, nullptr);
    }
    return found.empty() ? 1 : 0;
}
