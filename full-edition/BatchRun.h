// The batch run: issues a numbered series of cards and logs each card number
// with its result message. Portable: the window is reached through BatchWindow.
//
// The run is synchronous on the window's thread: it returns when the last card
// is done, and each card blocks inside the card-writer library until the card
// has been issued or abandoned. Nothing here lets window messages through, so
// the window stays responsive during a run only as far as the library pumps
// messages while it waits for a card.
#pragma once

#include <string>

namespace tessarin {

// What the run reads from and writes to the main window.
class BatchWindow {
public:
    virtual ~BatchWindow() = default;
    virtual std::string StartText() = 0;
    virtual std::string QuantityText() = 0;
    virtual std::string FormatText() = 0;
    virtual bool SkipFours() = 0;
    virtual std::string CardNumber() = 0;
    virtual void SetCardNumber(const std::string& text) = 0;
    virtual void ClearLog() = 0;
    virtual void AppendLogLine(const std::string& line) = 0;
};

// Runs one batch. Bad input raises rtl::EConvertError, an empty card number
// cardwriter::EmptyCardNumber; what was done before stays done.
void RunBatch(BatchWindow& window);

}  // namespace tessarin
