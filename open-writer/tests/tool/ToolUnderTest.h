// The operator's writer tool under test: copied with our library into a folder
// of its own with the Key_card.ini a test gives, started as the operator starts
// it, its windows opened from the main window's buttons.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "Driver.h"
#include "VirtualWriter.h"
#include "WriterToolIds.h"

namespace tool {

// The tool with our library and call_wcard.exe in a folder of their own.
class ToolFolder : public e2e::PrivateFolder {
public:
    // ini: the Key_card.ini to put beside the tool; none, no file.
    explicit ToolFolder(const std::optional<std::string>& ini);

    std::wstring Tool() const { return e2e::Utf16(Path("writer_tool.exe")); }
    // Runs the folder's call_wcard.exe (with our library beside it): what it printed.
    std::string CallWcard(const std::string& settings, const std::string& data, int track) const;
};

// Clicks the main window's button and waits for the window it opens.
HWND OpenWindow(const e2e::Program& program, writertool::ControlId button, const char* caption);
// A control's text.
std::wstring TextOf(const e2e::Program& program, HWND window, writertool::ControlId id);
// Waits until the control's text is text; false after the deadline.
bool WaitForText(const e2e::Program& program, HWND window, writertool::ControlId id, const std::wstring& text,
                 DWORD timeoutMs = 60000);
// Saves the window's screenshot as name.bmp into the tests' output folder (TOOL_SHOTS).
void Screenshot(HWND window, const std::string& name);
// Keeps bytes as name in the tests' output folder (TOOL_SHOTS), for people to read.
void KeepOutput(const std::string& name, const std::string& bytes);
// The text on the clipboard, as Unicode.
std::wstring ClipboardText();

// The first English sentence in an operator's text (three ASCII words of two
// letters or more in a row, "the port failed"), empty when there is none: names
// (Key_card.ini, Port=COM1, MSR605X, 1B 72) are no sentence.
std::wstring EnglishIn(const std::wstring& text);
// What is wrong with a box of the tool as the operator sees it: not captioned
// with the tool's name, no icon, a button or text not in Chinese; empty when nothing.
std::string BoxFaults(const e2e::Box& box);
// The width the text takes in the tool's font (SimSun, 13 pixels at 96 dpi).
int TextWidth(const std::wstring& text);

}  // namespace tool
