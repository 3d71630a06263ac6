#include "ToolWriter_win.h"

#include "ModuleFile.h"
#include "PlatformText.h"
#include "Windowing.h"
#include "WriterToolIds.h"

namespace writertool {

using namespace openwriter;

std::wstring ToolFolder() { return platform::ModuleFolder(nullptr); }

ToolWriter::ToolWriter() : writer_(ToolFolder()) {
    // The programs call the library with COM1; Port=COMn takes its place, as in a card's call.
    const WriterConfig& config = writer_.Config();
    if (config.port.kind == WriterPort::Kind::Serial) settings_.port = config.port.serialPort;
    for (const std::string& note : config.notes) writer_.Log().Line("writer tool: " + note);
}

std::string ToolWriter::Describe() const {
    switch (writer_.Config().port.kind) {
    case WriterPort::Kind::Usb: return "USB 读写机 MSR605X（Port=USB）";
    case WriterPort::Kind::Serial: return "COM" + std::to_string(settings_.port) + "（Port=COM" + std::to_string(settings_.port) + "）";
    case WriterPort::Kind::Default: break;
    }
    return "USB 读写机 MSR605X，没有插上时 COM1";
}

// ---------------------------------------------------------------- the host

void ToolHost::Sleep(uint32_t ms) {
    const uint64_t end = SteadyMs() + ms;
    for (uint64_t now = SteadyMs(); now < end; now = SteadyMs()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
        if (forms::Application* application = forms::Application::Current()) application->ProcessMessages();
    }
}

void ToolHost::CallStarted() {
    if (onStatus) onStatus("正在连接读写机……");
}

void ToolHost::SwipeStarted(SwipeRequest) {
    if (onStatus) onStatus("请刷卡。按 Esc 键或“停止”按钮结束等待。");
}

void ToolHost::ResultUnknown() { ShowBox("无法确认这张卡写成了什么：请再读一次这张卡。", BoxKind::Warning); }

void ToolHost::WriterMayStillWrite() {
    ShowBox("读写机没能复位，可能还在等卡：在刷下一张卡之前，请先关掉读写机的电源再打开。", BoxKind::Warning);
}

bool ToolHost::CancelRequested() {
    if (forms::Application* application = forms::Application::Current()) application->ProcessMessages();
    return cancel_ || form_.CloseRequested() || !form_.Handle();
}

void ToolHost::CallEnded() {
    if (onStatus) onStatus(cancel_ ? "已停止。" : "");
}

WaitStopper::WaitStopper(forms::Form& form, forms::Button& stop) : form_(form), stop_(stop) {
    EnableWindow(stop_.Handle(), FALSE);
    const auto cancel = [this] {
        if (host_) host_->Cancel();
    };
    stop_.onClick = cancel;
    form_.onEscape = cancel;
}

WaitStopper::Waiting::Waiting(WaitStopper& stopper, ToolHost& host) : stopper_(stopper) {
    stopper_.host_ = &host;
    EnableWindow(stopper_.stop_.Handle(), TRUE);
    stopper_.stop_.SetFocus();
}

WaitStopper::Waiting::~Waiting() {
    stopper_.host_ = nullptr;
    if (stopper_.form_.Handle()) EnableWindow(stopper_.stop_.Handle(), FALSE);
}

bool ToolHost::Consent(SelfTestStep step) {
    if (cancel_ || form_.CloseRequested()) return false;
    const Answer answer = onConsent ? onConsent(step) : Answer::Run;
    if (answer == Answer::Stop) cancel_ = true;
    return answer == Answer::Run;
}

void ToolHost::StepDone(SelfTestStep step, const std::string& summary) {
    if (onStepDone) onStepDone(step, summary);
}

// ---------------------------------------------------------------- Key_card.ini

std::string SystemMessage(DWORD error) {
    std::wstring message = platform::SystemErrorWords(error, 0);
    // Without the system's full stop: the words go inside brackets, or a sentence of the caller's.
    while (!message.empty() && (message.back() == L'。' || message.back() == L'.')) message.pop_back();
    return "错误 " + std::to_string(error) + (message.empty() ? "" : "：" + platform::Utf8(message));
}

std::string OperatorText(const std::string& text) {
    const platform::ErrorInText found = platform::FindErrorText(text);
    if (found.at == std::string::npos) return text;
    // The English around the code ("GetCommState failed, ") goes with it: back to the last character that is not ASCII.
    size_t start = found.at;
    while (start > 0 && static_cast<unsigned char>(text[start - 1]) < 0x80) --start;
    std::string head = text.substr(0, start);
    const std::string colon = "：";
    const bool opened = head.size() >= colon.size() && head.compare(head.size() - colon.size(), colon.size(), colon) == 0;
    if (opened) head.resize(head.size() - colon.size());
    const std::string words = SystemMessage(found.error);
    return (head.empty() ? words : head + "（" + words + "）") + OperatorText(text.substr(found.at + found.length));
}

namespace {

int Box(const std::string& text, UINT type) {
    const forms::Application* application = forms::Application::Current();
    if (application && application->Closing()) return IDCANCEL;  // the box would outlive its window
    HWND owner = application ? application->ActiveOwner() : nullptr;
    return MessageBoxW(owner, platform::Utf16(text).c_str(), platform::Utf16(kToolCaption).c_str(), type);
}

}  // namespace

void ShowBox(const std::string& text, BoxKind kind) {
    Box(text, MB_OK | (kind == BoxKind::Error     ? MB_ICONERROR
                       : kind == BoxKind::Warning ? MB_ICONWARNING
                                                  : MB_ICONINFORMATION));
}

int AskBox(const std::string& text, bool withCancel) {
    return Box(text, (withCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONQUESTION);
}

namespace {

struct Handle {
    HANDLE value;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

// The file's bytes; false with why when it cannot be read whole.
bool ReadWhole(const std::wstring& path, std::string& bytes, std::string& why) {
    Handle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.value == INVALID_HANDLE_VALUE) {
        why = "打不开（" + SystemMessage(GetLastError()) + "）";
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.value, &size)) {
        why = "读不出它的大小（" + SystemMessage(GetLastError()) + "）";
        return false;
    }
    if (size.QuadPart > static_cast<LONGLONG>(kMaxIniBytes)) {
        why = "文件太大（" + std::to_string(size.QuadPart) + " 字节），不像是设置文件";
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.value, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        why = "读不全（" + SystemMessage(GetLastError()) + "）";
        return false;
    }
    return true;
}

// Writes bytes to a new file beside path and puts it in path's place: the file
// is the old one or the new one, never half of each. ReplaceFile keeps the old
// file's attributes and permissions.
bool ReplaceWhole(const std::wstring& path, bool exists, const std::string& bytes, std::string& why) {
    const std::wstring temp = path + L".new";
    {
        Handle file{CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (file.value == INVALID_HANDLE_VALUE) {
            why = "在它的文件夹里建不了新文件（" + SystemMessage(GetLastError()) + "）";
            return false;
        }
        DWORD written = 0;
        if ((!bytes.empty() &&
             (!WriteFile(file.value, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
              written != bytes.size())) ||
            !FlushFileBuffers(file.value)) {
            why = "写不进去（" + SystemMessage(GetLastError()) + "）";
            CloseHandle(file.value);
            file.value = INVALID_HANDLE_VALUE;
            DeleteFileW(temp.c_str());
            return false;
        }
    }
    const bool replaced = exists ? ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                                nullptr, nullptr) != 0
                                 : MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) {
        why = "换不了文件（" + SystemMessage(GetLastError()) + "）";
        DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WriteIniValue(const std::wstring& path, const std::string& key, const std::string& value, std::string& message) {
    const std::string line = key + "=" + value;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    const DWORD missing = exists ? ERROR_SUCCESS : GetLastError();
    std::string why;
    std::string bytes;
    bool done = false;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        why = "这是一个文件夹";
    } else if (exists && (attributes & FILE_ATTRIBUTE_READONLY)) {
        why = "文件是只读的";
    } else if (!exists && missing != ERROR_FILE_NOT_FOUND) {
        why = "看不到这个文件（" + SystemMessage(missing) + "）";
    } else if (!exists || ReadWhole(path, bytes, why)) {
        std::string editWhy;
        const std::optional<std::string> edited = SetIniValue(bytes, "writer", key, value, editWhy);
        if (!edited) why = "本工具不能安全地修改这个文件：" + editWhy;
        else done = ReplaceWhole(path, exists, *edited, why);
    }
    const std::string file = platform::Utf8(path);
    if (done) {
        message = "已在 " + file + " 的 [writer] 节里写入：\r\n" + line;
        return true;
    }
    message = "没有改动 Key_card.ini：" + why + "。\r\n\r\n请用记事本打开 " + file + "，在 [writer] 节里加入这一行：\r\n" +
              line;
    return false;
}

}  // namespace writertool
