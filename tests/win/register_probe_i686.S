/*
 * uint32_t probe_guarded_call(entry, port, data, third, int32_t* result)  (cdecl)
 *
 * Calls guard::GuardedCall with known values in the callee-saved
 * registers and reports which of them came back changed, as a bit mask in
 * bits 8 and up: 1 ebx, 2 esi, 4 edi, 8 esp, 16 ebp. The low byte is
 * GuardedCall's answer.
 */
#define GUARDED_CALL __ZN5guard11GuardedCallEPKvPKcPciPi

    .text
    .globl  _probe_guarded_call
    .def    _probe_guarded_call; .scl 2; .type 32; .endef
_probe_guarded_call:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movl    $0x0B0B0B0B, %ebx
    movl    $0x05050505, %esi
    movl    $0x0D0D0D0D, %edi
    pushl   %ebp                        /* a copy to compare ebp with */
    pushl   24(%ebp)
    pushl   20(%ebp)
    pushl   16(%ebp)
    pushl   12(%ebp)
    pushl   8(%ebp)
    call    GUARDED_CALL
    addl    $20, %esp
    movzbl  %al, %eax
    xorl    %ecx, %ecx
    cmpl    $0x0B0B0B0B, %ebx
    je      1f
    orl     $1, %ecx
1:  cmpl    $0x05050505, %esi
    je      2f
    orl     $2, %ecx
2:  cmpl    $0x0D0D0D0D, %edi
    je      3f
    orl     $4, %ecx
3:  cmpl    (%esp), %ebp
    je      4f
    orl     $16, %ecx
4:  leal    -16(%ebp), %edx
    cmpl    %edx, %esp
    je      5f
    orl     $8, %ecx
5:  shll    $8, %ecx
    orl     %ecx, %eax
    addl    $4, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
