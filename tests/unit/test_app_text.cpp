/*
 * Table-driven checks of text and layout helpers: each test walks its rows and names the failing
 * one in the report. The text measuring that the scale depends on is passed in as a callback, so
 * no window has to exist.
 */
#include <gtest/gtest.h>

#include "AppText.h"
#include "Layout.h"

// The dot in v1.2 does not cut, because only the part after the last slash or backslash counts.
// The first character keeps its case: CARDTOOL becomes Cardtool, aBC becomes abc.
TEST(ApplicationTitle, IsTheFileNameCutAtTheFirstDotAfterItsFirstCharacterInLowerCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Tools\\CARDTOOL.EXE", "Cardtool"},
        {"C:\\Program Files\\Tessarin\\Tessarin.exe", "Tessarin"},
        {"D:\\TessarinSolo.exe", "Tessarinsolo"},
        {"Z:/build/bin/my.card.exe", "my"},
        {"C:\\v1.2\\aBC", "abc"},
        {"C:\\tools\\.hidden.exe", ""},
        {"C:\\工具\\磁卡ABC.exe", "磁卡abc"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(forms::ApplicationTitle(path), title) << path;
}

// The last character decides by its code: 9 and / lie above the dot and get one, while a quote, a
// closing bracket, a minus and a blank lie below it and get none.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterCharactersThatSortAfterTheDot) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"Format '%s' invalid or incompatible with argument", "Format '%s' invalid or incompatible with argument."},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"No argument for format '%d'", "No argument for format '%d'"},
        {"9", "9."},
        {"卡号为空", "卡号为空."},
        {"done.", "done."},
        {"wow!", "wow!"},
        {"(x)", "(x)"},
        {"trailing ", "trailing "},
        {"a-", "a-"},
        {"a/", "a/."},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(forms::ErrorBoxText(message), shown) << message;
}

// Two ampersands stand for a literal one, so in a&&&b the third marks b. The row with two raw
// bytes makes sure the lead byte of a two-byte character is not taken for a key.
TEST(Mnemonic, IsTheCharacterAfterASingleAmpersandInEitherCase) {
    struct Case {
        const char* caption;
        wchar_t key;
        bool mnemonic;
    };
    const Case cases[] = {
        {"写卡(&W)", L'w', true},  {"写卡(&W)", L'W', true},   {"写卡(&W)", L'C', false},
        {"&Close", L'c', true},    {"&Close", L'l', false},    {"继续写卡", L'w', false},
        {"a&&b", L'b', false},     {"a&&&b", L'b', true},      {"ends&", L's', false},
        {"&1", L'1', true},        {"&\xC3\xA9", L'\xC3', false}, {"", L'a', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(forms::IsMnemonic(c.caption, c.key), c.mnemonic) << c.caption << " " << static_cast<int>(c.key);
}

// The font height follows the resolution, -13 * 120 / 96 = -16.25 giving -16, and the layout ratio
// is the measured text height over 13.
TEST(LayoutScale, FollowsThePixelsPerInchAndThenTheTextHeight) {
    struct Case {
        int pixelsPerInch, measuredTextHeight;
        int fontHeight, numerator, denominator;
    };
    const Case cases[] = {
        {96, 99, -13, 1, 1},    // drawn for this screen: nothing is measured or scaled
        {120, 16, -16, 16, 13},
        {120, 13, -16, 1, 1},   // the text still fits: the layout stays
        {144, 20, -20, 20, 13},
        {192, 26, -26, 26, 13},
        {72, 10, -10, 10, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixelsPerInch);
        int asked = 0;
        const forms::LayoutScale scale = forms::ComputeLayoutScale(-13, 13, c.pixelsPerInch, [&](int height) {
            asked = height;
            return c.measuredTextHeight;
        });
        EXPECT_EQ(scale.fontHeight, c.fontHeight);
        EXPECT_EQ(scale.numerator, c.numerator);
        EXPECT_EQ(scale.denominator, c.denominator);
        if (c.pixelsPerInch != 96) {
            EXPECT_EQ(asked, c.fontHeight);
        }
    }
    // 646 * 16 / 13 is 795.08, rounded to 795.
    EXPECT_EQ(forms::Scale(646, {-16, 16, 13}), 795);
}
