// The information box and the error box.
#pragma once

#include <string>

namespace forms {

// Modal box without icon: the text in the message font, wrapped at half the
// screen width, one "OK" button that Enter and Esc both press, centred on the
// screen, the application title as caption. Returns when it has been closed.
void ShowMessage(const std::string& text);

// The stop-icon message box for an exception: the message with a full stop
// added where it ends in a letter, digit or double-byte character.
void ShowErrorBox(const std::string& message);

}  // namespace forms
