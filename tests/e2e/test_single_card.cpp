// The full edition's window and single-card command, driven as an operator would.
#include <gtest/gtest.h>

#include "FullEdition.h"

using e2e::Box;
using e2e::Program;
using full::CloseButton;
using full::EdtId;
using full::WriteButton;

namespace {

const std::wstring kCaption = L"珂岱软件磁卡写卡程序";

std::wstring Tessarin() { return full::Exe(); }

// Types a card number, presses the write button and returns the box that answers.
Box WriteCard(const Program& program, const std::wstring& number) {
    program.Type(EdtId(program), number);
    program.Click(WriteButton(program));
    return program.WaitForBox();
}

void Close(const Program& program, const Box& box) { ASSERT_TRUE(program.CloseBox(box)); }

}  // namespace

TEST(FullEditionWindow, ShowsItsLayoutWithFocusInTheCardNumber) {
    Program program(Tessarin(), "");
    HWND window = program.MainWindow();
    EXPECT_EQ(program.Text(window), kCaption);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 646);
    EXPECT_EQ(client.bottom, 366);

    struct Expected {
        int left, top, width, height;
        const wchar_t* windowClass;
        const wchar_t* text;
    };
    const Expected controls[] = {
        {32, 23, 52, 13, L"Static", L"开始号码"},   {32, 53, 26, 13, L"Static", L"数量"},
        {314, 50, 26, 13, L"Static", L"格式"},      {32, 88, 273, 21, L"Edit", L""},
        {320, 88, 75, 25, L"Button", L"写卡(&W)"}, {408, 88, 75, 25, L"Button", L"&Close"},
        {102, 20, 121, 24, L"Edit", L"1"},          {102, 47, 121, 24, L"Edit", L"1000"},
        {32, 128, 361, 217, L"Edit", L""},          {408, 126, 75, 25, L"Button", L"继续写卡"},
        {408, 168, 97, 17, L"Button", L"逢四跳"},   {362, 47, 121, 21, L"Edit", L"%.6d"},
    };
    const std::vector<HWND> children = program.Controls();
    ASSERT_EQ(children.size(), std::size(controls));
    for (size_t i = 0; i < children.size(); ++i) {  // creation order is stacking order
        SCOPED_TRACE(i);
        RECT rect;
        GetWindowRect(children[i], &rect);
        POINT corner{rect.left, rect.top};
        ScreenToClient(window, &corner);
        wchar_t windowClass[64];
        GetClassNameW(children[i], windowClass, 64);
        EXPECT_EQ(corner.x, controls[i].left);
        EXPECT_EQ(corner.y, controls[i].top);
        EXPECT_EQ(rect.right - rect.left, controls[i].width);
        EXPECT_EQ(rect.bottom - rect.top, controls[i].height);
        EXPECT_STREQ(windowClass, controls[i].windowClass);
        EXPECT_EQ(program.Text(children[i]), controls[i].text);
    }
    const LONG memoStyle = GetWindowLongW(children[8], GWL_STYLE);
    EXPECT_TRUE(memoStyle & ES_MULTILINE);
    EXPECT_TRUE(memoStyle & WS_VSCROLL);
    EXPECT_TRUE(memoStyle & WS_HSCROLL);
    EXPECT_FALSE(memoStyle & ES_AUTOHSCROLL);  // word wrap
    EXPECT_EQ(GetWindowLongW(children[10], GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    for (HWND button : {children[4], children[5], children[9]})  // no default button
        EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);

    EXPECT_EQ(program.Focus(), EdtId(program));
    // The window itself is owned: the application's window carries the taskbar entry.
    HWND owner = GetWindow(window, GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(program.Text(owner), L"Tessarin");
}

TEST(SingleCard, EmptyNumberAsksForOneAndReturnsTheFocus) {
    Program program(Tessarin(), "");
    program.Click(WriteButton(program));
    Box box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, L"请输入卡号!");
    EXPECT_EQ(box.caption, L"Tessarin");
    EXPECT_FALSE(box.hasIcon);
    EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
    Close(program, box);
    EXPECT_EQ(program.Focus(), EdtId(program));
    EXPECT_TRUE(program.Calls().empty());
}

