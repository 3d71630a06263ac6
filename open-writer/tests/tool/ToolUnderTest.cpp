/*
 * Drives a desktop tool and its command-line companion for tests, and gathers what they print,
 * show and copy. Program paths and the folder for kept pictures come from environment variables,
 * and an unset one ends the call with an exception. The companion runs to its end with its output
 * in a file, which is then read back. For the desktop tool, a click opens a window, whose handle
 * is then used to read texts, wait for one or take a picture. The remaining helpers judge message
 * boxes for leftover English and measure text.
 */
#include "ToolUnderTest.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tool {

namespace {

// A result of MAX_PATH or more is the size needed, with nothing usable in the buffer, so a value
// too long throws just as an unset or empty one does.
std::string Env(const char* name) {
    char value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(name, value, MAX_PATH);
    if (!length || length >= MAX_PATH) throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

// Keeps the trailing separator, so a file name can be appended directly: "C:\a\b.exe" gives
// "C:\a\". Without a separator, npos + 1 wraps to 0 and the result is empty.
std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of("\\/") + 1); }

}  // namespace

ToolFolder::ToolFolder(const std::optional<std::string>& ini)
    : PrivateFolder("writer-tool-", {Env("WRITER_TOOL"), FolderOf(Env("WRITER_TOOL")) + "Key_card.dll", Env("CALL_WCARD")},
                    ini) {}

// Its output goes to a file, not a pipe: a process it starts (Wine's desktop) may
// inherit the handle and keep a pipe open for ever.
std::string ToolFolder::CallWcard(const std::string& settings, const std::string& data, int track) const {
    const std::string program = Path("call_wcard.exe"), output = Path("call_wcard.out");
    // The quotes keep blanks inside one argument and let an empty string still arrive as an
    // argument.
    std::string command = "\"" + program + "\" \"" + settings + "\" \"" + data + "\" " + std::to_string(track);
    // The TRUE makes the file handle inheritable; without it the child could not write to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = out;
    PROCESS_INFORMATION info{};
    const bool started = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    // The child holds its own inherited copy, so this one is closed whether or not the start
    // succeeded.
    CloseHandle(out);
    if (!started) throw std::runtime_error("cannot start call_wcard");
    const bool ended = WaitForSingleObject(info.hProcess, 120000) == WAIT_OBJECT_0;
    // Left waiting (a box nobody acknowledges), it would outlive the test.
    if (!ended) TerminateProcess(info.hProcess, 1);
    // Both handles are closed before the timeout is thrown, so neither path leaks them.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (!ended) throw std::runtime_error("call_wcard did not end within two minutes");
    std::string printed = Read("call_wcard.out");
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
    return printed;
}

HWND OpenWindow(const e2e::Program& program, writertool::ControlId button, const char* caption) {
    program.Click(program.Control(static_cast<tessarin::ControlId>(button)));
    return program.WaitForWindow(e2e::Utf16(caption), 60000);
}

std::wstring TextOf(const e2e::Program& program, HWND window, writertool::ControlId id) {
    return program.Text(GetDlgItem(window, id));
}

bool WaitForText(const e2e::Program& program, HWND window, writertool::ControlId id, const std::wstring& text,
                 DWORD timeoutMs) {
    // The text is read again at each poll and must match exactly.
    return e2e::WaitFor([&] { return TextOf(program, window, id) == text; }, timeoutMs);
}

void Screenshot(HWND window, const std::string& name) {
    const std::string folder = Env("TOOL_SHOTS");
    CreateDirectoryA(folder.c_str(), nullptr);
    // Painted afresh, every control of it, before the picture is taken.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    // RedrawWindow only marks the areas here; the tool paints them later on its own thread. An
    // update rectangle still pending on the window or a direct child means that painting is not
    // finished.
    e2e::WaitFor([window] {
        if (GetUpdateRect(window, nullptr, FALSE)) return false;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (GetUpdateRect(child, nullptr, FALSE)) return false;
        return true;
    }, 30000);
    e2e::SaveScreenshot(window, e2e::Utf16(folder + "\\" + name + ".bmp"));
}

void KeepOutput(const std::string& name, const std::string& bytes) {
    const std::string folder = Env("TOOL_SHOTS");
    CreateDirectoryA(folder.c_str(), nullptr);
    // Binary mode keeps the bytes as given, with no "\n" turned into "\r\n".
    std::ofstream(folder + "\\" + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::wstring ClipboardText() {
    std::wstring text;
    // Another process may hold the clipboard for a moment.
    if (!e2e::WaitFor([] { return OpenClipboard(nullptr) != 0; }, 15000)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            // Copied while locked, because the memory belongs to the clipboard and may go once it
            // is closed.
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Returns the first three English words in a row, or nothing. "请按 Press the key now" gives "Press
// the key", while "Insert a card" gives nothing, since the one-letter "a" restarts the count. A
// full stop restarts it too.
std::wstring EnglishIn(const std::wstring& text) {
    const auto letter = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
    size_t words = 0, sentence = 0;
    for (size_t i = 0; i < text.size();) {
        size_t end = i;
        while (end < text.size() && letter(text[end])) ++end;
        // A word: letters only, between blanks or the punctuation of a sentence.
        const bool before = i == 0 || text[i - 1] == L' ' || text[i - 1] == L'(';
        const bool after = end == text.size() || wcschr(L" ,.:;)", text[end]);
        if (end - i >= 2 && before && after) {
            if (words++ == 0) sentence = i;
            if (words == 3) return text.substr(sentence, end - sentence);
            i = end;
            while (i < text.size() && wcschr(L" ,:", text[i])) ++i;
            continue;
        }
        words = 0;
        // Skips a rejected run of letters whole, such as the "COM" of "COM3", so its tail is not
        // tried as a word; otherwise moves on by one character.
        i = end > i ? end : i + 1;
    }
    return {};
}

// Collects every fault found instead of stopping at the first; an empty result means none. Letters
// in buttons are counted only below 0x80, as iswalpha may also accept Chinese characters.
std::string BoxFaults(const e2e::Box& box) {
    std::string faults;
    if (box.caption != L"磁卡读写机工具") faults += "captioned \"" + e2e::Utf8(box.caption) + "\"; ";
    if (!box.hasIcon) faults += "no icon; ";
    const std::wstring english = EnglishIn(box.text);
    if (!english.empty()) faults += "English in its text: \"" + e2e::Utf8(english) + "\"; ";
    // A Chinese button has at most its mnemonic's letter ("是(&Y)"); "OK" is English.
    for (const std::wstring& button : box.buttons)
        if (std::count_if(button.begin(), button.end(), [](wchar_t c) { return c < 0x80 && iswalpha(c); }) > 1)
            faults += "button \"" + e2e::Utf8(button) + "\"; ";
    return faults;
}

int TextWidth(const std::wstring& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The negative height asks for 13 pixels of character height, not of the whole line cell.
    HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"宋体");
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The old font goes back first, because a font still selected into a device context must not
    // be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return size.cx;
}

}  // namespace tool
