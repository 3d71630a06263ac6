#include "Msr605x_win.h"

extern "C" {
#include <hidpi.h>
}
#include <setupapi.h>

#include <algorithm>
#include <cstdio>

#include "PlatformText.h"

namespace openwriter {

namespace {

std::string Hex4(unsigned value) {
    // Windows' own _snprintf (msvcrt.dll): MinGW's snprintf would bring its whole
    // printf, floating point and all, into the library. The buffer has room for any value.
    char text[8];
    _snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

std::string ErrorText(DWORD error) { return "error " + std::to_string(error); }

class SystemApi : public HidApi {
public:
    // Microsoft's "Finding and Opening a HID Collection": the interfaces of the HID class.
    std::vector<std::wstring> CollectionPaths() override {
        GUID hidClass;
        HidD_GetHidGuid(&hidClass);
        HDEVINFO set = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) return {};
        std::vector<std::wstring> paths;
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interfaceData); ++index) {
            DWORD size = 0;
            SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &size, nullptr);
            if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
            std::vector<DWORD> storage(size / sizeof(DWORD) + 1);  // DWORD-aligned, as the structure needs
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
            detail->cbSize = sizeof *detail;  // the fixed part only: 6 on 32-bit Windows, 8 on 64-bit
            if (SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, size, nullptr, nullptr))
                paths.emplace_back(detail->DevicePath);
        }
        SetupDiDestroyDeviceInfoList(set);
        return paths;
    }

    // To talk to it, exclusively, as a COM port is: the conversation must be the
    // writer's only one, or a reply could go to another program (the maker's
    // software) and a card be reported wrongly. Only asking needs no exclusion.
    HANDLE Open(const std::wstring& path, bool readWrite) override {
        return CreateFileW(path.c_str(), readWrite ? GENERIC_READ | GENERIC_WRITE : 0,
                           readWrite ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           readWrite ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    }

    bool GetAttributes(HANDLE device, HIDD_ATTRIBUTES& attributes) override {
        attributes.Size = sizeof attributes;
        return HidD_GetAttributes(device, &attributes);
    }

    bool GetCaps(HANDLE device, HIDP_CAPS& caps) override {
        PHIDP_PREPARSED_DATA data = nullptr;
        if (!HidD_GetPreparsedData(device, &data)) return false;
        const bool got = HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS;
        HidD_FreePreparsedData(data);
        return got;
    }

    bool SetFeature(HANDLE device, void* report, ULONG size) override { return HidD_SetFeature(device, report, size); }
    bool SetOutputReport(HANDLE device, void* report, ULONG size) override {
        return HidD_SetOutputReport(device, report, size);
    }
    bool FlushQueue(HANDLE device) override { return HidD_FlushQueue(device); }
};

}  // namespace

HidApi& SystemHidApi() {
    static SystemApi api;
    return api;
}

std::string Msr605x::Examine(const std::wstring& path, std::string& description) {
    description = "HID device";
    HANDLE query = api_.Open(path, false);
    if (query == INVALID_HANDLE_VALUE) return "cannot be asked for its ID (" + ErrorText(GetLastError()) + ")";
    HIDD_ATTRIBUTES attributes{};
    const bool named = api_.GetAttributes(query, attributes);
    CloseHandle(query);
    if (!named) return "gives no ID";
    description += " " + Hex4(attributes.VendorID) + ":" + Hex4(attributes.ProductID);
    if (attributes.VendorID != kMsr605xVendorId || attributes.ProductID != kMsr605xProductId) return "not a writer";
    return {};
}

