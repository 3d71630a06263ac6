// The guard around the foreign library call, against guard_fixture.dll: a
// stand-in library whose exports return, fault, raise, or raise and handle
// their own exceptions.
//
// No SCOPED_TRACE here, and cases are named in each assertion's message
// instead: GoogleTest's thread-local storage on Windows starts a watcher
// thread, and 32-bit Wine under qemu-user (how the i686 build is run on x86_64
// hosts without 32-bit support) then dispatches a processor fault on the main
// thread against the other thread's handler chain, so the process dies before
// the guard is consulted. A second thread makes no difference on Windows or
// native Wine.
#include "GuardedCall.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" uint32_t probe_guarded_call(guard::RawEntry entry, const char* port, char* data,
                                       int32_t third, int32_t* result);

namespace {

using guard::GuardedCall;
using guard::RawEntry;

constexpr int32_t kUntouched = 0x7A7A7A7A;

RawEntry Fixture(const char* name) {
    static HMODULE module = LoadLibraryW(L"guard_fixture.dll");
    if (module == nullptr) {
        ADD_FAILURE() << "guard_fixture.dll did not load, error " << GetLastError();
        return nullptr;
    }
    FARPROC proc = GetProcAddress(module, name);
    if (proc == nullptr) {
        ADD_FAILURE() << "guard_fixture.dll does not export " << name;
    }
    return reinterpret_cast<RawEntry>(proc);
}

template <typename T>
T FixtureFunction(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<uintptr_t>(Fixture(name)));
}

LONG OwnHandledCount() { return FixtureFunction<LONG (*)()>("FixtureOwnHandledCount")(); }
LONG OwnUnwoundCount() { return FixtureFunction<LONG (*)()>("FixtureOwnUnwoundCount")(); }

__attribute__((always_inline)) inline uintptr_t StackPointer() {
    uintptr_t sp;
#if defined(__x86_64__)
    __asm__ __volatile__("movq %%rsp, %0" : "=r"(sp));
#else
    __asm__ __volatile__("movl %%esp, %0" : "=r"(sp));
#endif
    return sp;
}

#if !defined(__x86_64__)
void* HandlerChainHead() {
    void* head;
    __asm__ __volatile__("movl %%fs:0, %0" : "=r"(head) : : "memory");
    return head;
}
#endif

// Calls the named fixture with a scratch card-data buffer; false if it raised.
bool CallFixture(const char* name, int32_t third, int32_t* result) {
    char data[] = "12345678";
    return GuardedCall(Fixture(name), "1,9600,N,8,1", data, third, result);
}

// --- results and arguments pass through, whatever the calling convention ---

struct EchoCase {
    const char* port;
    const char* data;
    int32_t third;
    int32_t code;          // third * 1000 + length of data
    const char* dataAfter;  // port copied over data, cut to data's length
};

const EchoCase kEchoCases[] = {
    {"1,9600,N,8,1", "123456789012345", 2, 2015, "1,9600,N,8,1"},
    {"1,9600,N,8,1", "00000042", 2, 2008, "1,9600,N"},
    {"COM7", "A", -5, -4999, "C"},
    {"", "ABCDEF", 0, 6, ""},
    {"xyz", "", 7, 7000, ""},
    {"p", "qq", 2147483, 2147483002, "p"},
    {"p", "qq", -2147483, -2147482998, "p"},
};

class PassThrough : public ::testing::TestWithParam<const char*> {};

TEST_P(PassThrough, ResultAndAllThreeArgumentsReachTheLibrary) {
    for (const EchoCase& c : kEchoCases) {
        const std::string name = std::string(c.port) + " / " + c.data + " / " + std::to_string(c.third);
        char data[64];
        std::strcpy(data, c.data);
        int32_t result = kUntouched;
        ASSERT_TRUE(GuardedCall(Fixture(GetParam()), c.port, data, c.third, &result)) << name;
        EXPECT_EQ(c.code, result) << name;
        EXPECT_STREQ(c.dataAfter, data) << name;
    }
}

TEST_P(PassThrough, NullResultPointerIsAllowed) {
    char data[] = "1234";
    EXPECT_TRUE(GuardedCall(Fixture(GetParam()), "1", data, 3, nullptr));
    EXPECT_STREQ("1", data);
}

