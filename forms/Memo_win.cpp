#include "Controls.h"

#include <commctrl.h>

#include "Win32Text.h"

namespace forms {

namespace {

// A multi-line edit asks the dialog manager for every key, Tab included; here Tab
// moves on to the next control as in every other field, while Enter still
// breaks the line.
LRESULT CALLBACK MemoKeys(HWND memo, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        LRESULT code = DefSubclassProc(memo, message, wParam, lParam);
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        if (key && key->message == WM_KEYDOWN && key->wParam == VK_TAB) code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
        return code;
    }
    return DefSubclassProc(memo, message, wParam, lParam);
}

}  // namespace

// No ES_AUTOHSCROLL. With WS_HSCROLL the edit keeps a long line whole behind its
// horizontal bar (the programs' log); wrapOnly leaves the bar out, and every line
// wraps at the memo's width.
Memo::Memo(Form& form, const CreateArgs& args, bool wrapOnly)
    : Control(form, args, L"EDIT",
              ES_LEFT | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | (wrapOnly ? 0 : WS_HSCROLL) |
                  WS_TABSTOP,
              WS_EX_CLIENTEDGE) {
    // The default limit (about 32K characters) would silently cut a long run's log.
    SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
    SetWindowSubclass(Handle(), &MemoKeys, 0, 0);
}

void Memo::Clear() { SetWindowTextW(Handle(), L""); }

void Memo::AppendLine(const std::string& text) {
    HWND memo = Handle();
    const int length = GetWindowTextLengthW(memo);
    // Text the operator typed may not end in a line break: start a line of our own.
    bool needBreak = false;
    if (length > 0) {
        const LRESULT lastLine = SendMessageW(memo, EM_GETLINECOUNT, 0, 0) - 1;
        const LRESULT lastStart = SendMessageW(memo, EM_LINEINDEX, static_cast<WPARAM>(lastLine), 0);
        needBreak = SendMessageW(memo, EM_LINELENGTH, static_cast<WPARAM>(lastStart), 0) != 0;
    }
    std::wstring line = (needBreak ? L"\r\n" : L"") + Utf16(text) + L"\r\n";
    SendMessageW(memo, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
}

}  // namespace forms
