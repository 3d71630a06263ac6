#include "KeyCardBinding.h"

#include <windows.h>

#include "GuardedCall.h"
#include "PlatformText.h"

// The vendor library's one function, imported by its plain name when the program
// loads. On i686 the declared convention only names the import; the guarded call
// copes with stdcall and cdecl alike.
extern "C" __declspec(dllimport) int32_t __stdcall Wcard(const char* port, char* data, int32_t third);

namespace cardwriter {

std::vector<char> EncodeCardData(const std::string& utf8) {
    const std::string ansi = platform::Ansi(platform::Utf16(utf8));
    std::vector<char> buffer(ansi.begin(), ansi.end());
    buffer.push_back('\0');
    return buffer;
}

bool CallWcard(const char* port, char* data, int32_t third, int32_t* code) noexcept {
    return guard::GuardedCall(reinterpret_cast<guard::RawEntry>(&Wcard), port, data, third, code);
}

}  // namespace cardwriter
