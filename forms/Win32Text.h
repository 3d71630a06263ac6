// A window's text as UTF-8, the program's own encoding.
#pragma once

#include <windows.h>

#include <string>

#include "PlatformText.h"

namespace forms {

using platform::Utf16;
using platform::Utf8;

std::string GetWindowTextUtf8(HWND window);
void SetWindowTextUtf8(HWND window, const std::string& text);

}  // namespace forms
