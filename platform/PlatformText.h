// Text at the Windows API: the program keeps UTF-8, Windows takes UTF-16, and
// the card-writer library takes the system's ANSI code page.
#pragma once

#include <string>

namespace platform {

std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);
// The bytes the text has in the system's ANSI code page (GBK on the operators' PCs).
std::string Ansi(const std::wstring& utf16);
// Text in the system's ANSI code page, as the card-writer library receives it.
std::wstring Utf16FromAnsi(const std::string& ansi);

}  // namespace platform
