// The MSR605X on Windows: found among the HID collections by its vendor and
// product ID (0801:0003) and its 64-byte reports, then talked to with one
// report at a time. The calls that reach a HID device go through HidApi, so
// that a test can put a fake device where the writer would be and run all the
// rest of this code, the overlapped reads included, unchanged.
#pragma once

#include <windows.h>
// After windows.h, whose types they take; MinGW's HID headers declare C
// functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <string>
#include <vector>

#include "DiagnosticLog.h"
#include "HidLink.h"

namespace openwriter {

constexpr USHORT kMsr605xVendorId = 0x0801, kMsr605xProductId = 0x0003;
// Windows puts the report ID (0: the writer has none) in front of the 64 bytes.
constexpr ULONG kWindowsReportSize = 1 + kReportSize;

class HidApi {
public:
    virtual ~HidApi() = default;
    // The device paths of the HID collections present.
    virtual std::vector<std::wstring> CollectionPaths() = 0;
    // Opens a collection: readWrite false only to ask its attributes (this works
    // for the mice and keyboards that Windows holds), true to talk to it, alone,
    // with overlapped reads. INVALID_HANDLE_VALUE with the error set when it fails.
    virtual HANDLE Open(const std::wstring& path, bool readWrite) = 0;
    virtual bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) = 0;
    virtual bool GetCaps(HANDLE device, HIDP_CAPS& caps) = 0;
    virtual bool SetFeature(HANDLE device, void* report, ULONG size) = 0;
    virtual bool SetOutputReport(HANDLE device, void* report, ULONG size) = 0;
    virtual bool FlushQueue(HANDLE device) = 0;
};

// hid.dll and setupapi.dll.
HidApi& SystemHidApi();

class Msr605x : public HidDevice {
public:
    Msr605x(HidApi& api, DiagnosticLog& log) : api_(api), log_(log) {}
    Msr605x(const Msr605x&) = delete;
    Msr605x& operator=(const Msr605x&) = delete;
    ~Msr605x() override { Close(); }

    // Logs each HID device seen and why it was not taken.
    OpenResult Open(std::string& detail) override;
    // A feature report, as the maker's software sends; if the writer refuses the
    // first, output reports from then on, and the log says so.
    bool Send(const HidReport& report) override;
    // An overlapped read, cancelled when the time is up.
    Received Receive(HidReport& report, uint32_t timeoutMs) override;
    void FlushQueue() override;
    bool Present() override;
    void Close() override;

private:
    // What the device at path is, or why it is not the writer (empty: it is).
    std::string Examine(const std::wstring& path, std::string& description);

    HidApi& api_;
    DiagnosticLog& log_;
    HANDLE device_ = INVALID_HANDLE_VALUE;
    HANDLE readDone_ = nullptr;  // the event of the overlapped read
    bool outputReports_ = false; // the writer refused a feature report, or has none
    bool featureWorked_ = false; // a feature report went through this call
    bool readFailed_ = false;    // logged once
};

}  // namespace openwriter
