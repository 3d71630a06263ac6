// chaos_caller PATH\Key_card.dll "<settings>" <track>
// The chaos run's caller of our Key_card.dll (chaos_run.py drives it): loads the
// library once, prints "ready", then for each line read (a card's data) calls
// Wcard and prints "result <code> <milliseconds the call took> <notices>
// <notices right>": meanwhile an operator reads and acknowledges (Enter) every
// notice box that says a card's result is unknown; a right one names the card's
// number and has OK as its default button. Ends at the end of its input. Exit
// code 2 when the library cannot be loaded.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "NoticeBox_win.h"
#include "PlatformText.h"

namespace {

using WcardEntry = int32_t(__stdcall*)(const char*, char*, int32_t);

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: chaos_caller PATH\\Key_card.dll \"<settings>\" <track>\n");
        return 3;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    // Through void*: FARPROC has no parameters, and GCC warns on a direct cast.
    auto wcard = library ? reinterpret_cast<WcardEntry>(reinterpret_cast<void*>(GetProcAddress(library, "Wcard"))) : nullptr;
    if (!wcard) {
        std::fprintf(stderr, "chaos_caller: cannot load Wcard from %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    const int32_t track = static_cast<int32_t>(std::atol(argv[3]));

    // Wine starts its desktop with a program's first window: not inside the first timed call.
    DestroyWindow(CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string data = line;  // the library may write into it
        notice::Operator counter;
        const auto start = std::chrono::steady_clock::now();
        const int32_t code = wcard(argv[2], data.data(), track);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto& seen = counter.Stop();
        size_t right = 0;
        for (const notice::Seen& box : seen)
            if (box.okIsDefault && box.text.find(L"卡号：" + platform::Utf16(line)) != std::wstring::npos) ++right;
        std::printf("result %ld %lld %zu %zu\n", static_cast<long>(code), static_cast<long long>(ms.count()),
                    seen.size(), right);
        std::fflush(stdout);
    }
    FreeLibrary(library);
    return 0;
}
