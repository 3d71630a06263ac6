// The programs' controls as the operator sees them, found by their identifiers:
// both editions give the single-card command the same ones; the batch controls are
// the full edition's.
#pragma once

#include "Driver.h"

namespace controls {

inline HWND CardNumberEdit(const e2e::Program& p) { return p.Control(tessarin::kCardNumberEdit); }
inline HWND WriteButton(const e2e::Program& p) { return p.Control(tessarin::kWriteButton); }
inline HWND CloseButton(const e2e::Program& p) { return p.Control(tessarin::kCloseButton); }
inline HWND StartEdit(const e2e::Program& p) { return p.Control(tessarin::kStartEdit); }
inline HWND QuantityEdit(const e2e::Program& p) { return p.Control(tessarin::kQuantityEdit); }
inline HWND Log(const e2e::Program& p) { return p.Control(tessarin::kLogMemo); }
inline HWND BatchButton(const e2e::Program& p) { return p.Control(tessarin::kBatchButton); }
inline HWND SkipFours(const e2e::Program& p) { return p.Control(tessarin::kSkipFoursCheck); }
inline HWND FormatEdit(const e2e::Program& p) { return p.Control(tessarin::kFormatEdit); }

// The single-card command: types the number, presses the write button and returns
// the box that answers (a null handle on time-out).
inline e2e::Box WriteCard(const e2e::Program& program, const std::wstring& number, DWORD timeoutMs = 30000) {
    program.Type(CardNumberEdit(program), number);
    program.Click(WriteButton(program));
    return program.WaitForBox(timeoutMs);
}

}  // namespace controls