TEST(SingleCard, EveryResultCodeShowsItsMessage) {
    struct Case {
        const char* code;
        const wchar_t* message;
    };
    const Case cases[] = {
        {"1", L"恭喜，发卡成功！"},
        {"-1", L"错误，所选串行口打不开！"},
        {"-2", L"错误，与磁卡读写机通信失败(磁卡机没有与主机连接或连接不正确)！"},
        {"-3", L"错误，串口设置错误！"},
        {"-4", L"错误，写卡错误！"},
        {"-5", L"用户 ESC 退出当前操作！"},
        {"0", L"其它错误！"},
        {"2", L"其它错误！"},
        {"-6", L"其它错误！"},
    };
    std::string script;
    for (const Case& c : cases) script += std::string(script.empty() ? "" : ",") + c.code;
    Program program(Tessarin(), script);
    program.Type(EdtId(program), L"12345");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The number stays in the field: pressing the button again writes it again.
        program.Click(WriteButton(program));
        Box box = program.WaitForBox();
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.caption, L"Tessarin");
        EXPECT_FALSE(box.hasIcon);
        Close(program, box);
        EXPECT_EQ(program.Text(EdtId(program)), L"12345");
    }
    const auto calls = program.Calls();
    ASSERT_EQ(calls.size(), std::size(cases));
    for (const auto& call : calls) {
        EXPECT_EQ(call.port, "1,9600,N,8,1");
        EXPECT_EQ(call.data, "12345");
        EXPECT_EQ(call.third, 2);
    }
}

TEST(SingleCard, AFaultInsideTheLibraryShowsAnEmptyBoxAndTheProgramGoesOn) {
    Program program(Tessarin(), "av,raise");
    for (int i = 0; i < 2; ++i) {
        Box box = WriteCard(program, L"777");
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, L"");
        EXPECT_FALSE(box.hasIcon);
        Close(program, box);
    }
    Box box = WriteCard(program, L"778");  // the script is used up: the writer issues it
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, L"恭喜，发卡成功！");
    Close(program, box);
    EXPECT_EQ(program.Calls().size(), 3u);
}

TEST(SingleCard, NumbersReachTheLibraryUnchanged) {
    const std::wstring numbers[] = {L"   ", L" 0042 ", std::wstring(300, L'9'), L"卡号123"};
    Program program(Tessarin(), "");
    for (const auto& number : numbers) {
        Box box = WriteCard(program, number);
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, L"恭喜，发卡成功！");
        Close(program, box);
    }
    const auto calls = program.Calls();
    ASSERT_EQ(calls.size(), std::size(numbers));
    for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].data, e2e::Ansi(numbers[i])) << i;
    if (GetACP() == 936) {
        EXPECT_EQ(calls[3].data, "\xBF\xA8\xBA\xC5" "123");  // GBK
    }
}

TEST(SingleCard, BoxCaptionIsTheProgramFileName) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring dir = std::wstring(temp) + L"tessarin-rename\\";
    CreateDirectoryW(dir.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(Tessarin().c_str(), (dir + L"CARDTOOL.EXE").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((e2e::BinDir() + L"Key_card.dll").c_str(), (dir + L"Key_card.dll").c_str(), FALSE));
    {
        Program program(dir + L"CARDTOOL.EXE", "");
        program.Click(WriteButton(program));
        Box box = program.WaitForBox();
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.caption, L"Cardtool");
        Close(program, box);
    }
    DeleteFileW((dir + L"CARDTOOL.EXE").c_str());
    DeleteFileW((dir + L"Key_card.dll").c_str());
    RemoveDirectoryW(dir.c_str());
}

TEST(Closing, TheCloseButtonEndsTheProgramAtOnce) {
    Program program(Tessarin(), "");
    program.Click(CloseButton(program));
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(Closing, TheWindowsOwnCloseEndsTheProgram) {
    Program program(Tessarin(), "");
    PostMessageW(program.MainWindow(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_TRUE(program.Calls().empty());
}

TEST(Keyboard, TabOrderMnemonicsAndTheBoxKeys) {
    Program program(Tessarin(), "1,1");
    ASSERT_EQ(program.Focus(), EdtId(program));
    ASSERT_EQ(GetForegroundWindow(), program.MainWindow());
    // Tab walks the controls in the layout's tab order and wraps round.
    const POINT order[] = {{320, 88}, {408, 88}, {102, 20}, {102, 47}, {32, 128}, {408, 126}, {408, 168}, {362, 47},
                           {32, 88}};
    for (const POINT& next : order) {
        program.PressKey(VK_TAB);
        EXPECT_EQ(program.Focus(), program.ControlAt(next.x, next.y)) << next.x << "," << next.y;
    }
    // Enter in the card number field does nothing: there is no default button.
    program.Type(EdtId(program), L"31");
    program.PressKey(VK_RETURN);
    EXPECT_TRUE(program.NoBoxWithin(500));
    EXPECT_TRUE(program.Calls().empty());

    // Alt+W writes; Enter closes the box.
    program.PressKey('W', true);
    Box box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, L"恭喜，发卡成功！");
    program.PressKey(VK_RETURN);
    EXPECT_TRUE(program.WaitBoxClosed(box));

    // Esc closes the box as well.
    program.PressKey('W', true);
    box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    program.PressKey(VK_ESCAPE);
    EXPECT_TRUE(program.WaitBoxClosed(box));
    EXPECT_EQ(program.Calls().size(), 2u);

    // Alt+C closes the window and ends the program.
    program.PressKey('C', true);
    EXPECT_EQ(program.WaitForExit(), 0);
}
