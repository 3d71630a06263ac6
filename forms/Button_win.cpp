#include <windows.h>
#include <commctrl.h>

#include "Controls.h"

namespace forms {

TButton::TButton(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font)
    : TControl(parent, layout, id, scale, font) {
    CreateHandle(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0);
}

void TButton::Notify(WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick(this);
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
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, size, size);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            RECT block{x * size / 16, y * size / 16, (x + 1) * size / 16, (y + 1) * size / 16};
            HBRUSH brush = CreateSolidBrush(GlyphColour(kDoorGlyph[y][x]));
            FillRect(dc, &block, brush);
            DeleteObject(brush);
        }
    }
    SelectObject(dc, old);
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 0);
    ImageList_AddMasked(list, bitmap, RGB(255, 0, 255));
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return list;
}

}  // namespace

TBitBtn::TBitBtn(HWND parent, const ControlLayout& layout, int id, const LayoutScale& scale, HFONT font)
    : TButton(parent, layout, id, scale, font) {
    if (layout.kind != ControlKind::CloseBitBtn) return;
    glyph_ = MakeDoorGlyph(Scale(16, scale));
    BUTTON_IMAGELIST images{};
    images.himl = glyph_;
    images.margin = RECT{Scale(2, scale), 0, 0, 0};
    images.uAlign = BUTTON_IMAGELIST_ALIGN_LEFT;
    SendMessageW(Handle(), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&images));
}

TBitBtn::~TBitBtn() {
    if (glyph_) ImageList_Destroy(glyph_);
}

}  // namespace forms
