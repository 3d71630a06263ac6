#include "Forms.h"

#include <commctrl.h>

#include <new>
#include <stdexcept>

#include "AppText.h"
#include "Dialogs.h"
#include "SysUtils.h"
#include "Win32Text.h"

namespace forms {

TApplication* Application = nullptr;

namespace {

constexpr wchar_t kApplicationClass[] = L"TApplication";
constexpr wchar_t kFormClass[] = L"TForm";
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which Enter and Esc send
constexpr int kMainIconId = 1;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

std::unique_ptr<TControl> MakeControl(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale,
                                      HFONT font) {
    switch (layout.kind) {
    case ControlKind::Label: return std::make_unique<TLabel>(parent, layout, id, scale, font);
    case ControlKind::Edit: return std::make_unique<TEdit>(parent, layout, id, scale, font);
    case ControlKind::Memo: return std::make_unique<TMemo>(parent, layout, id, scale, font);
    case ControlKind::Button: return std::make_unique<TButton>(parent, layout, id, scale, font);
    case ControlKind::BitBtn:
    case ControlKind::CloseBitBtn: return std::make_unique<TBitBtn>(parent, layout, id, scale, font);
    case ControlKind::CheckBox: return std::make_unique<TCheckBox>(parent, layout, id, scale, font);
    }
    throw std::logic_error("unknown control kind");
}

HFONT MakeFont(const char* name, int height) {
    return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Widen(name).c_str());
}

int TextHeight(HFONT font) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return metrics.tmHeight;
}

}  // namespace

// ---------------------------------------------------------------- TForm

TForm::~TForm() {
    if (handle_) DestroyWindow(handle_);
    controls_.clear();
    if (font_) DeleteObject(font_);
}

void TForm::Bind(const char* handlerName, TNotifyEvent handler) { handlers_[handlerName] = std::move(handler); }

void TForm::CreateFromLayout(const FormLayout& layout) {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &TForm::WindowProc;
        windowClass.hInstance = Instance();
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kFormClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;

    HDC screen = GetDC(nullptr);
    const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const LayoutScale scale =
        ComputeLayoutScale(layout.fontHeight, layout.textHeight, pixelsPerInch, [&](int fontHeight) {
            HFONT probe = MakeFont(layout.fontName, fontHeight);
            const int height = TextHeight(probe);
            DeleteObject(probe);
            return height;
        });
    font_ = MakeFont(layout.fontName, scale.fontHeight);

    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT bounds{0, 0, Scale(layout.width, scale), Scale(layout.height, scale)};
    if (layout.clientSize) AdjustWindowRectEx(&bounds, style, FALSE, 0);
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;

    HWND owner = Application ? Application->Handle() : nullptr;
    CreateWindowExW(0, kFormClass, Widen(layout.caption).c_str(), style, left, top, width, height, owner, nullptr,
                    Instance(), this);
    if (!handle_) throw std::runtime_error("cannot create the window");
    if (Application) {
        SendMessageW(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(Application->Icon()));
        SendMessageW(handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(Application->SmallIcon()));
    }

    int id = kFirstControlId;
    for (const ControlLayout& controlLayout : layout.controls) {
        auto control = MakeControl(handle_, controlLayout, id++, scale, font_);
        if (controlLayout.onClick) {
            auto handler = handlers_.find(controlLayout.onClick);
            if (handler == handlers_.end()) throw std::logic_error(std::string("no handler ") + controlLayout.onClick);
            control->OnClick = handler->second;
        } else if (controlLayout.kind == ControlKind::CloseBitBtn) {
            control->OnClick = [this](TObject*) { Close(); };
        }
        controls_.push_back(std::move(control));
    }
}

void TForm::Show() {
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
}

void TForm::Close() {
    if (handle_) PostMessageW(handle_, WM_CLOSE, 0, 0);
}

// Back to the control that had the focus, or at first to the first in tab order.
void TForm::RestoreFocus() {
    HWND target = lastFocus_ && IsWindow(lastFocus_) ? lastFocus_ : GetNextDlgTabItem(handle_, nullptr, FALSE);
    if (target) ::SetFocus(target);
}

TControl* TForm::ControlById(int id) const {
    for (const auto& control : controls_)
        if (control->Id() == id) return control.get();
    return nullptr;
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TForm* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    // No exception may unwind into user32's frames.
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (...) {
        if (Application) Application->HandleException(std::current_exception());
        return 0;
    }
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (lParam) {
            if (TControl* control = ControlById(id)) {
                const WORD code = HIWORD(wParam);
                Application->Dispatch([control, code] { control->Notify(code); });
            }
        } else if (id == IDOK) {
            // Enter: there is no default button, but a focused button is pressed.
            for (const auto& control : controls_)
                if (control->Handle() == GetFocus() && control->ClickOnEnter() && control->OnClick) {
                    TControl* target = control.get();
                    Application->Dispatch([target] { target->OnClick(target); });
                }
        }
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
        if ((wParam & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
            ShowWindow(Application->Handle(), SW_MINIMIZE);
            return 0;
        }
        break;
    case WM_CLOSE:
        DestroyWindow(handle_);
        return 0;
    case WM_DESTROY:
        if (Application && Application->MainForm() == this) Application->MainFormClosed();
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        handle_ = nullptr;
        return 0;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication() { Application = this; }

TApplication::~TApplication() {
    forms_.clear();
    if (handle_) DestroyWindow(handle_);
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    title_ = Widen(ApplicationTitle(Narrow(path)));

    icon_ = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kMainIconId), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    smallIcon_ = static_cast<HICON>(LoadImageW(Instance(), MAKEINTRESOURCEW(kMainIconId), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TApplication::WindowProc;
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
    SendMessageW(handle_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(handle_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));
}

int TApplication::Run() {
    if (!mainForm_) return 0;
    ShowWindow(handle_, SW_SHOWNORMAL);
    mainForm_->Show();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, Alt+letter, Enter and Esc are the dialog manager's, in our forms too.
        HWND form = mainForm_ ? mainForm_->Handle() : nullptr;
        if (form && (message.hwnd == form || IsChild(form, message.hwnd)) && IsDialogMessageW(form, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

void TApplication::MainFormClosed() { PostQuitMessage(0); }

HWND TApplication::ActiveOwner() const {
    HWND active = GetActiveWindow();
    if (active) return active;
    if (mainForm_ && mainForm_->Handle()) return mainForm_->Handle();
    return handle_;
}

void TApplication::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TApplication::HandleException(std::exception_ptr error) {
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

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TForm* mainForm = Application ? Application->MainForm() : nullptr;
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
