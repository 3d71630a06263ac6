// Drives a program's real window from outside, as an operator does: finds its
// windows, types into fields, presses buttons and reads what the boxes say.
// Also reads what the simulated card writer recorded.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ControlIds.h"
#include "PlatformText.h"
#include "ResultMessages.h"

namespace e2e {

using platform::Ansi;
using platform::Utf16;
using platform::Utf8;

// The folder of the programs under test and Key_card.dll: TESSARIN_BIN, or the
// test program's own folder.
std::wstring BinDir();

// One call the simulated card writer recorded.
struct WcardCall {
    std::string port;   // bytes as passed
    std::string data;   // bytes as passed
    long third = 0;
    unsigned long long micros = 0;       // since the first call
    unsigned long long privateBytes = 0;  // the process's, where recorded
};

struct Box {
    HWND handle = nullptr;
    std::wstring caption;
    std::wstring text;  // the message: the box's non-icon static text
    bool hasIcon = false;
    std::vector<std::wstring> buttons;
};

// What the programs say, and log, for each result of a card.
inline const std::wstring kIssued = Utf16(cardwriter::messages::kIssued);
inline const std::wstring kPortFailed = Utf16(cardwriter::messages::kPortFailed);
inline const std::wstring kNoWriter = Utf16(cardwriter::messages::kNoWriter);
inline const std::wstring kPortSettings = Utf16(cardwriter::messages::kPortSettings);
inline const std::wstring kWriteFailed = Utf16(cardwriter::messages::kWriteFailed);
inline const std::wstring kEscaped = Utf16(cardwriter::messages::kEscaped);
inline const std::wstring kOther = Utf16(cardwriter::messages::kOther);

// The memo's log of these cards: each card's number and result, a line each.
std::wstring LogOf(const std::vector<std::pair<std::wstring, std::wstring>>& cards);
// The log of the issued cards from..to, numbered as "%.6d" formats them.
std::wstring LogOfIssued(int from, int to);

// Bytes from their hex text ("-" stands for none).
std::string FromHex(const std::string& hex);

// A folder of its own in the temporary folder (prefix, the process and a count),
// holding copies of the given files (full paths) and, when given, a Key_card.ini:
// a program copied there reads its own settings and log there. Removed with all
// it holds, read-only files too.
class PrivateFolder {
public:
    PrivateFolder(const std::string& prefix, const std::vector<std::string>& files,
                  const std::optional<std::string>& ini);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    std::string Path(const std::string& name) const { return folder_ + name; }
    // A file of the folder, its bytes; empty when missing.
    std::string Read(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    bool Exists(const std::string& name) const;

private:
    std::string folder_;
};

// Asks condition until it holds; false if it still does not after timeoutMs.
bool WaitFor(const std::function<bool()>& condition, DWORD timeoutMs = 15000);

// Returns once the thread of window has taken in every input (mouse, keys) queued
// for it before the call: it repaints an invalidated window only when no input is
// waiting. False if that takes longer than the deadline.
bool WaitUntilInputTaken(HWND window, DWORD timeoutMs = 30000);

// Saves what the screen shows of window as a 24-bit BMP file; false if it cannot.
bool SaveScreenshot(HWND window, const std::wstring& path);

class Program {
public:
    // Starts exe (a path) with the simulated writer scripted by results
    // (KEYCARD_SIM_RESULTS; empty: not set) and recording to a fresh log.
    Program(const std::wstring& exe, const std::string& results, const std::vector<std::pair<std::string, std::string>>& extraEnv = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HWND MainWindow() const { return main_; }
    DWORD ProcessId() const { return info_.dwProcessId; }
    HANDLE ProcessHandle() const { return info_.hProcess; }

    // The main window's control with this identifier; null when there is none.
    HWND Control(tessarin::ControlId id) const { return GetDlgItem(main_, id); }
    // The main window's controls in creation (stacking) order.
    std::vector<HWND> Controls() const;

    // Replaces the text of an edit as typed: select all, then one character at a time.
    void Type(HWND edit, const std::wstring& text) const;
    void Click(HWND button) const;  // posted, so that a modal box does not block the driver
    // Clicks and returns once the command has run (for commands that show no box).
    void ClickAndWait(HWND button) const;
    // Presses a key on the keyboard, with Alt held if asked; it goes to the active window.
    void PressKey(WORD virtualKey, bool alt = false) const;
    std::wstring Text(HWND window) const;
    HWND Focus() const;

    // Waits for a box of this program; null handle on time-out.
    Box WaitForBox(DWORD timeoutMs = 15000) const;
    bool NoBoxWithin(DWORD ms) const;
    void PressOk(const Box& box) const;
    // Waits until the box is gone and the main window is enabled again.
    bool WaitBoxClosed(const Box& box, DWORD timeoutMs = 10000) const;
    // Presses OK and waits for the box to go.
    bool CloseBox(const Box& box) const {
        PressOk(box);
        return WaitBoxClosed(box);
    }

    // A window of the program other than the main one (a form it shows over the
    // main window), by its caption; null on time-out.
    HWND WaitForWindow(const std::wstring& caption, DWORD timeoutMs = 15000) const;
    // Presses the box's button with this identifier (IDYES, IDNO, IDCANCEL …).
    void PressButton(const Box& box, int id) const;
    // Waits until the box is gone and window, the one it was over, is enabled again.
    bool WaitBoxClosed(const Box& box, HWND window, DWORD timeoutMs = 10000) const;

    // Waits for the program to end; its exit code, or -1 on time-out.
    long WaitForExit(DWORD timeoutMs = 10000) const;

    std::vector<WcardCall> Calls() const;
    // The card numbers the simulated writer was given, in order.
    std::vector<std::string> Numbers() const;
    const std::string& LogPath() const { return logPath_; }

private:
    PROCESS_INFORMATION info_{};
    HWND main_ = nullptr;
    std::string logPath_;
};

}  // namespace e2e
