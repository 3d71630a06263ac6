/*
 * Checks WriteCard against the scripted library fake: the fixture empties the fake, a test may
 * script an answer or a hook, and the outcome or the recorded calls are compared. WriteCard turns
 * the result code into a success flag and a message, passes fixed settings along with the card
 * data, and refuses empty data before the library is reached.
 */
#include <gtest/gtest.h>

#include <climits>

#include "FakeKeyCard.h"
#include "CardWriter.h"

namespace {

class CardWriter : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
};

struct CodeCase {
    int32_t code;
    bool success;
    const char* message;
};

// Of these codes only 1 is a success; 0, 2, -6 and the ends of the int32_t range lie outside the
// specific errors and share one message.
const CodeCase kCodes[] = {
    {1, true, "恭喜，发卡成功！"},
    {-1, false, "错误，所选串行口打不开！"},
    {-2, false, "错误，与磁卡读写机通信失败(磁卡机没有与主机连接或连接不正确)！"},
    {-3, false, "错误，串口设置错误！"},
    {-4, false, "错误，写卡错误！"},
    {-5, false, "用户 ESC 退出当前操作！"},
    {0, false, "其它错误！"},
    {2, false, "其它错误！"},
    {-6, false, "其它错误！"},
    {INT32_MIN, false, "其它错误！"},
    {INT32_MAX, false, "其它错误！"},
};

}  // namespace

TEST_F(CardWriter, MapsEveryResultCode) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(c.code);
        fake::Library().script = {c.code};
        const cardwriter::IssueOutcome outcome = cardwriter::WriteCard("000042");
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.message, c.message);
    }
}

TEST_F(CardWriter, PassesTheFixedSettingsAndTheCardDataWhole) {
    // Blanks count as data, not as empty, and the last entry is not valid UTF-8, so natively its
    // bytes must pass through unchanged.
    const std::string numbers[] = {"1", "   ", std::string(100000, '7'), "\xBF\xA8"};
    for (const std::string& number : numbers) cardwriter::WriteCard(number);
    const auto& calls = fake::Library().calls;
    // Stops the test on a mismatch, since the loop below uses the call index to read numbers.
    ASSERT_EQ(calls.size(), std::size(numbers));
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].port, "1,9600,N,8,1");
        EXPECT_EQ(calls[i].data, numbers[i]);
        EXPECT_EQ(calls[i].third, 2);
    }
}

TEST_F(CardWriter, ALibraryThatRaisesGivesFailureAndNoMessage) {
    fake::Library().script = {std::nullopt};
    const cardwriter::IssueOutcome outcome = cardwriter::WriteCard("5");
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.message, "");
}

TEST_F(CardWriter, EmptyCardDataRaisesWithoutCallingTheLibrary) {
    EXPECT_THROW(cardwriter::WriteCard(""), cardwriter::EmptyCardNumber);
    EXPECT_TRUE(fake::Library().calls.empty());
}

TEST_F(CardWriter, EachCallGetsAFreshBuffer) {
    // The library may write into the card data; the next card must not see it.
    fake::Library().during = [](char* data) { data[0] = 'X'; };
    // The fake records the data before the hook changes it, so a reused buffer would show only in
    // the second call, as X23.
    cardwriter::WriteCard("123");
    cardwriter::WriteCard("123");
    ASSERT_EQ(fake::Library().calls.size(), 2u);
    EXPECT_EQ(fake::Library().calls[1].data, "123");
}
