// Where the full edition's controls are, as the operator sees them.
#pragma once

#include "Driver.h"

namespace full {

inline std::wstring Exe() { return e2e::BinDir() + L"Tessarin.exe"; }

inline HWND EdtId(const e2e::Program& p) { return p.ControlAt(32, 88); }
inline HWND WriteButton(const e2e::Program& p) { return p.ControlAt(320, 88); }
inline HWND CloseButton(const e2e::Program& p) { return p.ControlAt(408, 88); }
inline HWND EdtStart(const e2e::Program& p) { return p.ControlAt(102, 20); }
inline HWND EdtQuantity(const e2e::Program& p) { return p.ControlAt(102, 47); }
inline HWND Log(const e2e::Program& p) { return p.ControlAt(32, 128); }
inline HWND BatchButton(const e2e::Program& p) { return p.ControlAt(408, 126); }
inline HWND SkipFours(const e2e::Program& p) { return p.ControlAt(408, 168); }
inline HWND EdtFormat(const e2e::Program& p) { return p.ControlAt(362, 47); }

}  // namespace full