TEST_P(PassThrough, ThousandCallsLeaveTheStackPointerWhereItWas) {
    const RawEntry entry = Fixture(GetParam());
    const uintptr_t before = StackPointer();
    int32_t sum = 0;
    for (int i = 0; i < 1000; ++i) {
        char data[] = "123";
        int32_t result = 0;
        if (!GuardedCall(entry, "x", data, i, &result)) {
            ADD_FAILURE() << "call " << i << " raised";
            break;
        }
        sum += result - 3;
    }
    const uintptr_t after = StackPointer();
    EXPECT_EQ(before, after);
    EXPECT_EQ(1000 * 999 / 2 * 1000, sum);
}

// A stack imbalance of even one call shows up as a crash or a wrong answer
// once the frames above it return.
int32_t DeepCalls(RawEntry entry, int depth) {
    if (depth == 0) {
        char data[] = "abcd";
        int32_t result = 0;
        if (!GuardedCall(entry, "p", data, 1, &result)) {
            return -1;
        }
        return result;
    }
    volatile int32_t local = depth;
    const int32_t below = DeepCalls(entry, depth - 1);
    char data[] = "ab";
    int32_t result = 0;
    if (!GuardedCall(entry, "p", data, depth, &result)) {
        return -1;
    }
    return below + result + local;
}

TEST_P(PassThrough, DeepChainOfFramesReturnsNormally) {
    // depth d contributes d*1000 + 2 + d; the bottom 1*1000 + 4.
    int32_t expected = 1004;
    for (int d = 1; d <= 40; ++d) {
        expected += d * 1000 + 2 + d;
    }
    EXPECT_EQ(expected, DeepCalls(Fixture(GetParam()), 40));
}

INSTANTIATE_TEST_SUITE_P(GuardedCall, PassThrough,
                         ::testing::Values("FixtureStdcall", "FixtureCdecl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param + std::strlen("Fixture"));
                         });

// --- anything raised inside the call comes back as false ---

struct FaultCase {
    const char* fixture;
    int32_t third;
};

const FaultCase kFaults[] = {
    {"FixtureWriteThrough", 0},                // null pointer
    {"FixtureWriteThrough", 0x10},             // near null
    {"FixtureDivide", 0},                      // integer divide by zero
    {"FixtureIllegalInstruction", 0},
    {"FixtureRaise", 0x0EEDFADE},              // Delphi exception
    {"FixtureRaise", static_cast<int32_t>(0xE06D7363)},  // MSVC C++ exception
    {"FixtureRaise", static_cast<int32_t>(0xC0000005)},  // access violation, raised by hand
    {"FixtureRaise", static_cast<int32_t>(0xE0000001)},  // application code
    {"FixtureRaise", 1},
    {"FixtureFaultInOwnFrame", 0},
    {"FixtureClobberAndFault", 0},
};

TEST(GuardedCall, EveryKindOfFaultYieldsFalseAndLeavesResultUntouched) {
    for (const FaultCase& c : kFaults) {
        const std::string name = std::string(c.fixture) + " " + std::to_string(c.third);
        int32_t result = kUntouched;
        EXPECT_FALSE(CallFixture(c.fixture, c.third, &result)) << name;
        EXPECT_EQ(kUntouched, result) << name;
    }
}

TEST(GuardedCall, NullEntryYieldsFalse) {
    int32_t result = kUntouched;
    char data[] = "1";
    EXPECT_FALSE(GuardedCall(nullptr, "1", data, 2, &result));
    EXPECT_EQ(kUntouched, result);
}

TEST(GuardedCall, UnwindsTheLibrarysOwnFrames) {
    const LONG before = OwnUnwoundCount();
    int32_t result = kUntouched;
    EXPECT_FALSE(CallFixture("FixtureFaultInOwnFrame", 0, &result));
    EXPECT_EQ(before + 1, OwnUnwoundCount());
}

TEST(GuardedCall, ExceptionTheLibraryHandlesItselfIsNotActedOn) {
    const LONG before = OwnHandledCount();
    for (int32_t third : {0, 7, -11}) {
        int32_t result = kUntouched;
        EXPECT_TRUE(CallFixture("FixtureSelfHandled", third, &result));
        EXPECT_EQ(third * 3, result);
    }
    EXPECT_EQ(before + 3, OwnHandledCount());
}

