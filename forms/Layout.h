// How a window laid out in pixels on a 96 dpi screen is built on the screen at hand.
#pragma once

namespace forms {

// A control's place in the layout: left and top within the client area, then its size.
struct Bounds {
    int left, top, width, height;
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
