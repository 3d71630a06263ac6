// The two editions' main windows as laid out, at 96 dpi and on denser screens,
// and where the focus starts. The one place that knows where the controls are.
#include <gtest/gtest.h>

#include "FullEdition.h"

using e2e::Program;

namespace {

const std::wstring kCaption = L"珂岱软件磁卡写卡程序";

struct Expected {
    tessarin::ControlId id;
    int left, top, width, height;
    const wchar_t* windowClass;
    const wchar_t* text;
};

// How the layout, drawn at 96 dpi, is expected on the screen at hand: positions
// and sizes times numerator / denominator.
struct Scaling {
    int numerator = 1, denominator = 1;
    int operator()(int value) const { return value * numerator / denominator; }
};

using namespace tessarin;

const std::vector<Expected> kFullEditionControls{
    {kStartLabel, 32, 23, 52, 13, L"Static", L"开始号码"},
    {kQuantityLabel, 32, 53, 26, 13, L"Static", L"数量"},
    {kFormatLabel, 314, 50, 26, 13, L"Static", L"格式"},
    {kCardNumberEdit, 32, 88, 273, 21, L"Edit", L""},
    {kWriteButton, 320, 88, 75, 25, L"Button", L"写卡(&W)"},
    {kCloseButton, 408, 88, 75, 25, L"Button", L"&Close"},
    {kStartEdit, 102, 20, 121, 24, L"Edit", L"1"},
    {kQuantityEdit, 102, 47, 121, 24, L"Edit", L"1000"},
    {kLogMemo, 32, 128, 361, 217, L"Edit", L""},
    {kBatchButton, 408, 126, 75, 25, L"Button", L"继续写卡"},
    {kSkipFoursCheck, 408, 168, 97, 17, L"Button", L"逢四跳"},
    {kFormatEdit, 362, 47, 121, 21, L"Edit", L"%.6d"},
};

const std::vector<Expected> kSingleEditionControls{
    {kCardNumberEdit, 16, 24, 273, 21, L"Edit", L""},
    {kWriteButton, 304, 24, 75, 25, L"Button", L"写卡(&W)"},
    {kCloseButton, 392, 24, 75, 25, L"Button", L"&Close"},
};

// The children in creation (stacking) order, each where the layout puts it.
void ExpectControls(const Program& program, const std::vector<Expected>& controls, Scaling scale = {}) {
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
        EXPECT_EQ(GetDlgCtrlID(children[i]), controls[i].id);
        EXPECT_EQ(corner.x, scale(controls[i].left));
        EXPECT_EQ(corner.y, scale(controls[i].top));
        EXPECT_EQ(rect.right - rect.left, scale(controls[i].width));
        EXPECT_EQ(rect.bottom - rect.top, scale(controls[i].height));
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
    EXPECT_TRUE(IsWindowVisible(owner));  // it carries the taskbar entry
}

}  // namespace

