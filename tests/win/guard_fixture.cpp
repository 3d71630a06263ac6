// A stand-in for a foreign library, for the guard's tests: every export has the
// card writer's shape, int32_t f(const char*, char*, int32_t), and each shows
// one way such a call can come back or fail to.
#include <windows.h>
#include <excpt.h>

#include <cstdint>
#include <cstring>

#define FIXTURE_API extern "C" __declspec(dllexport)

namespace {

// Raised and handled inside the library; the caller's guard must not see it.
constexpr DWORD kOwnCode = 0xE0464958;

volatile LONG g_ownHandled = 0;
volatile LONG g_ownUnwound = 0;

// Answer that depends on all three arguments, so a dropped or swapped argument
// shows: third * 1000 + the length of the data text; then the port text is
// copied over the data, cut to the data's length.
int32_t Echo(const char* port, char* data, int32_t third) {
    if (port == nullptr || data == nullptr) {
        return INT32_MIN;
    }
    const size_t dataLen = std::strlen(data);
    const size_t portLen = std::strlen(port);
    const size_t n = portLen < dataLen ? portLen : dataLen;
    std::memcpy(data, port, n);
    data[n] = '\0';
    return third * 1000 + static_cast<int32_t>(dataLen);
}

// The address comes from the caller so the compiler cannot see a null store
// and replace it with a trap.
__attribute__((noinline)) void WriteThrough(int32_t address) {
    *reinterpret_cast<volatile int32_t*>(static_cast<intptr_t>(address)) = 1;
}

}  // namespace

FIXTURE_API int32_t __stdcall FixtureStdcall(const char* port, char* data, int32_t third) {
    return Echo(port, data, third);
}

FIXTURE_API int32_t __cdecl FixtureCdecl(const char* port, char* data, int32_t third) {
    return Echo(port, data, third);
}

// Access violation at the address given in third.
FIXTURE_API int32_t __stdcall FixtureWriteThrough(const char*, char*, int32_t third) {
    WriteThrough(third);
    return 0;
}

// Integer division by third: a divide fault when it is 0.
FIXTURE_API int32_t __stdcall FixtureDivide(const char*, char*, int32_t third) {
    volatile int32_t dividend = 1000;
    return dividend / third;
}

FIXTURE_API int32_t __stdcall FixtureIllegalInstruction(const char*, char*, int32_t) {
    __builtin_trap();
}

// RaiseException with third as the code, non-continuable, with arguments the
// way Delphi raises its language exceptions (0x0EEDFADE, seven arguments).
FIXTURE_API int32_t __stdcall FixtureRaise(const char*, char*, int32_t third) {
    ULONG_PTR args[7] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000};
    RaiseException(static_cast<DWORD>(third), EXCEPTION_NONCONTINUABLE, 7, args);
    return 0;
}

FIXTURE_API LONG FixtureOwnHandledCount() { return g_ownHandled; }
FIXTURE_API LONG FixtureOwnUnwoundCount() { return g_ownUnwound; }

#if defined(__x86_64__)

// Filter of FixtureSelfHandled's scope: resumes after its own exception.
extern "C" __attribute__((used)) LONG fixture_own_filter(EXCEPTION_POINTERS* pointers, void*) {
    if (pointers->ExceptionRecord->ExceptionCode == kOwnCode) {
        InterlockedIncrement(&g_ownHandled);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

// Termination handler of FixtureFaultInOwnFrame's scope: counts unwinds.
extern "C" __attribute__((used)) void fixture_own_unwind(BOOLEAN, void*) {
    InterlockedIncrement(&g_ownUnwound);
}

// Raises an exception of its own, handles it, and returns third * 3.
FIXTURE_API int32_t FixtureSelfHandled(const char*, char*, int32_t third) {
    __try1(fixture_own_filter)
    RaiseException(kOwnCode, 0, 0, nullptr);
    __except1
    return third * 3;
}

// Faults at address third inside a frame of its own that has an unwind
// handler: a caller that takes the exception must unwind this frame.
FIXTURE_API int32_t FixtureFaultInOwnFrame(const char*, char*, int32_t third) {
    __asm__ __volatile__(
        ".l_fixture_fin_begin:\n\t"
        ".seh_handler __C_specific_handler, @except, @unwind\n\t"
        ".seh_handlerdata\n\t"
        ".long 1\n\t"
        ".rva .l_fixture_fin_begin, .l_fixture_fin_end, fixture_own_unwind\n\t"
        ".long 0\n\t"
        ".text" ::: "memory");
    WriteThrough(third);
    __asm__ __volatile__("nop\n.l_fixture_fin_end:\n\tnop" ::: "memory");
    return 0;
}

#else  // i686: handlers are records on the fs:[0] chain

namespace {

EXCEPTION_REGISTRATION_RECORD* ChainHead() {
    EXCEPTION_REGISTRATION_RECORD* head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}

void SetChainHead(EXCEPTION_REGISTRATION_RECORD* head) {
    __asm__ __volatile__("movl %0, %%fs:0" : : "r"(head) : "memory");
}

EXCEPTION_DISPOSITION __cdecl OwnHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
        InterlockedIncrement(&g_ownUnwound);
        return ExceptionContinueSearch;
    }
    if (record->ExceptionCode == kOwnCode) {
        InterlockedIncrement(&g_ownHandled);
        return ExceptionContinueExecution;
    }
    return ExceptionContinueSearch;
}

}  // namespace

FIXTURE_API int32_t __stdcall FixtureSelfHandled(const char*, char*, int32_t third) {
    EXCEPTION_REGISTRATION_RECORD record;
    record.Next = ChainHead();
    record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&OwnHandler);
    SetChainHead(&record);
    RaiseException(kOwnCode, 0, 0, nullptr);
    SetChainHead(record.Next);
    return third * 3;
}

// Registers its own handler, then faults: the record is left on the chain for
// whoever takes the exception to unwind.
FIXTURE_API int32_t __stdcall FixtureFaultInOwnFrame(const char*, char*, int32_t third) {
    EXCEPTION_REGISTRATION_RECORD record;
    record.Next = ChainHead();
    record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&OwnHandler);
    SetChainHead(&record);
    WriteThrough(third);
    SetChainHead(record.Next);
    return 0;
}

#endif
