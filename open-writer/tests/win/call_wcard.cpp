// call_wcard "<settings>" "<card data>" <track> [repeat]
// Calls Wcard of the Key_card.dll in this program's own folder and prints
// "result <code>". With a repeat count it calls once more that many times and
// prints what the process holds before and after those calls (ResourceCount_win.h):
// what one call leaves behind shows as a difference.
// Exit code 0 once the library was called; 2 when it could not be loaded.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ModuleFile.h"
#include "ResourceCount_win.h"

namespace {

using WcardEntry = int32_t(__stdcall*)(const char*, char*, int32_t);

bool ParseCount(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    long track = 0, repeat = 0;
    if ((argc != 4 && argc != 5) || !ParseCount(argv[3], track) || (argc == 5 && (!ParseCount(argv[4], repeat) || repeat < 0))) {
        std::fprintf(stderr, "usage: call_wcard \"<settings>\" \"<card data>\" <track> [repeat]\n");
        return 3;
    }

    const std::wstring path = platform::ModuleFolder(nullptr) + L"Key_card.dll";
    HMODULE library = LoadLibraryW(path.c_str());
    // Through void*: FARPROC has no parameters, and GCC warns on a direct cast.
    auto wcard = library ? reinterpret_cast<WcardEntry>(reinterpret_cast<void*>(GetProcAddress(library, "Wcard"))) : nullptr;
    if (!wcard) {
        std::fprintf(stderr, "call_wcard: cannot load Wcard from Key_card.dll (error %lu)\n", GetLastError());
        return 2;
    }

    // The library may write into the card data: give it a buffer of its own each time.
    auto call = [&] {
        std::string data = argv[2];
        return wcard(argv[1], data.data(), static_cast<int32_t>(track));
    };
    int32_t code = call();
    std::printf("result %ld\n", static_cast<long>(code));
    if (repeat > 0) {
        const auto before = openwriter::ResourceCounts::Now();
        for (long i = 0; i < repeat; ++i) code = call();
        const auto after = openwriter::ResourceCounts::Now();
        std::printf("result %ld\n", static_cast<long>(code));
        std::printf("before %ld calls: %s\n", repeat, before.Describe().c_str());
        std::printf("after  %ld calls: %s\n", repeat, after.Describe().c_str());
    }
    std::fflush(stdout);
    FreeLibrary(library);
    return 0;
}
