// Our Key_card.dll's Windows layer under Wine: the swipe prompt as a modal box
// over the caller's window, and Wcard itself from a private copy of the library
// with its own Key_card.ini.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "NoticeBox_win.h"
#include "PlatformText.h"
#include "ResourceCount_win.h"
#include "SerialPort_win.h"
#include "SwipePrompt_win.h"
#include "WindowClasses.h"

using namespace openwriter;

namespace {

// The caller: a top-level window with a button, counting what reaches it.
struct CallerWindow {
    HWND window = nullptr, button = nullptr;
    static inline int paints = 0, commands = 0, keys = 0;

    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        switch (m) {
        case WM_PAINT: {
            ++paints;
            PAINTSTRUCT ps;
            BeginPaint(w, &ps);
            EndPaint(w, &ps);
            return 0;
        }
        case WM_COMMAND: ++commands; return 0;
        case WM_KEYDOWN: ++keys; return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    }

    CallerWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"OpenWriterTestCaller";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"caller", WS_OVERLAPPEDWINDOW, 100, 80, 600, 400, nullptr,
                                 nullptr, wc.hInstance, nullptr);
        button = CreateWindowExW(0, L"BUTTON", L"write", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 80, 30, window,
                                 reinterpret_cast<HMENU>(100), wc.hInstance, nullptr);
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        SetActiveWindow(window);
        SetFocus(button);
        Pump();
        paints = commands = keys = 0;
    }
    ~CallerWindow() {
        DestroyWindow(window);
        Pump();
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
};

POINT Centre(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(SwipePrompt, IsAModalBoxOverTheCallersWindow) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "000042");
    prompt.CallStarted();
    HWND box = FindWindowW(tessarin::kSwipePromptClassName, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(GetWindow(box, GW_OWNER), caller.window);  // owned: stays above it
    EXPECT_FALSE(IsWindowEnabled(caller.window));
    const POINT boxCentre = Centre(box), callerCentre = Centre(caller.window);
    EXPECT_LE(std::abs(boxCentre.x - callerCentre.x), 1);
    EXPECT_LE(std::abs(boxCentre.y - callerCentre.y), 1);
    EXPECT_FALSE(prompt.CancelRequested());

    prompt.CallEnded();
    EXPECT_EQ(FindWindowW(tessarin::kSwipePromptClassName, nullptr), nullptr);
    EXPECT_TRUE(IsWindowEnabled(caller.window));
    EXPECT_EQ(GetFocus(), caller.button);
}

