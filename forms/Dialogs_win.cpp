/*
 * Shows two kinds of modal box: one built here from an empty dialog template, and the system
 * message box with a stop icon. For the first, ShowMessage keeps text and font in a state object
 * on its stack and passes the address through the dialog call to MessageBoxProc, which on
 * WM_INITDIALOG has the box measured, filled and centred. Owner and title come from the current
 * Application, and both boxes still work without one.
 */
#include "Dialogs.h"

#include <windows.h>

#include <vector>

#include "AppText.h"
#include "Forms.h"
#include "ScopedGdi.h"
#include "Windowing.h"
#include "Win32Text.h"

namespace forms {

using platform::Font;
using platform::SelectedObject;
using platform::WindowDc;

namespace {

// The label and button use this font without owning it, so the state must outlive the box. It
// does, because ShowMessage returns only after the dialog has ended.
struct MessageBoxState {
    std::wstring text;
    Font font;
};

// Spacing of the box in dialog units of its font, as the classic message dialog has it.
constexpr int kHorzMargin = 8, kVertMargin = 8, kVertSpacing = 10, kButtonWidth = 50, kButtonHeight = 14;

void LayOutMessageBox(HWND box, MessageBoxState& state) {
    state.font = platform::MessageFont();

    TEXTMETRICW textMetrics{};
    SIZE alphabet{};
    // Wrapped at half the screen width.
    RECT textRect{0, 0, GetSystemMetrics(SM_CXSCREEN) / 2, 0};
    {
        WindowDc dc(box);
        SelectedObject selected(dc.Get(), state.font.Get());
        GetTextMetricsW(dc.Get(), &textMetrics);
        GetTextExtentPoint32W(dc.Get(), L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
        // An empty text leaves nothing to measure, so the label gets no width but keeps one line
        // of height.
        if (state.text.empty()) {
            textRect = RECT{0, 0, 0, textMetrics.tmHeight};
        } else {
            // DT_CALCRECT draws nothing: it fits the right edge to the text, beyond the limit for
            // an overlong word, and sets the bottom to the wrapped height. DT_NOPREFIX matches the
            // label's SS_NOPREFIX, so that "&" is measured as it is shown.
            DrawTextW(dc.Get(), state.text.c_str(), static_cast<int>(state.text.size()), &textRect,
                      DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        }
    }
    // The average letter width, rounded: 52 letters divided by 26 give twice the average, so an
    // alphabet 364 pixels wide gives (14 + 1) / 2 = 7.
    const int unitX = (alphabet.cx / 26 + 1) / 2;
    const int unitY = textMetrics.tmHeight;

    // A dialog unit is a quarter of unitX across and an eighth of unitY down: with unitX 7 this
    // margin is 8 * 7 / 4 = 14 pixels.
    const int horzMargin = MulDiv(kHorzMargin, unitX, 4);
    const int vertMargin = MulDiv(kVertMargin, unitY, 8);
    const int vertSpacing = MulDiv(kVertSpacing, unitY, 8);
    const int buttonWidth = MulDiv(kButtonWidth, unitX, 4);
    const int buttonHeight = MulDiv(kButtonHeight, unitY, 8);
    const int textWidth = textRect.right - textRect.left;
    const int textHeight = textRect.bottom - textRect.top;
    // The button's width is the minimum, so a short text cannot make the box narrower than its
    // button.
    const int clientWidth = (textWidth > buttonWidth ? textWidth : buttonWidth) + 2 * horzMargin;
    const int clientHeight = textHeight + buttonHeight + vertSpacing + 2 * vertMargin;

    HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", state.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                                 horzMargin, vertMargin, textWidth, textHeight, box, nullptr, instance, nullptr);
    HWND button = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  (clientWidth - buttonWidth) / 2, textHeight + vertMargin + vertSpacing, buttonWidth,
                                  buttonHeight, box, reinterpret_cast<HMENU>(IDOK), instance, nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(state.font.Get()), FALSE);
    SendMessageW(button, WM_SETFONT, reinterpret_cast<WPARAM>(state.font.Get()), FALSE);

    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE));
    RECT bounds{0, 0, clientWidth, clientHeight};
    // Grows the client size by the frame and caption of the box's actual styles, since
    // SetWindowPos takes the size of the whole window.
    AdjustWindowRectEx(&bounds, style, FALSE, exStyle);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    SetWindowPos(box, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2,
                 GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetFocus(button);
}

INT_PTR CALLBACK MessageBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<MessageBoxState*>(GetWindowLongPtrW(box, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(box, DWLP_USER, lParam);
        state = reinterpret_cast<MessageBoxState*>(lParam);
        SetWindowTextW(box, Application::Current() ? Application::Current()->Title().c_str() : L"");
        // No exception may unwind through the dialog manager's frames. When the layout fails,
        // ending the dialog here closes it before it is ever shown.
        try {
            LayOutMessageBox(box, *state);
        } catch (...) {
            EndDialog(box, IDCANCEL);
        }
        return FALSE;  // the focus is set
    case WM_COMMAND:
        // OK is both the default button (Enter) and the cancel button (Esc).
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(box, IDOK);
        return TRUE;
    }
    return FALSE;
}

// An empty dialog template: the box lays out its own children once it knows its text.
std::vector<WORD> EmptyDialogTemplate() {
    // The three extra words are the menu, class and title entries; the header is 18 bytes, so 9 +
    // 3 = 12 words. The item count stays 0 as well, and the vector's heap storage gives the DWORD
    // alignment that a template needs.
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 3, 0);
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(words.data());
    // DS_SETFONT is left out, so no font fields are expected after the title; the children get
    // their font by WM_SETFONT.
    dialog->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // The menu, class and title words that follow stay 0: none, the dialog class, empty.
    return words;
}

}  // namespace

void ShowMessage(const std::string& text) {
    if (Application::Current() && Application::Current()->Closing()) return;  // the box would outlive its window
    MessageBoxState state;
    state.text = Utf16(text);
    std::vector<WORD> dialogTemplate = EmptyDialogTemplate();
    const Application* application = Application::Current();
    HWND owner = application ? application->ActiveOwner() : nullptr;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<DLGTEMPLATE*>(dialogTemplate.data()), owner,
                            &MessageBoxProc, reinterpret_cast<LPARAM>(&state));
}

// Application::HandleException checks for a closing main form before it calls this. The text
// conversions allocate and may throw, which it catches to show a fixed text instead.
void ShowErrorBox(const std::string& message) {
    const Application* application = Application::Current();
    HWND owner = application ? application->ActiveOwner() : nullptr;
    const std::wstring title = application ? application->Title() : L"";
    MessageBoxW(owner, Utf16(ErrorBoxText(message)).c_str(), title.c_str(), MB_OK | MB_ICONSTOP);
}

}  // namespace forms
