/*
 * i686 half of guard::GuardedCall.
 *
 * int tessarin_guarded_call(entry, port, data, third, int32_t* code)  (cdecl)
 *
 * Calls entry(port, data, third) with a handler frame of our own on the
 * fs:[0] chain. Returns 1 with *code set when the call came back, 0 when
 * anything was raised inside it.
 *
 * The library's calling convention is not known: a stdcall entry pops its
 * three arguments, a cdecl one leaves them. Either way the stack pointer is
 * put back from ebp after the call, so both are safe.
 *
 * The registration record is extended by one word, the frame pointer to
 * resume with, so the handler finds everything it needs from the
 * establisher frame it is given:
 *
 *   record+0  previous record (fs:[0] before us)
 *   record+4  tessarin_guard_handler
 *   record+8  our ebp
 *
 * Frame layout below ebp: saved ebx, esi, edi at -4/-8/-12, the record at
 * -24. On either path esp comes back to the record, the processor state is
 * put back (tessarin_restore_processor_state), the record is taken off the
 * chain, and the callee-saved registers are popped from our own copies,
 * whatever state the library left them in.
 */

#include "ProcessorState.inc"

#define EH_UNWINDING    2
#define EH_EXIT_UNWIND  4
#define ExceptionContinueSearch 1

    .text
    .p2align 4
    .globl  _tessarin_guarded_call
    .def    _tessarin_guarded_call; .scl 2; .type 32; .endef
_tessarin_guarded_call:
    .cfi_startproc
    pushl   %ebp
    .cfi_def_cfa_offset 8
    .cfi_offset %ebp, -8
    movl    %esp, %ebp
    .cfi_def_cfa_register %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    .cfi_offset %ebx, -12
    .cfi_offset %esi, -16
    .cfi_offset %edi, -20

    pushl   %ebp                        /* record+8: frame to resume with */
    pushl   $_tessarin_guard_handler    /* record+4 */
    pushl   %fs:0                       /* record+0 */
    movl    %esp, %fs:0

    pushl   20(%ebp)                    /* third */
    pushl   16(%ebp)                    /* data */
    pushl   12(%ebp)                    /* port */
    call    *8(%ebp)
    leal    -24(%ebp), %esp             /* stdcall popped 12 bytes, cdecl none */

    movl    24(%ebp), %ecx
    movl    %eax, (%ecx)
    movl    $1, %eax
    jmp     .Lguard_leave

.Lguard_raised:                         /* from the handler: esp at the record */
    xorl    %eax, %eax

.Lguard_leave:                          /* esp points at the record */
    call    _tessarin_restore_processor_state
    movl    (%esp), %ecx
    movl    %ecx, %fs:0
    addl    $12, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    .cfi_def_cfa %esp, 4
    ret
    .cfi_endproc

/*
 * EXCEPTION_DISPOSITION tessarin_guard_handler(EXCEPTION_RECORD* rec,
 *         void* frame, CONTEXT* ctx, void* dispatch)   (cdecl)
 *
 * Called by the dispatcher when nothing inside the library took the
 * exception. Whatever it is, we take it: unwind every frame registered
 * after ours (the library's own handlers see their unwinding pass), then
 * drop the dispatcher's stack and resume in our frame. Unwinding passes
 * from someone else's unwind are passed on.
 */
    .p2align 4
    .def    _tessarin_guard_handler; .scl 3; .type 32; .endef
_tessarin_guard_handler:
    movl    4(%esp), %eax               /* rec */
    testl   $(EH_UNWINDING | EH_EXIT_UNWIND), 4(%eax)
    jz      1f
    movl    $ExceptionContinueSearch, %eax
    ret
1:
    /* We never return to the dispatcher, so its callee-saved registers are
       ours to use. */
    movl    8(%esp), %ebx               /* frame: our registration record */
    pushl   $0                          /* ReturnValue */
    pushl   %eax                        /* ExceptionRecord */
    pushl   $.Lguard_unwound            /* TargetIp (RtlUnwind returns to us on x86) */
    pushl   %ebx                        /* TargetFrame */
    call    _RtlUnwind@16
.Lguard_unwound:
    /* fs:[0] is our record again; the library's frames are gone. */
    movl    %ebx, %esp
    movl    8(%ebx), %ebp
    jmp     .Lguard_raised

/*
 * void tessarin_restore_processor_state(void)   (cdecl)
 *
 * guard::RestoreProcessorState (GuardedCall.h says what and why).
 * Keeps every register but the flags, so both ways out of the guard can
 * call it with the answer in eax.
 */
#define SSE_FEATURE_BIT 0x02000000      /* cpuid leaf 1, edx bit 25 */

    .p2align 4
    .globl  _tessarin_restore_processor_state
    .def    _tessarin_restore_processor_state; .scl 2; .type 32; .endef
_tessarin_restore_processor_state:
    RESTORE_DIRECTION_AND_X87
    /* Processors without SSE have no MXCSR, and i686 code may run on one. */
    pushl   %eax
    pushl   %ebx
    pushl   %ecx
    pushl   %edx
    movl    $1, %eax
    cpuid
    testl   $SSE_FEATURE_BIT, %edx
    jz      1f
    RESTORE_MXCSR
1:  popl    %edx
    popl    %ecx
    popl    %ebx
    popl    %eax
    ret

    PROGRAM_STATE_DATA
