// The 32-bit deliverable issues a card through the real binding. Runs only when
// TESSARIN_BIN names the folder of the 32-bit programs (their own test tree sets it).
#include <gtest/gtest.h>

#include "FullEdition.h"

TEST(Deliverable, TessarinIssuesACard) {
    if (!GetEnvironmentVariableW(L"TESSARIN_BIN", nullptr, 0)) GTEST_SKIP() << "TESSARIN_BIN not set";
    e2e::Program program(full::Exe(), "1");
    e2e::Box box = full::WriteCard(program, L"20261215", 120000);
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, e2e::kIssued);
    EXPECT_EQ(box.caption, L"Tessarin");
    program.PressOk(box);
    ASSERT_TRUE(program.WaitBoxClosed(box, 120000));
    const auto calls = program.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].port, "1,9600,N,8,1");
    EXPECT_EQ(calls[0].data, "20261215");
    EXPECT_EQ(calls[0].third, 2);
    program.Click(full::CloseButton(program));
    EXPECT_EQ(program.WaitForExit(120000), 0);
}