HidDevice::OpenResult Msr605x::Open(std::string& detail) {
    Close();
    outputReports_ = featureWorked_ = readFailed_ = false;
    const std::vector<std::wstring> paths = api_.CollectionPaths();
    size_t others = 0;
    for (const std::wstring& path : paths) {
        std::string description;
        const std::string refusal = Examine(path, description);
        const std::string where = description + " at " + platform::Utf8(path);
        if (!refusal.empty()) {
            log_.Line(where + ": " + refusal);
            ++others;
            continue;
        }
        device_ = api_.Open(path, true);
        if (device_ == INVALID_HANDLE_VALUE) {
            // Another program (the maker's own software?) may have it.
            detail = "the MSR605X " + where + " cannot be opened (" + ErrorText(GetLastError()) + ")";
            return OpenResult::Unavailable;
        }
        // MagTek's own readers share this ID: the writer is the one with 64-byte reports.
        HIDP_CAPS caps{};
        const bool hasCaps = api_.GetCaps(device_, caps);
        const bool canSend = caps.FeatureReportByteLength == kWindowsReportSize ||
                             caps.OutputReportByteLength == kWindowsReportSize;
        if (!hasCaps || caps.InputReportByteLength != kWindowsReportSize || !canSend) {
            log_.Line(where + ": not a writer (reports in/out/feature " + std::to_string(caps.InputReportByteLength) +
                      "/" + std::to_string(caps.OutputReportByteLength) + "/" +
                      std::to_string(caps.FeatureReportByteLength) + " bytes, want 65)");
            Close();
            ++others;
            continue;
        }
        readDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!readDone_) {
            detail = "no event for reading the MSR605X (" + ErrorText(GetLastError()) + ")";
            Close();
            return OpenResult::Unavailable;
        }
        outputReports_ = caps.FeatureReportByteLength != kWindowsReportSize;
        if (outputReports_) log_.Line("the MSR605X has no 64-byte feature report: sending output reports");
        detail = "MSR605X " + where;
        return OpenResult::Opened;
    }
    detail = "no MSR605X (USB HID " + Hex4(kMsr605xVendorId) + ":" + Hex4(kMsr605xProductId) + ") among " +
             std::to_string(paths.size()) + " HID device" + (paths.size() == 1 ? "" : "s");
    return OpenResult::NotFound;
}

bool Msr605x::Send(const HidReport& report) {
    uint8_t buffer[kWindowsReportSize] = {0};  // report ID 0, then the report
    std::copy(report.begin(), report.end(), buffer + 1);
    if (!outputReports_) {
        if (api_.SetFeature(device_, buffer, sizeof buffer)) {
            featureWorked_ = true;
            return true;
        }
        const DWORD error = GetLastError();
        // A writer that took feature reports before and now fails them has most likely gone.
        if (featureWorked_) return false;
        log_.Line("the MSR605X refused a feature report (" + ErrorText(error) + "): sending output reports");
        outputReports_ = true;
    }
    if (api_.SetOutputReport(device_, buffer, sizeof buffer)) return true;
    log_.Line("the MSR605X refused an output report (" + ErrorText(GetLastError()) + ")");
    return false;
}

HidDevice::Received Msr605x::Receive(HidReport& report, uint32_t timeoutMs) {
    uint8_t buffer[kWindowsReportSize] = {0};
    OVERLAPPED overlapped{};
    overlapped.hEvent = readDone_;
    ResetEvent(readDone_);
    DWORD got = 0;
    if (!ReadFile(device_, buffer, sizeof buffer, &got, &overlapped)) {
        DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            if (WaitForSingleObject(readDone_, timeoutMs) != WAIT_OBJECT_0) CancelIo(device_);
            // Waits for the read to end either way: the buffer is on this stack. A
            // report that came in as the time ran out is a report, not a timeout.
            error = GetOverlappedResult(device_, &overlapped, &got, TRUE) ? ERROR_SUCCESS : GetLastError();
        }
        if (error == ERROR_OPERATION_ABORTED) return Received::TimedOut;
        if (error != ERROR_SUCCESS) {
            if (!readFailed_) log_.Line("reading from the MSR605X failed (" + ErrorText(error) + ")");
            readFailed_ = true;
            return Received::Failed;
        }
    }
    report.fill(0);
    if (got > 1) std::copy(buffer + 1, buffer + std::min<DWORD>(got, kWindowsReportSize), report.begin());
    return Received::Report;
}

void Msr605x::FlushQueue() { api_.FlushQueue(device_); }

// An unplugged device fails every request on a handle still open.
bool Msr605x::Present() {
    HIDD_ATTRIBUTES attributes{};
    return device_ != INVALID_HANDLE_VALUE && api_.GetAttributes(device_, attributes);
}

void Msr605x::Close() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    if (readDone_) CloseHandle(readDone_);
    device_ = INVALID_HANDLE_VALUE;
    readDone_ = nullptr;
}

}  // namespace openwriter
