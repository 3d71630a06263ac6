// HID devices for the MSR605X code to find and talk to, in place of hid.dll and
// setupapi.dll: each device has an ID and report sizes, and a writer answers the
// commands it is sent. What the code reads comes through a real handle, a named
// pipe carrying one 65-byte report per message, so its overlapped reads, waits,
// cancellations and closes run against the system as they do with a writer.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GoodMsr605xAnswers.h"
#include "HidReports.h"
#include "Msr605x_win.h"

namespace openwriter::testing {

using Bytes = std::vector<uint8_t>;

struct FakeHidDevice {
    std::wstring path;
    USHORT vendorId = kMsr605xVendorId, productId = kMsr605xProductId;
    USHORT inputSize = kWindowsReportSize, outputSize = kWindowsReportSize, featureSize = kWindowsReportSize;
    bool inUse = false;             // another program holds it: opening it for reading and writing fails
    bool refusesFeatures = false;
    std::map<Bytes, Bytes> answers; // command → reply
    Bytes status = {0x1B, 0x30};    // the write's answer; empty: no card comes
    // As real units: each report's unused bytes are the report before's at the same
    // offsets (the device reuses its buffer), not zeros.
    bool reusesBuffer = false;
    HidReport lastReport{};

    std::atomic<bool> present{true};  // Unplug may come from another thread
    HANDLE server = nullptr;        // the device's end of the pipe
    Bytes assembling;
    std::vector<Bytes> commands;
    int featureReports = 0, outputReports = 0, badReports = 0;  // bad: not 65 bytes with report ID 0
    // Set once a write block has come: the writer waits for the card (for another thread to see).
    HANDLE writeArrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    FakeHidDevice() = default;
    FakeHidDevice(const FakeHidDevice&) = delete;
    FakeHidDevice& operator=(const FakeHidDevice&) = delete;
    ~FakeHidDevice() {
        Unplug();
        CloseHandle(writeArrived);
    }

    void Queue(const Bytes& message) {
        for (HidReport report : ReportsForMessage(message.data(), message.size())) {
            if (reusesBuffer)
                std::copy(lastReport.begin() + 1 + (report[0] & kPayloadLengthBits), lastReport.end(),
                          report.begin() + 1 + (report[0] & kPayloadLengthBits));
            lastReport = report;
            QueueReport(report);
        }
    }
    void QueueReport(const HidReport& report) {
        uint8_t buffer[kWindowsReportSize] = {0};
        std::copy(report.begin(), report.end(), buffer + 1);
        DWORD written = 0;
        WriteFile(server, buffer, sizeof buffer, &written, nullptr);
    }
    // The writer is pulled out: its reads fail and every request on the handle does too.
    void Unplug() {
        present = false;
        if (server) CloseHandle(server);
        server = nullptr;
    }
    void Take(const uint8_t* buffer, ULONG size) {
        if (size != kWindowsReportSize || buffer[0] != 0) ++badReports;
        const uint8_t header = buffer[1];
        if (header & kFirstReport) assembling.clear();
        HidReport report;
        std::copy(buffer + 1, buffer + kWindowsReportSize, report.begin());
        AppendPayload(report, assembling);
        if (!(header & kLastReport)) return;
        commands.push_back(assembling);
        if (assembling.size() > 2 && assembling[1] == 0x77) {
            SetEvent(writeArrived);
            if (!status.empty()) Queue(status);
        } else if (answers.count(assembling)) {
            Queue(answers[assembling]);
        }
    }
};

class FakeHidSystem : public HidApi {
public:
    FakeHidDevice& Add(const std::wstring& name) {
        devices.push_back(std::make_unique<FakeHidDevice>());
        devices.back()->path = L"\\\\?\\hid#fake#" + name;
        return *devices.back();
    }

    // A writer that answers the conversation's commands as a good MSR605X does.
    FakeHidDevice& AddWriter(const std::wstring& name = L"writer") {
        FakeHidDevice& writer = Add(name);
        writer.answers = GoodMsr605xAnswers();
        return writer;
    }

