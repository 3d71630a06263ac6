// The serial link on a Windows COM port.
#pragma once

#include <windows.h>

#include <vector>

#include "Conversation.h"

namespace openwriter {


class SerialPort : public WriterLink {
public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort() override;

    OpenResult Open(const SerialSettings& settings, std::string& detail) override;
    bool Write(const uint8_t* bytes, size_t count) override;
    // Bounded: false when the driver has not sent everything in time.
    bool Flush() override;
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override;
    void DiscardInput() override;
    bool DevicePresent() override;
    // Framing, overrun, input overflow, parity and break, as ClearCommError reports them.
    std::string LineErrors() override;
    void Close() override;

private:
    bool SetReadTimeout(uint32_t timeoutMs);
    bool CommStatus(COMSTAT& status);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    COMMTIMEOUTS timeouts_{};
    bool timeoutsSet_ = false;
    DWORD writeMsPerByte_ = 3;
    DWORD lineErrors_ = 0;  // CE_ flags seen since LineErrors last reported them
};

}  // namespace openwriter
