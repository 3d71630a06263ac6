// The writer tool's three windows, each shown modally over the main window until
// the operator closes it.
#pragma once

#include "Forms.h"

namespace writertool {

// What every window of the tool shares: SimSun, as the programs' windows.
forms::Form::Look ToolLook(const char* caption);

void ShowFindWriter();
void ShowCheckCards();
void ShowSelfTest();

}  // namespace writertool
