// Texts the application derives from its surroundings, kept free of windows.h.
#pragma once

#include <string>

namespace forms {

// The application title: the program file's name without its folder, cut at the
// first ".", its first character unchanged and every later one in lower case.
// "C:\\Tools\\CARDTOOL.EXE" gives "Cardtool".
std::string ApplicationTitle(const std::string& programPath);

// The error box's text: a full stop is added when the message is not empty and
// its last byte sorts after "." (a letter, a digit, a double-byte character).
std::string ErrorBoxText(const std::string& message);

}  // namespace forms
