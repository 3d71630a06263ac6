// The dialog control identifiers of the writer tool's windows: the windows create
// each control under its identifier, the end-to-end tests find it by it.
#pragma once

namespace writertool {

// From 100 on: clear of IDOK and IDCANCEL, which Enter and Esc send to the window.
enum ControlId : int {
    // The main window.
    kFindButton = 100,
    kCheckButton,
    kSelfTestButton,
    kIniLabel,
    kCloseButton,
    // Find the writer.
    kFindStatusLabel = 200,
    kPortList,
    kUsbLabel,
    kSearchButton,
    kWritePortButton,
    // Check cards.
    kExpectedLabel = 300,
    kExpectedEdit,
    kStartButton,
    kStopButton,
    kCopyButton,
    kCardList,
    kCheckStatusLabel,
    kSummaryLabel,
    // The self-test.
    kSelfTestIntro = 400,
    kRunSelfTestButton,
    kStepsMemo,
    kReportLabel,
};

// The windows' captions, which the tests look the windows up by.
constexpr char kToolCaption[] = "磁卡读写机工具";
constexpr char kFindCaption[] = "查找读写机";
constexpr char kCheckCaption[] = "核对卡片";
constexpr char kSelfTestCaption[] = "读写机自检";

}  // namespace writertool
