// The guard around the foreign library call. The frame itself is in assembly
// (GuardedCall_i686.S, GuardedCall_x86_64.S): the library's calling convention
// and the landing point after an exception have to be under our control,
// which a compiler does not give.
//
// The guard is a frame on the exception handler chain, not a vectored
// handler: a vectored handler also sees exceptions that the library raises
// and handles itself, and must not act on those.
#include "GuardedCall.h"

#include <windows.h>

extern "C" {

// 1 with *code set when entry returned, 0 when anything was raised inside it.
int tessarin_guarded_call(guard::RawEntry entry, const char* port, char* data, int32_t third,
                          int32_t* code);

void tessarin_restore_processor_state();

#if defined(__x86_64__)
// Filter of the x86_64 guard's scope: every exception is ours to end.
LONG tessarin_guard_filter(EXCEPTION_POINTERS* /*pointers*/, void* /*establisherFrame*/) {
    return EXCEPTION_EXECUTE_HANDLER;
}
#endif

}  // extern "C"

namespace guard {

bool GuardedCall(RawEntry entry, const char* port, char* data, int32_t third,
                 int32_t* result) noexcept {
    int32_t code = 0;
    if (tessarin_guarded_call(entry, port, data, third, &code) == 0) {
        return false;
    }
    if (result != nullptr) {
        *result = code;
    }
    return true;
}

void RestoreProcessorState() noexcept { tessarin_restore_processor_state(); }

}  // namespace guard
