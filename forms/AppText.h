// Texts the application derives from its surroundings, kept free of windows.h.
#pragma once

#include <string>

namespace forms {

// The application title: the program file's name without its folder, cut at the
// first ".", its first character unchanged and every later one in lower case.
// "C:\\Tools\\CARDTOOL.EXE" gives "Cardtool".
std::string ApplicationTitle(const std::string& programPath);

// Whether key (a character as typed with Alt) is the mnemonic of a caption: the
// character after a single "&", in either case ("写卡(&W)" has W; "&&" is a plain "&").
bool IsMnemonic(const std::string& caption, wchar_t key);

// The error box's text: a full stop is added when the message is not empty and
// its last byte sorts after "." (a letter, a digit, a double-byte character).
std::string ErrorBoxText(const std::string& message);

}  // namespace forms
