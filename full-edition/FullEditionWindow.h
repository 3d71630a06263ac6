// Tessarin's main window: single cards, and batch runs with their log.
#pragma once

#include <memory>

#include "Forms.h"

namespace tessarin {

class FullEditionWindow : public forms::Form {
public:
    FullEditionWindow();

private:
    class BatchFields;

    // In creation order, which is also stacking and tab order.
    forms::Label startLabel_;
    forms::Label quantityLabel_;
    forms::Label formatLabel_;
    forms::Edit cardNumberEdit_;
    forms::Button writeButton_;
    forms::CloseButton closeButton_;
    forms::Edit startEdit_;
    forms::Edit quantityEdit_;
    forms::Memo logMemo_;
    forms::Button batchButton_;
    forms::CheckBox skipFoursCheck_;
    forms::Edit formatEdit_;
};

// Tessarin's main window, for the program's entry point.
std::unique_ptr<forms::Form> MakeFullEditionWindow();

}  // namespace tessarin
