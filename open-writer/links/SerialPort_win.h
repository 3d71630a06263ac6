// The serial link on a Windows COM port.
#pragma once

#include <windows.h>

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
    bool Flush() override;
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override;
    void DiscardInput() override;
    bool DevicePresent() override;
    void Close() override;

private:
    bool SetReadTimeout(uint32_t timeoutMs);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    COMMTIMEOUTS timeouts_{};
    bool timeoutsSet_ = false;
    DWORD writeMsPerByte_ = 3;
};

}  // namespace openwriter
