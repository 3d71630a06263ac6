/*
 * x86_64 half of guard::GuardedCall.
 *
 * int tessarin_guarded_call(entry, port, data, third, int32_t* code)
 *
 * Calls entry(port, data, third); returns 1 with *code set when the call came
 * back, 0 when anything was raised inside it.
 *
 * On x86_64 handlers live in the unwind tables: this function's unwind info
 * names __C_specific_handler with one scope around the call. Its filter,
 * tessarin_guard_filter, takes every exception, so the dispatcher unwinds the
 * library's frames (restoring the non-volatile registers they saved) and
 * resumes at .Lguard_raised with rsp back at this frame's fixed value.
 *
 * Written out here rather than with __try1/__except1 so that the scope covers
 * exactly the call and the landing point is code we control: the compiler
 * cannot know that control may arrive there.
 *
 * On both paths the processor state is put back before anything else runs
 * (tessarin_restore_processor_state, below).
 */

#include "ProcessorState.inc"

    .text
    .p2align 4
    .globl  tessarin_guarded_call
    .def    tessarin_guarded_call; .scl 2; .type 32; .endef
    .seh_proc tessarin_guarded_call
tessarin_guarded_call:
    /* 32 bytes of home space for the callee, 8 to keep rsp 16-aligned. */
    subq    $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    .seh_handler __C_specific_handler, @except
    .seh_handlerdata
    .long   1
    .rva    .Lguard_begin, .Lguard_end, tessarin_guard_filter, .Lguard_raised
    .text

    movq    %rcx, %rax                  /* entry */
    movq    %rdx, %rcx                  /* port */
    movq    %r8, %rdx                   /* data */
    movl    %r9d, %r8d                  /* third */
.Lguard_begin:
    call    *%rax
    /* The return address must lie inside the scope, hence the nop. */
    nop
.Lguard_end:
    call    tessarin_restore_processor_state
    movq    80(%rsp), %rcx              /* code: fifth argument, above our 40,
                                           the return address and 32 of home */
    movl    %eax, (%rcx)
    movl    $1, %eax
    addq    $40, %rsp
    ret

.Lguard_raised:
    call    tessarin_restore_processor_state
    xorl    %eax, %eax
    addq    $40, %rsp
    ret
    .seh_endproc

/*
 * void tessarin_restore_processor_state(void)
 *
 * guard::RestoreProcessorState (GuardedCall.h says what and why).
 * Keeps every register but the flags. A leaf that touches no stack, so it
 * needs no unwind info.
 */
    .p2align 4
    .globl  tessarin_restore_processor_state
    .def    tessarin_restore_processor_state; .scl 2; .type 32; .endef
tessarin_restore_processor_state:
    RESTORE_DIRECTION_AND_X87
    RESTORE_MXCSR
    ret

    PROGRAM_STATE_DATA
