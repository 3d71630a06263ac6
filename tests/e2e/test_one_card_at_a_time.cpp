// One card at a time, closing mid-run, and a window that stays alive during a
// run: with a writer library that lets window messages through while it waits
// for a card (KEYCARD_SIM_PUMP), and with one that lets nothing through.
#include <gtest/gtest.h>

#include <tuple>

#include "Editions.h"
#include "FullEdition.h"

using e2e::Box;
using e2e::kIssued;
using e2e::LogOfIssued;
using e2e::Program;

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A writer that waits this long for each card, dispatching the program's
// messages meanwhile or not.
Environment SlowWriter(int waitMs, bool letsMessagesThrough) {
    return {{"KEYCARD_SIM_WAIT_MS", std::to_string(waitMs)}, {"KEYCARD_SIM_PUMP", letsMessagesThrough ? "1" : "0"}};
}

bool WaitForCalls(const Program& program, size_t calls) {
    return e2e::WaitFor([&] { return program.Calls().size() >= calls; });
}

// Writes card 42 with the write button; true once the card is in progress.
bool StartSingleCard(const Program& program) {
    program.Type(controls::CardNumberEdit(program), L"42");
    program.Click(controls::WriteButton(program));
    return WaitForCalls(program, 1);
}

void PrepareRun(const Program& program, const wchar_t* quantity) {
    program.Type(full::StartEdit(program), L"1");
    program.Type(full::QuantityEdit(program), quantity);
    program.Type(full::FormatEdit(program), L"%.6d");
}

// What an operator might do while card 2 of a run is being written.
struct Intrusion {
    const char* name;
    void (*act)(const Program& program);
};

const Intrusion kIntrusions[] = {
    {"BatchClickedAgain", [](const Program& p) { p.Click(full::BatchButton(p)); }},
    {"WriteClicked", [](const Program& p) { p.Click(full::WriteButton(p)); }},
    {"AltW", [](const Program& p) { p.PressKey('W', true); }},
    {"EnterOnTheFocus", [](const Program& p) { p.PressKey(VK_RETURN); }},
    {"SpaceOnTheFocus", [](const Program& p) { p.PressKey(VK_SPACE); }},
};

// The intrusion, and whether the writer lets messages through while it waits
// (they reach the window during the card) or not (they wait for the window's
// own turn between cards).
class MidRun : public ::testing::TestWithParam<std::tuple<Intrusion, bool>> {};

}  // namespace

