#include "Forms.h"

#include <commctrl.h>

#include <algorithm>

#include <new>

#include "AppText.h"
#include "Dialogs.h"
#include "ModuleFile.h"
#include "SysUtils.h"
#include "Win32Text.h"
#include "WindowClasses.h"
#include "Windowing.h"

namespace forms {

using platform::SelectedObject;
using platform::WindowDc;

Application* Application::current_ = nullptr;

namespace {

constexpr wchar_t kApplicationClass[] = L"TessarinApplication";
constexpr int kMainIconId = 1;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

HFONT MakeFont(const char* name, int height) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Utf16(name).c_str());
}

int TextHeight(HFONT font) {
    WindowDc screen;
    SelectedObject selected(screen.Get(), font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen.Get(), &metrics);
    return metrics.tmHeight;
}

int ScreenPixelsPerInch() { return GetDeviceCaps(WindowDc().Get(), LOGPIXELSY); }

}  // namespace

// ---------------------------------------------------------------- Form

Form::Form(const CreateArgs& args) {
    const Application* application = Application::Current();
    // The application icon is the class's, as with the application's window: a
    // WM_SETICON per window would have Wine convert both icons again each time.
    static const bool registered =
        platform::RegisterWindowClass(Instance(), tessarin::kFormClassName, &Form::WindowProc, CS_DBLCLKS,
                                      application ? application->Icon() : nullptr,
                                      application ? application->SmallIcon() : nullptr);
    (void)registered;

    scale_ = ComputeLayoutScale(args.look.fontHeight, args.look.textHeight, ScreenPixelsPerInch(), [&](int fontHeight) {
        return TextHeight(platform::Font(MakeFont(args.look.fontName, fontHeight)).Get());
    });
    font_ = platform::Font(MakeFont(args.look.fontName, scale_.fontHeight));

    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT bounds{0, 0, Scale(args.width, scale_), Scale(args.height, scale_)};
    if (args.clientSize) AdjustWindowRectEx(&bounds, style, FALSE, 0);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;

    CreateWindowExW(0, tessarin::kFormClassName, Utf16(args.look.caption).c_str(), style, left, top, width, height,
                    application ? application->Handle() : nullptr, nullptr, Instance(), this);
    if (!handle_) throw WindowError("cannot create the window");
}

Form::~Form() {
    if (handle_) DestroyWindow(handle_);
}

void Form::Show() {
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
}

void Form::Close() {
    if (handle_) PostMessageW(handle_, WM_CLOSE, 0, 0);
}

void Form::AddCommand(Button& button, std::function<void()> command) {
    commandButtons_.push_back(&button);
    button.onClick = [this, command = std::move(command)] { RunCommand(command); };
}

void Form::AllowCommand(Button& button, bool allowed) {
    const auto at = std::find(disallowed_.begin(), disallowed_.end(), &button);
    if (allowed && at != disallowed_.end()) disallowed_.erase(at);
    if (!allowed && at == disallowed_.end()) disallowed_.push_back(&button);
    if (!commandRunning_) EnableWindow(button.Handle(), allowed);
}

// The card writer's library may let window messages through while it waits for
// a card, and a long command lets them through between its steps: without this
// guard a click there would start a second command inside the first.
void Form::RunCommand(const std::function<void()>& command) {
    if (commandRunning_) return;
    HWND focus = GetFocus();
    if (focus && !IsChild(handle_, focus)) focus = nullptr;
    commandRunning_ = true;
    // Disabling the focused button takes the focus away; the box a command shows
    // must not give it back to a disabled button when it closes.
    lastFocus_ = focus;
    for (Button* button : commandButtons_) EnableWindow(button->Handle(), FALSE);
    // Ends the command also when it raises; the error box comes after.
    struct End {
        Form& form;
        HWND focus;
        ~End() { form.EndCommand(focus); }
    } end{*this, focus};
    command();
}

void Form::EndCommand(HWND focus) {
    commandRunning_ = false;
    if (closeRequested_) {
        DestroyWindow(handle_);
        return;
    }
    for (Button* button : commandButtons_)
        EnableWindow(button->Handle(), std::find(disallowed_.begin(), disallowed_.end(), button) == disallowed_.end());
    // Where the command left the focus on a control (the operator clicked into a
    // field, or the command put it somewhere), it stays.
    HWND now = GetFocus();
    if (focus && IsWindow(focus) && !(now && IsChild(handle_, now)) && GetActiveWindow() == handle_)
        ::SetFocus(focus);
}

bool Form::PressMnemonic(wchar_t key) {
    for (HWND child = GetWindow(handle_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        Control* control = Control::FromHandle(child);
        if (!control || !IsWindowEnabled(child) || !IsMnemonic(control->Text(), key)) continue;
        Application::Current()->Dispatch([control] { control->Press(); });
        return true;
    }
    return false;
}

// Back to the control that had the focus, or at first to the first in tab order.
void Form::RestoreFocus() {
    HWND target = lastFocus_ && IsWindow(lastFocus_) ? lastFocus_ : GetNextDlgTabItem(handle_, nullptr, FALSE);
    if (target && IsWindowEnabled(target)) ::SetFocus(target);
}

LRESULT CALLBACK Form::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Form* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    // No exception may unwind into user32's frames.
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (...) {
        if (Application* application = Application::Current())
            application->HandleException(std::current_exception());
        return 0;
    }
}

