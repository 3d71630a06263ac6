// Drives the installer's (or the uninstaller's) wizard as an operator does: waits for
// a page or a box by a text it shows, takes a screenshot of it, ticks a choice, types
// into a field and presses buttons by their captions. The steps come from the command
// line, the scenarios are in test_installer.sh:
//
//   wizard_driver.exe STEP... -- PROGRAM [ARGUMENTS...]
//
//   window=TEXT   waits for a visible dialog window (a wizard page, a message box)
//                 showing TEXT, and makes it the window the next steps act on
//   shot=FILE     saves a screenshot of that window (a BMP file)
//   click=TEXT    presses the button (or ticks the choice) whose caption holds TEXT
//   type=TEXT     types TEXT into the window's first visible edit field
//   gone=TEXT     waits until no dialog window shows TEXT
//   shown=TEXT    waits for a visible top-level window whose caption holds TEXT (a
//                 program's main window)
//   close=TEXT    closes the windows (not dialogs) whose caption holds TEXT, as the
//                 operator closes a program, and waits until their program has ended
//
// Exits with the program's exit code once it has ended and no dialog of it is left
// (the uninstaller runs a copy of itself and ends at once); 100 when a step fails.
// Without a program, runs the steps alone.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Driver.h"

namespace {

constexpr DWORD kDeadlineMs = 120000;

std::wstring Text(HWND window) {
    wchar_t text[2048] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    std::wstring plain;
    for (const wchar_t* c = text; *c; ++c)
        if (*c != L'&') plain += *c;  // a mnemonic's marker
    return plain;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

std::vector<HWND> VisibleChildren(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&found));
    return found;
}

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// The visible top-level windows, topmost first.
std::vector<HWND> TopLevel() {
    std::vector<HWND> found;
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&found));
    return found;
}

// The visible dialog windows, topmost first: a message box before the wizard it is over.
std::vector<HWND> Dialogs() {
    std::vector<HWND> found;
    for (HWND window : TopLevel())
        if (ClassOf(window) == L"#32770") found.push_back(window);
    return found;
}

bool Shows(HWND dialog, const std::wstring& text) {
    if (Text(dialog).find(text) != std::wstring::npos) return true;
    for (HWND child : VisibleChildren(dialog))
        if (Text(child).find(text) != std::wstring::npos) return true;
    return false;
}

HWND DialogShowing(const std::wstring& text) {
    for (HWND dialog : Dialogs())
        if (Shows(dialog, text)) return dialog;
    return nullptr;
}

HWND ChildOf(HWND dialog, const std::wstring& className, const std::wstring& text) {
    for (HWND child : VisibleChildren(dialog))
        if (ClassOf(child) == className && IsWindowEnabled(child) && Text(child).find(text) != std::wstring::npos)
            return child;
    return nullptr;
}

// Says what failed and what the windows show, in UTF-8 (for the test's log).
bool Fail(const std::wstring& what) {
    std::wstring report = L"wizard_driver: " + what + L"\n";
    for (HWND dialog : Dialogs()) {
        report += L"  a window shows:";
        for (HWND child : VisibleChildren(dialog))
            if (!Text(child).empty()) report += L" [" + Text(child) + L"]";
        report += L"\n";
    }
    std::fputs(e2e::Utf8(report).c_str(), stderr);
    return false;
}

bool Step(const std::wstring& step, HWND& current) {
    const size_t equals = step.find(L'=');
    const std::wstring verb = step.substr(0, equals), value = equals == std::wstring::npos ? L"" : step.substr(equals + 1);
    if (verb == L"window") {
        e2e::WaitFor([&] { return (current = DialogShowing(value)) != nullptr; }, kDeadlineMs);
        if (!current) return Fail(L"no window shows " + value);
        e2e::WaitUntilInputTaken(current);  // drawn, once its thread has taken what came before
        return true;
    }
    if (verb == L"gone") {
        return e2e::WaitFor([&] { return DialogShowing(value) == nullptr; }, kDeadlineMs) ||
               Fail(L"a window still shows " + value);
    }
    if (verb == L"shown") {
        return e2e::WaitFor([&] {
                   for (HWND window : TopLevel())
                       if (Text(window).find(value) != std::wstring::npos) return true;
                   return false;
               }, kDeadlineMs) ||
               Fail(L"no window's caption holds " + value);
    }
    if (verb == L"close") {
        std::vector<HANDLE> ended;
        for (HWND window : TopLevel()) {
            if (ClassOf(window) == L"#32770" || Text(window).find(value) == std::wstring::npos) continue;
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid)) ended.push_back(process);
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        bool closed = !ended.empty();
        for (HANDLE process : ended) {
            closed = WaitForSingleObject(process, kDeadlineMs) == WAIT_OBJECT_0 && closed;
            CloseHandle(process);
        }
        return closed || Fail(L"no program closed by its window " + value);
    }
    if (!current) return Fail(L"no window for " + step);
    if (verb == L"shot") {
        e2e::WaitUntilInputTaken(current);
        return e2e::SaveScreenshot(current, value) || Fail(L"no screenshot " + value);
    }
    if (verb == L"click") {
        HWND button = nullptr;
        e2e::WaitFor([&] { return (button = ChildOf(current, L"Button", value)) != nullptr; }, kDeadlineMs);
        if (!button) return Fail(L"no button " + value);
        PostMessageW(button, BM_CLICK, 0, 0);  // posted: a box it opens does not block the driver
        return true;
    }
    if (verb == L"type") {
        HWND edit = ChildOf(current, L"Edit", L"");
        if (!edit) return Fail(L"no edit field for " + value);
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
        // The page learns of the change as from the keyboard.
        SendMessageW(GetParent(edit), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(edit), EN_CHANGE),
                     reinterpret_cast<LPARAM>(edit));
        return true;
    }
    return Fail(L"unknown step " + step);
}

std::wstring Quoted(const std::wstring& argument) {
    return argument.find(L' ') == std::wstring::npos ? argument : L"\"" + argument + L"\"";
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    int split = 1;
    while (split < count && std::wstring(args[split]) != L"--") ++split;
    if (split + 1 >= count) {
        HWND current = nullptr;
        for (int i = 1; i < split; ++i)
            if (!Step(args[i], current)) return 100;
        return 0;
    }
    std::wstring commandLine;
    for (int i = split + 1; i < count; ++i) {
        // /D= is taken whole, spaces and all, as the installer reads it.
        const std::wstring argument = args[i];
        commandLine += (i > split + 1 ? L" " : L"") + (argument.rfind(L"/D=", 0) == 0 ? argument : Quoted(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Fail(L"cannot start " + commandLine);
        return 100;
    }
    HWND current = nullptr;
    for (int i = 1; i < split; ++i) {
        if (!Step(args[i], current)) {
            TerminateProcess(process.hProcess, 100);
            return 100;
        }
    }
    if (WaitForSingleObject(process.hProcess, kDeadlineMs) != WAIT_OBJECT_0 ||
        !e2e::WaitFor([] { return Dialogs().empty(); }, kDeadlineMs)) {
        Fail(L"the program did not end");
        TerminateProcess(process.hProcess, 100);
        return 100;
    }
    DWORD code = 100;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
}
