// Find the writer: the tool names COM1, where the virtual writer answers, and
// writes Port=COM1 into Key_card.ini only when the operator clicks for it, every
// other byte of the file kept; a file it cannot edit safely is left as it was,
// and the operator is told why and what to add by hand.
#include <gtest/gtest.h>

#include "ToolUnderTest.h"

namespace {

using namespace writertool;

// A Key_card.ini as an operator keeps it: comments (one in Chinese, UTF-8), the
// library's other keys, another section after [writer].
const std::string kIni =
    "; \xe5\x8f\x91\xe5\x8d\xa1\xe6\x9c\xba\xe8\xae\xbe\xe7\xbd\xae (card writer settings)\r\n"
    "[writer]\r\n"
    "; where the library keeps its log\r\n"
    "LogFile=calls.log\r\n"
    "Coercivity=LoCo\r\n"
    "\r\n"
    "[counter]\r\n"
    "Name=front desk\r\n";

HWND FindWindowDone(const e2e::Program& tool) {
    HWND find = tool::OpenWindow(tool, kFindButton, kFindCaption);
    EXPECT_TRUE(find) << "no find window";
    if (find) {
        EXPECT_TRUE(tool::WaitForText(tool, find, kFindStatusLabel, L"读写机在 COM1 上。"))
            << e2e::Utf8(tool::TextOf(tool, find, kFindStatusLabel));
    }
    return find;
}

}  // namespace

TEST(ToolFind, ComOneAnswersAndPortIsWrittenOnTheOperatorsWordKeepingEveryOtherByte) {
    tool::ToolFolder folder(kIni);
    vw::VirtualWriter writer;
    writer.Script("issue");
    e2e::Program tool(folder.Tool(), "");
    EXPECT_EQ(tool.Text(tool.MainWindow()), L"磁卡读写机工具");
    tool::Screenshot(tool.MainWindow(), "main-window");

    HWND find = FindWindowDone(tool);
    ASSERT_TRUE(find);
    EXPECT_EQ(tool::TextOf(tool, find, kWritePortButton), L"把 Port=COM1 写入 Key_card.ini(&W)");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(find, kWritePortButton)));
    // The writer was asked, and nothing was written before the operator's word.
    EXPECT_NE(writer.Received().find("\x1b\x76"), std::string::npos);
    EXPECT_EQ(folder.Read("Key_card.ini"), kIni);
    tool::Screenshot(find, "find-writer");

    tool.Click(GetDlgItem(find, kWritePortButton));
    const e2e::Box box = tool.WaitForBox(30000);
    ASSERT_TRUE(box.handle);
    EXPECT_NE(box.text.find(L"Port=COM1"), std::wstring::npos) << e2e::Utf8(box.text);
    EXPECT_EQ(tool::BoxFaults(box), "") << e2e::Utf8(box.text);
    tool::Screenshot(box.handle, "find-writer-written");
    tool.PressOk(box);
    ASSERT_TRUE(tool.WaitBoxClosed(box, find));

    const std::string after = folder.Read("Key_card.ini");
    const size_t at = after.find("Port=COM1\r\n");
    ASSERT_NE(at, std::string::npos) << after;
    EXPECT_LT(after.find("[writer]"), at) << after;
    EXPECT_LT(at, after.find("[counter]")) << after;
    EXPECT_EQ(after.substr(0, at) + after.substr(at + 11), kIni);
    EXPECT_FALSE(folder.Exists("Key_card.ini.new"));

    // The library takes the port from it.
    writer.Script("issue");
    EXPECT_EQ(folder.CallWcard("1,9600,N,8,1", "4242", 2), "result 1");
    EXPECT_NE(folder.Read("calls.log").find("link serial \\\\.\\COM1 (Port= in Key_card.ini)"), std::string::npos)
        << folder.Read("calls.log");
}

// Files the tool must not touch: each is left byte for byte, and the box says why
// and gives the line to add by hand.
TEST(ToolFind, AnIniItCannotEditSafelyIsLeftAsItWasAndTheLineIsShown) {
    struct Case {
        const char* name;
        std::string bytes;
        bool readOnly;
        const wchar_t* said;  // in the box
    };
    std::string huge = "[writer]\r\n";
    while (huge.size() <= (1u << 20)) huge += "; a comment line that makes the file larger than any settings file\r\n";
    const Case cases[] = {
        {"read-only", kIni, true, L"文件是只读的"},
        {"huge", huge, false, L"文件太大"},
        // UTF-16 with its mark and a stray last byte: no text can be made of it.
        {"broken UTF-16", std::string("\xff\xfe[\0w\0]\0\r", 9), false, L"不能安全地修改"},
    };
    tool::ToolFolder folder(kIni);
    vw::VirtualWriter writer;
    writer.Script("issue");
    e2e::Program tool(folder.Tool(), "");
    HWND find = FindWindowDone(tool);
    ASSERT_TRUE(find);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("Key_card.ini", c.bytes);
        if (c.readOnly) SetFileAttributesA(folder.Path("Key_card.ini").c_str(), FILE_ATTRIBUTE_READONLY);
        tool.Click(GetDlgItem(find, kWritePortButton));
        const e2e::Box box = tool.WaitForBox(30000);
        ASSERT_TRUE(box.handle);
        EXPECT_NE(box.text.find(c.said), std::wstring::npos) << e2e::Utf8(box.text);
        EXPECT_NE(box.text.find(L"[writer] 节里加入这一行：\r\nPort=COM1"), std::wstring::npos) << e2e::Utf8(box.text);
        EXPECT_EQ(tool::BoxFaults(box), "") << e2e::Utf8(box.text);
        if (c.readOnly) tool::Screenshot(box.handle, "find-writer-read-only");
        tool.PressOk(box);
        ASSERT_TRUE(tool.WaitBoxClosed(box, find));
        EXPECT_EQ(folder.Read("Key_card.ini"), c.bytes);
        EXPECT_EQ((GetFileAttributesA(folder.Path("Key_card.ini").c_str()) & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly);
        EXPECT_FALSE(folder.Exists("Key_card.ini.new"));
    }
}

// No writer answers: the window says so in Chinese, and the button that writes
// Port=COMn stays disabled, from the window's first moment to the search's end.
TEST(ToolFind, WithNoWriterAnsweringThereIsNoPortToWrite) {
    tool::ToolFolder folder(kIni);
    vw::VirtualWriter writer;
    writer.Script("silent");
    e2e::Program tool(folder.Tool(), "");
    HWND find = tool::OpenWindow(tool, kFindButton, kFindCaption);
    ASSERT_TRUE(find);
    HWND write = GetDlgItem(find, kWritePortButton);
    EXPECT_FALSE(IsWindowEnabled(write)) << "enabled before any writer was found";
    ASSERT_TRUE(tool::WaitForText(tool, find, kFindStatusLabel, L"没有串口上有读写机应答。请检查读写机的电源和连线。"))
        << e2e::Utf8(tool::TextOf(tool, find, kFindStatusLabel));
    EXPECT_FALSE(IsWindowEnabled(write));
    EXPECT_EQ(tool::TextOf(tool, find, kWritePortButton), L"写入 Key_card.ini(&W)");
    for (const writertool::ControlId id : {kFindStatusLabel, kUsbLabel})
        EXPECT_EQ(tool::EnglishIn(tool::TextOf(tool, find, id)), L"") << e2e::Utf8(tool::TextOf(tool, find, id));
    tool::Screenshot(find, "find-writer-none");
    EXPECT_EQ(folder.Read("Key_card.ini"), kIni);
}
