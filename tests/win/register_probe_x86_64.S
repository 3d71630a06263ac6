/*
 * uint32_t probe_guarded_call(entry, port, data, third, int32_t* result)
 *
 * Calls guard::GuardedCall with known values in the non-volatile
 * registers and reports which of them came back changed, as a bit mask in
 * bits 8 and up: 1 rbx, 2 rsi, 4 rdi, 8 rbp, 16 r12, 32 r13, 64 r14,
 * 128 r15, 256 rsp. The low byte is GuardedCall's answer.
 */
#include "nonvolatile_x86_64.inc"

/* Sets bit in %ecx when reg no longer holds value. */
.macro CHECK_KEPT reg, value, bit
    movabsq $\value, %rdx
    cmpq    %rdx, %\reg
    je      1f
    orl     $\bit, %ecx
1:
.endm

#define GUARDED_CALL _ZN5guard11GuardedCallEPKvPKcPciPi

    .text
    .globl  probe_guarded_call
    .def    probe_guarded_call; .scl 2; .type 32; .endef
    .seh_proc probe_guarded_call
probe_guarded_call:
    SAVE_NONVOLATILE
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
    CHECK_KEPT rbx, 0x1B1B1B1B1B1B1B1B, 1
    CHECK_KEPT rsi, 0x2525252525252525, 2
    CHECK_KEPT rdi, 0x3D3D3D3D3D3D3D3D, 4
    CHECK_KEPT rbp, 0x4B4B4B4B4B4B4B4B, 8
    CHECK_KEPT r12, 0x5C5C5C5C5C5C5C5C, 16
    CHECK_KEPT r13, 0x6D6D6D6D6D6D6D6D, 32
    CHECK_KEPT r14, 0x7E7E7E7E7E7E7E7E, 64
    CHECK_KEPT r15, 0x0F0F0F0F0F0F0F0F, 128
    cmpq    40(%rsp), %rsp
    je      1f
    orl     $256, %ecx
1:  shll    $8, %ecx
    orl     %ecx, %eax
    addq    $56, %rsp
    RESTORE_NONVOLATILE
    ret
    .seh_endproc