// Each card is issued once and logged once, whatever reaches the window while a
// card is in progress; meanwhile the command buttons show disabled and the
// fields stay editable; afterwards the buttons are enabled and the focus is back.
TEST_P(MidRun, NoSecondCommandStartsWhileACardIsWritten) {
    const auto& [intrusion, letsMessagesThrough] = GetParam();
    Program program(full::Exe(), "", SlowWriter(700, letsMessagesThrough));
    PrepareRun(program, L"3");
    program.Click(full::BatchButton(program));
    ASSERT_TRUE(WaitForCalls(program, 2));

    EXPECT_FALSE(IsWindowEnabled(full::BatchButton(program)));
    EXPECT_FALSE(IsWindowEnabled(full::WriteButton(program)));
    EXPECT_TRUE(IsWindowEnabled(full::CloseButton(program)));
    for (HWND field : {full::CardNumberEdit(program), full::StartEdit(program), full::QuantityEdit(program),
                       full::FormatEdit(program), full::Log(program)})
        EXPECT_TRUE(IsWindowEnabled(field));
    intrusion.act(program);

    ASSERT_TRUE(e2e::WaitFor([&] { return IsWindowEnabled(full::BatchButton(program)); }));
    EXPECT_TRUE(IsWindowEnabled(full::WriteButton(program)));
    EXPECT_EQ(program.Numbers(), (std::vector<std::string>{"000001", "000002", "000003"}));
    EXPECT_EQ(program.Text(full::Log(program)), LogOfIssued(1, 3));
    EXPECT_EQ(program.Text(full::CardNumberEdit(program)), L"000003");
    EXPECT_EQ(program.Focus(), full::BatchButton(program));
    EXPECT_TRUE(program.NoBoxWithin(300));
    EXPECT_EQ(program.Calls().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(OneCardAtATime, MidRun, ::testing::Combine(::testing::ValuesIn(kIntrusions), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Intrusion, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WriterLetsMessagesThrough" : "WriterLetsNothingThrough");
                         });

// The single card's own box comes once, for the one card; a second click while
// the card is written starts nothing.
TEST(OneCardAtATime, ASingleCardIsWrittenOnceWhateverIsClickedMeanwhile) {
    for (const Edition& edition : Editions()) {
        SCOPED_TRACE(edition.name);
        Program program(e2e::BinDir() + edition.exe, "", SlowWriter(700, true));
        ASSERT_TRUE(StartSingleCard(program));
        EXPECT_FALSE(IsWindowEnabled(controls::WriteButton(program)));
        program.Click(controls::WriteButton(program));
        program.PressKey('W', true);
        Box box = program.WaitForBox();
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, kIssued);
        ASSERT_TRUE(program.CloseBox(box));
        EXPECT_TRUE(program.NoBoxWithin(500));
        EXPECT_EQ(program.Calls().size(), 1u);
        EXPECT_TRUE(IsWindowEnabled(controls::WriteButton(program)));
        EXPECT_EQ(program.Focus(), controls::WriteButton(program));
    }
}

namespace {

// The ways an operator closes the window.
struct Closing {
    const char* name;
    void (*act)(const Program& program);
};

const Closing kClosings[] = {
    {"CloseMessage", [](const Program& p) { PostMessageW(p.MainWindow(), WM_CLOSE, 0, 0); }},
    {"CloseButton", [](const Program& p) { p.Click(p.Control(tessarin::kCloseButton)); }},
    {"SystemMenu", [](const Program& p) { PostMessageW(p.MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"AltF4", [](const Program& p) { p.PressKey(VK_F4, true); }},
    {"AltC", [](const Program& p) { p.PressKey('C', true); }},
};

class ClosingMidCard : public ::testing::TestWithParam<Closing> {};

}  // namespace

// The card in progress finishes, the run ends there, and the window goes
// without a question: no box holds the process, which ends with 0.
TEST_P(ClosingMidCard, TheCardFinishesAndTheProgramEnds) {
    {
        SCOPED_TRACE("batch run");
        Program program(full::Exe(), "", SlowWriter(700, true));
        PrepareRun(program, L"5");
        program.Click(full::BatchButton(program));
        ASSERT_TRUE(WaitForCalls(program, 2));
        GetParam().act(program);
        EXPECT_EQ(program.WaitForExit(), 0);
        EXPECT_EQ(program.Numbers(), (std::vector<std::string>{"000001", "000002"}));
    }
    for (const Edition& edition : Editions()) {
        SCOPED_TRACE(edition.name);
        Program program(e2e::BinDir() + edition.exe, "", SlowWriter(700, true));
        ASSERT_TRUE(StartSingleCard(program));
        GetParam().act(program);
        EXPECT_EQ(program.WaitForExit(), 0);
        EXPECT_EQ(program.Numbers(), std::vector<std::string>{"42"});
    }
}

INSTANTIATE_TEST_SUITE_P(OneCardAtATime, ClosingMidCard, ::testing::ValuesIn(kClosings),
                         [](const ::testing::TestParamInfo<Closing>& info) { return info.param.name; });

// A writer that lets nothing through while it waits: between cards the window
// still shows the log and the card number as the run goes, and closing it
// (here by the close button's mnemonic, or the close message) ends the run
// after the card in progress.
TEST(OneCardAtATime, AWriterThatLetsNothingThroughLeavesTheWindowAlive) {
    const Closing closings[] = {
        kClosings[0],
        {"AltC", [](const Program& p) { p.PressKey('C', true); }},
    };
    for (const Closing& closing : closings) {
        SCOPED_TRACE(closing.name);
        Program program(full::Exe(), "", SlowWriter(300, false));
        PrepareRun(program, L"20");
        program.Click(full::BatchButton(program));

        // Progress shows while the run goes on.
        EXPECT_TRUE(e2e::WaitFor([&] { return program.Text(full::Log(program)).rfind(LogOfIssued(1, 2), 0) == 0; }));
        EXPECT_LT(program.Calls().size(), 20u);
        EXPECT_NE(program.Text(full::CardNumberEdit(program)), L"");

        const size_t inProgress = program.Calls().size();
        closing.act(program);
        EXPECT_EQ(program.WaitForExit(), 0);
        const size_t issued = program.Calls().size();
        // The card in progress is finished, no other starts (one more only if a
        // card began between counting and closing).
        EXPECT_GE(issued, inProgress);
        EXPECT_LE(issued, inProgress + 1);
        EXPECT_LT(issued, 20u);
    }
}