LRESULT Form::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    Application* application = Application::Current();
    switch (message) {
    case WM_COMMAND: {
        HWND child = reinterpret_cast<HWND>(lParam);
        Control* control = nullptr;
        if (child) {
            if (GetParent(child) == handle_) control = Control::FromHandle(child);
            if (control) application->Dispatch([control, wParam] { control->Command(HIWORD(wParam)); });
        } else if (LOWORD(wParam) == IDCANCEL) {
            if (onEscape) application->Dispatch(onEscape);
        } else if (LOWORD(wParam) == IDOK) {
            // Enter: there is no default button, but a focused button is pressed.
            HWND focus = GetFocus();
            if (focus && GetParent(focus) == handle_) control = Control::FromHandle(focus);
            if (control) application->Dispatch([control] { control->Press(); });
        }
        return 0;
    }
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        Control* control = header && GetParent(header->hwndFrom) == handle_ ? Control::FromHandle(header->hwndFrom) : nullptr;
        if (control) application->Dispatch([control, header] { control->Notify(*header); });
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(handle_, focus)) lastFocus_ = focus;
        } else if (!HIWORD(wParam)) {
            RestoreFocus();
        }
        return 0;
    case WM_SETFOCUS:
        RestoreFocus();
        return 0;
    case WM_SYSCOMMAND:
        // Minimising the main form minimises the application, whose window carries the taskbar entry.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && application && application->MainForm() == this) {
            ShowWindow(application->Handle(), SW_MINIMIZE);
            return 0;
        }
        // Alt+letter reaches this far only when another message loop (a card-writer
        // library's prompt) dispatched it without the dialog manager: press the
        // control it names, as the dialog manager would, rather than open the system menu.
        if ((wParam & 0xFFF0) == SC_KEYMENU && lParam > L' ' && PressMnemonic(static_cast<wchar_t>(lParam))) return 0;
        break;
    case WM_CLOSE:
        // A command in progress finishes its step first, then the window goes.
        if (commandRunning_) closeRequested_ = true;
        else DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        if (application && application->MainForm() == this) PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        handle_ = nullptr;
        return 0;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

// ---------------------------------------------------------------- Application

Application::Application() { current_ = this; }

Application::~Application() {
    if (handle_) DestroyWindow(handle_);
    if (current_ == this) current_ = nullptr;
}

void Application::Initialize(const std::string& title) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    title_ = Utf16(title.empty() ? ApplicationTitle(Utf8(platform::ModuleFileName(nullptr))) : title);

    icon_ = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kMainIconId), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    smallIcon_ = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kMainIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Application::WindowProc;
    windowClass.hInstance = Instance();
    windowClass.hIcon = icon_;
    windowClass.hIconSm = smallIcon_;
    windowClass.lpszClassName = kApplicationClass;
    RegisterClassExW(&windowClass);
    // Zero-sized but visible: it carries the taskbar entry and owns the forms.
    handle_ = CreateWindowExW(0, kApplicationClass, title_.c_str(),
                              WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                              nullptr, Instance(), nullptr);
}

void Application::Run(Form& mainForm) {
    mainForm_ = &mainForm;
    // Shown without taking the activation that the main form takes next: one
    // activation change instead of two at start-up.
    ShowWindow(handle_, SW_SHOWNA);
    mainForm.Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) HandleQueuedMessage(message);
    mainForm_ = nullptr;
}

void Application::RunModal(Form& form) {
    HWND owner = mainForm_ && mainForm_->Handle() != form.Handle() ? mainForm_->Handle() : nullptr;
    if (!modalForms_.empty()) owner = modalForms_.back()->Handle();
    modalForms_.push_back(&form);
    struct Pop {
        std::vector<Form*>& forms;
        ~Pop() { forms.pop_back(); }
    } pop{modalForms_};
    if (owner) EnableWindow(owner, FALSE);
    form.Show();
    MSG message;
    while (form.Handle()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        HandleQueuedMessage(message);
    }
    if (owner && IsWindow(owner)) {
        EnableWindow(owner, TRUE);
        SetActiveWindow(owner);
    }
}

void Application::ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the event loop to see once the command is over.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        HandleQueuedMessage(message);
    }
}

void Application::HandleQueuedMessage(MSG& message) {
    // Tab, Alt+letter, Enter and Esc are the dialog manager's, in our forms too.
    HWND form = !modalForms_.empty() ? modalForms_.back()->Handle() : mainForm_ ? mainForm_->Handle() : nullptr;
    if (form && (message.hwnd == form || IsChild(form, message.hwnd)) && IsDialogMessageW(form, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

HWND Application::ActiveOwner() const {
    HWND active = GetActiveWindow();
    if (active) return active;
    if (mainForm_ && mainForm_->Handle()) return mainForm_->Handle();
    return handle_;
}

void Application::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void Application::HandleException(std::exception_ptr error) {
    if (Closing()) return;  // the box would outlive its window
    std::string message;
    try {
        std::rethrow_exception(error);
    } catch (const rtl::Exception& e) {
        message = e.Message();
    } catch (const std::bad_alloc&) {
        message = rtl::EOutOfMemory().Message();
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
        message = "Exception";
    }
    try {
        ShowErrorBox(message);
    } catch (...) {
        MessageBoxW(ActiveOwner(), L"Out of memory.", title_.c_str(), MB_OK | MB_ICONSTOP);
    }
}

LRESULT CALLBACK Application::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Form* mainForm = current_ ? current_->MainForm() : nullptr;
    HWND form = mainForm ? mainForm->Handle() : nullptr;
    switch (message) {
    case WM_ACTIVATE:
        // Activated from the taskbar or the task switcher: hand over to the form,
        // or to the box it is showing.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam) && form && IsWindowVisible(form)) {
            HWND popup = GetLastActivePopup(form);
            SetActiveWindow(popup && IsWindowEnabled(popup) ? popup : form);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (mainForm) mainForm->Close();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace forms
