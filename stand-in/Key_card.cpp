// Simulated card writer: stands in for the vendor's Key_card.dll in demos and tests.
// It exports the one function the programs bind, Wcard, and answers with the
// library's issue result codes.
//
// Environment (read once, at the first call):
//   KEYCARD_SIM_RESULTS  comma-separated script, one entry per call: an integer
//                        result code, "av" (an access violation inside the call)
//                        or "raise" (RaiseException inside the call). Once the
//                        script is used up every call answers 1.
//   KEYCARD_SIM_WAIT_MS  how long each call waits "for a card" before issuing it;
//                        Esc pressed meanwhile abandons the card (-5). Default:
//                        1500 without a script, 0 with one.
//   KEYCARD_SIM_PUMP     "1": while it waits, the call lets the caller's window
//                        messages through, as a library does that runs its own
//                        "swipe the card" prompt in a modal loop. Otherwise the
//                        caller's windows get nothing until the call returns.
//   KEYCARD_SIM_LOG      file that receives one line per call:
//                        call number, port text (hex), card data bytes (hex),
//                        third argument, microseconds since the first call, and
//                        the process's private bytes (every 1000th call, else 0).
#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Entry {
    enum Kind { Code, AccessViolation, Raise } kind;
    int32_t code;
};

struct Simulator {
    bool ready = false;
    std::vector<Entry> script;
    size_t next = 0;
    DWORD waitMs = 1500;
    bool pump = false;
    FILE* log = nullptr;
    uint64_t calls = 0;
    LARGE_INTEGER start{}, frequency{};

    void Load() {
        ready = true;
        char buffer[32768];
        bool scripted = false;
        if (GetEnvironmentVariableA("KEYCARD_SIM_RESULTS", buffer, sizeof buffer)) {
            scripted = true;
            for (char* item = std::strtok(buffer, ", "); item; item = std::strtok(nullptr, ", ")) {
                if (std::strcmp(item, "av") == 0) script.push_back({Entry::AccessViolation, 0});
                else if (std::strcmp(item, "raise") == 0) script.push_back({Entry::Raise, 0});
                else script.push_back({Entry::Code, static_cast<int32_t>(std::strtol(item, nullptr, 10))});
            }
        }
        waitMs = scripted ? 0 : 1500;
        if (GetEnvironmentVariableA("KEYCARD_SIM_WAIT_MS", buffer, sizeof buffer))
            waitMs = static_cast<DWORD>(std::strtoul(buffer, nullptr, 10));
        pump = GetEnvironmentVariableA("KEYCARD_SIM_PUMP", buffer, sizeof buffer) && std::strcmp(buffer, "1") == 0;
        if (GetEnvironmentVariableA("KEYCARD_SIM_LOG", buffer, sizeof buffer))
            log = std::fopen(buffer, "ab");
        QueryPerformanceFrequency(&frequency);
        QueryPerformanceCounter(&start);
    }

    void Record(const char* port, const char* data, int32_t third) {
        if (!log) return;
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const uint64_t micros = static_cast<uint64_t>(now.QuadPart - start.QuadPart) * 1000000u /
                                static_cast<uint64_t>(frequency.QuadPart);
        uint64_t privateBytes = 0;
        if (calls % 1000 == 1) {
            PROCESS_MEMORY_COUNTERS_EX counters{};
            if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                     sizeof counters))
                // Wine fills only the basic counters (cb says so); their commit
                // charge is the figure Windows also gives as PrivateUsage.
                privateBytes = counters.cb >= sizeof counters ? counters.PrivateUsage : counters.PagefileUsage;
        }
        std::fprintf(log, "%llu\t", static_cast<unsigned long long>(calls));
        for (const char* p = port; *p; ++p) std::fprintf(log, "%02X", static_cast<unsigned char>(*p));
        std::fputc('\t', log);
        for (const char* p = data; *p; ++p) std::fprintf(log, "%02X", static_cast<unsigned char>(*p));
        std::fprintf(log, "\t%ld\t%llu\t%llu\n", static_cast<long>(third), static_cast<unsigned long long>(micros),
                     static_cast<unsigned long long>(privateBytes));
        std::fflush(log);
    }

    // Waits as a writer does for the operator to swipe a card; Esc gives up.
    bool WaitForCard() const {
        const ULONGLONG start = GetTickCount64();
        while (GetTickCount64() - start < waitMs) {
            if (GetAsyncKeyState(VK_ESCAPE) & 0x8000) return false;
            if (pump) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
                LetMessagesThrough();
            } else {
                Sleep(20);
            }
        }
        return true;
    }

    // A prompt's modal loop, as plain as libraries write them: whatever is
    // posted to the caller's windows is dispatched to them, a second click on a
    // button included, and a WM_QUIT is taken off the queue with the rest and lost.
    static void LetMessagesThrough() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
};

Simulator simulator;

}  // namespace

extern "C" __declspec(dllexport) int32_t __stdcall Wcard(const char* port, char* data, int32_t third) {
    if (!simulator.ready) simulator.Load();
    ++simulator.calls;
    simulator.Record(port, data, third);

    Entry entry{Entry::Code, 1};
    if (simulator.next < simulator.script.size()) entry = simulator.script[simulator.next++];
    if (!simulator.WaitForCard()) return -5;
    switch (entry.kind) {
    case Entry::AccessViolation:
        *static_cast<volatile int*>(nullptr) = 0;  // a fault inside the library
        return 0;
    case Entry::Raise:
        RaiseException(0x0EEDFADE, 0, 0, nullptr);
        return 0;
    case Entry::Code:
        break;
    }
    return entry.code;
}
