/*
 * Each conversion makes two passes through the Windows API: the first call measures the result,
 * the second fills a string of exactly that size. The four public functions only pick the
 * direction and the code page.
 */
#include "PlatformText.h"

#include <windows.h>

namespace platform {

namespace {

std::wstring Decode(UINT codePage, const std::string& bytes) {
    // The API treats a zero length as an error, so empty text returns early.
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring utf16(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, utf16.data(), length);
    return utf16;
}

std::string Encode(UINT codePage, const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    // CP_UTF8 requires the last two arguments to be null; with CP_ACP, a character the page lacks
    // is replaced without notice.
    const int length = WideCharToMultiByte(codePage, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, utf16.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::wstring Utf16(const std::string& utf8) { return Decode(CP_UTF8, utf8); }

std::wstring Utf16FromAnsi(const std::string& ansi) { return Decode(CP_ACP, ansi); }

std::string Utf8(const std::wstring& utf16) { return Encode(CP_UTF8, utf16); }

std::string Ansi(const std::wstring& utf16) { return Encode(CP_ACP, utf16); }

}  // namespace platform
