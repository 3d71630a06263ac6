/*
 * int32_t __stdcall FixtureClobberAndFault(const char*, char*, int32_t)
 *
 * A library routine that dies half-way: it has overwritten every callee-saved
 * register and moved the stack pointer when it faults, so nothing but the
 * caller's own copies can put them back.
 */
    .text
    .globl  _FixtureClobberAndFault
    .def    _FixtureClobberAndFault; .scl 2; .type 32; .endef
_FixtureClobberAndFault:
    movl    $0xDEAD0001, %ebx
    movl    $0xDEAD0002, %esi
    movl    $0xDEAD0003, %edi
    movl    $0xDEAD0004, %ebp
    subl    $64, %esp
    xorl    %eax, %eax
    movl    %eax, (%eax)
    addl    $64, %esp
    ret     $12

    .section .drectve
    .ascii  " -export:FixtureClobberAndFault"

/*
 * int32_t __stdcall FixtureUpsetState(const char*, char*, int32_t third)
 * int32_t __stdcall FixtureUpsetStateAndFault(const char*, char*, int32_t)
 * int32_t __stdcall FixtureUpsetFloatingPointAndFault(const char*, char*, int32_t)
 *
 * See upset_state.inc.
 */
#include "upset_state.inc"

    .text
    .globl  _FixtureUpsetState
    .def    _FixtureUpsetState; .scl 2; .type 32; .endef
_FixtureUpsetState:
    UPSET_PROCESSOR_STATE
    movl    12(%esp), %eax
    ret     $12

    .globl  _FixtureUpsetStateAndFault
    .def    _FixtureUpsetStateAndFault; .scl 2; .type 32; .endef
_FixtureUpsetStateAndFault:
    UPSET_PROCESSOR_STATE
    xorl    %eax, %eax
    movl    %eax, (%eax)
    ret     $12

    .globl  _FixtureUpsetFloatingPointAndFault
    .def    _FixtureUpsetFloatingPointAndFault; .scl 2; .type 32; .endef
_FixtureUpsetFloatingPointAndFault:
    UPSET_FLOATING_POINT
    xorl    %eax, %eax
    movl    %eax, (%eax)
    ret     $12

    UPSET_STATE_DATA
