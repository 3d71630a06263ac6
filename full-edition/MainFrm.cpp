#include "MainFrm.h"

#include <windows.h>

#include <memory>

#include "BatchRun.h"
#include "Dialogs.h"
#include "MagCardUnt.h"

using forms::ControlKind;

namespace {

// The window as laid out at 96 dpi; creation order is stacking and tab order.
const forms::FormLayout kMainFormLayout{
    "珂岱软件磁卡写卡程序", 646, 366, /*clientSize=*/true, "宋体", -13, 13,
    {
        {ControlKind::Label, "Label1", 32, 23, 52, 13, "开始号码"},
        {ControlKind::Label, "Label2", 32, 53, 26, 13, "数量"},
        {ControlKind::Label, "Label3", 314, 50, 26, 13, "格式"},
        {ControlKind::Edit, "edtID", 32, 88, 273, 21, ""},
        {ControlKind::BitBtn, "bbtnWrite", 320, 88, 75, 25, "写卡(&W)", "bbtnWriteClick"},
        {ControlKind::CloseBitBtn, "BitBtn2", 408, 88, 75, 25, "&Close"},
        {ControlKind::Edit, "edtStart", 102, 20, 121, 24, "1"},
        {ControlKind::Edit, "edtEnd", 102, 47, 121, 24, "1000"},
        {ControlKind::Memo, "memoMain", 32, 128, 361, 217, ""},
        {ControlKind::Button, "btnWrite1", 408, 126, 75, 25, "继续写卡", "btnWrite1Click"},
        {ControlKind::CheckBox, "cbNo4", 408, 168, 97, 17, "逢四跳"},
        {ControlKind::Edit, "edtFormat", 362, 47, 121, 21, "%.6d"},
    }};

// The batch run's view of this window.
//
// Log lines are handed to the memo at most every kLogFlushMs and when the run
// ends, however it ends: each change of the memo's text also updates its scroll
// bars, which costs far more than a card when the writer answers at once. With
// a real writer every card takes longer than that, so each line still shows as
// soon as the window is painted.
class MainFormFields : public TBatchWindow {
public:
    explicit MainFormFields(TMainForm& form) : form_(form), lastFlush_(GetTickCount64()) {}
    ~MainFormFields() override {
        try {
            FlushLog();
        } catch (...) {
            // Out of memory while unwinding: the lines not yet shown are lost, not the program.
        }
    }
    MainFormFields(const MainFormFields&) = delete;
    MainFormFields& operator=(const MainFormFields&) = delete;

    std::string StartText() override { return form_.edtStart->Text(); }
    std::string QuantityText() override { return form_.edtEnd->Text(); }
    std::string FormatText() override { return form_.edtFormat->Text(); }
    bool SkipFours() override { return form_.cbNo4->Checked(); }
    std::string CardNumber() override { return form_.edtID->Text(); }
    void SetCardNumber(const std::string& text) override { form_.edtID->SetText(text); }
    void ClearLog() override {
        pending_.clear();
        form_.memoMain->Clear();
    }
    void AppendLogLine(const std::string& line) override {
        if (!pending_.empty()) pending_ += "\r\n";
        pending_ += line;
        if (GetTickCount64() - lastFlush_ >= kLogFlushMs) FlushLog();
    }

private:
    static constexpr ULONGLONG kLogFlushMs = 100;

    void FlushLog() {
        if (!pending_.empty()) form_.memoMain->AppendLine(pending_);
        pending_.clear();
        lastFlush_ = GetTickCount64();
    }

    TMainForm& form_;
    std::string pending_;  // lines not yet in the memo, joined by line breaks
    ULONGLONG lastFlush_;
};

}  // namespace

TMainForm::TMainForm() {
    Bind("bbtnWriteClick", [this](TObject* sender) { bbtnWriteClick(sender); });
    Bind("btnWrite1Click", [this](TObject* sender) { btnWrite1Click(sender); });
    CreateFromLayout(kMainFormLayout);
    edtID = FindControl<forms::TEdit>("edtID");
    bbtnWrite = FindControl<forms::TBitBtn>("bbtnWrite");
    BitBtn2 = FindControl<forms::TBitBtn>("BitBtn2");
    Label1 = FindControl<forms::TLabel>("Label1");
    Label2 = FindControl<forms::TLabel>("Label2");
    edtStart = FindControl<forms::TEdit>("edtStart");
    edtEnd = FindControl<forms::TEdit>("edtEnd");
    memoMain = FindControl<forms::TMemo>("memoMain");
    btnWrite1 = FindControl<forms::TButton>("btnWrite1");
    cbNo4 = FindControl<forms::TCheckBox>("cbNo4");
    edtFormat = FindControl<forms::TEdit>("edtFormat");
    Label3 = FindControl<forms::TLabel>("Label3");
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

void TMainForm::btnWrite1Click(TObject* /*Sender*/) {
    MainFormFields fields(*this);
    RunBatch(fields);
}
