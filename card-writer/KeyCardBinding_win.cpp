#include "KeyCardBinding.h"

#include <windows.h>

#include "GuardedCall.h"

// The vendor library's one function, imported by its plain name when the program
// loads. On i686 the declared convention only names the import; the guarded call
// copes with stdcall and cdecl alike.
extern "C" __declspec(dllimport) int32_t __stdcall Wcard(const char* port, char* data, int32_t third);

namespace cardwriter {

std::vector<char> EncodeCardData(const std::string& utf8) {
    std::vector<char> buffer;
    if (!utf8.empty()) {
        const int wideLen = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(wideLen), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), wideLen);
        const int ansiLen = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLen, nullptr, 0, nullptr, nullptr);
        buffer.resize(static_cast<size_t>(ansiLen));
        WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLen, buffer.data(), ansiLen, nullptr, nullptr);
    }
    buffer.push_back('\0');
    return buffer;
}

bool CallWcard(const char* port, char* data, int32_t third, int32_t* code) noexcept {
    return GuardedCall(reinterpret_cast<RawEntry>(&Wcard), port, data, third, code);
}

}  // namespace cardwriter
