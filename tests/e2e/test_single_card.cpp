// The single-card command and closing, in both editions, driven as an operator would.
#include <gtest/gtest.h>

#include "Editions.h"

using e2e::Box;
using e2e::Program;
using controls::WriteCard;
using e2e::kIssued;

namespace {

// Each test below runs once per entry of Editions(), so a body may rely only on controls and
// behaviour that every listed edition has; what differs comes from GetParam().
class SingleCard : public ::testing::TestWithParam<Edition> {
protected:
    // The two parts are joined with no separator between them, so BinDir() has to end in one.
    std::wstring Exe() const { return e2e::BinDir() + GetParam().exe; }

};

}  // namespace

// The empty call list at the end shows that the number is checked before the library is reached: a
// box alone would not prove that no card was attempted.
TEST_P(SingleCard, EmptyNumberAsksForOneAndReturnsTheFocus) {
    const Edition& edition = GetParam();
    Program program(Exe(), "");
    program.Click(controls::WriteButton(program));
    Box box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, L"请输入卡号!");
    EXPECT_EQ(box.caption, edition.title);
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
    ASSERT_TRUE(program.CloseBox(box));
    EXPECT_EQ(program.Focus(), controls::CardNumberEdit(program));
    EXPECT_TRUE(program.Calls().empty());
}

TEST_P(SingleCard, EveryResultCodeShowsItsMessage) {
    struct Case {
        const char* code;
        const wchar_t* message;
    };
    // Besides 1 and -1 to -5, which have their own messages, the list takes their neighbours 0, 2
    // and -6, which all share one message. The array keeps only pointers from c_str(), so the
    // strings behind them must outlive it.
    const Case cases[] = {
        {"1", e2e::kIssued.c_str()},
        {"-1", e2e::kPortFailed.c_str()},
        {"-2", e2e::kNoWriter.c_str()},
        {"-3", e2e::kPortSettings.c_str()},
        {"-4", e2e::kWriteFailed.c_str()},
        {"-5", e2e::kEscaped.c_str()},
        {"0", e2e::kOther.c_str()},
        {"2", e2e::kOther.c_str()},
        {"-6", e2e::kOther.c_str()},
    };
    std::string script;
    // Gives "1,-1,-2,-3,-4,-5,0,2,-6". The results are used up one per call, so the clicks below
    // must follow the same order as the script.
    for (const Case& c : cases) script += std::string(script.empty() ? "" : ",") + c.code;
    const Edition& edition = GetParam();
    Program program(Exe(), script);
    program.Type(controls::CardNumberEdit(program), L"12345");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The number stays in the field: pressing the button again writes it again.
        program.Click(controls::WriteButton(program));
        Box box = program.WaitForBox();
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.caption, edition.title);
        EXPECT_FALSE(box.hasIcon);
        ASSERT_TRUE(program.CloseBox(box));
        EXPECT_EQ(program.Text(controls::CardNumberEdit(program)), L"12345");
    }
    const auto calls = program.Calls();
    // Failed writes count as calls too: nine clicks, nine calls, with no retry after an error
    // code.
    ASSERT_EQ(calls.size(), std::size(cases));
    for (const auto& call : calls) {
        EXPECT_EQ(call.port, "1,9600,N,8,1");
        EXPECT_EQ(call.data, "12345");
        EXPECT_EQ(call.third, 2);
    }
}

// The two script entries make the first two calls fault in different ways; both must end in the
// same empty box, with the process still able to write the third card.
TEST_P(SingleCard, AFaultInsideTheLibraryShowsAnEmptyBoxAndTheProgramGoesOn) {
    Program program(Exe(), "av,raise");
    for (int i = 0; i < 2; ++i) {
        Box box = WriteCard(program, L"777");
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, L"");
        EXPECT_FALSE(box.hasIcon);
        ASSERT_TRUE(program.CloseBox(box));
    }
    Box box = WriteCard(program, L"778");  // the script is used up: the writer issues it
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, kIssued);
    ASSERT_TRUE(program.CloseBox(box));
    // The two faulting calls are recorded as well as the good one.
    EXPECT_EQ(program.Calls().size(), 3u);
}

