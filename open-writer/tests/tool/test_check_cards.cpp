// Check cards: a stack swiped one card after another is listed and marked against
// the number expected, a number read twice and the numbers missing from the run
// are shown, ESC while the writer waits ends the reading with the writer reset,
// and the list goes to the clipboard as the operator sees it.
#include <gtest/gtest.h>

#include "ToolUnderTest.h"

namespace {

using namespace writertool;

std::string Track2(const std::string& number) {
    std::string hex;
    for (unsigned char c : number) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    return hex;
}

}  // namespace

TEST(ToolCheck, AStackIsListedMarkedAndCopiedAndEscEndsTheWaitWithTheWriterReset) {
    tool::ToolFolder folder(std::string("[writer]\r\nLogFile=calls.log\r\n"));
    vw::VirtualWriter writer;
    // One line a card, in the order swiped; the last one waits in the writer. A writer
    // that answers a read in the manuals' layout: a blank track as an empty field.
    writer.Script("issue emptyfields tracks=-/" + Track2("1001") + "/-\n"   // expected
                  "issue emptyfields tracks=-/" + Track2("1002") + "/-\n"   // expected, the next number
                  "issue emptyfields tracks=41/" + Track2("1005") + "/-\n"  // another number, track 1 holds data
                  "issue emptyfields blank\n"                               // blank
                  "issue emptyfields blank readerror@read=31\n"             // the writer cannot read it
                  "issue emptyfields tracks=-/" + Track2("1001") + "/31\n"  // 1001 again
                  "hold emptyfields\n");
    e2e::Program tool(folder.Tool(), "");
    HWND check = tool::OpenWindow(tool, kCheckButton, kCheckCaption);
    ASSERT_TRUE(check);
    tool.Type(GetDlgItem(check, kExpectedEdit), L"1001");
    tool.Click(GetDlgItem(check, kStartButton));

    // Six cards read, the seventh waited for.
    ASSERT_TRUE(writer.WaitForEvent("holding the card to read", 120000));
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"请刷卡。按 Esc 键或“停止”按钮结束等待。"));
    EXPECT_EQ(tool::TextOf(tool, check, kExpectedEdit), L"1003");  // advanced past each card that carried it
    EXPECT_EQ(tool::TextOf(tool, check, kSummaryLabel), L"共 6 张；重复 1 张；缺号 2 个：1003、1004");
    tool::Screenshot(check, "check-cards");

    tool.PressKey(VK_ESCAPE);
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"已停止读卡。"));
    // The reset went out after the read the writer was waiting with.
    const std::string sent = writer.Received();
    const size_t read = sent.rfind("\x1b\x72");
    ASSERT_NE(read, std::string::npos);
    EXPECT_NE(sent.find("\x1b\x61", read), std::string::npos);
    // A card swiped now is not read: the writer no longer waits.
    writer.Swipe();
    ASSERT_TRUE(e2e::WaitFor([&] {
        char dir[MAX_PATH];
        GetEnvironmentVariableA("VWRITER_DIR", dir, MAX_PATH);
        return GetFileAttributesA((std::string(dir) + "\\swipe").c_str()) == INVALID_FILE_ATTRIBUTES;
    }));
    size_t readsAfterHold = 0;
    bool held = false;
    for (const vw::Traffic& line : writer.Log()) {
        if (line.kind == "event" && line.detail == "holding the card to read") held = true;
        if (held && line.kind == "event" && line.detail.rfind("card read", 0) == 0) ++readsAfterHold;
    }
    EXPECT_EQ(readsAfterHold, 0u);

    tool.Click(GetDlgItem(check, kCopyButton));
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"已把 6 行复制到剪贴板。"));
    const std::wstring copied = tool::ClipboardText();
    tool::KeepOutput("check-cards clipboard.txt", e2e::Utf8(copied));
    const std::wstring lines[] = {
        L"序号\t卡号（磁道2）\t磁道1\t磁道3\t核对\t重复\r\n",
        L"1\t1001\t无\t无\t本应的卡号\t\r\n",
        L"2\t1002\t无\t无\t本应的卡号\t\r\n",
        L"3\t1005\t有\t无\t其它卡号\t\r\n",
        L"4\t\t无\t无\t空白卡\t\r\n",
        L"5\t\t无\t无\t读不出（读卡状态 31",
        L"6\t1001\t无\t有\t其它卡号\t重复\r\n",
        L"共 6 张；重复 1 张；缺号 2 个：1003、1004\r\n",
    };
    size_t at = 0;
    for (const std::wstring& line : lines) {
        const size_t found = copied.find(line, at);
        EXPECT_NE(found, std::wstring::npos) << e2e::Utf8(line) << "\nin\n" << e2e::Utf8(copied);
        if (found != std::wstring::npos) at = found + line.size();
    }
    EXPECT_EQ(copied.rfind(L"序号", 0), 0u);
}
