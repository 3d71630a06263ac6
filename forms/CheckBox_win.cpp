#include "Controls.h"

namespace forms {

TCheckBox::TCheckBox(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font)
    : TControl(parent, layout, id, scale, font) {
    CreateHandle(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0);
}

bool TCheckBox::Checked() const { return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetChecked(bool checked) {
    SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace forms
