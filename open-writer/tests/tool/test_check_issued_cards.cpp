// The writer tool checks a stack of cards that the full edition issued through our
// library, on a writer that answers a read as the writers people have used do
// (markers for blank and unreadable tracks, sentinels, 31 after a blank track).
// Each card is listed as it is, and the summary names the number missing from the
// run whatever else was read.
#include <gtest/gtest.h>

#include "Controls.h"
#include "FullEdition.h"
#include "ToolUnderTest.h"

namespace {

using namespace writertool;

std::string Hex(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    return hex.empty() ? "-" : hex;
}

}  // namespace

TEST(ToolCheckIssued, AStackOurProgramsIssuedIsListedAsItIsAndTheGapNamed) {
    vw::VirtualWriter writer;
    // The run 000100, 000101, 000103 issued from the full edition onto blank cards.
    std::vector<vw::Card> issued;
    {
        const e2e::PrivateFolder programs(
            "check-issued-", {e2e::Utf8(e2e::BinDir() + L"Tessarin.exe"), e2e::Utf8(e2e::BinDir() + L"Key_card.dll")},
            std::string("[writer]\r\nLogFile=Key_card.log\r\n"));
        e2e::Program tessarin(e2e::Utf16(programs.Path("Tessarin.exe")), "");
        for (const wchar_t* number : {L"000100", L"000101", L"000103"}) {
            SCOPED_TRACE(e2e::Utf8(number));
            writer.Script("issue blank");
            e2e::Box box = controls::WriteCard(tessarin, number);
            ASSERT_EQ(box.text, e2e::kIssued);
            ASSERT_TRUE(tessarin.CloseBox(box));
            const auto cards = writer.Cards();
            ASSERT_EQ(cards.size(), 1u);
            issued.push_back(cards.back());
        }
    }
    const auto card = [&](size_t i) {
        const vw::Card& c = issued[i];
        return "issue tracks=" + Hex(c.after[0]) + "/" + Hex(c.after[1]) + "/" + Hex(c.after[2]) + "\n";
    };
    // The stack in the order swiped; the last line waits in the writer.
    writer.Script(card(0) +                              // 000100, expected
                  card(1) +                              // 000101, expected
                  "issue blank\n"                        // a blank card
                  "issue tracks=-/393837363534333231/-\n"  // 987654321: a card of another run
                  "issue tracks=-/*/-\n"                 // track 2 the writer cannot read
                  + card(1) +                            // 000101 again
                  card(2) +                              // 000103: 000102 is missing
                  "hold\n");

    tool::ToolFolder folder(std::string("[writer]\r\nLogFile=calls.log\r\n"));
    e2e::Program tool(folder.Tool(), "");
    HWND check = tool::OpenWindow(tool, kCheckButton, kCheckCaption);
    ASSERT_TRUE(check);
    tool.Type(GetDlgItem(check, kExpectedEdit), L"000100");
    tool.Click(GetDlgItem(check, kStartButton));
    ASSERT_TRUE(writer.WaitForEvent("holding the card to read", 120000));
    // The gap named, and the stray card apart from the run.
    const std::wstring gap = L"共 7 张；重复 1 张；缺号 1 个：000102。";
    std::wstring summary;
    EXPECT_TRUE(e2e::WaitFor([&] {
        summary = tool::TextOf(tool, check, kSummaryLabel);
        return summary.rfind(gap, 0) == 0 && summary.find(L"987654321") != std::wstring::npos;
    }, 30000)) << e2e::Utf8(summary);
    tool::Screenshot(check, "check-issued-cards");
    tool.PressKey(VK_ESCAPE);
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"已停止读卡。"));

    tool.Click(GetDlgItem(check, kCopyButton));
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"已把 7 行复制到剪贴板。"));
    const std::wstring copied = tool::ClipboardText();
    tool::KeepOutput("check-issued-cards clipboard.txt", e2e::Utf8(copied));
    // Each row as the card is: its number, tracks 1 and 3 blank (无), the check.
    const std::wstring lines[] = {
        L"1\t000100\t无\t无\t本应的卡号\t\r\n",
        L"2\t000101\t无\t无\t本应的卡号\t\r\n",
        L"3\t\t无\t无\t空白卡\t\r\n",
        L"4\t987654321\t无\t无\t其它卡号\t\r\n",
        L"5\t\t无\t无\t读不出",
        L"6\t000101\t无\t无\t其它卡号\t重复\r\n",
        L"7\t000103\t无\t无\t其它卡号\t\r\n",
        summary + L"\r\n",
    };
    size_t at = 0;
    for (const std::wstring& line : lines) {
        const size_t found = copied.find(line, at);
        EXPECT_NE(found, std::wstring::npos) << e2e::Utf8(line) << "\nin\n" << e2e::Utf8(copied);
        if (found != std::wstring::npos) at = found + line.size();
    }
    // The unreadable card's row names the marker the writer sent for it.
    const size_t unreadable = copied.find(L"5\t\t无\t无\t读不出");
    ASSERT_NE(unreadable, std::wstring::npos);
    const std::wstring row = copied.substr(unreadable, copied.find(L"\r\n", unreadable) - unreadable);
    EXPECT_NE(row.find(L"1B 2A"), std::wstring::npos) << e2e::Utf8(row);
}