TEST(Windows, FullEditionLayout) {
    Program program(full::Exe(), "");
    ExpectPlacement(program, L"Tessarin");
    RECT client;
    GetClientRect(program.MainWindow(), &client);
    EXPECT_EQ(client.right, 646);
    EXPECT_EQ(client.bottom, 366);
    ExpectControls(program, kFullEditionControls);
    const LONG memoStyle = GetWindowLongW(full::Log(program), GWL_STYLE);
    EXPECT_TRUE(memoStyle & ES_MULTILINE);
    EXPECT_TRUE(memoStyle & WS_VSCROLL);
    EXPECT_TRUE(memoStyle & WS_HSCROLL);
    EXPECT_FALSE(memoStyle & ES_AUTOHSCROLL);  // word wrap
    EXPECT_EQ(GetWindowLongW(full::SkipFours(program), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(SendMessageW(full::SkipFours(program), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    for (HWND button : {full::WriteButton(program), full::CloseButton(program), full::BatchButton(program)})
        EXPECT_EQ(GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);  // no default button
    EXPECT_EQ(program.Focus(), full::CardNumberEdit(program));
}

TEST(Windows, SingleCardEditionLayout) {
    Program program(e2e::BinDir() + L"TessarinSolo.exe", "");
    ExpectPlacement(program, L"Tessarinsolo");
    RECT outer;
    GetWindowRect(program.MainWindow(), &outer);
    EXPECT_EQ(outer.right - outer.left, 654);
    EXPECT_EQ(outer.bottom - outer.top, 112);
    ExpectControls(program, kSingleEditionControls);
    EXPECT_EQ(program.Focus(), program.Control(kCardNumberEdit));
}

namespace {

// The screen's pixels per inch as Wine tells a program that starts while this
// lives; back to what it was afterwards.
class ScreenDpi {
public:
    explicit ScreenDpi(DWORD dpi) {
        DWORD size = sizeof old_;
        hadValue_ = RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_DWORD, nullptr, &old_, &size) ==
                    ERROR_SUCCESS;
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &dpi, sizeof dpi);
    }
    ~ScreenDpi() {
        if (hadValue_) RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_DWORD, &old_, sizeof old_);
        else RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, kValue);
    }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Control Panel\\Desktop";
    static constexpr const wchar_t* kValue = L"LogPixels";
    bool hadValue_ = false;
    DWORD old_ = 96;
};

// SimSun at the character height the program gives it on this screen.
struct ScaledFont {
    explicit ScaledFont(int dpi)
        : handle(CreateFontW(-(13 * dpi + 48) / 96, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                             L"宋体")) {}
    ~ScaledFont() { DeleteObject(handle); }
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

    int TextHeight() const { return Extent(L"X").cy; }
    // The size of a caption as a button or label draws it, "&" marking the mnemonic.
    SIZE Extent(const std::wstring& text) const {
        HDC dc = GetDC(nullptr);
        HGDIOBJ old = SelectObject(dc, handle);
        RECT rect{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
        return {rect.right - rect.left, rect.bottom - rect.top};
    }

    HFONT handle;
};

struct DenseScreen {
    const char* edition;
    int dpi;
};

class HighDpi : public ::testing::TestWithParam<DenseScreen> {};

}  // namespace

// On a denser screen the font grows with the pixels per inch and the whole
// layout with the font's text height: everything scales together, each caption
// fits its control, nothing reaches past the client area, and the window is
// still centred.
TEST_P(HighDpi, ControlsScaleTogetherAndTheirTextsFit) {
    const bool full = std::string(GetParam().edition) == "Tessarin";
    const int dpi = GetParam().dpi;
    const ScaledFont font(dpi);
    const int textHeight = font.TextHeight();
    const Scaling scale = textHeight == 13 ? Scaling{} : Scaling{textHeight, 13};
    ASSERT_GT(scale(1000), 1000) << "the font did not grow at " << dpi << " dpi";

    const ScreenDpi screen(static_cast<DWORD>(dpi));
    Program program(full ? full::Exe() : e2e::BinDir() + L"TessarinSolo.exe", "");
    ExpectPlacement(program, full ? L"Tessarin" : L"Tessarinsolo");
    const std::vector<Expected>& controls = full ? kFullEditionControls : kSingleEditionControls;
    ExpectControls(program, controls, scale);

    RECT client;
    GetClientRect(program.MainWindow(), &client);
    if (full) {
        EXPECT_EQ(client.right, scale(646));
        EXPECT_EQ(client.bottom, scale(366));
    }
    RECT outer;
    GetWindowRect(program.MainWindow(), &outer);
    if (!full) {
        EXPECT_EQ(outer.right - outer.left, scale(654));
        EXPECT_EQ(outer.bottom - outer.top, scale(112));
    }
    EXPECT_GE(outer.left, 0);
    EXPECT_GE(outer.top, 0);
    EXPECT_LE(outer.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(outer.bottom, GetSystemMetrics(SM_CYSCREEN));

    for (const Expected& expected : controls) {
        SCOPED_TRACE(expected.id);
        HWND control = program.Control(expected.id);
        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, program.MainWindow(), reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_GE(rect.left, 0);
        EXPECT_GE(rect.top, 0);
        EXPECT_LE(rect.right, client.right);
        EXPECT_LE(rect.bottom, client.bottom);

        // Room a control kind keeps for itself beside its caption: the check box's
        // box, the close button's glyph, the frame of buttons and edits.
        const SIZE text = font.Extent(expected.text);
        int reserved = 0;
        if (expected.id == kSkipFoursCheck) reserved = GetSystemMetrics(SM_CXMENUCHECK) + scale(4);
        if (expected.id == kCloseButton) reserved = scale(16) + scale(2);
        if (std::wstring(expected.windowClass) != L"Static") reserved += 2 * GetSystemMetrics(SM_CXEDGE);
        EXPECT_LE(text.cx + reserved, rect.right - rect.left) << e2e::Utf8(expected.text);
        EXPECT_LE(text.cy, rect.bottom - rect.top) << e2e::Utf8(expected.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, HighDpi,
                         ::testing::Values(DenseScreen{"Tessarin", 120}, DenseScreen{"Tessarin", 144},
                                           DenseScreen{"TessarinSolo", 120}, DenseScreen{"TessarinSolo", 144}),
                         [](const ::testing::TestParamInfo<DenseScreen>& info) {
                             return std::string(info.param.edition) + "At" + std::to_string(info.param.dpi);
                         });
