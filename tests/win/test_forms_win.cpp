// The forms layer in one process: both editions' windows side by side, and a
// window's commands run one at a time.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "ControlIds.h"
#include "Forms.h"
#include "FullEditionWindow.h"
#include "SingleEditionWindow.h"

namespace {

class Forms : public ::testing::Test {
protected:
    void SetUp() override { application.Initialize(); }
    forms::Application application;
};

// A window with two command buttons and a field.
class CommandWindow : public forms::Form {
public:
    CommandWindow()
        : Form({tessarin::kWindowLook, 300, 100, true}),
          field(*this, {200, {10, 10, 100, 21}, ""}),
          first(*this, {201, {120, 10, 75, 25}, "&First"}),
          second(*this, {202, {200, 10, 75, 25}, "&Second"}) {}

    forms::Edit field;
    forms::Button first;
    forms::Button second;
};

void Click(const forms::Button& button) { SendMessageW(button.Handle(), BM_CLICK, 0, 0); }

}  // namespace

TEST_F(Forms, BothEditionsBuildTheirWindowsInOneProgram) {
    using namespace tessarin;
    const std::unique_ptr<forms::Form> full = MakeFullEditionWindow();
    const std::unique_ptr<forms::Form> single = MakeSingleEditionWindow();
    for (ControlId id : {kCardNumberEdit, kWriteButton, kCloseButton, kStartLabel, kQuantityLabel, kFormatLabel,
                         kStartEdit, kQuantityEdit, kFormatEdit, kLogMemo, kBatchButton, kSkipFoursCheck})
        EXPECT_NE(GetDlgItem(full->Handle(), id), nullptr) << id;
    for (ControlId id : {kCardNumberEdit, kWriteButton, kCloseButton})
        EXPECT_NE(GetDlgItem(single->Handle(), id), nullptr) << id;
    EXPECT_EQ(GetDlgItem(single->Handle(), kBatchButton), nullptr);
}

TEST_F(Forms, TheWindowAndTheTaskbarEntryShowTheApplicationIcon) {
    const std::unique_ptr<forms::Form> window = tessarin::MakeSingleEditionWindow();
    for (int which : {GCLP_HICON, GCLP_HICONSM}) {
        SCOPED_TRACE(which);
        const ULONG_PTR icon = GetClassLongPtrW(application.Handle(), which);
        EXPECT_NE(icon, 0u);  // this program's icon resource, as the programs have theirs
        EXPECT_EQ(GetClassLongPtrW(window->Handle(), which), icon);
    }
}

TEST_F(Forms, ACommandStartedInsideAnotherIsRefused) {
    CommandWindow window;
    int firstRuns = 0, secondRuns = 0;
    bool disabledMeanwhile = false, fieldEnabledMeanwhile = false;
    window.AddCommand(window.second, [&] { ++secondRuns; });
    window.AddCommand(window.first, [&] {
        ++firstRuns;
        disabledMeanwhile = !IsWindowEnabled(window.first.Handle()) && !IsWindowEnabled(window.second.Handle());
        fieldEnabledMeanwhile = IsWindowEnabled(window.field.Handle());
        // What a library's message loop would let through: clicks, a mnemonic,
        // and (as Enter or Space on a focused button do) the buttons' own clicks.
        Click(window.first);
        Click(window.second);
        SendMessageW(window.Handle(), WM_SYSCOMMAND, SC_KEYMENU, 's');
        window.first.Click();
        window.second.Click();
    });
    Click(window.first);
    EXPECT_EQ(firstRuns, 1);
    EXPECT_EQ(secondRuns, 0);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(fieldEnabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(window.first.Handle()));
    EXPECT_TRUE(IsWindowEnabled(window.second.Handle()));
    // Afterwards a command starts again, by a click and by its mnemonic.
    Click(window.second);
    SendMessageW(window.Handle(), WM_SYSCOMMAND, SC_KEYMENU, 's');
    EXPECT_EQ(secondRuns, 2);
}

TEST_F(Forms, ACloseRequestDuringACommandWaitsForItsEnd) {
    CommandWindow window;
    bool aliveAfterTheRequest = false, requestSeen = false;
    window.AddCommand(window.first, [&] {
        SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
        aliveAfterTheRequest = IsWindow(window.Handle()) != FALSE;
        requestSeen = window.CloseRequested();
    });
    HWND handle = window.Handle();
    Click(window.first);
    EXPECT_TRUE(aliveAfterTheRequest);
    EXPECT_TRUE(requestSeen);
    EXPECT_FALSE(IsWindow(handle));
}

TEST_F(Forms, ACommandThatRaisesStillEndsAndEnablesItsButtons) {
    CommandWindow window;
    window.AddCommand(window.first, [] { throw std::logic_error("raised"); });
    // The error box is the application's; here the exception stops at the dispatch.
    try {
        window.first.Click();
    } catch (const std::logic_error&) {
    }
    EXPECT_TRUE(IsWindowEnabled(window.first.Handle()));
    int runs = 0;
    window.AddCommand(window.second, [&] { ++runs; });
    Click(window.second);
    EXPECT_EQ(runs, 1);
}
