#include "MainFrm.h"

#include <memory>

#include "Dialogs.h"
#include "MagCardUnt.h"

using forms::ControlKind;

namespace {

// The window as laid out at 96 dpi; its size is the whole window's, frame included.
const forms::FormLayout kMainFormLayout{
    "珂岱软件磁卡写卡程序", 654, 112, /*clientSize=*/false, "宋体", -13, 13,
    {
        {ControlKind::Edit, "edtID", 16, 24, 273, 21, ""},
        {ControlKind::BitBtn, "bbtnWrite", 304, 24, 75, 25, "写卡(&W)", "bbtnWriteClick"},
        {ControlKind::CloseBitBtn, "BitBtn2", 392, 24, 75, 25, "&Close"},
    }};

}  // namespace

TMainForm::TMainForm() {
    Bind("bbtnWriteClick", [this](TObject* sender) { bbtnWriteClick(sender); });
    CreateFromLayout(kMainFormLayout);
    edtID = FindControl<forms::TEdit>("edtID");
    bbtnWrite = FindControl<forms::TBitBtn>("bbtnWrite");
    BitBtn2 = FindControl<forms::TBitBtn>("BitBtn2");
}

void TMainForm::bbtnWriteClick(TObject* /*Sender*/) {
    if (edtID->Text().empty()) {
        forms::ShowMessage("请输入卡号!");
        edtID->SetFocus();
        return;
    }
    // One card writer for this card, gone when the box is closed or anything raised.
    auto card = std::make_unique<TMagCard>();
    std::string message;
    card->WriteCard(edtID->Text(), message);
    forms::ShowMessage(message);
}
