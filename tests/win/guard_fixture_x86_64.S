/*
 * int32_t FixtureClobberAndFault(const char*, char*, int32_t)
 *
 * A library routine that dies half-way: it has saved the non-volatile
 * registers as its unwind info says, overwritten them all, and then faults.
 * Unwinding its frame has to bring the caller's values back.
 */
    .text
    .globl  FixtureClobberAndFault
    .def    FixtureClobberAndFault; .scl 2; .type 32; .endef
    .seh_proc FixtureClobberAndFault
FixtureClobberAndFault:
    pushq   %rbx
    .seh_pushreg %rbx
    pushq   %rsi
    .seh_pushreg %rsi
    pushq   %rdi
    .seh_pushreg %rdi
    pushq   %rbp
    .seh_pushreg %rbp
    pushq   %r12
    .seh_pushreg %r12
    pushq   %r13
    .seh_pushreg %r13
    pushq   %r14
    .seh_pushreg %r14
    pushq   %r15
    .seh_pushreg %r15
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
    popq    %r15
    popq    %r14
    popq    %r13
    popq    %r12
    popq    %rbp
    popq    %rdi
    popq    %rsi
    popq    %rbx
    ret
    .seh_endproc

    .section .drectve
    .ascii  " -export:FixtureClobberAndFault"
