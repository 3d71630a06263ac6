// A call into the foreign card-writer library that nothing raised inside it can escape.
#pragma once

#include <cstdint>

namespace guard {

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

// Puts back the processor state that compiled code assumes and a foreign
// library may change, on its way out, while it faults, or while it loads:
// the direction flag clear, the x87 unit empty with control word 0x037F, and
// MXCSR 0x1F80. A set direction flag makes string instructions run backwards
// (the C++ unwinder then crashes on the next throw); an unmasked floating-point
// exception turns the next division by zero into a fault that kills the program.
//
// The values are the ones the MinGW-w64 start-up code leaves for main and
// WinMain on both architectures, measured under Wine: 0x037F masks every x87
// exception, rounds to nearest and keeps the 64-bit precision long double
// needs (what fninit sets); 0x1F80 masks every SSE exception, rounds to
// nearest and does not flush to zero. Emptying the x87 register stack loses
// nothing, as no value lives there across a call, and clears whatever a
// library left behind when it faulted mid-calculation.
//
// GuardedCall does this after every call, on both ways out; the entry point
// does it once at start-up, after the libraries bound at load time have run
// their initialisation.
void RestoreProcessorState() noexcept;

}  // namespace guard
