/*
 * Creates the child window behind each control and ties the two together: the window's user data
 * holds the Control pointer, which FromHandle reads back so that the form can route messages to
 * the object. The form's window must exist first, as it is the parent. Either the window or the
 * object may go first, and the destructor allows for both.
 */
#include "Controls.h"

#include "Forms.h"
#include "Win32Text.h"

namespace forms {

Control::Control(Form& form, const CreateArgs& args, const wchar_t* windowClass, DWORD style, DWORD exStyle) {
    // Two controls under one identifier would leave GetDlgItem, and the tests, the wrong one.
    if (GetDlgItem(form.Handle(), args.id)) throw WindowError("two controls with one identifier");
    const LayoutScale& scale = form.LayoutScaling();
    handle_ = CreateWindowExW(exStyle, windowClass, Utf16(args.text ? args.text : "").c_str(),
                              style | WS_CHILD | WS_VISIBLE, Scale(args.bounds.left, scale), Scale(args.bounds.top, scale),
                              Scale(args.bounds.width, scale), Scale(args.bounds.height, scale), form.Handle(),
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(args.id)), GetModuleHandleW(nullptr), nullptr);
    if (!handle_) throw WindowError("cannot create a control");
    // Stored only after creation, so a notification sent while the window is being created finds
    // no Control and cannot reach a half-built object.
    SetWindowLongPtrW(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
}

Control::~Control() {
    // The form's window may be gone already, and its children with it.
    if (FromHandle(handle_) == this) {
        // Cleared before the window is destroyed, so that messages sent during its destruction no
        // longer lead to this object, whose derived part is already gone.
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

Control* Control::FromHandle(HWND window) {
    if (!window || !IsWindow(window)) return nullptr;
    return reinterpret_cast<Control*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

std::string Control::Text() const { return GetWindowTextUtf8(handle_); }

void Control::SetText(const std::string& text) { SetWindowTextUtf8(handle_, text); }

void Control::SetFocus() { ::SetFocus(handle_); }

Label::Label(Form& form, const CreateArgs& args)
    : Control(form, args, L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX) {}

}  // namespace forms
