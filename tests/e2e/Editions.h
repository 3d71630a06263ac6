// The single-card command as each edition has it: the same controls under the
// same identifiers, in windows of their own.
#pragma once

#include <vector>

#include "Controls.h"

struct Edition {
    const char* name;
    const wchar_t* exe;
    const wchar_t* title;  // of the boxes, from the program file's name
    std::vector<tessarin::ControlId> tabOrder;  // from the card number field round to it again
};

inline const std::vector<Edition>& Editions() {
    using namespace tessarin;
    static const std::vector<Edition> editions{
        {"Tessarin", L"Tessarin.exe", L"Tessarin",
         {kWriteButton, kCloseButton, kStartEdit, kQuantityEdit, kLogMemo, kBatchButton, kSkipFoursCheck, kFormatEdit,
          kCardNumberEdit}},
        {"TessarinSolo", L"TessarinSolo.exe", L"Tessarinsolo", {kWriteButton, kCloseButton, kCardNumberEdit}},
    };
    return editions;
}
