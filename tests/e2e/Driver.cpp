/*
 * Starts a program as a separate process, finds its windows by process id and class name, and
 * works them through window messages. Constructing a Program sets the environment, starts the
 * process and waits for the main window, on which the other methods rely; destroying it ends the
 * process before deleting its log. A usual exchange is Type, Click, WaitForBox, PressOk and
 * WaitBoxClosed, after which Calls or Numbers reads the tab-separated log of card calls. Waiting
 * for a state is polling through WaitFor, and sent messages carry a time limit, so that a hung
 * program cannot block the tests for good.
 */
#include "Driver.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "ModuleFile.h"
#include "WindowClasses.h"

namespace e2e {

namespace {

// The limit holds for one message, not for a whole method: Type sends one per character, so a hung
// window can cost this long for each.
constexpr UINT kSendTimeoutMs = 30000;

std::wstring ClassName(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

// EnumWindows hands its callback a single LPARAM, so this carries the wanted process id in and the
// matches out.
struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

// An EnumWindows callback must be stdcall (CALLBACK), which a lambda is not on i686.
BOOL CALLBACK CollectVisible(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid && IsWindowVisible(window)) search->found.push_back(window);
    // Goes on after a match, because a form and a box of the same process can be open together.
    return TRUE;
}

std::vector<HWND> TopLevelWindows(DWORD pid) {
    WindowSearch search{pid, {}};
    EnumWindows(CollectVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Direct children only, from the top of the stacking order down; controls nested deeper are not
// listed.
std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

void SetEnv(const char* name, const std::string& value) {
    // A null value removes the variable, so an empty setting leaves nothing behind for the next
    // program started, which inherits this process's environment.
    SetEnvironmentVariableA(name, value.empty() ? nullptr : value.c_str());
}

}  // namespace

std::wstring LogOf(const std::vector<std::pair<std::wstring, std::wstring>>& cards) {
    std::wstring log;
    // An empty message still takes its line: number 000003 with no message gives "000003\r\n\r\n".
    for (const auto& [number, message] : cards) log += number + L"\r\n" + message + L"\r\n";
    return log;
}

// Both ends count, so 1 to 3 gives three cards; from greater than to gives an empty log.
std::wstring LogOfIssued(int from, int to) {
    std::vector<std::pair<std::wstring, std::wstring>> cards;
    for (int n = from; n <= to; ++n) {
        wchar_t number[16];
        swprintf(number, 16, L"%06d", n);
        cards.push_back({number, kIssued});
    }
    return LogOf(cards);
}

std::string FromHex(const std::string& hex) {
    if (hex == "-") return {};
    std::string bytes;
    // Takes two digits at a time, so "3031" becomes "01"; an odd digit at the end is dropped, and
    // std::stoi throws on a pair that does not begin with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

PrivateFolder::PrivateFolder(const std::string& prefix, const std::vector<std::string>& files,
                             const std::optional<std::string>& ini) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // The count keeps folders of one process apart, the process id those of test programs running
    // side by side.
    static int made = 0;
    folder_ = std::string(temp) + prefix + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made) + "\\";
    CreateDirectoryA(folder_.c_str(), nullptr);
    // Copies keep their file names; a path without a separator is taken whole, since npos + 1 is
    // 0. A failed copy throws, so that no test runs with a file missing.
    for (const std::string& from : files)
        if (!CopyFileA(from.c_str(), Path(from.substr(from.find_last_of("\\/") + 1)).c_str(), FALSE))
            throw std::runtime_error("cannot copy " + from);
    // An empty string still creates the file, which is not the same as passing no ini at all.
    if (ini) Write("Key_card.ini", *ini);
}

PrivateFolder::~PrivateFolder() {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(Path("*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // DeleteFileA refuses a read-only file, so the attribute goes first. The search also
            // returns "." and "..", on which the deletion just fails.
            SetFileAttributesA(Path(found.cFileName).c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(Path(found.cFileName).c_str());
        } while (FindNextFileA(search, &found));
        // The open search holds the folder, so it must be closed before the folder can be removed.
        FindClose(search);
    }
    RemoveDirectoryA(folder_.c_str());
}

std::string PrivateFolder::Read(const std::string& name) const {
    // Binary mode keeps "\r\n" as it is in the file. A missing file reads like an empty one;
    // Exists tells them apart.
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void PrivateFolder::Write(const std::string& name, const std::string& bytes) const {
    // Opening a read-only file for writing would fail. The unnamed stream on the next line closes
    // at the end of its statement, so the bytes are written out before the method returns.
    SetFileAttributesA(Path(name).c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
}

bool PrivateFolder::Exists(const std::string& name) const {
    return GetFileAttributesA(Path(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        // Asked before the clock is looked at, so the condition is tried at least once even with a
        // time limit of 0, and once more after the last sleep.
        if (condition()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
}

bool WaitUntilInputTaken(HWND window, DWORD timeoutMs) {
    // GetUpdateRect stays nonzero until the window has been painted; FALSE makes it ask only,
    // without having the background erased.
    return InvalidateRect(window, nullptr, FALSE) &&
           WaitFor([window] { return !GetUpdateRect(window, nullptr, FALSE); }, timeoutMs);
}

std::wstring BinDir() {
    wchar_t path[MAX_PATH];
    // Zero means unset or empty, and the test program's folder is used. Callers append a file name
    // directly, so the variable's value must end in a separator.
    if (GetEnvironmentVariableW(L"TESSARIN_BIN", path, MAX_PATH)) return path;
    return platform::ModuleFolder(nullptr);
}

Program::Program(const std::wstring& exe, const std::string& results,
                 const std::vector<std::pair<std::string, std::string>>& extraEnv) {
    wchar_t tempDir[MAX_PATH], tempFile[MAX_PATH];
    GetTempPathW(MAX_PATH, tempDir);
    // With 0 as its number, GetTempFileNameW picks an unused name and creates the file, so each
    // program has an empty log of its own from the start.
    GetTempFileNameW(tempDir, L"wc", 0, tempFile);
    logPath_ = Utf8(tempFile);
    SetEnv("KEYCARD_SIM_RESULTS", results);
    SetEnv("KEYCARD_SIM_LOG", logPath_);
    SetEnv("KEYCARD_SIM_WAIT_MS", "0");  // a card is always ready
    // Applied after the defaults, so a test can override one of them, such as the wait. All of
    // this must come before CreateProcessW, which copies the environment into the new process.
    for (const auto& [name, value] : extraEnv) SetEnv(name.c_str(), value);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces in one piece. It is a string of its own because
    // CreateProcessW may write into the command line buffer.
    std::wstring commandLine = L"\"" + exe + L"\"";
    std::wstring dir = exe.substr(0, exe.find_last_of(L"\\/"));
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                        &info_))
        throw std::runtime_error("cannot start " + Utf8(exe));
    // Cleared again so that the next program does not inherit this test's extras; the variables
    // are removed, not put back to earlier values.
    for (const auto& [name, value] : extraEnv) SetEnv(name.c_str(), "");

    // A 32-bit program under an emulated loader takes about a minute to start.
    WaitFor([&] {
        for (HWND window : TopLevelWindows(info_.dwProcessId))
            if (ClassName(window) == tessarin::kFormClassName) main_ = window;
        // Stops as soon as the process has ended, so a crash at start is reported at once and not
        // after four minutes.
        return main_ || WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0;
    }, 240000);
    if (!main_) throw std::runtime_error("no main window from " + Utf8(exe));
    // Let the program settle: its first activation puts the focus in place.
    DWORD_PTR ignored;
    SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &ignored);
}

Program::~Program() {
    // The process has to be gone before the log is deleted, as a file it still holds open could
    // not be removed.
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(info_.hProcess, 1);
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
    DeleteFileW(Utf16(logPath_).c_str());
}

std::vector<HWND> Program::Controls() const { return Children(main_); }

void Program::Type(HWND edit, const std::wstring& text) const {
    DWORD_PTR ignored;
    // Selects everything, so the first character replaces the old text. With no character to send,
    // the backspace deletes the selection instead. WM_CHAR goes straight to the edit, so neither
    // the focus nor the keyboard layout matters.
    SendMessageTimeoutW(edit, EM_SETSEL, 0, -1, SMTO_NORMAL, kSendTimeoutMs, &ignored);
    if (text.empty()) SendMessageTimeoutW(edit, WM_CHAR, VK_BACK, 0, SMTO_NORMAL, kSendTimeoutMs, &ignored);
    for (wchar_t c : text) SendMessageTimeoutW(edit, WM_CHAR, c, 0, SMTO_NORMAL, kSendTimeoutMs, &ignored);
}

void Program::Click(HWND button) const { PostMessageW(button, BM_CLICK, 0, 0); }

void Program::ClickAndWait(HWND button) const {
    DWORD_PTR ignored;
    // A sent click returns when its handler does. A command that opens a modal box would hold this
    // call until the box closes or ten minutes pass; Click is the one for those.
    SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_NORMAL, 600000, &ignored);
}

void Program::PressKey(WORD virtualKey, bool alt) const {
    std::vector<INPUT> inputs;
    auto key = [&](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    if (alt) key(VK_MENU, false);
    key(virtualKey, false);
    key(virtualKey, true);
    if (alt) key(VK_MENU, true);
    // One SendInput call keeps the sequence together, with no other input in between: Alt down,
    // key down, key up, Alt up.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    // SendInput only queues the keys; without this wait a caller asking for Focus could still see
    // the state before them.
    WaitUntilInputTaken(main_);
}

std::wstring Program::Text(HWND window) const {
    DWORD_PTR length = 0;
    // Messages are used because GetWindowTextW cannot read a control's text in another process.
    // The extra character is for the terminating null, and the text is cut to what was really
    // copied. On a time-out both counts stay 0 and the result is empty.
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                        kSendTimeoutMs, &copied);
    text.resize(copied);
    return text;
}

HWND Program::Focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus sees only the calling thread's own queue. The thread asked about is the process's
    // first one; if the call fails, the zeroed structure gives null.
    GetGUIThreadInfo(info_.dwThreadId, &info);
    return info.hwndFocus;
}

Box Program::WaitForBox(DWORD timeoutMs) const {
    Box box;
    WaitFor([&] {
        for (HWND window : TopLevelWindows(info_.dwProcessId)) {
            // "#32770" is the system's window class for dialogs, message boxes included.
            if (ClassName(window) != L"#32770") continue;
            box.handle = window;
            box.caption = Text(window);
            for (HWND child : Children(window)) {
                const std::wstring kind = ClassName(child);
                const LONG style = GetWindowLongW(child, GWL_STYLE);
                if (_wcsicmp(kind.c_str(), L"Static") == 0) {
                    // The icon is a static control as well, so its style decides whether it sets
                    // the flag or adds to the text.
                    if ((style & SS_TYPEMASK) == SS_ICON) box.hasIcon = true;
                    else box.text += Text(child);
                } else if (_wcsicmp(kind.c_str(), L"Button") == 0 && IsWindowVisible(child)) {
                    box.buttons.push_back(Text(child));
                }
            }
            return true;
        }
        return false;
    }, timeoutMs);
    return box;
}

// Success takes the full time given, while a box ends the wait at once with false.
bool Program::NoBoxWithin(DWORD ms) const { return WaitForBox(ms).handle == nullptr; }

void Program::PressOk(const Box& box) const {
    HWND ok = GetDlgItem(box.handle, IDOK);
    PostMessageW(ok, BM_CLICK, 0, 0);
}

bool Program::WaitBoxClosed(const Box& box, DWORD timeoutMs) const {
    // A modal box disables its owner, so both signs are needed before the main window can take
    // input again.
    if (!WaitFor([&] { return !IsWindow(box.handle) && IsWindowEnabled(main_); }, timeoutMs)) return false;
    DWORD_PTR ignored;
    // The answer comes only when the window's thread handles messages again, which lets the code
    // following the box run on first.
    SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &ignored);
    return true;
}

HWND Program::WaitForWindow(const std::wstring& caption, DWORD timeoutMs) const {
    HWND found = nullptr;
    WaitFor([&] {
        for (HWND window : TopLevelWindows(info_.dwProcessId))
            if (window != main_ && ClassName(window) == tessarin::kFormClassName && Text(window) == caption) found = window;
        return found != nullptr;
    }, timeoutMs);
    return found;
}

void Program::PressButton(const Box& box, int id) const { PostMessageW(GetDlgItem(box.handle, id), BM_CLICK, 0, 0); }

bool Program::WaitBoxClosed(const Box& box, HWND window, DWORD timeoutMs) const {
    // For a box over a second form: the main window can stay disabled as long as that form is
    // open, so the form itself is watched.
    if (!WaitFor([&] { return !IsWindow(box.handle) && IsWindowEnabled(window); }, timeoutMs)) return false;
    DWORD_PTR ignored;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &ignored);
    return true;
}

bool SaveScreenshot(HWND window, const std::wstring& path) {
    RECT bounds{};
    if (!GetWindowRect(window, &bounds)) return false;
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file stores it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool saved = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Copies from the screen, not from the window, so anything covering the window is in the
        // picture too.
        saved = BitBlt(memory, 0, 0, width, height, screen, bounds.left, bounds.top, SRCCOPY) != 0;
        // A bitmap cannot be deleted while it is selected into a device context.
        SelectObject(memory, old);
        // GDI may batch drawing; the flush makes sure the pixels are in memory before they are
        // read directly.
        GdiFlush();
    }
    if (saved) {
        // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16,
        // a width of 4 needs 12 and takes 12.
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u, size = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER header{};
        header.bfType = 0x4D42;  // "BM"
        header.bfOffBits = sizeof header + sizeof info.bmiHeader;
        header.bfSize = header.bfOffBits + size;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written[3] = {};
        saved = file != INVALID_HANDLE_VALUE && WriteFile(file, &header, sizeof header, &written[0], nullptr) &&
                WriteFile(file, &info.bmiHeader, sizeof info.bmiHeader, &written[1], nullptr) &&
                WriteFile(file, bits, size, &written[2], nullptr) && written[2] == size;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}

long Program::WaitForExit(DWORD timeoutMs) const {
    if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
}

std::vector<std::string> Program::Numbers() const {
    std::vector<std::string> numbers;
    for (const auto& call : Calls()) numbers.push_back(call.data);
    return numbers;
}

// Reads the whole log anew each time, so the result covers all calls since the program started,
// not those since the last look.
std::vector<WcardCall> Program::Calls() const {
    std::vector<WcardCall> calls;
    std::ifstream log(logPath_, std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        std::string number, port, data, third, micros, privateBytes;
        // The fields must be taken in the order they are written; the first is read only to get
        // past it. A numeric field that is empty or no number makes the conversions below throw.
        std::getline(fields, number, '\t');
        std::getline(fields, port, '\t');
        std::getline(fields, data, '\t');
        std::getline(fields, third, '\t');
        std::getline(fields, micros, '\t');
        std::getline(fields, privateBytes, '\t');
        WcardCall call;
        call.port = FromHex(port);
        call.data = FromHex(data);
        call.third = std::stol(third);
        call.micros = std::stoull(micros);
        call.privateBytes = std::stoull(privateBytes);
        calls.push_back(call);
    }
    return calls;
}

}  // namespace e2e
