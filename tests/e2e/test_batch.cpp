// The full edition's batch run, driven through the window.
#include <gtest/gtest.h>

#include "FullEdition.h"

using e2e::Box;
using e2e::kIssued;
using e2e::LogOf;
using e2e::Program;

namespace {

// The numbers are kept as text so that a case can type something that is not one; skip may be left
// out of an initializer and is then false.
struct BatchFields {
    std::wstring start, quantity, format;
    bool skip = false;
};

// Fills in the batch fields as the operator does, with an old log in place.
void Prepare(const Program& program, const BatchFields& run) {
    program.Type(full::StartEdit(program), run.start);
    program.Type(full::QuantityEdit(program), run.quantity);
    program.Type(full::FormatEdit(program), run.format);
    // A click toggles the box, so this switches skipping on only where it was off; the runs that
    // ask for it each use a freshly started program.
    if (run.skip) program.ClickAndWait(full::SkipFours(program));
    // These two markers show afterwards whether the run cleared the log and whether it wrote a
    // number into the card field.
    program.Type(full::Log(program), L"old log");
    program.Type(full::CardNumberEdit(program), L"typed");
}

// Starts the run and checks that it ends in the error box with this text; closes it.
void RunIntoErrorBox(const Program& program, const std::wstring& error) {
    // Posted, not sent: the run stops in a modal box, and a sent click would wait for a box that
    // only this function closes.
    program.Click(full::BatchButton(program));
    Box box = program.WaitForBox();
    // A failed ASSERT leaves this function only; the calling test carries on with its own checks.
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, error);
    EXPECT_EQ(box.caption, L"Tessarin");
    EXPECT_TRUE(box.hasIcon);
    EXPECT_EQ(box.buttons.size(), 1u);  // the system's OK, in the system's language
    EXPECT_NE(GetDlgItem(box.handle, IDOK), nullptr);
    ASSERT_TRUE(program.CloseBox(box));
}

}  // namespace

TEST(Batch, IssuesTheRunSkippingFoursAndLogsEveryCard) {
    Program program(full::Exe(), "1,-5,av,1,1");
    Prepare(program, {L"1", L"5", L"%.6d", true});
    program.ClickAndWait(full::BatchButton(program));
    EXPECT_EQ(program.Numbers(), (std::vector<std::string>{"000001", "000002", "000003", "000005", "000006"}));
    // A card abandoned with Esc, or one whose library call faulted, does not stop the run.
    EXPECT_EQ(program.Text(full::Log(program)), LogOf({{L"000001", kIssued},
                                                       {L"000002", e2e::kEscaped},
                                                       {L"000003", L""},
                                                       {L"000005", kIssued},
                                                       {L"000006", kIssued}}));
    EXPECT_EQ(program.Text(full::CardNumberEdit(program)), L"000006");
    for (const auto& call : program.Calls()) {
        EXPECT_EQ(call.port, "1,9600,N,8,1");
        EXPECT_EQ(call.third, 2);
    }
    EXPECT_TRUE(program.NoBoxWithin(200));
}

