// The diagnostic log as a file (format: DiagnosticLog.h).
#pragma once

#include <windows.h>

#include <string>

#include "DiagnosticLog.h"

namespace openwriter {

class FileLog : public DiagnosticLog {
public:
    // Appends to path, made if missing. An empty path, or a file that cannot be
    // opened, gives a log that keeps nothing: the card is issued all the same.
    explicit FileLog(const std::wstring& path);
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;
    ~FileLog() override;

    void Line(const std::string& text) override;

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

}  // namespace openwriter
