// Start-up time of Windows GUI programs, started in turns: from CreateProcess to
// the main window shown and the program idle in its message loop.
//
//   startup_bench ROUNDS PROGRAM.exe... (the first program is the yardstick)
//
// "Shown" is a visible top-level window of the process with its controls on it;
// "idle" is WaitForInputIdle's answer, then the window's thread answering a sent
// message, which it can only do from its message loop. Each round starts every
// program once, the order turning round by round, after one round not counted
// (disk and font caches). Prints each program's median and minimum, and their
// ratios to the yardstick's. (No processor time: Wine answers GetProcessTimes
// for another process with the caller's own times.)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr DWORD kDeadlineMs = 180000;  // a 32-bit program under an emulated loader takes about a minute

struct Search {
    DWORD process;
    HWND found;
};

// A stdcall callback: a lambda would be cdecl on i686.
BOOL CALLBACK FindShownWindow(HWND window, LPARAM context) {
    Search* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window) && GetWindow(window, GW_CHILD)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Seconds to shown and idle; negative when it did not get there.
double StartOnce(const std::wstring& program) {
    wchar_t full[MAX_PATH];
    if (!GetFullPathNameW(program.c_str(), MAX_PATH, full, nullptr)) return -1;
    const std::wstring exe = full;
    std::wstring commandLine = L"\"" + exe + L"\"";
    const std::wstring dir = exe.substr(0, exe.find_last_of(L"\\/"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    LARGE_INTEGER begin, end;
    QueryPerformanceCounter(&begin);
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                        &info))
        return -1;
    const ULONGLONG deadline = GetTickCount64() + kDeadlineMs;
    Search search{info.dwProcessId, nullptr};
    bool ready = false;
    while (!ready && GetTickCount64() < deadline && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) {
        // Returns at once when the program has been idle before; then look again shortly.
        if (WaitForInputIdle(info.hProcess, static_cast<DWORD>(deadline - GetTickCount64())) == WAIT_FAILED) Sleep(1);
        EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&search));
        DWORD_PTR ignored;
        ready = search.found &&
                SendMessageTimeoutW(search.found, WM_NULL, 0, 0, SMTO_NORMAL,
                                    static_cast<UINT>(deadline - GetTickCount64()), &ignored);
        if (!ready) Sleep(1);
    }
    QueryPerformanceCounter(&end);

    if (search.found) PostMessageW(search.found, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info.hProcess, 30000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, 30000);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return ready ? Seconds(begin, end) : -1;
}

double Median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t.size() % 2 ? t[t.size() / 2] : (t[t.size() / 2 - 1] + t[t.size() / 2]) / 2;
}

std::wstring Name(const std::wstring& path) { return path.substr(path.find_last_of(L"\\/") + 1); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_bench ROUNDS PROGRAM.exe...\n");
        return 2;
    }
    const int rounds = std::max(1, _wtoi(argv[1]));
    std::vector<std::wstring> programs(argv + 2, argv + argc);
    std::vector<std::vector<double>> times(programs.size());
    // A window of our own, never shown, keeps us on the desktop. Wine closes its
    // desktop (and, in a virtual desktop, the explorer process that draws it) a
    // moment after the last program on it ends, and would start it again with
    // the next: a cost of Wine's, not of the program measured, and as on Windows,
    // the desktop is there before a program starts.
    HWND keeper = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);

    for (int round = -1; round < rounds; ++round) {
        for (size_t turn = 0; turn < programs.size(); ++turn) {
            const size_t which = (turn + static_cast<size_t>(round + 1)) % programs.size();
            const double seconds = StartOnce(programs[which]);
            if (seconds < 0) {
                std::fprintf(stderr, "FAIL: %ls did not show its window and go idle\n", Name(programs[which]).c_str());
                return 1;
            }
            if (round >= 0) times[which].push_back(seconds);
        }
    }

    std::printf("%-28s %10s %8s %8s %8s\n", "program", "median ms", "min ms", "ratio", "min rt.");
    const double baseMedian = Median(times[0]), baseMin = *std::min_element(times[0].begin(), times[0].end());
    for (size_t i = 0; i < programs.size(); ++i) {
        const double median = Median(times[i]), fastest = *std::min_element(times[i].begin(), times[i].end());
        std::printf("%-28ls %10.1f %8.1f %8.3f %8.3f\n", Name(programs[i]).c_str(), median * 1000, fastest * 1000,
                    median / baseMedian, fastest / baseMin);
    }
    DestroyWindow(keeper);
    std::printf("(%d rounds, programs started in turns; to the window shown and idle; ratios to %ls)\n", rounds,
                Name(programs[0]).c_str());
    return 0;
}
