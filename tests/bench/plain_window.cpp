// The yardstick of the start-up benchmark: the full edition's main window as a
// plain Win32 program would make it, with nothing of ours in between. One window
// class, the same font and twelve controls in the same places, the same manifest
// and icon (plain_window.rc), then the message loop.
//
// Built twice more, to show where the full edition's difference goes:
//   PLAIN_WINDOW_KEY_CARD      also binds Key_card.dll's Wcard when it loads, as
//                              the programs do (never called);
//   PLAIN_WINDOW_APPLICATION   also has the application's window: zero-sized,
//                              shown, with the program's name, it carries the
//                              taskbar entry and owns the main window.
#include <windows.h>
#include <commctrl.h>

#ifdef PLAIN_WINDOW_KEY_CARD
extern "C" __declspec(dllimport) int __stdcall Wcard(const char* port, char* data, int third);
#endif

namespace {

struct ControlRow {
    const wchar_t* windowClass;
    DWORD style, exStyle;
    int left, top, width, height;
    const wchar_t* text;
};

const DWORD kEdit = ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP;
const DWORD kMemo = ES_LEFT | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP;
const DWORD kLabel = SS_LEFTNOWORDWRAP | SS_NOPREFIX;

const ControlRow kControls[] = {
    {L"STATIC", kLabel, 0, 32, 23, 52, 13, L"开始号码"},
    {L"STATIC", kLabel, 0, 32, 53, 26, 13, L"数量"},
    {L"STATIC", kLabel, 0, 314, 50, 26, 13, L"格式"},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, 32, 88, 273, 21, L""},
    {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, 320, 88, 75, 25, L"写卡(&W)"},
    {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, 408, 88, 75, 25, L"&Close"},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, 102, 20, 121, 24, L"1"},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, 102, 47, 121, 24, L"1000"},
    {L"EDIT", kMemo, WS_EX_CLIENTEDGE, 32, 128, 361, 217, L""},
    {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, 0, 408, 126, 75, 25, L"继续写卡"},
    {L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 408, 168, 97, 17, L"逢四跳"},
    {L"EDIT", kEdit, WS_EX_CLIENTEDGE, 362, 47, 121, 21, L"%.6d"},
};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"PlainWindow";
    RegisterClassExW(&windowClass);

    HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    RECT bounds{0, 0, 646, 366};
    AdjustWindowRectEx(&bounds, style, FALSE, 0);
    const int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
#ifdef PLAIN_WINDOW_KEY_CARD
    if (GetTickCount() == 0) Wcard("1,9600,N,8,1", nullptr, 2);  // never: the binding is what counts
#endif
    HWND owner = nullptr;
#ifdef PLAIN_WINDOW_APPLICATION
    owner = CreateWindowExW(0, L"PlainWindow", L"Tessarin",
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                            nullptr, instance, nullptr);
#endif
    HWND window = CreateWindowExW(0, L"PlainWindow", L"珂岱软件磁卡写卡程序", style,
                                  (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                                  (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, owner, nullptr,
                                  instance, nullptr);
    int id = 100;
    for (const ControlRow& row : kControls) {
        HWND control = CreateWindowExW(row.exStyle, row.windowClass, row.text, row.style | WS_CHILD | WS_VISIBLE,
                                       row.left, row.top, row.width, row.height, window,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (owner) ShowWindow(owner, SW_SHOWNA);
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(font);
    return 0;
}
