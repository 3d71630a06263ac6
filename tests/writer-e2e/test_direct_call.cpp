// Outcomes the programs cannot reach with their fixed settings, through the direct
// caller of our Key_card.dll (CALL_WCARD names it), with the virtual writer on COM1.
#include <gtest/gtest.h>

#include <stdexcept>

#include "VirtualWriter.h"

namespace {

// Runs call_wcard "<settings>" "<data>" <track> and returns what it printed.
std::string CallWcard(const std::string& settings, const std::string& data, int track) {
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("CALL_WCARD", path, MAX_PATH)) throw std::runtime_error("CALL_WCARD is not set");
    std::string command = "\"" + std::string(path) + "\" \"" + settings + "\" \"" + data + "\" " + std::to_string(track);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    CreatePipe(&read, &write, &inherit, 0);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = write;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(path, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info))
        throw std::runtime_error("cannot start call_wcard");
    CloseHandle(write);
    std::string out;
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got) out.append(buffer, got);
    WaitForSingleObject(info.hProcess, 60000);
    CloseHandle(read);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

TEST(WriterDirect, SettingsTextsAndPorts) {
    struct Case {
        const char* settings;
        const char* result;
    };
    const Case cases[] = {
        {"1,9600,N,8,1", "result 1"},    // the programs' settings: issued
        {"1,9600,N,8", "result -3"},     // a field missing
        {"1,9601,N,8,1", "result -3"},   // not a standard rate
        {"1,9600,N,8,1 ", "result -3"},  // a blank
        {"1,9600,X,8,1", "result -3"},   // no such parity
        {"0,9600,N,8,1", "result -3"},   // ports start at 1
        {"7,9600,N,8,1", "result -1"},   // COM7 is not mapped
    };
    vw::VirtualWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        writer.Script("issue");
        EXPECT_EQ(CallWcard(c.settings, "4242", 2), c.result);
        if (std::string(c.result) == "result 1") {
            ASSERT_EQ(writer.Cards().size(), 1u);
            EXPECT_EQ(writer.Cards()[0].after[1], "4242");
        } else {
            EXPECT_EQ(writer.Received(), "");
        }
    }
}
