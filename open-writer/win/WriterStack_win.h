// The writer as Key_card.ini in a folder sets it up: the settings read and
// understood, the diagnostic log the file names, and the link Port= chooses (the
// MSR605X on USB, or a COM port). A card's call and the writer tool both build
// it here, so that the tool talks to the writer the library uses, as it uses it.
#pragma once

#include <string>

#include "ChosenLink.h"
#include "FileLog_win.h"
#include "HidLink.h"
#include "KeyCardIni_win.h"
#include "Msr605x_win.h"
#include "SerialPort_win.h"
#include "WriterConfig.h"

namespace openwriter {

class WriterStack {
public:
    // folder ends in a backslash; the file is read afresh for every stack.
    explicit WriterStack(const std::wstring& folder);
    WriterStack(const WriterStack&) = delete;
    WriterStack& operator=(const WriterStack&) = delete;

    const KeyCardIni& Ini() const { return ini_; }
    const WriterConfig& Config() const { return config_; }
    FileLog& Log() { return log_; }
    ChosenLink& Link() { return link_; }
    const ChosenLink& Link() const { return link_; }

private:
    KeyCardIni ini_;
    WriterConfig config_;
    FileLog log_;
    SerialPort serial_;
    Msr605x msr605x_;
    HidLink usb_;
    ChosenLink link_;
};

}  // namespace openwriter
