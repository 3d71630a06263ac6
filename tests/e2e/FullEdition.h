// The full edition's controls, as the operator sees them.
#pragma once

#include "Driver.h"

namespace full {

inline std::wstring Exe() { return e2e::BinDir() + L"Tessarin.exe"; }

inline HWND CardNumberEdit(const e2e::Program& p) { return p.Control(tessarin::kCardNumberEdit); }
inline HWND WriteButton(const e2e::Program& p) { return p.Control(tessarin::kWriteButton); }
inline HWND CloseButton(const e2e::Program& p) { return p.Control(tessarin::kCloseButton); }
inline HWND StartEdit(const e2e::Program& p) { return p.Control(tessarin::kStartEdit); }
inline HWND QuantityEdit(const e2e::Program& p) { return p.Control(tessarin::kQuantityEdit); }
inline HWND Log(const e2e::Program& p) { return p.Control(tessarin::kLogMemo); }
inline HWND BatchButton(const e2e::Program& p) { return p.Control(tessarin::kBatchButton); }
inline HWND SkipFours(const e2e::Program& p) { return p.Control(tessarin::kSkipFoursCheck); }
inline HWND FormatEdit(const e2e::Program& p) { return p.Control(tessarin::kFormatEdit); }

}  // namespace full
