/*
 * uint32_t probe_guarded_call(entry, port, data, third, int32_t* result)
 *
 * Calls cardwriter::GuardedCall with known values in the non-volatile
 * registers and reports which of them came back changed, as a bit mask in
 * bits 8 and up: 1 rbx, 2 rsi, 4 rdi, 8 rbp, 16 r12, 32 r13, 64 r14,
 * 128 r15, 256 rsp. The low byte is GuardedCall's answer.
 */
#define GUARDED_CALL _ZN10cardwriter11GuardedCallEPKvPKcPciPi

    .text
    .globl  probe_guarded_call
    .def    probe_guarded_call; .scl 2; .type 32; .endef
    .seh_proc probe_guarded_call
probe_guarded_call:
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
    subq    $56, %rsp                   /* home space, fifth argument, alignment */
    .seh_stackalloc 56
    .seh_endprologue
    movq    160(%rsp), %rax             /* our fifth argument: 56 + 64 + 8 + 32 */
    movq    %rax, 32(%rsp)
    movq    %rsp, 40(%rsp)
    movabsq $0x1B1B1B1B1B1B1B1B, %rbx
    movabsq $0x2525252525252525, %rsi
    movabsq $0x3D3D3D3D3D3D3D3D, %rdi
    movabsq $0x4B4B4B4B4B4B4B4B, %rbp
    movabsq $0x5C5C5C5C5C5C5C5C, %r12
    movabsq $0x6D6D6D6D6D6D6D6D, %r13
    movabsq $0x7E7E7E7E7E7E7E7E, %r14
    movabsq $0x0F0F0F0F0F0F0F0F, %r15
    call    GUARDED_CALL
    movzbl  %al, %eax
    xorl    %ecx, %ecx
    movabsq $0x1B1B1B1B1B1B1B1B, %rdx
    cmpq    %rdx, %rbx
    je      1f
    orl     $1, %ecx
1:  movabsq $0x2525252525252525, %rdx
    cmpq    %rdx, %rsi
    je      2f
    orl     $2, %ecx
2:  movabsq $0x3D3D3D3D3D3D3D3D, %rdx
    cmpq    %rdx, %rdi
    je      3f
    orl     $4, %ecx
3:  movabsq $0x4B4B4B4B4B4B4B4B, %rdx
    cmpq    %rdx, %rbp
    je      4f
    orl     $8, %ecx
4:  movabsq $0x5C5C5C5C5C5C5C5C, %rdx
    cmpq    %rdx, %r12
    je      5f
    orl     $16, %ecx
5:  movabsq $0x6D6D6D6D6D6D6D6D, %rdx
    cmpq    %rdx, %r13
    je      6f
    orl     $32, %ecx
6:  movabsq $0x7E7E7E7E7E7E7E7E, %rdx
    cmpq    %rdx, %r14
    je      7f
    orl     $64, %ecx
7:  movabsq $0x0F0F0F0F0F0F0F0F, %rdx
    cmpq    %rdx, %r15
    je      8f
    orl     $128, %ecx
8:  cmpq    40(%rsp), %rsp
    je      9f
    orl     $256, %ecx
9:  shll    $8, %ecx
    orl     %ecx, %eax
    addq    $56, %rsp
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
