#include "SerialPort_win.h"

#include "PlatformText.h"
#include "Windowing.h"

namespace openwriter {

namespace {

std::string ErrorText(const char* call) { return std::string(call) + " failed, " + platform::ErrorText(GetLastError()); }

BYTE ParityCode(char parity) {
    switch (parity) {
    case 'E': return EVENPARITY;
    case 'O': return ODDPARITY;
    case 'M': return MARKPARITY;
    case 'S': return SPACEPARITY;
    default: return NOPARITY;
    }
}

BYTE StopBitsCode(StopBits stopBits) {
    switch (stopBits) {
    case StopBits::OnePointFive: return ONE5STOPBITS;
    case StopBits::Two: return TWOSTOPBITS;
    default: return ONESTOPBIT;
    }
}

// Flush gives the driver this long beyond the wire time of the bytes still queued.
constexpr uint64_t kFlushSlackMs = 250;

}  // namespace

SerialPort::~SerialPort() { Close(); }

void SerialPort::Close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    timeoutsSet_ = false;
    lineErrors_ = 0;
}

WriterLink::OpenResult SerialPort::Open(const SerialSettings& settings, std::string& detail) {
    const std::string path = PortPath(settings.port);
    handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
        detail = ErrorText("CreateFile");
        return OpenResult::Unavailable;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) {
        detail = ErrorText("GetCommState");
        return OpenResult::Unavailable;
    }
    dcb.BaudRate = settings.baud;
    // Twice the time a character takes on the line (at most 12 bits with start, parity and 2 stop).
    writeMsPerByte_ = 2 * 12000 / settings.baud + 1;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = ParityCode(settings.parity);
    dcb.StopBits = StopBitsCode(settings.stopBits);
    dcb.fBinary = TRUE;  // the traffic is binary: 1C and 1A are data, not end of file
    dcb.fParity = settings.parity != 'N';
    // The writers wire TXD, RXD and ground only: no handshake of any kind.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // DTR and RTS up, as a terminal program leaves them; some adapters take power from them.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(handle_, &dcb)) {
        // A port without modem lines may refuse to raise them; that is no fault of the settings.
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        if (!SetCommState(handle_, &dcb)) {
            detail = ErrorText("SetCommState");
            return OpenResult::SettingsRefused;
        }
    }
    if (!SetReadTimeout(kReplyTimeoutMs)) {
        detail = ErrorText("SetCommTimeouts");
        return OpenResult::Unavailable;
    }
    return OpenResult::Opened;
}

// Reads wait for the exact count or the total time: (0, 0, N). Wine does not
// honour the "return what is there" form (MAXDWORD, MAXDWORD, N).
bool SerialPort::SetReadTimeout(uint32_t timeoutMs) {
    if (timeoutsSet_ && timeouts_.ReadTotalTimeoutConstant == timeoutMs) return true;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadTotalTimeoutConstant = timeoutMs;
    // A stalled adapter must not hold the caller for ever.
    timeouts.WriteTotalTimeoutMultiplier = writeMsPerByte_;
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(handle_, &timeouts)) return false;
    timeouts_ = timeouts;
    timeoutsSet_ = true;
    return true;
}

bool SerialPort::Write(const uint8_t* bytes, size_t count) {
    DWORD written = 0;
    return WriteFile(handle_, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count;
}

// FlushFileBuffers waits until the driver has sent everything, without any
// limit: a stalled USB-serial adapter would hold the call for ever. Instead the
// driver's output queue is watched until it is empty, for at most twice the wire
// time of what it holds plus some slack; no thread is left blocked on the port.
bool SerialPort::Flush() {
    COMSTAT status{};
    if (!CommStatus(status)) return false;
    const uint64_t deadline = GetTickCount64() + uint64_t{status.cbOutQue} * writeMsPerByte_ + kFlushSlackMs;
    while (status.cbOutQue > 0) {
        if (GetTickCount64() >= deadline) return false;
        ::Sleep(1);
        if (!CommStatus(status)) return false;
    }
    return true;
}

// ClearCommError reads the queues' state and clears the line's error flags: every
// caller keeps the flags for LineErrors.
bool SerialPort::CommStatus(COMSTAT& status) {
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, &status)) return false;
    lineErrors_ |= errors;
    return true;
}

std::string SerialPort::LineErrors() {
    COMSTAT status{};
    if (handle_ != INVALID_HANDLE_VALUE) CommStatus(status);
    static constexpr struct {
        DWORD flag;
        const char* text;
    } kErrors[] = {{CE_FRAME, "framing error"},
                   {CE_OVERRUN, "overrun (a byte lost in the port)"},
                   {CE_RXOVER, "input buffer overflow"},
                   {CE_RXPARITY, "parity error"},
                   {CE_BREAK, "break"}};
    std::string text;
    for (const auto& each : kErrors)
        if (lineErrors_ & each.flag) text += (text.empty() ? "" : ", ") + std::string(each.text);
    lineErrors_ = 0;
    return text;
}

long SerialPort::Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) {
    if (timeoutMs == 0) {
        // All-zero timeouts would wait for ever: read only what the driver holds.
        COMSTAT status{};
        if (!CommStatus(status)) return -1;
        if (status.cbInQue == 0) return 0;
        if (status.cbInQue < count) count = status.cbInQue;
        timeoutMs = kReplyTimeoutMs;
    }
    if (!SetReadTimeout(timeoutMs)) return -1;
    DWORD read = 0;
    if (!ReadFile(handle_, bytes, static_cast<DWORD>(count), &read, nullptr)) return -1;
    return static_cast<long>(read);
}

void SerialPort::DiscardInput() { PurgeComm(handle_, PURGE_RXABORT | PURGE_RXCLEAR); }

// An unplugged USB-serial adapter fails ClearCommError (error 21 under Wine,
// the port's own error on Windows), while reads may just return nothing.
bool SerialPort::DevicePresent() {
    COMSTAT status{};
    return CommStatus(status);
}

}  // namespace openwriter
