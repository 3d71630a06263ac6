/*
 * Talks to the virtual writer through files in one control folder. Script and Swipe put a command
 * file there, while the query methods read the log files from the start on every call and keep no
 * state between calls. Lines and Split cut the logs up for Log and Cards, and Received,
 * WriteCommands and HasEvent are all drawn from Log. A test calls Script first, since it returns
 * only when the writer has echoed the new script. Two window helpers at the end find the swipe
 * prompt and click a control.
 */
#include "VirtualWriter.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "WindowClasses.h"

namespace vw {

namespace {

// An empty field between tabs is kept, one after the last tab is not: "a\t\tb" gives three fields,
// "a\t" gives one.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// A file that does not exist yet reads as an empty string, so a caller that polls simply finds no
// match and tries again.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

VirtualWriter::VirtualWriter() {
    char dir[MAX_PATH];
    if (!GetEnvironmentVariableA("VWRITER_DIR", dir, MAX_PATH))
        throw std::runtime_error("VWRITER_DIR is not set: run under open-writer/tests/e2e/with_virtual_writer.sh");
    dir_ = std::string(dir) + "\\";
}

void VirtualWriter::Script(const std::string& lines) {
    // A fresh first line tells this script from the one before, even when the same.
    static int generation = 0;
    // The counter is static, so all writers in the process share it: two calls with "issue" send
    // "# 1\nissue\n" and then "# 2\nissue\n".
    const std::string text = "# " + std::to_string(++generation) + "\n" + lines + "\n";
    // A swipe left from before (one with no write waiting) would answer this
    // script's first held card at once.
    DeleteFileA((dir_ + "swipe").c_str());
    // Written under another name and then renamed, so that the writer cannot pick up half a
    // script.
    const std::string temporary = dir_ + "script.tmp";
    {
        // The inner block closes the stream before the move: until then the text may still be
        // buffered and the file is open.
        std::ofstream out(temporary, std::ios::binary);
        out << text;
    }
    if (!MoveFileExA(temporary.c_str(), (dir_ + "script").c_str(), MOVEFILE_REPLACE_EXISTING))
        throw std::runtime_error("cannot put the script in place");
    if (!e2e::WaitFor([&] { return ReadFile(dir_ + "loaded") == text; }, 30000))
        throw std::runtime_error("the virtual writer did not load the script");
}

void VirtualWriter::Swipe(const std::string& status) const {
    const std::string temporary = dir_ + "swipe.tmp";
    {
        std::ofstream out(temporary, std::ios::binary);
        out << status;
    }
    MoveFileExA(temporary.c_str(), (dir_ + "swipe").c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::vector<std::string> VirtualWriter::Lines(const char* file) const {
    // Only whole lines: the writer may be in the middle of one.
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_ + file));
    std::string line;
    while (std::getline(in, line)) {
        // The end of the file was met before a line break, so this line is unfinished: "a\nb"
        // yields only "a", and a later call picks up the rest.
        if (in.eof()) break;
        lines.push_back(line);
    }
    return lines;
}

std::vector<Traffic> VirtualWriter::Log() const {
    std::vector<Traffic> log;
    for (const auto& line : Lines("bytes.log")) {
        auto fields = Split(line);
        if (fields.size() != 3) throw std::runtime_error("bad byte log line: " + line);
        Traffic t;
        t.seconds = std::stod(fields[0]);
        t.kind = fields[1];
        t.detail = t.kind == "event" ? fields[2] : e2e::FromHex(fields[2]);
        log.push_back(t);
    }
    return log;
}

std::vector<Card> VirtualWriter::Cards() const {
    std::vector<Card> cards;
    for (const auto& line : Lines("cards.log")) {
        auto f = Split(line);
        if (f.size() < 11) throw std::runtime_error("bad card log line: " + line);
        Card card;
        // Hexadecimal: "30" becomes 0x30, not thirty.
        card.status = std::stoi(f[1], nullptr, 16);
        card.coercivity = f[2];
        card.bpi = f[3];
        card.bpc = f[4];
        // Fields 5 to 7 hold the tracks before the swipe and 8 to 10 those after it, hence the
        // minimum of 11. Track 2 is index 1, from fields 6 and 9.
        for (int t = 0; t < 3; ++t) {
            card.before[t] = e2e::FromHex(f[5 + t]);
            card.after[t] = e2e::FromHex(f[8 + t]);
        }
        cards.push_back(card);
    }
    return cards;
}

std::string VirtualWriter::Received() const {
    std::string bytes;
    for (const auto& t : Log())
        if (t.kind == "rx") bytes += t.detail;
    return bytes;
}

size_t VirtualWriter::WriteCommands() const {
    const std::string received = Received(), write = "\x1b\x77";
    size_t count = 0;
    // The search runs over the joined bytes, so a command split between two log lines still
    // counts.
    for (size_t at = received.find(write); at != std::string::npos; at = received.find(write, at + 1)) ++count;
    return count;
}

bool VirtualWriter::HasEvent(const std::string& note) const {
    for (const auto& t : Log())
        if (t.kind == "event" && t.detail == note) return true;
    return false;
}

// An event already in the log ends the wait at once.
bool VirtualWriter::WaitForEvent(const std::string& note, DWORD timeoutMs) const {
    return e2e::WaitFor([&] { return HasEvent(note); }, timeoutMs);
}

HWND WaitForPrompt(const e2e::Program& program, DWORD timeoutMs) {
    HWND prompt = nullptr;
    e2e::WaitFor([&] {
        for (HWND w = FindWindowW(tessarin::kSwipePromptClassName, nullptr); w && !prompt;
             w = FindWindowExW(nullptr, w, tessarin::kSwipePromptClassName, nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            // Another process may show a window of the same class, so the owner is checked too.
            if (pid == program.ProcessId() && IsWindowVisible(w)) prompt = w;
        }
        return prompt != nullptr;
    }, timeoutMs);
    return prompt;
}

bool MouseClick(HWND control, HWND over) {
    RECT target, cover{};
    GetWindowRect(control, &target);
    if (over) GetWindowRect(over, &cover);
    // The centre, else a point near one of the corners.
    const LONG inset = 3, cx = (target.left + target.right) / 2, cy = (target.top + target.bottom) / 2;
    // For a control from (100,100) to (180,130) these are (140,115), then (103,103), (177,103),
    // (103,127) and (177,127).
    const POINT candidates[] = {{cx, cy},
                                {target.left + inset, target.top + inset},
                                {target.right - inset, target.top + inset},
                                {target.left + inset, target.bottom - inset},
                                {target.right - inset, target.bottom - inset}};
    for (const POINT& p : candidates) {
        if (over && PtInRect(&cover, p)) continue;
        // The point goes with the press and the release themselves. A click at the
        // pointer after SetCursorPos can land where the pointer was before: Wine's
        // desktop takes in the X server's pointer moves late on a busy machine, and
        // a late one from an earlier click moves the pointer back.
        const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
        INPUT inputs[2]{};
        for (INPUT& input : inputs) {
            input.type = INPUT_MOUSE;
            // Absolute mouse input runs from 0 to 65535 across the screen: at a width of 1024,
            // pixel 0 maps to 0 and pixel 1023 to 65535.
            input.mi.dx = MulDiv(p.x, 65535, width - 1);
            input.mi.dy = MulDiv(p.y, 65535, height - 1);
        }
        inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
        inputs[1].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
        SendInput(2, inputs, sizeof(INPUT));
        return e2e::WaitUntilInputTaken(GetAncestor(control, GA_ROOT));
    }
    return false;
}

}  // namespace vw
