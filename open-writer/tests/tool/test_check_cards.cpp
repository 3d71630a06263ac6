// Check cards: a stack swiped one card after another is listed and marked against
// the number expected, a number read twice and the numbers missing from the run
// are shown, ESC while the writer waits ends the reading with the writer reset,
// and the list goes to the clipboard as the operator sees it.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>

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
    writer.Script("issue emptyfields tracks=-/" + Track2("1001") + "/-\n"       // expected
                  "issue emptyfields tracks=-/" + Track2("1002") + "/-\n"       // expected, the next number
                  "issue emptyfields tracks=41/" + Track2("1005") + "/-\n"      // another number, track 1 holds data
                  "issue emptyfields tracks=-/" + Track2("987654321") + "/-\n"  // a stray card, not of the run
                  "issue emptyfields blank\n"                                   // blank
                  "issue emptyfields blank readerror@read=31\n"                 // the writer cannot read it
                  "issue emptyfields tracks=-/" + Track2("1001") + "/31\n"      // 1001 again
                  "hold emptyfields\n");
    e2e::Program tool(folder.Tool(), "");
    HWND check = tool::OpenWindow(tool, kCheckButton, kCheckCaption);
    ASSERT_TRUE(check);
    tool.Type(GetDlgItem(check, kExpectedEdit), L"1001");
    tool.Click(GetDlgItem(check, kStartButton));

    // Seven cards read, the eighth waited for.
    ASSERT_TRUE(writer.WaitForEvent("holding the card to read", 120000));
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"请刷卡。按 Esc 键或“停止”按钮结束等待。"));
    EXPECT_EQ(tool::TextOf(tool, check, kExpectedEdit), L"1003");  // advanced past each card that carried it
    // The stray card neither ends the run nor hides its gap.
    const std::wstring summary = L"共 7 张；重复 1 张；缺号 2 个：1003、1004。另有 1 个卡号不属于 1001–1005 这一号段：987654321。";
    EXPECT_EQ(tool::TextOf(tool, check, kSummaryLabel), summary);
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
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"已把 7 行复制到剪贴板。"));
    const std::wstring copied = tool::ClipboardText();
    tool::KeepOutput("check-cards clipboard.txt", e2e::Utf8(copied));
    const std::wstring lines[] = {
        L"序号\t卡号（磁道2）\t磁道1\t磁道3\t核对\t重复\r\n",
        L"1\t1001\t无\t无\t本应的卡号\t\r\n",
        L"2\t1002\t无\t无\t本应的卡号\t\r\n",
        L"3\t1005\t有\t无\t其它卡号\t\r\n",
        L"4\t987654321\t无\t无\t其它卡号\t\r\n",
        L"5\t\t无\t无\t空白卡\t\r\n",
        L"6\t\t无\t无\t读不出（读卡状态 31",
        L"7\t1001\t无\t有\t其它卡号\t重复\r\n",
        summary + L"\r\n",
    };
    size_t at = 0;
    for (const std::wstring& line : lines) {
        const size_t found = copied.find(line, at);
        EXPECT_NE(found, std::wstring::npos) << e2e::Utf8(line) << "\nin\n" << e2e::Utf8(copied);
        if (found != std::wstring::npos) at = found + line.size();
    }
    EXPECT_EQ(copied.rfind(L"序号", 0), 0u);

    // Every cell shows whole in its column: the marks and their details.
    HWND list = GetDlgItem(check, kCardList);
    size_t lineStart = copied.find(L"\r\n") + 2;
    for (int row = 0; row < 7; ++row) {
        const size_t lineEnd = copied.find(L"\r\n", lineStart);
        ASSERT_NE(lineEnd, std::wstring::npos);
        const std::wstring line = copied.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        size_t cellStart = 0;
        for (int column = 0; cellStart <= line.size(); ++column) {
            const size_t tab = std::min(line.find(L'\t', cellStart), line.size());
            const std::wstring cell = line.substr(cellStart, tab - cellStart);
            cellStart = tab + 1;
            const int width = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, column, 0));
            // The list view leaves 6 pixels either side of a cell's text.
            EXPECT_LE(tool::TextWidth(cell) + 12, width) << "row " << row + 1 << " column " << column << ": "
                                                         << e2e::Utf8(cell) << " is cut off";
        }
    }
}

