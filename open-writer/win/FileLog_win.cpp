#include "FileLog_win.h"

#include <cstdio>

namespace openwriter {

FileLog::FileLog(const std::wstring& path) {
    if (path.empty()) return;
    // Append-only access: each write lands at the end even when two programs share the file.
    file_ = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
}

FileLog::~FileLog() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

void FileLog::Line(const std::string& text) {
    if (file_ == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME now;
    GetLocalTime(&now);
    // Windows' own _snprintf (msvcrt.dll), not MinGW's with its floating point; the
    // buffer has room for any time of day.
    char stamp[32];
    _snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
              now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    const std::string line = stamp + text + "\r\n";
    // One unbuffered write per line: the file is complete up to the last event.
    DWORD written = 0;
    WriteFile(file_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace openwriter
