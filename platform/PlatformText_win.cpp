#include "PlatformText.h"

#include <windows.h>

namespace platform {

std::wstring Utf16(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring utf16(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), utf16.data(), length);
    return utf16;
}

namespace {

std::string Encode(UINT codePage, const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int length = WideCharToMultiByte(codePage, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, utf16.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

}  // namespace

std::string Utf8(const std::wstring& utf16) { return Encode(CP_UTF8, utf16); }

std::string Ansi(const std::wstring& utf16) { return Encode(CP_ACP, utf16); }

}  // namespace platform