TEST(Batch, FormatsAndQuantities) {
    struct Case {
        BatchFields run;
        std::vector<std::string> numbers;
    };
    // Every number from 40 to 49 contains a 4, so the first case jumps from 40 to 50. A quantity
    // of zero or less issues nothing and is no error, yet the old log is still cleared.
    const Case cases[] = {
        {{L"40", L"1", L"%.6d", true}, {"000050"}},
        {{L"1", L"3", L"A%.4d", false}, {"A0001", "A0002", "A0003"}},
        {{L"1", L"0", L"%.6d", false}, {}},
        {{L"1", L"-2", L"%.6d", false}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(e2e::Utf8(c.run.start + L" " + c.run.quantity + L" " + c.run.format));
        // A new program for each case, because Numbers returns everything since the start and the
        // skip setting would carry over.
        Program program(full::Exe(), "");
        Prepare(program, c.run);
        program.ClickAndWait(full::BatchButton(program));
        EXPECT_EQ(program.Numbers(), c.numbers);
        std::vector<std::pair<std::wstring, std::wstring>> cards;
        for (const auto& number : c.numbers) cards.push_back({e2e::Utf16(number), kIssued});
        EXPECT_EQ(program.Text(full::Log(program)), LogOf(cards));  // the old log is gone
        EXPECT_TRUE(program.NoBoxWithin(200));
    }
}

TEST(Batch, BadInputShowsTheErrorBoxAndIssuesNothing) {
    struct Case {
        BatchFields run;
        const wchar_t* error;
    };
    // In turn: a conversion that does not suit an integer, more conversions than arguments, a
    // start that is no number, and a width too large to build.
    const Case cases[] = {
        {{L"1", L"5", L"%s"}, L"Format '%s' invalid or incompatible with argument."},
        {{L"1", L"5", L"%d-%d"}, L"No argument for format '%d'"},
        {{L"abc", L"5", L"%.6d"}, L"'abc' is not a valid integer value."},
        {{L"1", L"5", L"%2147483647d"}, L"Out of memory."},
    };
    // One program serves all the cases, so each also shows that the error before it did no lasting
    // harm.
    Program program(full::Exe(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(e2e::Utf8(c.error));
        Prepare(program, c.run);
        RunIntoErrorBox(program, c.error);
        // The log is emptied before the input is found bad, while the card field is not touched
        // until a number has been formatted.
        EXPECT_EQ(program.Text(full::Log(program)), L"");
        EXPECT_EQ(program.Text(full::CardNumberEdit(program)), L"typed");
    }
    EXPECT_TRUE(program.Calls().empty());
    // The window stays usable after the errors.
    Prepare(program, {L"7", L"1", L"%d"});
    program.ClickAndWait(full::BatchButton(program));
    // Covers the program's whole life, so 7 alone also confirms that the failed runs issued
    // nothing.
    EXPECT_EQ(program.Numbers(), std::vector<std::string>{"7"});
}

TEST(Batch, AnEmptyCardNumberEndsTheRunWithTheErrorBox) {
    Program program(full::Exe(), "");
    // A lone "%" formats to an empty text without an error, so it is the writing of the card that
    // refuses it.
    Prepare(program, {L"1", L"5", L"%"});
    RunIntoErrorBox(program, L"卡号为空，不能写卡.");
    // Empty and no longer "typed": the number goes into the field before it is checked.
    EXPECT_EQ(program.Text(full::CardNumberEdit(program)), L"");
    EXPECT_EQ(program.Text(full::Log(program)), L"");
    EXPECT_TRUE(program.Calls().empty());
}

TEST(Batch, ALongRunKeepsEveryLineOfItsLog) {
    Program program(full::Exe(), "");
    // Each card adds 18 characters, 6 digits, 8 of message and two line breaks, so the log reaches
    // 180,000, well past the 32,767 an edit control accepts from typing by default.
    Prepare(program, {L"1", L"10000", L"%.6d"});
    program.ClickAndWait(full::BatchButton(program));
    ASSERT_EQ(program.Calls().size(), 10000u);
    const std::wstring log = program.Text(full::Log(program));
    std::vector<std::pair<std::wstring, std::wstring>> cards;
    for (int n = 1; n <= 10000; ++n) {
        wchar_t number[16];
        swprintf(number, 16, L"%06d", n);
        cards.push_back({number, kIssued});
    }
    // Sizes are compared first for a readable failure; the texts are compared inside EXPECT_TRUE
    // so that a mismatch does not print both in full.
    EXPECT_EQ(log.size(), LogOf(cards).size());
    EXPECT_TRUE(log == LogOf(cards));
    DWORD_PTR lines = 0;
    SendMessageTimeoutW(full::Log(program), EM_GETLINECOUNT, 0, 0, SMTO_NORMAL, 30000, &lines);
    EXPECT_EQ(lines, 20001u);  // 20,000 lines and the empty one after the last break
}

TEST(Batch, AnErrorMidRunKeepsWhatWasDone) {
    // "*" as the index takes the number as the index: only card 0 can be formatted.
    Program program(full::Exe(), "");
    // Card 0 asks for argument 0, which is there; card 1 asks for argument 1, and only one is
    // passed, so the run stops at its second card.
    Prepare(program, {L"0", L"3", L"%*:d"});
    RunIntoErrorBox(program, L"No argument for format '%*:d'");
    EXPECT_EQ(program.Numbers(), std::vector<std::string>{"0"});
    EXPECT_EQ(program.Text(full::Log(program)), LogOf({{L"0", kIssued}}));
    // Still the first card's number, since formatting the second failed before anything reached
    // the field.
    EXPECT_EQ(program.Text(full::CardNumberEdit(program)), L"0");
}