TEST(GuardedCall, HundredFaultsInARowLeaveStackAndCallsIntact) {
#if !defined(__x86_64__)
    void* const chainBefore = HandlerChainHead();
#endif
    const uintptr_t before = StackPointer();
    for (int i = 0; i < 100; ++i) {
        const FaultCase& c = kFaults[i % (sizeof kFaults / sizeof kFaults[0])];
        int32_t result = kUntouched;
        if (CallFixture(c.fixture, c.third, &result)) {
            ADD_FAILURE() << "fault " << i << " (" << c.fixture << ") came back as a result";
            break;
        }
    }
    const uintptr_t after = StackPointer();
    EXPECT_EQ(before, after);
#if !defined(__x86_64__)
    EXPECT_EQ(chainBefore, HandlerChainHead());
#endif
    int32_t result = 0;
    EXPECT_TRUE(CallFixture("FixtureStdcall", 4, &result));
    EXPECT_EQ(4008, result);
}

TEST(GuardedCall, FaultsAndReturnsInterleave) {
    for (int i = 0; i < 50; ++i) {
        int32_t result = kUntouched;
        ASSERT_FALSE(CallFixture("FixtureWriteThrough", 0, &result)) << i;
        ASSERT_TRUE(CallFixture("FixtureCdecl", i, &result)) << i;
        ASSERT_EQ(i * 1000 + 8, result) << i;
        ASSERT_FALSE(CallFixture("FixtureRaise", 0x0EEDFADE, &result)) << i;
        ASSERT_TRUE(CallFixture("FixtureSelfHandled", i, &result)) << i;
        ASSERT_EQ(i * 3, result) << i;
    }
}

__attribute__((noinline)) void ThrowFrom(int depth) {
    if (depth == 0) {
        throw std::runtime_error("thrown after a fault");
    }
    ThrowFrom(depth - 1);
}

