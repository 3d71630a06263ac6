// The single-card command as each edition lays it out.
#pragma once

#include <vector>

#include "Driver.h"

struct Edition {
    const char* name;
    const wchar_t* exe;
    const wchar_t* title;  // of the boxes, from the program file's name
    POINT id, write, close;
    std::vector<POINT> tabOrder;  // from the card number field round to it again

    HWND EdtId(const e2e::Program& p) const { return p.ControlAt(id.x, id.y); }
    HWND WriteButton(const e2e::Program& p) const { return p.ControlAt(write.x, write.y); }
    HWND CloseButton(const e2e::Program& p) const { return p.ControlAt(close.x, close.y); }
};

inline const std::vector<Edition>& Editions() {
    static const std::vector<Edition> editions{
        {"Tessarin", L"Tessarin.exe", L"Tessarin", {32, 88}, {320, 88}, {408, 88},
         {{320, 88}, {408, 88}, {102, 20}, {102, 47}, {32, 128}, {408, 126}, {408, 168}, {362, 47}, {32, 88}}},
        {"TessarinSolo", L"TessarinSolo.exe", L"Tessarinsolo", {16, 24}, {304, 24}, {392, 24},
         {{304, 24}, {392, 24}, {16, 24}}},
    };
    return editions;
}
