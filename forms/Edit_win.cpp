#include "Controls.h"

namespace forms {

Edit::Edit(Form& form, const CreateArgs& args)
    : Control(form, args, L"EDIT", ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE) {
    // No maximum length of our own: lift the control's default of 32,767 characters.
    SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
}

}  // namespace forms
