// A call into the foreign card-writer library that nothing raised inside it can escape.
#pragma once

#include <cstdint>

namespace cardwriter {

// Address of a library function taking (const char*, char*, int32_t) and returning
// int32_t. On i686 its calling convention may be stdcall or cdecl: the call
// restores the stack pointer itself, so either is safe.
using RawEntry = const void*;

// Calls entry(port, data, third) inside a structured-exception guard.
// Returns true and sets *result when the call returned normally; returns false
// when anything was raised inside it (an access violation or other processor
// fault, RaiseException, a foreign language's exception), after unwinding the
// library's own frames. The program carries on normally either way.
bool GuardedCall(RawEntry entry, const char* port, char* data, int32_t third,
                 int32_t* result) noexcept;

}  // namespace cardwriter
