#include "ToolUnderTest.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tool {

namespace {

std::string Env(const char* name) {
    char value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    if (!length || length >= MAX_PATH) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

const char* const kCopied[] = {"writer_tool.exe", "Key_card.dll", "call_wcard.exe"};

}  // namespace

ToolFolder::ToolFolder(const std::optional<std::string>& ini) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    static int made = 0;
    folder_ = std::string(temp) + "writer-tool-" + std::to_string(GetCurrentProcessId()) + "-" +
              std::to_string(++made) + "\\";
    CreateDirectoryA(folder_.c_str(), nullptr);
    const std::string tool = Env("WRITER_TOOL"), callWcard = Env("CALL_WCARD");
    for (const std::string& from : {tool, FolderOf(tool) + "Key_card.dll", callWcard})
        if (!CopyFileA(from.c_str(), (folder_ + from.substr(from.find_last_of("\\/") + 1)).c_str(), FALSE))
            throw std::runtime_error("cannot copy " + from);
    if (ini) Write("Key_card.ini", *ini);
}

ToolFolder::~ToolFolder() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder_ + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string path = folder_ + found.cFileName;
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder_.c_str());
}

std::string ToolFolder::Read(const std::string& name) const {
    std::ifstream in(folder_ + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void ToolFolder::Write(const std::string& name, const std::string& bytes) const {
    SetFileAttributesA((folder_ + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(folder_ + name, std::ios::binary | std::ios::trunc) << bytes;
}

bool ToolFolder::Exists(const std::string& name) const {
    return GetFileAttributesA((folder_ + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Its output goes to a file, not a pipe: a process it starts (Wine's desktop) may
// inherit the handle and keep a pipe open for ever.
std::string ToolFolder::CallWcard(const std::string& settings, const std::string& data, int track) const {
    const std::string program = folder_ + "call_wcard.exe", output = folder_ + "call_wcard.out";
    std::string command = "\"" + program + "\" \"" + settings + "\" \"" + data + "\" " + std::to_string(track);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = out;
    PROCESS_INFORMATION info{};
    const bool started = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    CloseHandle(out);
    if (!started) throw std::runtime_error("cannot start call_wcard");
    const bool ended = WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0;
    // Left waiting (a box nobody acknowledges), it would outlive the test.
    if (!ended) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (!ended) throw std::runtime_error("call_wcard did not end within two minutes");
    std::string printed = Read("call_wcard.out");
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
    return printed;
}

HWND OpenWindow(const e2e::Program& program, writertool::ControlId button, const char* caption) {
    program.Click(program.Control(static_cast<tessarin::ControlId>(button)));
    return program.WaitForWindow(e2e::Utf16(caption), 60000);
}

std::wstring TextOf(const e2e::Program& program, HWND window, writertool::ControlId id) {
    return program.Text(GetDlgItem(window, id));
}

bool WaitForText(const e2e::Program& program, HWND window, writertool::ControlId id, const std::wstring& text,
                 DWORD timeoutMs) {
    return e2e::WaitFor([&] { return TextOf(program, window, id) == text; }, timeoutMs);
}

void Screenshot(HWND window, const std::string& name) {
    const std::string folder = Env("TOOL_SHOTS");
    CreateDirectoryA(folder.c_str(), nullptr);
    // Painted afresh, every control of it, before the picture is taken.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    e2e::WaitFor([window] {
        if (GetUpdateRect(window, nullptr, FALSE)) return false;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (GetUpdateRect(child, nullptr, FALSE)) return false;
        return true;
    }, 30000);
    e2e::SaveScreenshot(window, e2e::Utf16(folder + "\\" + name + ".bmp"));
}

void KeepOutput(const std::string& name, const std::string& bytes) {
    const std::string folder = Env("TOOL_SHOTS");
    CreateDirectoryA(folder.c_str(), nullptr);
    std::ofstream(folder + "\\" + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::wstring ClipboardText() {
    std::wstring text;
    // Another process may hold the clipboard for a moment.
    if (!e2e::WaitFor([] { return OpenClipboard(nullptr) != 0; }, 15000)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

}  // namespace tool
