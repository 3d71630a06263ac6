#include "ModuleFile.h"

namespace platform {

std::wstring ModuleFileName(HMODULE module) {
    // GetModuleFileNameW cuts the path to the buffer without saying how long it
    // is: grow the buffer until the path fits with room to spare.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring ModuleFolder(HMODULE module) {
    const std::wstring path = ModuleFileName(module);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

}  // namespace platform
