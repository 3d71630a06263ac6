#include "Controls.h"

#include "Win32Text.h"

namespace forms {

TControl::TControl(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font)
    : parent_(parent), layout_(layout), id_(id), scale_(scale), font_(font), name_(layout.name) {}

void TControl::CreateHandle(const wchar_t* windowClass, DWORD style, DWORD exStyle) {
    handle_ = CreateWindowExW(exStyle, windowClass, Widen(layout_.text ? layout_.text : "").c_str(),
                              style | WS_CHILD | WS_VISIBLE, Scale(layout_.left, scale_), Scale(layout_.top, scale_),
                              Scale(layout_.width, scale_), Scale(layout_.height, scale_), parent_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id_)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
}

std::string TControl::Text() const { return GetWindowTextUtf8(handle_); }

void TControl::SetText(const std::string& text) { SetWindowTextUtf8(handle_, text); }

void TControl::SetFocus() { ::SetFocus(handle_); }

TLabel::TLabel(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font)
    : TControl(parent, layout, id, scale, font) {
    CreateHandle(L"STATIC", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0);
}

}  // namespace forms
