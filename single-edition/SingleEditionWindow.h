// TessarinSolo's main window: the card number, write and close.
#pragma once

#include <memory>

#include "Forms.h"

namespace tessarin {

// The look of both editions' windows: their caption and font.
extern const forms::Form::Look kWindowLook;

class SingleEditionWindow : public forms::Form {
public:
    SingleEditionWindow();

private:
    // In creation order, which is also stacking and tab order.
    forms::Edit cardNumberEdit_;
    forms::Button writeButton_;
    forms::CloseButton closeButton_;
};

// TessarinSolo's main window, for the program's entry point.
std::unique_ptr<forms::Form> MakeSingleEditionWindow();

}  // namespace tessarin
