#include "FullEditionWindow.h"

#include <windows.h>

#include "BatchRun.h"
#include "ControlIds.h"
#include "SingleCard.h"
#include "SingleEditionWindow.h"

namespace tessarin {

namespace {

// Laid out at 96 dpi; its size is the client area's.
const forms::Form::CreateArgs kWindow{kWindowLook, 646, 366, /*clientSize=*/true};

}  // namespace

// The batch run's view of this window.
//
// The window gets its turn between cards at most every kTurnMs, and once more
// when the run ends, however it ends: the log lines so far go into the memo,
// and the messages waiting are handled (painting the log and the card number,
// moving the window, a close request). Each change of the memo's text also
// updates its scroll bars, and each turn repaints, which costs far more than a
// card when the writer answers at once. With a real writer every card takes
// longer than kTurnMs, so the window gets its turn after every card.
class FullEditionWindow::BatchFields : public BatchWindow {
public:
    explicit BatchFields(FullEditionWindow& window) : window_(window), lastTurn_(GetTickCount64()) {}
    ~BatchFields() override {
        try {
            FlushLog();
        } catch (...) {
            // Out of memory while unwinding: the lines not yet shown are lost, not the program.
        }
    }
    BatchFields(const BatchFields&) = delete;
    BatchFields& operator=(const BatchFields&) = delete;

    std::string StartText() override { return window_.startEdit_.Text(); }
    std::string QuantityText() override { return window_.quantityEdit_.Text(); }
    std::string FormatText() override { return window_.formatEdit_.Text(); }
    bool SkipFours() override { return window_.skipFoursCheck_.Checked(); }
    std::string CardNumber() override { return window_.cardNumberEdit_.Text(); }
    void SetCardNumber(const std::string& text) override { window_.cardNumberEdit_.SetText(text); }
    void ClearLog() override {
        pending_.clear();
        window_.logMemo_.Clear();
    }
    void AppendLogLine(const std::string& line) override {
        if (!pending_.empty()) pending_ += "\r\n";
        pending_ += line;
    }
    bool BetweenCards() override {
        if (GetTickCount64() - lastTurn_ >= kTurnMs) {
            FlushLog();
            if (forms::Application* application = forms::Application::Current()) application->ProcessMessages();
            lastTurn_ = GetTickCount64();
        }
        return !window_.CloseRequested();
    }

private:
    static constexpr ULONGLONG kTurnMs = 100;

    void FlushLog() {
        if (!pending_.empty()) window_.logMemo_.AppendLine(pending_);
        pending_.clear();
    }

    FullEditionWindow& window_;
    std::string pending_;  // lines not yet in the memo, joined by line breaks
    ULONGLONG lastTurn_;
};

// The layout table: a row per control, keyed by its identifier, in the members'
// order (a row out of that order does not compile: -Werror=reorder).
FullEditionWindow::FullEditionWindow()
    : Form(kWindow),
      startLabel_(*this, {kStartLabel, {32, 23, 52, 13}, "开始号码"}),
      quantityLabel_(*this, {kQuantityLabel, {32, 53, 26, 13}, "数量"}),
      formatLabel_(*this, {kFormatLabel, {314, 50, 26, 13}, "格式"}),
      cardNumberEdit_(*this, {kCardNumberEdit, {32, 88, 273, 21}, ""}),
      writeButton_(*this, {kWriteButton, {320, 88, 75, 25}, "写卡(&W)"}),
      closeButton_(*this, {kCloseButton, {408, 88, 75, 25}, "&Close"}),
      startEdit_(*this, {kStartEdit, {102, 20, 121, 24}, "1"}),
      quantityEdit_(*this, {kQuantityEdit, {102, 47, 121, 24}, "1000"}),
      logMemo_(*this, {kLogMemo, {32, 128, 361, 217}, ""}),
      batchButton_(*this, {kBatchButton, {408, 126, 75, 25}, "继续写卡"}),
      skipFoursCheck_(*this, {kSkipFoursCheck, {408, 168, 97, 17}, "逢四跳"}),
      formatEdit_(*this, {kFormatEdit, {362, 47, 121, 21}, "%.6d"}) {
    AddCommand(writeButton_, [this] { IssueSingleCard(cardNumberEdit_); });
    AddCommand(batchButton_, [this] {
        BatchFields fields(*this);
        RunBatch(fields);
    });
}

std::unique_ptr<forms::Form> MakeFullEditionWindow() { return std::make_unique<FullEditionWindow>(); }

}  // namespace tessarin
