// The host on Windows: the tick clock, and for the whole call a small prompt
// window that behaves like a modal box over the caller's window: "connecting"
// from the call's start, then "swipe the card" while the writer waits for it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Conversation.h"
#include "ScopedGdi.h"
#include "Windowing.h"

namespace openwriter {

class SwipePrompt : public WriterHost {
public:
    // module: the instance that registers the window class. cardData: shown in the prompt.
    SwipePrompt(HINSTANCE module, const std::string& cardData);
    SwipePrompt(const SwipePrompt&) = delete;
    SwipePrompt& operator=(const SwipePrompt&) = delete;
    ~SwipePrompt() override;

    uint64_t NowMs() override;
    // Waits while letting the thread's messages through, as CancelRequested does.
    void Sleep(uint32_t ms) override;
    // Shows the prompt centred over the calling thread's active window and
    // disables that thread's other windows, as a modal box does. When the prompt
    // cannot be made, nothing is disabled.
    void CallStarted() override;
    // The prompt asks for the card now, with the text for the request: swipe it;
    // the write failed, swipe it again; the result could not be confirmed, swipe it
    // once more to check it.
    void SwipeStarted(SwipeRequest request) override;
    // A message box with the number, saying the card's result is unknown and must
    // be checked before the number is issued again; returns once acknowledged.
    void ResultUnknown() override;
    // The same kind of box, saying the writer could not be reset and may write the
    // number onto the next card swiped: switch it off and on first.
    void WriterMayStillWrite() override;
    // What the prompt shows now, and the notices' texts.
    const std::wstring& Text() const { return *text_; }
    std::wstring UnknownText() const;
    std::wstring MayStillWriteText() const;
    // Dispatches the thread's pending messages, so the caller's windows keep
    // painting. ESC for any window of the thread, closing the prompt, or WM_QUIT
    // (posted again when the prompt goes) cancel. Mouse and keyboard input for
    // the caller's windows, and synthetic button clicks, are dropped.
    bool CancelRequested() override;
    // Enables the windows again, removes the prompt and gives the focus back.
    void CallEnded() override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    RECT PromptRect(HWND owner);
    void Pump();
    void Notice(const std::wstring& text);

    HINSTANCE module_;
    std::string cardData_;
    std::wstring connectingText_;
    std::wstring swipeTexts_[3];  // by SwipeRequest
    const std::wstring* text_ = &connectingText_;
    HWND prompt_ = nullptr;
    platform::Font font_;
    std::unique_ptr<platform::ScopedWindowClass> windowClass_;
    std::vector<HWND> disabled_;
    HWND focus_ = nullptr;
    bool cancel_ = false;
    bool quit_ = false;
    WPARAM quitCode_ = 0;
};

}  // namespace openwriter
