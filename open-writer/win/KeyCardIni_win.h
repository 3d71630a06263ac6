// Key_card.ini, read as the library reads it: the file beside the module, the
// values of its [writer] section. The library and the operator's writer tool
// both read it through here, so that the tool talks to the writer the library uses.
#pragma once

#include <windows.h>

#include <string>

#include "WriterConfig.h"

namespace openwriter {

struct KeyCardIni {
    std::wstring path;     // folder\Key_card.ini
    WriterIni values;      // as the file gives them
    std::wstring logFile;  // the diagnostic log's path; empty: no log
};

// Reads folder\Key_card.ini (folder ends in a backslash). A relative LogFile is
// taken from folder, not from wherever the program runs.
KeyCardIni ReadKeyCardIni(const std::wstring& folder);

}  // namespace openwriter
