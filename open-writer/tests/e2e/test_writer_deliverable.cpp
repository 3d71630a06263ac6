// The 32-bit Tessarin issues one card through the 32-bit Key_card.dll of ours on the
// virtual writer. Runs from the 32-bit test tree, which sets TESSARIN_BIN to the
// folder holding both.
#include <gtest/gtest.h>

#include "FullEdition.h"
#include "VirtualWriter.h"

TEST(WriterDeliverable, TessarinIssuesACard) {
    if (!GetEnvironmentVariableW(L"TESSARIN_BIN", nullptr, 0)) GTEST_SKIP() << "TESSARIN_BIN not set";
    vw::VirtualWriter writer;
    writer.Script("issue");
    e2e::Program program(full::Exe(), "");
    e2e::Box box = full::WriteCard(program, L"20261215", 180000);
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, e2e::kIssued);
    program.PressOk(box);
    ASSERT_TRUE(program.WaitBoxClosed(box, 120000));
    const auto cards = writer.Cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].after[1], "20261215");
    EXPECT_EQ(cards[0].after[0], cards[0].before[0]);
    EXPECT_EQ(cards[0].after[2], cards[0].before[2]);
    program.Click(full::CloseButton(program));
    EXPECT_EQ(program.WaitForExit(120000), 0);
}
