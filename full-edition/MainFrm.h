// The full edition's main window: single cards and batch runs.
#pragma once

#include "Forms.h"

class TMainForm : public forms::TForm {
public:
    TMainForm();

    forms::TEdit* edtID;
    forms::TBitBtn* bbtnWrite;
    forms::TBitBtn* BitBtn2;
    forms::TLabel* Label1;
    forms::TLabel* Label2;
    forms::TEdit* edtStart;
    forms::TEdit* edtEnd;
    forms::TMemo* memoMain;
    forms::TButton* btnWrite1;
    forms::TCheckBox* cbNo4;
    forms::TEdit* edtFormat;
    forms::TLabel* Label3;

    // Single-card command.
    void bbtnWriteClick(TObject* Sender);
    // Batch run.
    void btnWrite1Click(TObject* Sender);
};
