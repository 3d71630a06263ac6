// call_wcard "<settings>" "<card data>" <track> [repeat]
// Calls Wcard of the Key_card.dll in this program's own folder and prints
// "result <code>". With a repeat count it calls once more that many times and
// prints the process's handle, GDI and USER object counts before and after
// those calls: what one call leaves behind shows as a difference.
// Exit code 0 once the library was called; 2 when it could not be loaded.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using WcardEntry = int32_t(__stdcall*)(const char*, char*, int32_t);

struct Counts {
    DWORD handles = 0, gdi = 0, user = 0;
};

Counts Measure() {
    Counts counts;
    GetProcessHandleCount(GetCurrentProcess(), &counts.handles);
    counts.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    counts.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    return counts;
}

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

    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"Key_card.dll";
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
        const Counts before = Measure();
        for (long i = 0; i < repeat; ++i) code = call();
        const Counts after = Measure();
        std::printf("result %ld\n", static_cast<long>(code));
        std::printf("calls %ld handles %lu -> %lu gdi %lu -> %lu user %lu -> %lu\n", repeat, before.handles,
                    after.handles, before.gdi, after.gdi, before.user, after.user);
    }
    std::fflush(stdout);
    FreeLibrary(library);
    return 0;
}
