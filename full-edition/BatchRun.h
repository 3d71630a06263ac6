// The batch run: issues a numbered series of cards, one TMagCard per card, and
// logs each card number with its result message. Portable: the window is reached
// through TBatchWindow.
#pragma once

#include <string>

// What the run reads from and writes to the main window.
class TBatchWindow {
public:
    virtual ~TBatchWindow() = default;
    virtual std::string StartText() = 0;     // edtStart
    virtual std::string QuantityText() = 0;  // edtEnd
    virtual std::string FormatText() = 0;    // edtFormat
    virtual bool SkipFours() = 0;            // cbNo4
    virtual std::string CardNumber() = 0;    // edtID
    virtual void SetCardNumber(const std::string& text) = 0;
    virtual void ClearLog() = 0;                            // memoMain
    virtual void AppendLogLine(const std::string& line) = 0;
};

// Runs one batch. Bad input raises rtl::EConvertError, an empty card number
// EMagCard; what was done before stays done.
void RunBatch(TBatchWindow& window);
