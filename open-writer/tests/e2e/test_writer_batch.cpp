// A batch run through the full edition's window, issued by our Key_card.dll on the
// virtual writer: the cards written and the memo's log must agree.
#include <gtest/gtest.h>

#include <cstdio>

#include "FullEdition.h"
#include "VirtualWriter.h"

using e2e::Program;

TEST(WriterBatch, TwoHundredCardsWithEscOnTheFiftieth) {
    const int kCards = 200, kEscaped = 50;
    const std::wstring &kIssued = e2e::kIssued, &kEsc = e2e::kEscaped;

    vw::VirtualWriter writer;
    writer.Script("issue x" + std::to_string(kEscaped - 1) + "\nhold\nissue");
    Program program(full::Exe(), "");
    program.Type(full::StartEdit(program), L"1");
    program.Type(full::QuantityEdit(program), std::to_wstring(kCards));
    program.Type(full::FormatEdit(program), L"%.6d");
    program.Click(full::BatchButton(program));

    ASSERT_TRUE(writer.WaitForEvent("holding the card", 300000));
    HWND prompt = vw::WaitForPrompt(program);
    ASSERT_NE(prompt, nullptr);
    program.PressKey(VK_ESCAPE);

    std::wstring expected;
    std::vector<std::string> issued;
    for (int n = 1; n <= kCards; ++n) {
        char number[16];
        snprintf(number, sizeof number, "%06d", n);
        expected += platform::Utf16(number) + L"\r\n" + (n == kEscaped ? kEsc : kIssued) + L"\r\n";
        if (n != kEscaped) issued.push_back(number);
    }
    std::wstring log;
    e2e::WaitFor([&] { return (log = program.Text(full::Log(program))).size() >= expected.size(); }, 600000);
    EXPECT_TRUE(log == expected) << e2e::Utf8(log.substr(0, 2000));

    const auto cards = writer.Cards();
    ASSERT_EQ(cards.size(), issued.size());
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(issued[i]);
        EXPECT_EQ(cards[i].status, 0x30);
        EXPECT_EQ(cards[i].after[1], issued[i]);
        EXPECT_EQ(cards[i].after[0], cards[i].before[0]);
        EXPECT_EQ(cards[i].after[2], cards[i].before[2]);
    }
    // One write command per card, the abandoned one included, and one reset that
    // abandoned it.
    EXPECT_EQ(writer.WriteCommands(), static_cast<size_t>(kCards));
    EXPECT_TRUE(writer.HasEvent("reset cancels the waiting card"));
    EXPECT_EQ(program.Text(full::CardNumberEdit(program)), L"000200");
}
