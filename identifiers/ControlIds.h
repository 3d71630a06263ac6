// The dialog control identifiers of both programs' windows. The windows create
// each control under its identifier; the tests, the benchmark and the
// deliverable check find the controls by it with GetDlgItem.
#pragma once

namespace tessarin {

// From 100 on: clear of IDOK and IDCANCEL, which Enter and Esc send to the window.
enum ControlId : int {
    // The single-card command, in both editions.
    kCardNumberEdit = 100,
    kWriteButton,
    kCloseButton,
    // The full edition's batch run.
    kStartLabel,
    kQuantityLabel,
    kFormatLabel,
    kStartEdit,
    kQuantityEdit,
    kFormatEdit,
    kLogMemo,
    kBatchButton,
    kSkipFoursCheck,
};

}  // namespace tessarin
