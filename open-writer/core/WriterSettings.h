// Every key of Key_card.ini's [writer] section, in one table: its default, how the
// library reads it, and where the reader puts the text it finds. The Windows reader
// takes each key through here, the unit tests hold the sample Key_card.ini and the
// operator's guide to it, and the package check reads the keys from its rows (one
// row a line, the key first, as below).
#pragma once

#include <string>

#include "WriterConfig.h"

namespace openwriter {

struct WriterSetting {
    const char* key;                // as written in the file
    const char* defaultValue;       // as the sample file writes it: what a missing line means
    std::string WriterIni::*value;  // where the reader puts the text it finds
    const char* reading;            // how the library reads it, for support
};

inline const WriterSetting kWriterSettings[] = {
    {"Coercivity", "HiCo", &WriterIni::coercivity, "HiCo, LoCo or Keep, in any case"},
    {"Port", "", &WriterIni::port, "USB, or COM1 to COM256, in any case; empty: the MSR605X if plugged in, else the program's port"},
    {"SwipeTimeout", "0", &WriterIni::swipeTimeout, "whole seconds, 0 (for ever) to 86400"},
    {"Verify", "Doubt", &WriterIni::verify, "Doubt, Always or Never, in any case"},
    {"Retries", "2", &WriterIni::retries, "further tries after a failed write, 0 to 9"},
    {"BlankTrackStatus", "", &WriterIni::blankTrackStatus, "a status byte in hexadecimal, 31 to 3F; written by the self-test"},
    {"LogFile", "", &WriterIni::logFile, "a path relative to the library's folder, or a full path; empty: no log"},
};

}  // namespace openwriter