TEST(SwipePrompt, EscCancelsWhereverTheThreadsFocusIs) {
    CallerWindow caller;
    for (int target = 0; target < 4; ++target) {
        SCOPED_TRACE(target);
        SwipePrompt prompt(GetModuleHandleW(nullptr), "1");
        prompt.CallStarted();
        HWND box = FindWindowW(tessarin::kSwipePromptClassName, nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(prompt.CancelRequested());
        if (target == 0) PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
        if (target == 1) PostMessageW(caller.button, WM_KEYDOWN, VK_ESCAPE, 0);
        if (target == 2) PostMessageW(box, WM_CLOSE, 0, 0);  // the close box
        if (target == 3) {  // a real key press, through the system's input queue
            INPUT keys[2] = {};
            keys[0].type = keys[1].type = INPUT_KEYBOARD;
            keys[0].ki.wVk = keys[1].ki.wVk = VK_ESCAPE;
            keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
            ASSERT_EQ(SendInput(2, keys, sizeof(INPUT)), 2u);
            // Until the key has come through the queue, with a generous deadline.
            for (const ULONGLONG deadline = GetTickCount64() + 30000;
                 !prompt.CancelRequested() && GetTickCount64() < deadline;)
                Sleep(10);
        }
        EXPECT_TRUE(prompt.CancelRequested());
        prompt.CallEnded();
    }
    // The ESC was the prompt's: the caller's window never saw it.
    CallerWindow::Pump();
    EXPECT_EQ(CallerWindow::keys, 0);
}

TEST(SwipePrompt, CallerKeepsPaintingButTakesNoClicks) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "1");
    prompt.CallStarted();
    InvalidateRect(caller.window, nullptr, TRUE);
    PostMessageW(caller.button, BM_CLICK, 0, 0);
    PostMessageW(caller.button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(caller.button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(prompt.CancelRequested());
    EXPECT_GE(CallerWindow::paints, 1);
    EXPECT_EQ(CallerWindow::commands, 0);
    prompt.CallEnded();
}

// A click that comes in after the call's last look at the queue was made while
// the caller's windows were disabled: it must not reach them once enabled again.
TEST(SwipePrompt, ClicksQueuedDuringTheCallAreDroppedWhenItEnds) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "1");
    prompt.CallStarted();
    EXPECT_FALSE(prompt.CancelRequested());
    PostMessageW(caller.button, BM_CLICK, 0, 0);
    PostMessageW(caller.button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(caller.button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    prompt.CallEnded();
    CallerWindow::Pump();
    EXPECT_EQ(CallerWindow::commands, 0);
}

TEST(SwipePrompt, LetsTheCallerPaintWhileTheCallPauses) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "1");
    prompt.CallStarted();
    InvalidateRect(caller.window, nullptr, TRUE);
    PostMessageW(caller.button, BM_CLICK, 0, 0);
    prompt.Sleep(100);  // the pause after the writer's reset
    EXPECT_GE(CallerWindow::paints, 1);
    EXPECT_EQ(CallerWindow::commands, 0);
    PostMessageW(caller.button, WM_KEYDOWN, VK_ESCAPE, 0);
    prompt.Sleep(10);
    EXPECT_TRUE(prompt.CancelRequested());  // ESC during a pause counts too
    prompt.CallEnded();
}

namespace {

// A window class of the prompt's name whose windows refuse to be made, for as
// long as it lives: the prompt cannot be created.
LRESULT CALLBACK RefuseCreation(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return m == WM_NCCREATE ? FALSE : DefWindowProcW(w, m, wp, lp);
}

struct PromptRefused {
    PromptRefused() {
        WNDCLASSW refusing{};
        refusing.lpfnWndProc = RefuseCreation;
        refusing.hInstance = GetModuleHandleW(nullptr);
        refusing.lpszClassName = tessarin::kSwipePromptClassName;
        registered = RegisterClassW(&refusing) != 0;
    }
    ~PromptRefused() { UnregisterClassW(tessarin::kSwipePromptClassName, GetModuleHandleW(nullptr)); }
    bool registered = false;
};

}  // namespace

TEST(SwipePrompt, WithoutAPromptTheCallersWindowsStayEnabled) {
    CallerWindow caller;
    PromptRefused refused;
    ASSERT_TRUE(refused.registered);
    {
        SwipePrompt prompt(GetModuleHandleW(nullptr), "1");
        prompt.CallStarted();
        EXPECT_EQ(FindWindowW(tessarin::kSwipePromptClassName, nullptr), nullptr);
        EXPECT_TRUE(IsWindowEnabled(caller.window));
        prompt.SwipeStarted(SwipeRequest::Write);
        EXPECT_FALSE(prompt.CancelRequested());
        // ESC in the caller's window still cancels the wait.
        PostMessageW(caller.button, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(prompt.CancelRequested());
        prompt.CallEnded();
        EXPECT_TRUE(IsWindowEnabled(caller.window));
    }
}

TEST(SwipePrompt, QuitMessageCancelsAndIsPostedAgain) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "1");
    prompt.CallStarted();
    PostQuitMessage(7);
    EXPECT_TRUE(prompt.CancelRequested());
    prompt.CallEnded();
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

