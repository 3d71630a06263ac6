// A window described as data: what the form builds its controls from.
// Sizes are pixels on a 96 dpi screen.
#pragma once

#include <string>
#include <vector>

namespace forms {

enum class ControlKind { Label, Edit, Memo, Button, BitBtn, CloseBitBtn, CheckBox };

struct ControlLayout {
    ControlKind kind;
    const char* name;
    int left, top, width, height;
    const char* text;             // caption or initial text, UTF-8
    const char* onClick = nullptr;  // name of the form's handler, if any
};

struct FormLayout {
    const char* caption;
    int width, height;
    bool clientSize;  // width and height are of the client area, else of the whole window
    const char* fontName;
    int fontHeight;   // negative: character height in pixels at 96 dpi
    int textHeight;   // the font's text height at 96 dpi, which the layout was drawn for
    std::vector<ControlLayout> controls;  // in creation (and stacking, and tab) order
};

// How a layout drawn at 96 dpi is built on the screen at hand.
struct LayoutScale {
    int fontHeight;   // the font height to create
    int numerator;    // positions and sizes are multiplied by numerator / denominator
    int denominator;
};

// The font height follows the screen's pixels per inch; the layout follows the
// text height of that font when it no longer matches the one it was drawn for.
// measureTextHeight is asked for the text height of a font of the given height.
template <typename Measure>
LayoutScale ComputeLayoutScale(int designFontHeight, int designTextHeight, int pixelsPerInch,
                               Measure measureTextHeight) {
    if (pixelsPerInch == 96) return {designFontHeight, 1, 1};
    const int fontHeight = static_cast<int>((static_cast<long long>(designFontHeight) * pixelsPerInch +
                                             (designFontHeight < 0 ? -48 : 48)) / 96);
    const int textHeight = measureTextHeight(fontHeight);
    if (textHeight == designTextHeight || textHeight <= 0) return {fontHeight, 1, 1};
    return {fontHeight, textHeight, designTextHeight};
}

inline int Scale(int value, const LayoutScale& scale) {
    return static_cast<int>(static_cast<long long>(value) * scale.numerator / scale.denominator);
}

}  // namespace forms