TEST(GuardedCall, CxxExceptionsStillWorkAfterFaults) {
    for (const FaultCase& c : kFaults) {
        int32_t result = 0;
        ASSERT_FALSE(CallFixture(c.fixture, c.third, &result)) << c.fixture;
        std::string caught;
        try {
            ThrowFrom(5);
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        EXPECT_EQ("thrown after a fault", caught) << c.fixture;
    }
}

// --- the caller's callee-saved registers survive both ways out ---

struct RegisterCase {
    const char* fixture;
    int32_t third;
    bool returns;
};

const RegisterCase kRegisterCases[] = {
    {"FixtureStdcall", 1, true},
    {"FixtureCdecl", 1, true},
    {"FixtureSelfHandled", 1, true},
    {"FixtureWriteThrough", 0, false},
    {"FixtureRaise", 0x0EEDFADE, false},
    {"FixtureFaultInOwnFrame", 0, false},
    {"FixtureClobberAndFault", 0, false},
};

TEST(GuardedCall, CalleeSavedRegistersSurvive) {
    for (const RegisterCase& c : kRegisterCases) {
        char data[] = "12345678";
        int32_t result = kUntouched;
        const uint32_t probe = probe_guarded_call(Fixture(c.fixture), "1", data, c.third, &result);
        EXPECT_EQ(0u, probe >> 8) << c.fixture << ": changed registers, mask 0x" << std::hex
                                  << (probe >> 8);
        EXPECT_EQ(c.returns ? 1u : 0u, probe & 0xFFu) << c.fixture;
    }
}

// --- the processor state the program runs with comes back both ways out ---

struct ProcessorState {
    uint32_t directionFlag;
    uint32_t x87ControlWord;
    uint32_t mxcsr;
    bool x87StackEmpty;

    bool operator==(const ProcessorState& o) const {
        return directionFlag == o.directionFlag && x87ControlWord == o.x87ControlWord && mxcsr == o.mxcsr &&
               x87StackEmpty == o.x87StackEmpty;
    }
};

std::ostream& operator<<(std::ostream& out, const ProcessorState& s) {
    return out << std::hex << "{DF " << s.directionFlag << ", x87 control 0x" << s.x87ControlWord << ", MXCSR 0x"
               << s.mxcsr << (s.x87StackEmpty ? ", x87 stack empty}" : ", x87 stack not empty}") << std::dec;
}

// Read in place, with no compiled code between the call and the reading that
// could depend on the state (string instructions, floating point).
__attribute__((always_inline)) inline ProcessorState Now() {
    uintptr_t flags;
    uint16_t control, status;
    uint32_t mxcsr;
    __asm__ __volatile__(
        "pushf\n\t"
        "pop %0\n\t"
        "fnstcw %1\n\t"
        "stmxcsr %2\n\t"
        "fxam\n\t"
        "fnstsw %3"
        : "=r"(flags), "=m"(control), "=m"(mxcsr), "=m"(status));
    constexpr uint16_t kFxamClass = 0x4500, kFxamEmpty = 0x4100;  // C3, C2, C0
    return {static_cast<uint32_t>(flags >> 10) & 1u, control, mxcsr, (status & kFxamClass) == kFxamEmpty};
}

// qemu-user, which runs 32-bit Wine on hosts without 32-bit support, hands a
// fault to Wine's signal handler with the direction flag still set, and the
// handler dies before any handler of the program is reached (a Linux kernel,
// like Windows, clears the flag first). The test run says where that is.
bool FaultWithDirectionFlagSetKillsWine() {
#if defined(__x86_64__)
    return false;
#else
    return std::getenv("TESSARIN_QEMU_USER") != nullptr;
#endif
}

// What the start-up code left: the state the program runs with.
const ProcessorState kAtStart = Now();

// A floating-point division by zero gives infinity instead of faulting, in
// float, double (SSE on x86_64, x87 on i686) and long double (x87).
template <typename T>
void ExpectDivisionByZeroGivesInfinity(const char* name) {
    volatile T zero = 0, one = 1;
    const T quotient = one / zero;
    EXPECT_TRUE(std::isinf(quotient) && quotient > 0) << name;
}

void ExpectProgramRunsOn(const char* name) {
    std::string caught;
    try {
        ThrowFrom(5);
    } catch (const std::runtime_error& e) {
        caught = e.what();
    }
    EXPECT_EQ("thrown after a fault", caught) << name;
    ExpectDivisionByZeroGivesInfinity<float>(name);
    ExpectDivisionByZeroGivesInfinity<double>(name);
    ExpectDivisionByZeroGivesInfinity<long double>(name);
}

TEST(ProcessorState, TheProgramStartsWithTheValuesTheGuardPutsBack) {
    EXPECT_EQ((ProcessorState{0, 0x037F, 0x1F80, true}), kAtStart);
}

TEST(ProcessorState, IsPutBackAfterTheLibraryReturnsOrFaults) {
    struct Case {
        const char* fixture;
        int32_t third;
        bool returns;
        int32_t code;
    };
    const Case cases[] = {
        {"FixtureUpsetState", 9, true, 9},
        {"FixtureUpsetStateAndFault", 9, false, kUntouched},
        {"FixtureUpsetFloatingPointAndFault", 9, false, kUntouched},
        {"FixtureStdcall", 9, true, 9008},
        {"FixtureWriteThrough", 0, false, kUntouched},
    };
    for (const Case& c : cases) {
        if (FaultWithDirectionFlagSetKillsWine() && c.fixture == std::string("FixtureUpsetStateAndFault")) {
            std::printf("%s: left out, 32-bit Wine under qemu-user cannot survive it\n", c.fixture);
            continue;
        }
        char data[] = "12345678";
        int32_t result = kUntouched;
        const bool returned = GuardedCall(Fixture(c.fixture), "1", data, c.third, &result);
        const ProcessorState after = Now();
        EXPECT_EQ(kAtStart, after) << c.fixture;
        EXPECT_EQ(c.returns, returned) << c.fixture;
        EXPECT_EQ(c.code, result) << c.fixture;
        ExpectProgramRunsOn(c.fixture);
    }
}

TEST(ProcessorState, RestoringAtStartUpUndoesWhatALibraryChanged) {
    // As the entry point does after a library upset the state while it loaded.
    using Entry = int32_t(__stdcall*)(const char*, char*, int32_t);
    char data[] = "1";
    FixtureFunction<Entry>("FixtureUpsetState")("1", data, 0);
    const ProcessorState upset = Now();
    guard::RestoreProcessorState();
    const ProcessorState after = Now();
    EXPECT_EQ((ProcessorState{1, 0x0C72, 0x7900, false}), upset);
    EXPECT_EQ(kAtStart, after);
    ExpectProgramRunsOn("after RestoreProcessorState");
}

}  // namespace