TEST(SwipePrompt, EachRequestHasItsOwnTextWithTheNumber) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "000042");
    prompt.CallStarted();
    const struct {
        SwipeRequest request;
        const wchar_t* asks;
    } kCases[] = {
        {SwipeRequest::Write, L"请刷卡"},
        {SwipeRequest::WriteAgain, L"写卡失败，请再刷一次卡"},
        {SwipeRequest::Check, L"结果未确认，请再刷卡核对"},
        {SwipeRequest::Write, L"请刷卡"},  // a later call's first swipe, after the others
    };
    for (const auto& each : kCases) {
        prompt.SwipeStarted(each.request);
        const std::wstring& text = prompt.Text();
        SCOPED_TRACE(platform::Utf8(text));
        EXPECT_EQ(text.rfind(each.asks, 0), 0u);
        EXPECT_NE(text.find(L"ESC"), std::wstring::npos);
        EXPECT_NE(text.find(L"卡号：000042"), std::wstring::npos);
    }
    prompt.CallEnded();
}

// The notice comes up even though the operator's ESC already ended the wait, and
// neither that ESC nor an Enter pressed before it appeared dismisses it.
TEST(SwipePrompt, ResultUnknownWaitsForTheOperatorsEnter) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "000042");
    prompt.CallStarted();
    prompt.SwipeStarted(SwipeRequest::Check);
    HWND box = FindWindowW(tessarin::kSwipePromptClassName, nullptr);
    ASSERT_NE(box, nullptr);
    PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(prompt.CancelRequested());
    PostMessageW(box, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(caller.button, WM_KEYDOWN, VK_RETURN, 0);

    notice::Operator counter(caller.window);
    prompt.ResultUnknown();
    const auto seen = counter.Stop();
    ASSERT_EQ(seen.size(), 1u) << "the notice was dismissed before the operator saw it";
    EXPECT_NE(seen[0].text.find(L"未知"), std::wstring::npos) << platform::Utf8(seen[0].text);
    EXPECT_NE(seen[0].text.find(L"卡号：000042"), std::wstring::npos) << platform::Utf8(seen[0].text);
    EXPECT_TRUE(seen[0].okIsDefault);
    EXPECT_EQ(seen[0].owner, box);  // over the prompt, which stays up
    EXPECT_FALSE(seen[0].callerEnabled);
    EXPECT_TRUE(IsWindow(box));
    prompt.CallEnded();
    EXPECT_TRUE(IsWindowEnabled(caller.window));
    CallerWindow::Pump();
    EXPECT_EQ(CallerWindow::keys, 0);
}

// Without a prompt the notice still comes, and keeps the caller's windows
// disabled until it is acknowledged.
TEST(SwipePrompt, ResultUnknownWithoutAPromptWindow) {
    CallerWindow caller;
    PromptRefused refused;
    ASSERT_TRUE(refused.registered);
    {
        SwipePrompt prompt(GetModuleHandleW(nullptr), "7");
        prompt.CallStarted();
        ASSERT_EQ(FindWindowW(tessarin::kSwipePromptClassName, nullptr), nullptr);
        notice::Operator counter(caller.window);
        prompt.ResultUnknown();
        const auto seen = counter.Stop();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_NE(seen[0].text.find(L"卡号：7"), std::wstring::npos) << platform::Utf8(seen[0].text);
        EXPECT_FALSE(seen[0].callerEnabled);
        prompt.CallEnded();
        EXPECT_TRUE(IsWindowEnabled(caller.window));
    }
}

namespace {

// Posts WM_QUIT to the thread whose id it is given once the notice is up. A
// thread function is stdcall (WINAPI), which a lambda is not on i686.
DWORD WINAPI QuitOnceTheNoticeIsUp(void* thread) {
    for (const ULONGLONG deadline = GetTickCount64() + 30000; GetTickCount64() < deadline; Sleep(5))
        if (notice::Find(GetCurrentProcessId())) {
            PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<uintptr_t>(thread)), WM_QUIT, 9, 0);
            return 0;
        }
    return 1;
}

}  // namespace