// The operator picks a row: its check shows whole in the status line, however long.
TEST(ToolCheck, ARowPickedShowsItsCheckWhole) {
    tool::ToolFolder folder(std::string("[writer]\r\nLogFile=calls.log\r\n"));
    vw::VirtualWriter writer;
    writer.Script("issue tracks=-/" + Track2("1001") + "/-\n"
                  "issue blank readerror@read=31\n"
                  "hold\n");
    e2e::Program tool(folder.Tool(), "");
    HWND check = tool::OpenWindow(tool, kCheckButton, kCheckCaption);
    ASSERT_TRUE(check);
    tool.Click(GetDlgItem(check, kStartButton));
    ASSERT_TRUE(writer.WaitForEvent("holding the card to read", 120000));
    tool.PressKey(VK_ESCAPE);
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"已停止读卡。"));
    // The second row's check as the list holds it, from the copy.
    tool.Click(GetDlgItem(check, kCopyButton));
    ASSERT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"已把 2 行复制到剪贴板。"));
    const std::wstring copied = tool::ClipboardText();
    const size_t row2 = copied.find(L"\r\n2\t");
    ASSERT_NE(row2, std::wstring::npos) << e2e::Utf8(copied);
    const std::wstring line = copied.substr(row2 + 2, copied.find(L"\r\n", row2 + 2) - row2 - 2);
    size_t tab = 0;
    for (int column = 0; column < 4; ++column) tab = line.find(L'\t', tab) + 1;
    const std::wstring secondCheck = line.substr(tab, line.find(L'\t', tab) - tab);
    ASSERT_EQ(secondCheck.rfind(L"读不出（", 0), 0u) << e2e::Utf8(line);

    // A click on the first row, half a row below the header.
    HWND list = GetDlgItem(check, kCardList);
    RECT header{}, client{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
    MapWindowPoints(nullptr, list, reinterpret_cast<POINT*>(&header), 2);
    GetClientRect(list, &client);
    const LRESULT perPage = SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0);
    ASSERT_GT(perPage, 0);
    const int rowHeight = static_cast<int>((client.bottom - header.bottom) / perPage);
    const LPARAM at = MAKELPARAM(40, header.bottom + rowHeight / 2);
    PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list, WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"第 1 张：其它卡号"))
        << e2e::Utf8(tool::TextOf(tool, check, kCheckStatusLabel));
    tool.PressKey(VK_DOWN);
    EXPECT_TRUE(tool::WaitForText(tool, check, kCheckStatusLabel, L"第 2 张：" + secondCheck))
        << e2e::Utf8(tool::TextOf(tool, check, kCheckStatusLabel));
}

// A writer that cannot be reached: the box says so in Chinese, the system's
// words for the error included, under the tool's name and with its icon.
TEST(ToolCheck, AWriterThatCannotBeReachedIsToldInChinese) {
    tool::ToolFolder folder(std::string("[writer]\r\nLogFile=calls.log\r\n"));
    vw::VirtualWriter writer;
    writer.Script("absent");
    e2e::Program tool(folder.Tool(), "");
    HWND check = tool::OpenWindow(tool, kCheckButton, kCheckCaption);
    ASSERT_TRUE(check);
    tool.Click(GetDlgItem(check, kStartButton));
    const e2e::Box box = tool.WaitForBox(60000);
    ASSERT_TRUE(box.handle);
    tool::KeepOutput("check-cards no writer.txt", e2e::Utf8(box.text));
    EXPECT_EQ(tool::BoxFaults(box), "") << e2e::Utf8(box.text);
    EXPECT_NE(box.text.find(L"读写机："), std::wstring::npos) << e2e::Utf8(box.text);
    EXPECT_NE(box.text.find(L"打不开读写机的端口（错误 "), std::wstring::npos) << e2e::Utf8(box.text);
    tool::Screenshot(box.handle, "check-cards-no-writer");
    tool.PressOk(box);
    ASSERT_TRUE(tool.WaitBoxClosed(box, check));
    EXPECT_EQ(tool::TextOf(tool, check, kCheckStatusLabel), L"找不到读写机，已停止读卡。");
}
