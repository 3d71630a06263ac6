// The application object and the form: a top-level window owned by the
// application's hidden window, its controls members of the derived window.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "Controls.h"
#include "Layout.h"
#include "ScopedGdi.h"

namespace forms {

class Form {
public:
    // What a program's windows share: the caption and the font.
    struct Look {
        const char* caption;
        const char* fontName;
        int fontHeight;  // negative: character height in pixels at 96 dpi
        int textHeight;  // the font's text height at 96 dpi, which the layouts were drawn for
    };
    // The window itself as laid out on a 96 dpi screen.
    struct CreateArgs {
        Look look;
        int width, height;
        bool clientSize;  // width and height are of the client area, else of the whole window
    };

    // Creates the window, centred on the screen and owned by the application
    // window; the derived window's members then create the controls on it.
    explicit Form(const CreateArgs& args);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    HWND Handle() const { return handle_; }
    const LayoutScale& LayoutScaling() const { return scale_; }
    HFONT Font() const { return font_.Get(); }

    void Show();
    // Closes the window without asking; closing the main form ends the program.
    // Asked while a command runs, the window closes when the command has ended.
    void Close();

    // Makes the button start this command. One command runs at a time in a
    // window: while one runs, the command buttons show disabled and a click,
    // a mnemonic, Enter or Space on any of them starts nothing; afterwards they
    // are enabled again and the focus is back where it was. The fields stay
    // editable.
    void AddCommand(Button& button, std::function<void()> command);
    // Whether a command's button may be pressed: one that may not stays disabled
    // when a command ends, as it does while one runs.
    void AllowCommand(Button& button, bool allowed);
    // Whether the window has been asked to close while a command runs: a
    // long command ends early, and shows no more boxes.
    bool CloseRequested() const { return closeRequested_; }

    // Esc in the window (the dialog manager's cancel); nothing when unset.
    std::function<void()> onEscape;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void RestoreFocus();
    bool PressMnemonic(wchar_t key);
    void RunCommand(const std::function<void()>& command);
    void EndCommand(HWND focus);

    HWND handle_ = nullptr;
    LayoutScale scale_{};
    platform::Font font_;
    HWND lastFocus_ = nullptr;
    std::vector<Button*> commandButtons_;
    std::vector<Button*> disallowed_;
    bool commandRunning_ = false;
    bool closeRequested_ = false;
};

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The one application object of the program; null before it exists.
    static Application* Current() { return current_; }

    // Makes the application window, titled title (the program's name for the
    // operator), or when empty as the program file is named.
    void Initialize(const std::string& title = {});

    // Shows the main form and runs the event loop until it closes.
    void Run(Form& mainForm);
    // Shows form as a modal window over the main form, which is disabled meanwhile,
    // and runs the event loop (the dialog manager's keys on form) until form's
    // window is gone. A quit message ends it too, and is left for the outer loop.
    void RunModal(Form& form);
    // Handles the messages waiting now (paint, moving, a close request, input)
    // and returns: a long command calls it between its steps.
    void ProcessMessages();
    // Whether the main form is closing: no box is shown any more, as it would
    // outlive its window.
    bool Closing() const { return mainForm_ && mainForm_->CloseRequested(); }

    // Shows the exception being handled in the error box; the program goes on.
    void HandleException(std::exception_ptr error);

    // Runs an event handler: nothing it raises leaves through a window procedure.
    void Dispatch(const std::function<void()>& handler);

    const std::wstring& Title() const { return title_; }
    HWND Handle() const { return handle_; }
    HICON Icon() const { return icon_; }
    HICON SmallIcon() const { return smallIcon_; }
    Form* MainForm() const { return mainForm_; }
    // The window that should own a box shown now.
    HWND ActiveOwner() const;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void HandleQueuedMessage(MSG& message);

    static Application* current_;
    std::wstring title_;
    HWND handle_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
    Form* mainForm_ = nullptr;
    std::vector<Form*> modalForms_;  // innermost last
};

}  // namespace forms