TEST_P(SingleCard, NumbersReachTheLibraryUnchanged) {
    // Blanks alone do not count as an empty number, and neither outer blanks, leading zeros,
    // length nor characters outside ASCII may be altered on the way.
    const std::wstring numbers[] = {L"   ", L" 0042 ", std::wstring(300, L'9'), L"卡号123"};
    Program program(Exe(), "");
    for (const auto& number : numbers) {
        Box box = WriteCard(program, number);
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, kIssued);
        ASSERT_TRUE(program.CloseBox(box));
    }
    const auto calls = program.Calls();
    ASSERT_EQ(calls.size(), std::size(numbers));
    // The library receives bytes, so the expected value is the number converted from wide
    // characters.
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].data, e2e::Ansi(numbers[i])) << i;
    if (GetACP() == 936) {
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, "123" would become part of \xC5. These bytes hold only under code page 936.
        EXPECT_EQ(calls[3].data, "\xBF\xA8\xBA\xC5" "123");  // GBK
    }
}

TEST_P(SingleCard, BoxCaptionIsTheProgramFileName) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"tessarin-rename\\";
    // If the folder already exists this call fails without effect on the test, and the copies
    // below overwrite what is in it.
    CreateDirectoryW(dir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(Exe().c_str(), (dir + L"CARDTOOL.EXE").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((e2e::BinDir() + L"Key_card.dll").c_str(), (dir + L"Key_card.dll").c_str(), FALSE));
    {
        // The inner block ends the program object's life before the deletions, as Windows refuses
        // to delete an executable that is still running.
        Program program(dir + L"CARDTOOL.EXE", "");
        program.Click(controls::WriteButton(program));
        Box box = program.WaitForBox();
        ASSERT_NE(box.handle, nullptr);
        // The extension is dropped and only the first letter stays a capital: CARDTOOL.EXE gives
        // Cardtool.
        EXPECT_EQ(box.caption, L"Cardtool");
        ASSERT_TRUE(program.CloseBox(box));
    }
    DeleteFileW((dir + L"CARDTOOL.EXE").c_str());
    DeleteFileW((dir + L"Key_card.dll").c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST_P(SingleCard, TheCloseButtonEndsTheProgramAtOnce) {
    Program program(Exe(), "");
    program.Click(controls::CloseButton(program));
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST_P(SingleCard, TheWindowsOwnCloseEndsTheProgram) {
    Program program(Exe(), "");
    // Posted, not sent, so the test goes on to wait for the exit instead of waiting for the window
    // to handle the message.
    PostMessageW(program.MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_TRUE(program.Calls().empty());
}

TEST_P(SingleCard, KeyboardTabOrderMnemonicsAndTheBoxKeys) {
    const Edition& edition = GetParam();
    Program program(Exe(), "1,1");
    ASSERT_EQ(program.Focus(), controls::CardNumberEdit(program));
    // Key presses go to the foreground window, so the rest of the test means nothing unless this
    // holds.
    ASSERT_EQ(GetForegroundWindow(), program.MainWindow());
    // Tab walks the controls in the layout's tab order and wraps round.
    for (const tessarin::ControlId next : edition.tabOrder) {
        // The focus starts in the card number field, so tabOrder begins with the stop after it.
        program.PressKey(VK_TAB);
        EXPECT_EQ(program.Focus(), program.Control(next)) << next;
    }
    // Enter in the card number field does nothing: there is no default button.
    program.Type(controls::CardNumberEdit(program), L"31");
    program.PressKey(VK_RETURN);
    EXPECT_TRUE(program.NoBoxWithin(500));
    EXPECT_TRUE(program.Calls().empty());

    // Alt+W writes; Enter closes the box.
    program.PressKey('W', true);
    Box box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, kIssued);
    program.PressKey(VK_RETURN);
    // The box has to be gone before the next Alt+W, which is meant for the main window.
    EXPECT_TRUE(program.WaitBoxClosed(box));

    // Esc closes the box as well.
    program.PressKey('W', true);
    box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    program.PressKey(VK_ESCAPE);
    EXPECT_TRUE(program.WaitBoxClosed(box));
    // One call per Alt+W: the Enter and Esc that closed the boxes did not start another write.
    EXPECT_EQ(program.Calls().size(), 2u);

    // Alt+C closes the window and ends the program.
    program.PressKey('C', true);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// The edition's name becomes part of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Editions, SingleCard, ::testing::ValuesIn(Editions()),
                         [](const ::testing::TestParamInfo<Edition>& info) { return info.param.name; });
