// The single-card command, as both editions' write buttons run it.
#pragma once

#include "Controls.h"

namespace tessarin {

// Writes the card number in the field and shows the result message. An empty
// field gets "请输入卡号!" and the focus instead; the library is not called.
void IssueSingleCard(forms::Edit& cardNumberEdit);

}  // namespace tessarin
