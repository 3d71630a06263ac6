// The single-card edition's main window: the card number, write and close.
#pragma once

#include "Forms.h"

class TMainForm : public forms::TForm {
public:
    TMainForm();

    forms::TEdit* edtID;
    forms::TBitBtn* bbtnWrite;
    forms::TBitBtn* BitBtn2;

    // Single-card command.
    void bbtnWriteClick(TObject* Sender);
};
