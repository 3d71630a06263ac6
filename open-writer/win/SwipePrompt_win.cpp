#include "SwipePrompt_win.h"

#include <algorithm>

#include "PlatformText.h"
#include "SteadyClock_win.h"
#include "WindowClasses.h"

namespace openwriter {

namespace {

constexpr const wchar_t* kCaption = L"写磁卡";
constexpr const wchar_t* kConnectingText = L"连接中……（按 ESC 键取消）";
constexpr const wchar_t* kSwipeText = L"请刷卡……（按 ESC 键取消）";
constexpr const wchar_t* kWriteAgainText = L"写卡失败，请再刷一次卡……\n（按 ESC 键放弃）";
constexpr const wchar_t* kCheckText = L"结果未确认，请再刷卡核对……\n（按 ESC 键放弃）";
constexpr const wchar_t* kUnknownText =
    L"这张卡的写卡结果未知：卡上可能已有这个卡号，也可能没有。\n"
    L"请先用“磁卡读写机工具”（Key_card.dll 所在文件夹里的 writer_tool.exe）的“核对卡片”读这张卡，"
    L"核对卡上的号码，再决定是否重新发这个卡号，以免两张卡同号。";
constexpr const wchar_t* kMayStillWriteText =
    L"未能复位写卡机：它可能仍在等待刷卡，下一张刷过的卡会被写上这个卡号。\n"
    L"请先关闭写卡机电源（或拔下再插上），再刷任何卡。";

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || message == BM_CLICK;
}

BOOL CALLBACK CollectEnabled(HWND window, LPARAM list) {
    if (IsWindowVisible(window) && IsWindowEnabled(window)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

// The window the caller works in: its thread's active window.
HWND CallerWindow() {
    HWND active = GetActiveWindow();
    if (active) return active;
    HWND foreground = GetForegroundWindow();
    if (foreground && GetWindowThreadProcessId(foreground, nullptr) == GetCurrentThreadId()) return foreground;
    return nullptr;
}

std::wstring PromptText(const wchar_t* first, const std::string& cardData) {
    std::wstring text = first;
    const std::wstring number = platform::Utf16FromAnsi(cardData);
    if (!number.empty()) text += L"\n卡号：" + number;
    return text;
}

// Keyboard and mouse input still queued for the thread: an ESC or Enter pressed
// before a box appears must not be what dismisses it.
void DropQueuedInput() {
    MSG message;
    while (PeekMessageW(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {}
    while (PeekMessageW(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {}
    while (PeekMessageW(&message, nullptr, WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK, PM_REMOVE)) {}
}

}  // namespace

SwipePrompt::SwipePrompt(HINSTANCE module, const std::string& cardData)
    : module_(module), cardData_(cardData), connectingText_(PromptText(kConnectingText, cardData)),
      swipeTexts_{PromptText(kSwipeText, cardData), PromptText(kWriteAgainText, cardData),
                  PromptText(kCheckText, cardData)} {}

SwipePrompt::~SwipePrompt() { CallEnded(); }

uint64_t SwipePrompt::NowMs() { return SteadyMs(); }

// Lets the messages through at least once, however late the thread got to run.
void SwipePrompt::Sleep(uint32_t ms) {
    const uint64_t end = SteadyMs() + ms;
    for (;;) {
        Pump();
        const uint64_t now = SteadyMs();
        if (now >= end) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

// Large enough for "connecting" and the text shown, so the prompt keeps its size
// from the call's start to the first swipe; a longer text later makes it grow.
RECT SwipePrompt::PromptRect(HWND owner) {
    RECT text{0, 0, 0, 0};
    TEXTMETRICW metrics{};
    {
        platform::WindowDc dc;
        platform::SelectedObject selected(dc.Get(), font_.Get());
        for (const std::wstring* each : {static_cast<const std::wstring*>(&connectingText_), text_}) {
            RECT r{0, 0, 0, 0};
            DrawTextW(dc.Get(), each->c_str(), static_cast<int>(each->size()), &r, DT_CALCRECT | DT_NOPREFIX);
            text.right = std::max(text.right, r.right);
            text.bottom = std::max(text.bottom, r.bottom);
        }
        GetTextMetricsW(dc.Get(), &metrics);
    }

    const int margin = metrics.tmHeight * 3 / 2;
    RECT frame{0, 0, text.right + 2 * margin, text.bottom + 2 * margin};
    AdjustWindowRectEx(&frame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, WS_EX_DLGMODALFRAME);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                          : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY),
                    &monitor);
    const RECT work = monitor.rcWork;
    RECT over = work;
    if (owner) GetWindowRect(owner, &over);
    int x = over.left + (over.right - over.left - width) / 2;
    int y = over.top + (over.bottom - over.top - height) / 2;
    // Wholly on the owner's monitor, even when the owner is partly off it.
    if (x + width > work.right) x = work.right - width;
    if (y + height > work.bottom) y = work.bottom - height;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    return RECT{x, y, x + width, y + height};
}

void SwipePrompt::CallStarted() {
    cancel_ = false;
    text_ = &connectingText_;
    // Registered for this call only: a class left behind would point into this
    // library after the caller unloads it.
    windowClass_ = std::make_unique<platform::ScopedWindowClass>(module_, tessarin::kSwipePromptClassName, WindowProc);
    font_ = platform::MessageFont(150);

    HWND owner = CallerWindow();
    focus_ = GetFocus();
    const RECT rect = PromptRect(owner);
    prompt_ = CreateWindowExW(WS_EX_DLGMODALFRAME, tessarin::kSwipePromptClassName, kCaption,
                              WS_POPUP | WS_CAPTION | WS_SYSMENU, rect.left, rect.top, rect.right - rect.left,
                              rect.bottom - rect.top, owner, nullptr, module_, this);
    // Without a prompt to take the focus and ESC, the caller's windows stay as they are.
    if (!prompt_) return;

    // Disable before showing, as a modal box does: no click reaches the caller meanwhile.
    std::vector<HWND> enabled;
    EnumThreadWindows(GetCurrentThreadId(), CollectEnabled, reinterpret_cast<LPARAM>(&enabled));
    for (HWND window : enabled) {
        if (window == prompt_) continue;
        EnableWindow(window, FALSE);
        disabled_.push_back(window);
    }
    ShowWindow(prompt_, SW_SHOWNORMAL);
    SetForegroundWindow(prompt_);
    SetFocus(prompt_);
    UpdateWindow(prompt_);
}

std::wstring SwipePrompt::UnknownText() const { return PromptText(kUnknownText, cardData_); }
std::wstring SwipePrompt::MayStillWriteText() const { return PromptText(kMayStillWriteText, cardData_); }

void SwipePrompt::ResultUnknown() { Notice(UnknownText()); }
void SwipePrompt::WriterMayStillWrite() { Notice(MayStillWriteText()); }

// A message box the operator must acknowledge: OK is its one button and its
// default, so Enter does it, and ESC (which may be what ended the call) does too
// only once the box is up. Its owner is the prompt, whose caller's windows stay
// disabled meanwhile; without a prompt, the box disables the thread's windows itself.
// Both notices share the caption: the operator's tools and tests find them by it.
void SwipePrompt::Notice(const std::wstring& text) {
    Pump();
    DropQueuedInput();
    const UINT style = MB_OK | MB_DEFBUTTON1 | MB_ICONWARNING | MB_SETFOREGROUND | (prompt_ ? 0 : MB_TASKMODAL);
    MessageBoxW(prompt_, text.c_str(), tessarin::kResultUnknownCaption, style);
    // The box's own loop took any WM_QUIT: the caller's loop must still see it.
    MSG message;
    if (PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        quit_ = true;
        quitCode_ = message.wParam;
    }
}

void SwipePrompt::SwipeStarted(SwipeRequest request) {
    // A new request after a wait that ended: the ESC that ended it is spent, and
    // the operator may give up this one with an ESC of its own.
    if (request != SwipeRequest::Write) cancel_ = false;
    text_ = &swipeTexts_[static_cast<size_t>(request)];
    if (!prompt_) return;
    const RECT rect = PromptRect(GetWindow(prompt_, GW_OWNER));
    SetWindowPos(prompt_, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(prompt_, nullptr, TRUE);
    UpdateWindow(prompt_);
}

bool SwipePrompt::CancelRequested() {
    Pump();
    return cancel_;
}

void SwipePrompt::Pump() {
    MSG message;
    while (!quit_ && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit_ = true;
            quitCode_ = message.wParam;
            cancel_ = true;
        } else if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
            cancel_ = true;
        } else if (message.hwnd == prompt_ || !IsInput(message.message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void SwipePrompt::CallEnded() {
    // Clicks and keys that came in since the last look at the queue were made
    // while the caller's windows were disabled: drop them before enabling them.
    if (!disabled_.empty()) Pump();
    // Enable the owner before the prompt goes, so that activation returns to it
    // and not to some other program's window.
    for (auto it = disabled_.rbegin(); it != disabled_.rend(); ++it)
        if (IsWindow(*it)) EnableWindow(*it, TRUE);
    disabled_.clear();
    if (prompt_) {
        DestroyWindow(prompt_);
        prompt_ = nullptr;
        if (focus_ && IsWindow(focus_)) SetFocus(focus_);
    }
    focus_ = nullptr;
    font_ = platform::Font();
    windowClass_.reset();
    if (quit_) {
        // The caller's message loop ends on this; it must still see it.
        PostQuitMessage(static_cast<int>(quitCode_));
        quit_ = false;
    }
}

LRESULT CALLBACK SwipePrompt::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SwipePrompt*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    return self->HandleMessage(window, message, wParam, lParam);
}

LRESULT SwipePrompt::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        {
            platform::SelectedObject selected(dc, font_.Get());
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            const std::wstring& text = *text_;
            RECT client, bounds{0, 0, 0, 0};
            GetClientRect(window, &client);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CALCRECT | DT_NOPREFIX);
            OffsetRect(&bounds, (client.right - bounds.right) / 2, (client.bottom - bounds.bottom) / 2);
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &bounds, DT_CENTER | DT_NOPREFIX);
        }
        EndPaint(window, &paint);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) cancel_ = true;
        return 0;
    case WM_CLOSE:  // the close box or Alt+F4: the operator gives up, like ESC
        cancel_ = true;
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace openwriter
