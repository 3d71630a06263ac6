/*
 * int32_t FixtureClobberAndFault(const char*, char*, int32_t)
 *
 * A library routine that dies half-way: it has saved the non-volatile
 * registers as its unwind info says, overwritten them all, and then faults.
 * Unwinding its frame has to bring the caller's values back.
 */
#include "nonvolatile_x86_64.inc"

    .text
    .globl  FixtureClobberAndFault
    .def    FixtureClobberAndFault; .scl 2; .type 32; .endef
    .seh_proc FixtureClobberAndFault
FixtureClobberAndFault:
    SAVE_NONVOLATILE
    subq    $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movabsq $0xDEAD0000DEAD0001, %rbx
    movabsq $0xDEAD0000DEAD0002, %rsi
    movabsq $0xDEAD0000DEAD0003, %rdi
    movabsq $0xDEAD0000DEAD0004, %rbp
    movabsq $0xDEAD0000DEAD0005, %r12
    movabsq $0xDEAD0000DEAD0006, %r13
    movabsq $0xDEAD0000DEAD0007, %r14
    movabsq $0xDEAD0000DEAD0008, %r15
    xorl    %eax, %eax
    movl    %eax, (%rax)
    nop
    addq    $40, %rsp
    RESTORE_NONVOLATILE
    ret
    .seh_endproc

    .section .drectve
    .ascii  " -export:FixtureClobberAndFault"

/*
 * int32_t FixtureUpsetState(const char*, char*, int32_t third)
 * int32_t FixtureUpsetStateAndFault(const char*, char*, int32_t)
 * int32_t FixtureUpsetFloatingPointAndFault(const char*, char*, int32_t)
 *
 * See upset_state.inc. Leaves that touch no stack.
 */
#include "upset_state.inc"

    .text
    .globl  FixtureUpsetState
    .def    FixtureUpsetState; .scl 2; .type 32; .endef
FixtureUpsetState:
    UPSET_PROCESSOR_STATE
    movl    %r8d, %eax
    ret

    .globl  FixtureUpsetStateAndFault
    .def    FixtureUpsetStateAndFault; .scl 2; .type 32; .endef
FixtureUpsetStateAndFault:
    UPSET_PROCESSOR_STATE
    xorl    %eax, %eax
    movl    %eax, (%rax)
    ret

    .globl  FixtureUpsetFloatingPointAndFault
    .def    FixtureUpsetFloatingPointAndFault; .scl 2; .type 32; .endef
FixtureUpsetFloatingPointAndFault:
    UPSET_FLOATING_POINT
    xorl    %eax, %eax
    movl    %eax, (%rax)
    ret

    UPSET_STATE_DATA
