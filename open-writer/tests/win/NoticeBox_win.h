// The operator's side of the library's notice that a card's result is unknown:
// find the box, read it, and acknowledge it with Enter, as at the counter. Used by
// the Windows tests, the chaos caller and the end-to-end tests.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "WindowClasses.h"

namespace notice {

// The notice box shown by a thread of the process, or null. With a null caption,
// any dialog box of the process.
inline HWND Find(DWORD processId, const wchar_t* caption = tessarin::kResultUnknownCaption) {
    for (HWND box = FindWindowW(L"#32770", caption); box; box = FindWindowExW(nullptr, box, L"#32770", caption)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        if (owner == processId && IsWindowVisible(box)) return box;
    }
    return nullptr;
}

// The message a standard message box shows (its static text, id 0xFFFF).
inline std::wstring Text(HWND box) {
    wchar_t text[1024] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, ARRAYSIZE(text));
    return text;
}

// Whether OK is the box's default button, the one Enter presses.
inline bool OkIsDefault(HWND box) {
    const LRESULT id = SendMessageW(box, DM_GETDEFID, 0, 0);
    return HIWORD(id) == DC_HASDEFID && LOWORD(id) == IDOK;
}

// Enter, as the box's own message loop takes a key: it presses the default button.
inline void PressEnter(HWND box) {
    PostMessageW(box, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(box, WM_KEYUP, VK_RETURN, 0xC0000001);
}

// What the operator saw of one notice box.
struct Seen {
    std::wstring caption;
    std::wstring text;
    bool okIsDefault = false;
    bool callerEnabled = true;  // the caller's window, while the box was up
    HWND owner = nullptr;
};

// The operator at the counter, on a thread of its own while a call runs: every
// notice box of this process is read and acknowledged with Enter. Stop returns
// what was seen; read nothing before it.
class Operator {
public:
    // caption: the boxes to acknowledge (null: every dialog box of the process).
    explicit Operator(HWND caller = nullptr, const wchar_t* caption = tessarin::kResultUnknownCaption)
        : caller_(caller), caption_(caption) {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;
    ~Operator() { Stop(); }

    const std::vector<Seen>& Stop() {
        if (thread_) {
            stop_ = true;
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        return seen_;
    }

private:
    static DWORD WINAPI Run(void* self) {
        static_cast<Operator*>(self)->Watch();
        return 0;
    }
    void Watch() {
        HWND last = nullptr;
        while (!stop_) {
            HWND box = Find(GetCurrentProcessId(), caption_);
            // Enter once per box: a box may take a moment to go after it.
            if (box && box != last) {
                Seen seen;
                wchar_t caption[256] = L"";
                GetWindowTextW(box, caption, ARRAYSIZE(caption));
                seen.caption = caption;
                seen.text = Text(box);
                seen.okIsDefault = OkIsDefault(box);
                seen.callerEnabled = caller_ && IsWindowEnabled(caller_);
                seen.owner = GetWindow(box, GW_OWNER);
                seen_.push_back(seen);
                PressEnter(box);
                last = box;
            }
            Sleep(5);
        }
    }

    HWND caller_;
    const wchar_t* caption_;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stop_{false};
    std::vector<Seen> seen_;
};

}  // namespace notice
