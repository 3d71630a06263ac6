/*
 * A check box that Windows toggles itself; its state is read from the control, never cached.
 */
#include "Controls.h"

namespace forms {

CheckBox::CheckBox(Form& form, const CreateArgs& args)
    : Control(form, args, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP) {}

bool CheckBox::Checked() const { return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }

}  // namespace forms
