// The host on Windows: the tick clock, and while the writer waits for the card,
// a small prompt window that behaves like a modal box over the caller's window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Conversation.h"

namespace openwriter {

class SwipePrompt : public WriterHost {
public:
    // module: the instance that registers the window class. cardData: shown in the prompt.
    SwipePrompt(HINSTANCE module, const std::string& cardData);
    SwipePrompt(const SwipePrompt&) = delete;
    SwipePrompt& operator=(const SwipePrompt&) = delete;
    ~SwipePrompt() override;

    uint64_t NowMs() override;
    void Sleep(uint32_t ms) override;
    // Shows the prompt centred over the calling thread's active window and
    // disables that thread's other windows, as a modal box does.
    void SwipeStarted() override;
    // Dispatches the thread's pending messages, so the caller's windows keep
    // painting. ESC for any window of the thread, closing the prompt, or WM_QUIT
    // (posted again when the prompt goes) cancel. Mouse and keyboard input for
    // the disabled windows, and synthetic button clicks, are dropped.
    bool CancelRequested() override;
    // Enables the windows again, removes the prompt and gives the focus back.
    void SwipeEnded() override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    RECT PromptRect(HWND owner);

    HINSTANCE module_;
    std::wstring text_;
    HWND prompt_ = nullptr;
    HFONT font_ = nullptr;
    bool classRegistered_ = false;
    std::vector<HWND> disabled_;
    HWND focus_ = nullptr;
    bool cancel_ = false;
    bool quit_ = false;
    WPARAM quitCode_ = 0;
};

}  // namespace openwriter
