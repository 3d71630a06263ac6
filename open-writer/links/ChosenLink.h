// The link Port= in Key_card.ini asks for, chosen when the conversation opens it:
// USB, the MSR605X; COMn, that serial port; empty, the MSR605X when one is
// plugged in and the program's serial port otherwise. The log names the link
// and the device. Everything after Open goes to the link chosen.
#pragma once

#include "DiagnosticLog.h"
#include "HidLink.h"
#include "WriterConfig.h"
#include "WriterLink.h"

namespace openwriter {

class ChosenLink : public WriterLink {
public:
    ChosenLink(WriterPort::Kind port, HidLink& usb, WriterLink& serial, DiagnosticLog& log)
        : port_(port), usb_(usb), serial_(serial), log_(log) {}

    OpenResult Open(const SerialSettings& settings, std::string& detail) override;
    bool Write(const uint8_t* bytes, size_t count) override { return active_->Write(bytes, count); }
    bool Flush() override { return active_->Flush(); }
    long Read(uint8_t* bytes, size_t count, uint32_t timeoutMs) override { return active_->Read(bytes, count, timeoutMs); }
    void DiscardInput() override { active_->DiscardInput(); }
    bool DevicePresent() override { return active_->DevicePresent(); }
    std::string LineErrors() override { return active_->LineErrors(); }
    void Close() override { active_->Close(); }
    // Whether the last Open took the MSR605X (the operator's tool names the writer it tested).
    bool OnUsb() const { return active_ == &usb_; }

private:
    WriterPort::Kind port_;
    HidLink& usb_;
    WriterLink& serial_;
    DiagnosticLog& log_;
    WriterLink* active_ = &serial_;  // until Open: Close is harmless on a link never opened
};

}  // namespace openwriter
