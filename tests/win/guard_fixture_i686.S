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
