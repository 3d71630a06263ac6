// The two editions' main windows as laid out, and where the focus starts.
#include <gtest/gtest.h>

#include "Driver.h"

using e2e::Program;

namespace {

const std::wstring kCaption = L"珂岱软件磁卡写卡程序";

struct Expected {
    int left, top, width, height;
    const wchar_t* windowClass;
    const wchar_t* text;
};

// The children in creation (stacking) order, each where the layout puts it.
void ExpectControls(const Program& program, const std::vector<Expected>& controls) {
    const std::vector<HWND> children = program.Controls();
    ASSERT_EQ(children.size(), controls.size());
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(i);
        RECT rect;
        GetWindowRect(children[i], &rect);
        POINT corner{rect.left, rect.top};
        ScreenToClient(program.MainWindow(), &corner);
        wchar_t windowClass[64];
        GetClassNameW(children[i], windowClass, 64);
        EXPECT_EQ(corner.x, controls[i].left);
        EXPECT_EQ(corner.y, controls[i].top);
        EXPECT_EQ(rect.right - rect.left, controls[i].width);
        EXPECT_EQ(rect.bottom - rect.top, controls[i].height);
        EXPECT_STREQ(windowClass, controls[i].windowClass);
        EXPECT_EQ(program.Text(children[i]), controls[i].text);
    }
}

// Centred on the screen, owned by the application's window, which carries the
// taskbar entry with the title.
void ExpectPlacement(const Program& program, const wchar_t* title) {
    HWND window = program.MainWindow();
    EXPECT_EQ(program.Text(window), kCaption);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_LE(std::abs((rect.left + rect.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1);
    EXPECT_LE(std::abs((rect.top + rect.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);  // resizable, minimise and maximise boxes
    HWND owner = GetWindow(window, GW_OWNER);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(program.Text(owner), title);
}

}  // namespace

TEST(Windows, FullEditionLayout) {
    Program program(e2e::BinDir() + L"Tessarin.exe", "");
    ExpectPlacement(program, L"Tessarin");
    RECT client;
    GetClientRect(program.MainWindow(), &client);
    EXPECT_EQ(client.right, 646);
    EXPECT_EQ(client.bottom, 366);
    ExpectControls(program, {
                                {32, 23, 52, 13, L"Static", L"开始号码"},
                                {32, 53, 26, 13, L"Static", L"数量"},
                                {314, 50, 26, 13, L"Static", L"格式"},
                                {32, 88, 273, 21, L"Edit", L""},
                                {320, 88, 75, 25, L"Button", L"写卡(&W)"},
                                {408, 88, 75, 25, L"Button", L"&Close"},
                                {102, 20, 121, 24, L"Edit", L"1"},
                                {102, 47, 121, 24, L"Edit", L"1000"},
                                {32, 128, 361, 217, L"Edit", L""},
                                {408, 126, 75, 25, L"Button", L"继续写卡"},
                                {408, 168, 97, 17, L"Button", L"逢四跳"},
                                {362, 47, 121, 21, L"Edit", L"%.6d"},
                            });
    const std::vector<HWND> children = program.Controls();
    const LONG memoStyle = GetWindowLongW(children[8], GWL_STYLE);
    EXPECT_TRUE(memoStyle & ES_MULTILINE);
    EXPECT_TRUE(memoStyle & WS_VSCROLL);
    EXPECT_TRUE(memoStyle & WS_HSCROLL);
    EXPECT_FALSE(memoStyle & ES_AUTOHSCROLL);  // word wrap
    EXPECT_EQ(GetWindowLongW(children[10], GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(SendMessageW(children[10], BM_GETCHECK, 0, 0), BST_UNCHECKED);
    for (HWND button : {children[4], children[5], children[9]})  // no default button
        EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_EQ(program.Focus(), children[3]);
}

TEST(Windows, SingleCardEditionLayout) {
    Program program(e2e::BinDir() + L"TessarinSolo.exe", "");
    ExpectPlacement(program, L"Tessarinsolo");
    RECT outer;
    GetWindowRect(program.MainWindow(), &outer);
    EXPECT_EQ(outer.right - outer.left, 654);
    EXPECT_EQ(outer.bottom - outer.top, 112);
    ExpectControls(program, {
                                {16, 24, 273, 21, L"Edit", L""},
                                {304, 24, 75, 25, L"Button", L"写卡(&W)"},
                                {392, 24, 75, 25, L"Button", L"&Close"},
                            });
    EXPECT_EQ(program.Focus(), program.Controls()[0]);
}
