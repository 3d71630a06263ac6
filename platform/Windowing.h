// What the forms, their boxes and the card-writer library's prompt share at the
// window level: the system's message font, window classes of one look, and the
// text of a Windows error number.
#pragma once

#include <windows.h>

#include <string>

#include "ScopedGdi.h"

namespace platform {

// The font the system uses in message boxes, its height scaled by percent.
Font MessageFont(int percent = 100);

// Registers a window class with the look the forms share: arrow cursor, dialog
// face background, and the icons its windows show. False when it cannot be
// registered (or already is).
bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, UINT style = 0,
                         HICON icon = nullptr, HICON smallIcon = nullptr);

// A window class registered for as long as its owner lives: a class that a
// library registers must not outlive the library.
class ScopedWindowClass {
public:
    ScopedWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure)
        : instance_(instance), name_(name), registered_(RegisterWindowClass(instance, name, procedure)) {}
    ~ScopedWindowClass() {
        if (registered_) UnregisterClassW(name_, instance_);
    }
    ScopedWindowClass(const ScopedWindowClass&) = delete;
    ScopedWindowClass& operator=(const ScopedWindowClass&) = delete;

private:
    HINSTANCE instance_;
    const wchar_t* name_;
    bool registered_;
};

// The system's text for a Win32 error code in the language given (0: the
// user's), without its line end; empty where the system has none.
std::wstring SystemErrorWords(DWORD error, LANGID language);

// "error 2 (The system cannot find the file specified.)": the number and the
// system's text for it, in UTF-8, English where the system has it.
std::string ErrorText(DWORD error);

// Where text holds what ErrorText made: the error code, and the position and
// length of its English part ("error 2 (…)"), so that an operator's window can
// put the system's words in the operator's language in its place.
struct ErrorInText {
    DWORD error = 0;
    size_t at = std::string::npos, length = 0;
};
ErrorInText FindErrorText(const std::string& text);

}  // namespace platform