// A WM_QUIT that ends the notice's own loop still reaches the caller's loop.
TEST(SwipePrompt, QuitDuringTheNoticeIsPostedAgain) {
    CallerWindow caller;
    SwipePrompt prompt(GetModuleHandleW(nullptr), "1");
    prompt.CallStarted();
    // The quit comes from the box's own thread's queue, as the caller's window would post it.
    HANDLE quitter = CreateThread(nullptr, 0, QuitOnceTheNoticeIsUp,
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(GetCurrentThreadId())), 0, nullptr);
    prompt.ResultUnknown();
    WaitForSingleObject(quitter, INFINITE);
    CloseHandle(quitter);
    prompt.CallEnded();
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 9u);
}

TEST(SwipePrompt, LeavesNoWindowHandleOrGdiObjectBehind) {
    CallerWindow caller;
    auto round = [] {
        SwipePrompt prompt(GetModuleHandleW(nullptr), "000042");
        prompt.CallStarted();
        prompt.CancelRequested();
        prompt.CallEnded();
    };
    round();  // the first use loads what the process keeps anyway
    const ResourceCounts before = ResourceCounts::Now();
    for (int i = 0; i < 1000; ++i) round();
    const ResourceCounts after = ResourceCounts::Now();
    EXPECT_EQ(after, before) << "before: " << before.Describe() << "\nafter:  " << after.Describe();
    std::printf("1000 prompts: before %s\n              after  %s\n", before.Describe().c_str(),
                after.Describe().c_str());
}

TEST(SerialPortWin, APortThatIsNotThereIsUnavailable) {
    SerialPort port;
    std::string detail;
    EXPECT_EQ(port.Open(*ParseSerialSettings("199,9600,N,8,1"), detail), WriterLink::OpenResult::Unavailable);
    // The error number with the system's text for it.
    EXPECT_EQ(detail.rfind("CreateFile failed, error 2 (", 0), 0u) << detail;
    EXPECT_EQ(detail.back(), ')') << detail;
}

