#include "SingleCard.h"

#include "CardWriter.h"
#include "Dialogs.h"

namespace tessarin {

void IssueSingleCard(forms::Edit& cardNumberEdit) {
    if (cardNumberEdit.Text().empty()) {
        forms::ShowMessage("请输入卡号!");
        cardNumberEdit.SetFocus();
        return;
    }
    // Every outcome, success included, reaches the operator only as the message.
    forms::ShowMessage(cardwriter::WriteCard(cardNumberEdit.Text()).message);
}

}  // namespace tessarin
