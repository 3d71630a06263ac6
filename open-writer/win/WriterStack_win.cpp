#include "WriterStack_win.h"

#include "SteadyClock_win.h"

namespace openwriter {

WriterStack::WriterStack(const std::wstring& folder)
    : ini_(ReadKeyCardIni(folder)),
      config_(ParseWriterConfig(ini_.values)),
      log_(ini_.logFile),
      msr605x_(SystemHidApi(), log_),
      usb_(msr605x_, [] { return SteadyMs(); }),
      link_(config_.port.kind, usb_, serial_, log_) {}

}  // namespace openwriter