    std::vector<std::unique_ptr<FakeHidDevice>> devices;

    std::vector<std::wstring> CollectionPaths() override {
        std::vector<std::wstring> paths;
        for (auto& device : devices)
            if (device->present) paths.push_back(device->path);
        return paths;
    }

    HANDLE Open(const std::wstring& path, bool readWrite) override {
        FakeHidDevice* device = Find(path);
        if (!device || !device->present) return Fail(ERROR_FILE_NOT_FOUND);
        if (!readWrite) {  // any real handle: the code closes it
            HANDLE query = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            handles_[query] = device;
            return query;
        }
        if (device->inUse) return Fail(ERROR_SHARING_VIOLATION);
        if (device->server) CloseHandle(device->server);  // the previous call's
        const std::wstring pipe = L"\\\\.\\pipe\\open-writer-fake-hid-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(++pipes_);
        device->server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                          1, 64 * kWindowsReportSize, 64 * kWindowsReportSize, 0, nullptr);
        HANDLE client = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        SetNamedPipeHandleState(client, &mode, nullptr, nullptr);
        handles_[client] = device;
        return client;
    }

    bool GetAttributes(HANDLE handle, HIDD_ATTRIBUTES& attributes) override {
        FakeHidDevice* device = Present(handle);
        if (!device) return false;
        attributes.Size = sizeof attributes;
        attributes.VendorID = device->vendorId;
        attributes.ProductID = device->productId;
        attributes.VersionNumber = 0x0100;
        return true;
    }

    bool GetCaps(HANDLE handle, HIDP_CAPS& caps) override {
        FakeHidDevice* device = Present(handle);
        if (!device) return false;
        caps = HIDP_CAPS{};
        caps.UsagePage = 0x01;
        caps.InputReportByteLength = device->inputSize;
        caps.OutputReportByteLength = device->outputSize;
        caps.FeatureReportByteLength = device->featureSize;
        return true;
    }

    bool SetFeature(HANDLE handle, void* report, ULONG size) override {
        FakeHidDevice* device = Present(handle);
        if (!device) return false;
        if (device->refusesFeatures) {
            SetLastError(ERROR_GEN_FAILURE);
            return false;
        }
        ++device->featureReports;
        device->Take(static_cast<const uint8_t*>(report), size);
        return true;
    }

    bool SetOutputReport(HANDLE handle, void* report, ULONG size) override {
        FakeHidDevice* device = Present(handle);
        if (!device) return false;
        ++device->outputReports;
        device->Take(static_cast<const uint8_t*>(report), size);
        return true;
    }

    // Reads away what the code has not read yet, through its own handle.
    bool FlushQueue(HANDLE handle) override {
        if (!Present(handle)) return false;
        DWORD waiting = 0;
        while (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            uint8_t buffer[kWindowsReportSize];
            OVERLAPPED overlapped{};
            overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD got = 0;
            const bool read = ReadFile(handle, buffer, sizeof buffer, &got, &overlapped) ||
                              GetOverlappedResult(handle, &overlapped, &got, TRUE);
            CloseHandle(overlapped.hEvent);
            if (!read) break;
        }
        return true;
    }

private:
    static HANDLE Fail(DWORD error) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    FakeHidDevice* Find(const std::wstring& path) {
        for (auto& device : devices)
            if (device->path == path) return device.get();
        return nullptr;
    }
    FakeHidDevice* Present(HANDLE handle) {
        const auto found = handles_.find(handle);
        if (found == handles_.end() || !found->second->present) {
            SetLastError(ERROR_DEVICE_NOT_CONNECTED);
            return nullptr;
        }
        return found->second;
    }

    std::map<HANDLE, FakeHidDevice*> handles_;  // a closed handle's value may come back for another device: Open overwrites it
    int pipes_ = 0;
};

}  // namespace openwriter::testing