namespace {

using WcardEntry = int32_t(__stdcall*)(const char*, char*, int32_t);

void WriteWholeFile(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

std::string ReadWholeFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    std::string text;
    char chunk[4096];
    DWORD read = 0;
    while (file != INVALID_HANDLE_VALUE && ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        text.append(chunk, read);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return text;
}

// A copy of Key_card.dll in a folder of its own, with the Key_card.ini given.
class PrivateLibrary {
public:
    explicit PrivateLibrary(const std::string& ini) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"open-writer-test-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
        CreateDirectoryW(folder_.c_str(), nullptr);
        const char* built = std::getenv("OPEN_WRITER_DLL");
        if (!built) return;
        const std::string source(built);
        CopyFileW(std::wstring(source.begin(), source.end()).c_str(), (folder_ + L"Key_card.dll").c_str(), FALSE);
        WriteWholeFile(folder_ + L"Key_card.ini", ini);
        module_ = LoadLibraryW((folder_ + L"Key_card.dll").c_str());
        if (module_) wcard = reinterpret_cast<WcardEntry>(reinterpret_cast<void*>(GetProcAddress(module_, "Wcard")));
    }
    ~PrivateLibrary() {
        if (module_) FreeLibrary(module_);
        for (const wchar_t* name : {L"Key_card.dll", L"Key_card.ini", L"calls.log"}) DeleteFileW((folder_ + name).c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    std::string Log() const { return ReadWholeFile(folder_ + L"calls.log"); }
    WcardEntry wcard = nullptr;

private:
    std::wstring folder_;
    HMODULE module_ = nullptr;
};

}  // namespace

TEST(Wcard, RefusesBeforeTheWireAndNeverFaults) {
    PrivateLibrary library("[writer]\r\nLogFile=calls.log\r\n");
    ASSERT_NE(library.wcard, nullptr) << "set OPEN_WRITER_DLL to the built Key_card.dll";
    struct Case {
        const char* settings;
        const char* data;
        int32_t track;
        int32_t code;
    } cases[] = {
        {"199,9600,N,8,1", "000042", 2, -1},  // no such port
        {"1,9600,N,8", "000042", 2, -3},
        {"1,9600,N,8,1", "00004A", 2, -10},
        {"1,9600,N,8,1", "000042", 4, -10},
        {nullptr, "000042", 2, -3},
        {"1,9600,N,8,1", nullptr, 2, -10},
        {reinterpret_cast<const char*>(16), "000042", 2, -13},  // a pointer to nowhere: no fault escapes
        {"1,9600,N,8,1", reinterpret_cast<const char*>(16), 2, -13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings && c.settings != reinterpret_cast<const char*>(16) ? c.settings : "?") +
                     " / " + std::to_string(c.track));
        EXPECT_EQ(library.wcard(c.settings, const_cast<char*>(c.data), c.track), c.code);
    }
}

TEST(Wcard, LeavesTheCardDataBufferAlone) {
    PrivateLibrary library("");
    ASSERT_NE(library.wcard, nullptr);
    char buffer[] = "000042\0tail";
    const std::string before(buffer, sizeof buffer);
    EXPECT_EQ(library.wcard("199,9600,N,8,1", buffer, 2), -1);
    EXPECT_EQ(std::string(buffer, sizeof buffer), before);
}

TEST(Wcard, ReadsItsIniBesideItselfAndLogsTheCall) {
    PrivateLibrary library("; comment\r\n[writer]\r\nCoercivity=Medium\r\nSwipeTimeout=abc\r\nLogFile=calls.log\r\n");
    ASSERT_NE(library.wcard, nullptr);
    char data[] = "000042";
    EXPECT_EQ(library.wcard("199,9600,N,8,1", data, 2), -1);
    const std::string log = library.Log();
    const char* expected[] = {
        " call settings=\"199,9600,N,8,1\" track=2 data=30 30 30 30 34 32\r\n",
        " config: Coercivity \"Medium\" is not HiCo, LoCo or Keep; using HiCo\r\n",
        " config: SwipeTimeout \"abc\" is not a whole number of seconds (0 to 86400); using 0\r\n",
        " open \\\\.\\COM199 9600 N 8 1\r\n",
        " result -1 (cannot open the port: CreateFile failed, error 2 (",
    };
    size_t at = 0;
    for (const char* line : expected) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin\n" << log;
        // Each line starts with the local time to the millisecond: "2026-12-15 10:02:41.317".
        const size_t lineStart = log.rfind('\n', found) == std::string::npos ? 0 : log.rfind('\n', found) + 1;
        EXPECT_EQ(found - lineStart, 23u) << log.substr(lineStart, 40);
        at = found;
    }
    // A second call appends its own lines after the first call's.
    EXPECT_EQ(library.wcard("199,9600,N,8,1", data, 2), -1);
    const std::string appended = library.Log();
    EXPECT_EQ(appended.substr(0, log.size()), log);
    EXPECT_NE(appended.find(" result -1 (", log.size()), std::string::npos);
}

TEST(Wcard, ThePortNamedInItsIniReplacesTheProgramsPort) {
    PrivateLibrary library("[writer]\r\nPort=COM199\r\nLogFile=calls.log\r\n");
    ASSERT_NE(library.wcard, nullptr);
    char data[] = "000042";
    // COM1 is the test prefix's writer; the library goes to COM199, which is not there.
    EXPECT_EQ(library.wcard("1,9600,N,8,1", data, 2), -1);
    EXPECT_NE(library.Log().find(" open \\\\.\\COM199 9600 N 8 1\r\n"), std::string::npos) << library.Log();
    // The settings text is still checked.
    EXPECT_EQ(library.wcard("1,9600,N,8", data, 2), -3);
}
