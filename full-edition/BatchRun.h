// The batch run: issues a numbered series of cards and logs each card number
// with its result message. Portable: the window is reached through BatchWindow.
//
// The run is synchronous on the window's thread: it returns when the last card
// is done, and each card blocks inside the card-writer library until the card
// has been issued or abandoned. Between two cards the run hands control to the
// window (BatchWindow::BetweenCards), which lets pending messages through (the
// full edition's window at most every 100 ms, so after every card of a real
// writer): the log and the card number show as the run goes, the window can be
// moved, and a close request ends the run after the card in progress. During a card the
// window only responds as far as the library lets messages through; the window
// makes sure that no second command starts then.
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
    // After each card has been logged: lets the window take in what happened
    // meanwhile. False when the run is to end here (the window is closing).
    virtual bool BetweenCards() = 0;
};

// Runs one batch. Bad input raises rtl::EConvertError, an empty card number
// cardwriter::EmptyCardNumber; what was done before stays done.
void RunBatch(BatchWindow& window);

}  // namespace tessarin
