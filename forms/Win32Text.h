// UTF-8 inside the program, UTF-16 at the Windows API.
#pragma once

#include <windows.h>

#include <string>

namespace forms {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

std::string GetWindowTextUtf8(HWND window);
void SetWindowTextUtf8(HWND window, const std::string& text);

}  // namespace forms
