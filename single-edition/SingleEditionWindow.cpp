#include "SingleEditionWindow.h"

#include "ControlIds.h"
#include "SingleCard.h"

namespace tessarin {

const forms::Form::Look kWindowLook{"珂岱软件磁卡写卡程序", "宋体", -13, 13};

namespace {

// Laid out at 96 dpi; its size is the whole window's, frame included.
const forms::Form::CreateArgs kWindow{kWindowLook, 654, 112, /*clientSize=*/false};

}  // namespace

// The layout table: a row per control, keyed by its identifier, in the members' order.
SingleEditionWindow::SingleEditionWindow()
    : Form(kWindow),
      cardNumberEdit_(*this, {kCardNumberEdit, {16, 24, 273, 21}, ""}),
      writeButton_(*this, {kWriteButton, {304, 24, 75, 25}, "写卡(&W)"}),
      closeButton_(*this, {kCloseButton, {392, 24, 75, 25}, "&Close"}) {
    AddCommand(writeButton_, [this] { IssueSingleCard(cardNumberEdit_); });
}

std::unique_ptr<forms::Form> MakeSingleEditionWindow() { return std::make_unique<SingleEditionWindow>(); }

}  // namespace tessarin
