// Wcard, the library's one export: the arguments copied out of the caller's
// memory, the configuration read from Key_card.ini beside the library, and one
// card issued through the link Port= chooses: the MSR605X on USB, or a COM port
// (the program's, or the one Port= names). Nothing is kept from one call to the next.
#include <windows.h>

#include <cstring>
#include <string>

#include "Conversation.h"
#include "GuardedCall.h"
#include "ModuleFile.h"
#include "PlatformText.h"
#include "SwipePrompt_win.h"
#include "WriterStack_win.h"

extern "C" __declspec(dllexport) int32_t __stdcall Wcard(const char* settings, char* cardData, int32_t track);

namespace {

using namespace openwriter;

// Longer texts than any valid one; what is longer is refused all the same.
constexpr size_t kMaxSettings = 64, kMaxCardData = 1024;

// One call at a time in the whole process: the port is exclusive anyway, and
// the argument copy below hands its target over in a global.
LONG callInProgress = 0;
CardRequest* argumentsTarget = nullptr;

// Copies the caller's texts into argumentsTarget. Run inside the fault guard:
// a bad pointer faults here, before anything is opened.
int32_t __stdcall CopyArguments(const char* settings, char* cardData, int32_t track) {
    CardRequest& request = *argumentsTarget;
    if (settings) request.settings.assign(settings, strnlen(settings, kMaxSettings + 1));
    if (cardData) request.data.assign(cardData, strnlen(cardData, kMaxCardData + 1));
    request.track = track;
    return 0;
}

HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Wcard), &module);
    return module;
}

int32_t IssueOneCard(const char* settings, char* cardData, int32_t track) {
    CardRequest request;
    argumentsTarget = &request;
    int32_t ignored = 0;
    const bool copied = guard::GuardedCall(reinterpret_cast<guard::RawEntry>(&CopyArguments), settings,
                                                cardData, track, &ignored);
    argumentsTarget = nullptr;
    if (!copied) return kInternalFault;

    const HMODULE module = ThisModule();
    const std::wstring folder = platform::ModuleFolder(module);
    WriterStack writer(folder);
    SwipePrompt prompt(module, request.data);
    return IssueCard(request, writer.Config(), writer.Link(), prompt, writer.Log()).code;
}

}  // namespace

extern "C" __declspec(dllexport) int32_t __stdcall Wcard(const char* settings, char* cardData, int32_t track) {
    // A call from another thread, or from a window procedure that the prompt's
    // message pump dispatched: the first card is still waiting, and the port is taken.
    if (InterlockedCompareExchange(&callInProgress, 1, 0) != 0) return kBusy;
    int32_t code = kInternalFault;
    try {
        code = IssueOneCard(settings, cardData, track);
    } catch (...) {
        code = kInternalFault;
    }
    InterlockedExchange(&callInProgress, 0);
    return code;
}
