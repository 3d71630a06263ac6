/*
 * Reads and writes window text, converting between UTF-8 and the UTF-16 that Windows uses.
 */
#include "Win32Text.h"

namespace forms {

std::string GetWindowTextUtf8(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    // Drops the terminator's slot and any excess over the length estimate.
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return Utf8(text);
}

void SetWindowTextUtf8(HWND window, const std::string& text) { SetWindowTextW(window, Utf16(text).c_str()); }

}  // namespace forms
