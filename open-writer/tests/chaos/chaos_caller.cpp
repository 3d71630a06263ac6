// chaos_caller PATH\Key_card.dll "<settings>" <track>
// The chaos run's caller of our Key_card.dll (chaos_run.py drives it): loads the
// library once, prints "ready", then for each line read (a card's data) calls
// Wcard and prints "result <code> <milliseconds the call took> <notices>
// <notices right> <warnings> <other boxes>": meanwhile an operator reads and
// acknowledges (Enter) every box the library shows. A notice says that a card's
// result is unknown, and a right one names the card's number and has OK as its
// default button; a warning, in the notice's caption, says that the writer may
// still be waiting for a card (the next card swiped would get the number); any
// other box is unexpected, its caption and text on the standard error. Ends at
// the end of its input. Exit code 2 when the library cannot be loaded.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "NoticeBox_win.h"
#include "PlatformText.h"
#include "WindowClasses.h"

namespace {

using WcardEntry = int32_t(__stdcall*)(const char*, char*, int32_t);

// What the warning says, in the operator's words: the writer may still be waiting for a swipe.
constexpr const wchar_t* kMayStillWait = L"可能仍在等待刷卡";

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
        notice::Operator counter(nullptr, nullptr);  // every box of the call, acknowledged
        const auto start = std::chrono::steady_clock::now();
        const int32_t code = wcard(argv[2], data.data(), track);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto& seen = counter.Stop();
        size_t notices = 0, right = 0, warnings = 0, others = 0;
        for (const notice::Seen& box : seen) {
            if (box.caption != tessarin::kResultUnknownCaption) {
                ++others;
                std::fprintf(stderr, "card %s: box \"%s\": %s\n", line.c_str(), platform::Utf8(box.caption).c_str(),
                             platform::Utf8(box.text).c_str());
            } else if (box.text.find(kMayStillWait) != std::wstring::npos) {
                ++warnings;
            } else {
                ++notices;
                if (box.okIsDefault && box.text.find(L"卡号：" + platform::Utf16(line)) != std::wstring::npos) ++right;
            }
        }
        std::printf("result %ld %lld %zu %zu %zu %zu\n", static_cast<long>(code), static_cast<long long>(ms.count()),
                    notices, right, warnings, others);
        std::fflush(stdout);
    }
    FreeLibrary(library);
    return 0;
}
