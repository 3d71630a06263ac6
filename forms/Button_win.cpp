#include <windows.h>
#include <commctrl.h>

#include "Controls.h"
#include "Forms.h"
#include "ScopedGdi.h"

namespace forms {

using platform::Bitmap;
using platform::Brush;
using platform::MemoryDc;
using platform::SelectedObject;
using platform::WindowDc;

Button::Button(Form& form, const CreateArgs& args) : Control(form, args, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP) {}

void Button::Command(WORD code) {
    if (code == BN_CLICKED) Click();
}

void Button::Click() {
    if (onClick) onClick();
}

namespace {

// The stock close glyph, an open door, at 16 x 16: K outline, g the dark doorway,
// b the door leaf swung open towards the viewer, y its handle.
const char* const kDoorGlyph[16] = {
    "................",
    "..KKKKKKKKKK....",
    "..KggggggggK....",
    "..KKKggggggK....",
    "..KbbKgggggK....",
    "..KbbbKggggK....",
    "..KbbbbKgggK....",
    "..KbbbbKgggK....",
    "..KbbybKgggK....",
    "..KbbybKgggK....",
    "..KbbbbKgggK....",
    "..KbbbbKgggK....",
    "..KbbbKggggK....",
    "..KbbKgggggK....",
    "..KKKKKKKKKKKK..",
    "................",
};

COLORREF GlyphColour(char c) {
    switch (c) {
    case 'K': return RGB(0, 0, 0);
    case 'g': return RGB(64, 64, 64);
    case 'b': return RGB(128, 64, 0);
    case 'y': return RGB(255, 255, 0);
    default: return RGB(255, 0, 255);  // transparent
    }
}

// Draws the glyph at size x size pixels, each glyph pixel a block.
HIMAGELIST MakeDoorGlyph(int size) {
    WindowDc screen;
    MemoryDc dc(screen.Get());
    Bitmap bitmap(CreateCompatibleBitmap(screen.Get(), size, size));
    {
        SelectedObject selected(dc.Get(), bitmap.Get());
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                RECT block{x * size / 16, y * size / 16, (x + 1) * size / 16, (y + 1) * size / 16};
                Brush brush(CreateSolidBrush(GlyphColour(kDoorGlyph[y][x])));
                FillRect(dc.Get(), &block, brush.Get());
            }
        }
    }
    // The image list copies the bitmap, which must no longer be selected into a DC.
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 0);
    ImageList_AddMasked(list, bitmap.Get(), RGB(255, 0, 255));
    return list;
}

}  // namespace

CloseButton::CloseButton(Form& form, const CreateArgs& args) : Button(form, args) {
    const LayoutScale& scale = form.LayoutScaling();
    glyph_ = MakeDoorGlyph(Scale(16, scale));
    BUTTON_IMAGELIST images{};
    images.himl = glyph_;
    images.margin = RECT{Scale(2, scale), 0, 0, 0};
    images.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    SendMessageW(Handle(), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
    onClick = [&form] { form.Close(); };
}

CloseButton::~CloseButton() {
    if (glyph_) ImageList_Destroy(glyph_);
}

}  // namespace forms
