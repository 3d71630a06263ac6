#include "Windowing.h"

#include "PlatformText.h"

namespace platform {

Font MessageFont(int percent) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // A negative height is a character height, and scaling keeps its sign: -12 at 150 percent
    // gives -18.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, percent, 100);
    return Font(CreateFontIndirectW(&metrics.lfMessageFont));
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, UINT style, HICON icon,
                         HICON smallIcon) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour used as a class background must be given as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

std::wstring SystemErrorWords(DWORD error, LANGID language) {
    wchar_t text[512];
    // No arguments are passed, so inserts such as %1 must be left as text. On failure the length
    // is 0 and the result is empty.
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, language,
                                  text, ARRAYSIZE(text), nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' ')) --length;
    return std::wstring(text, length);
}

std::string ErrorText(DWORD error) {
    std::wstring words = SystemErrorWords(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (words.empty()) words = SystemErrorWords(error, 0);
    const std::string number = "error " + std::to_string(error);
    return words.empty() ? number : number + " (" + Utf8(words) + ")";
}

ErrorInText FindErrorText(const std::string& text) {
    for (size_t at = text.find("error "); at != std::string::npos; at = text.find("error ", at + 1)) {
        size_t end = at + 6;
        DWORD error = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < 16)
            error = error * 10 + static_cast<DWORD>(text[end++] - '0');
        if (end == at + 6) continue;
        if (text.compare(end, 2, " (") == 0) {
            // The system's words may hold parentheses of their own: to the bracket that closes the opening one.
            int depth = 0;
            for (size_t i = end + 1; i < text.size(); ++i) {
                depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
                if (depth == 0) return {error, at, i + 1 - at};
            }
        }
        return {error, at, end - at};
    }
    return {};
}

}  // namespace platform
