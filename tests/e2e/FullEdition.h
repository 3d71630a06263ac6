// The full edition: its program, and every control (Controls.h) under full::.
#pragma once

#include "Controls.h"

namespace full {

using namespace controls;

inline std::wstring Exe() { return e2e::BinDir() + L"Tessarin.exe"; }

}  // namespace full
