// The application object and the form: a top-level window built from a layout
// description, owned by the application's hidden window.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Controls.h"
#include "Layout.h"

namespace forms {

class TForm : public TObject {
public:
    TForm() = default;
    ~TForm() override;

    HWND Handle() const { return handle_; }
    void Show();
    // Closes the window without asking; closing the main form ends the program.
    void Close();

    // The control the layout named so; null when there is none of that kind.
    template <typename T>
    T* FindControl(const char* name) const {
        for (const auto& control : controls_)
            if (control->Name() == name) return dynamic_cast<T*>(control.get());
        return nullptr;
    }

protected:
    // Makes handlerName available to the layout's events.
    void Bind(const char* handlerName, TNotifyEvent handler);
    // Builds the window and its controls from the layout, owned by the application window.
    void CreateFromLayout(const FormLayout& layout);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    TControl* ControlById(int id) const;
    void RestoreFocus();

    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HWND lastFocus_ = nullptr;
    std::map<std::string, TNotifyEvent> handlers_;
    std::vector<std::unique_ptr<TControl>> controls_;
};

class TApplication : public TObject {
public:
    TApplication();
    ~TApplication() override;

    // Takes the title from the program file's name and makes the application window.
    void Initialize();

    // Creates a form; the first one created becomes the main form.
    template <typename F>
    F* CreateForm() {
        auto form = std::make_unique<F>();
        F* created = form.get();
        forms_.push_back(std::move(form));
        if (!mainForm_) mainForm_ = created;
        return created;
    }

    // Shows the main form and runs the event loop until it closes.
    int Run();

    // Shows the exception being handled in the error box; the program goes on.
    void HandleException(std::exception_ptr error);

    // Runs an event handler: nothing it raises leaves through a window procedure.
    void Dispatch(const std::function<void()>& handler);

    const std::wstring& Title() const { return title_; }
    HWND Handle() const { return handle_; }
    HICON Icon() const { return icon_; }
    HICON SmallIcon() const { return smallIcon_; }
    TForm* MainForm() const { return mainForm_; }
    // The window that should own a box shown now.
    HWND ActiveOwner() const;

    void MainFormClosed();

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring title_;
    HWND handle_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
    TForm* mainForm_ = nullptr;
    std::vector<std::unique_ptr<TForm>> forms_;
};

extern TApplication* Application;

}  // namespace forms
