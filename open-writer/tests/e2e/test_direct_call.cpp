// Outcomes the programs cannot reach with their fixed settings, through the direct
// caller of our Key_card.dll (CALL_WCARD names it), with the virtual writer on COM1;
// and the link Port= in Key_card.ini chooses, from a private copy of both.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "VirtualWriter.h"

namespace {

std::string BuiltCallWcard() {
    char path[MAX_PATH];
    if (!GetEnvironmentVariableA("CALL_WCARD", path, MAX_PATH)) throw std::runtime_error("CALL_WCARD is not set");
    return path;
}

// Runs call_wcard "<settings>" "<data>" <track> [repeat] and returns what it printed.
// Its output goes to a file, not a pipe: a process it starts (Wine's desktop, on
// its first window) may inherit the handle and keep a pipe open for ever.
std::string CallWcard(const std::string& settings, const std::string& data, int track,
                      const std::string& program = BuiltCallWcard(), int repeat = 0) {
    const char* path = program.c_str();
    char temp[MAX_PATH], file[MAX_PATH];
    std::string command = "\"" + std::string(path) + "\" \"" + settings + "\" \"" + data + "\" " + std::to_string(track);
    if (repeat > 0) command += " " + std::to_string(repeat);
    GetTempPathA(MAX_PATH, temp);
    GetTempFileNameA(temp, "cw", 0, file);

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(file, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = out;
    PROCESS_INFORMATION info{};
    const bool started = CreateProcessA(path, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &info);
    CloseHandle(out);
    if (!started) throw std::runtime_error("cannot start call_wcard");
    const bool ended = WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::ifstream in(file, std::ios::binary);
    std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    DeleteFileA(file);
    if (!ended) throw std::runtime_error("call_wcard did not end within a minute");
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
    return printed;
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

// A writer of one coercivity refuses the Hi-Co selection (or says nothing to it)
// after a good communication test: not "not connected" (-2) but a code of its own,
// and no card data goes out.
TEST(WriterDirect, AWriterOfOneCoercivityGetsACodeOfItsOwn) {
    vw::VirtualWriter writer;
    for (const char* refusal : {"34", "41", "silent"}) {
        SCOPED_TRACE(refusal);
        writer.Script(std::string("issue single=") + refusal);
        EXPECT_EQ(CallWcard("1,9600,N,8,1", "4242", 2), "result -15");
        EXPECT_EQ(writer.WriteCommands(), 0u);
        EXPECT_TRUE(writer.Cards().empty());
        // The firmware was asked, for the log.
        EXPECT_NE(writer.Received().find("\x1b\x76"), std::string::npos);
    }
}

namespace {

// call_wcard and Key_card.dll copied into a folder of their own, with this Key_card.ini.
class PrivateCopy {
public:
    explicit PrivateCopy(const std::string& ini) {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder_ = std::string(temp) + "open-writer-links-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder_.c_str(), nullptr);
        const std::string built = BuiltCallWcard();
        const std::string builtFolder = built.substr(0, built.find_last_of("\\/") + 1);
        CopyFileA(built.c_str(), (folder_ + "call_wcard.exe").c_str(), FALSE);
        CopyFileA((builtFolder + "Key_card.dll").c_str(), (folder_ + "Key_card.dll").c_str(), FALSE);
        std::ofstream(folder_ + "Key_card.ini", std::ios::binary) << ini;
    }
    ~PrivateCopy() {
        for (const char* name : {"call_wcard.exe", "Key_card.dll", "Key_card.ini", "calls.log"})
            DeleteFileA((folder_ + name).c_str());
        RemoveDirectoryA(folder_.c_str());
    }
    std::string CallWcard(const std::string& settings, const std::string& data, int track, int repeat = 0) const {
        return ::CallWcard(settings, data, track, folder_ + "call_wcard.exe", repeat);
    }
    std::string Log() const {
        std::ifstream in(folder_ + "calls.log", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string folder_;
};

}  // namespace

// No MSR605X can be plugged in under Wine: the default looks on USB, finds only
// Wine's own mouse and keyboard, and issues the card through COM1.
TEST(WriterLinks, TheDefaultTakesTheProgramsSerialPortWhenNoWriterIsOnUsb) {
    PrivateCopy copy("[writer]\r\nLogFile=calls.log\r\n");
    vw::VirtualWriter writer;
    writer.Script("issue");
    EXPECT_EQ(copy.CallWcard("1,9600,N,8,1", "4242", 2), "result 1");
    ASSERT_EQ(writer.Cards().size(), 1u);
    EXPECT_EQ(writer.Cards()[0].after[1], "4242");
    const std::string log = copy.Log();
    for (const char* line : {"HID device 845E:0001 at ", "HID device 845E:0002 at ",
                             " link serial \\\\.\\COM1 (the program's port): no MSR605X (USB HID 0801:0003) among ",
                             " result 1 (card written)"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
}

// Port=USB takes the MSR605X only: with none plugged in the call ends before a
// byte is sent, even with a writer answering on the program's port.
TEST(WriterLinks, PortUsbWithNoWriterIsUnavailableAtOnce) {
    PrivateCopy copy("[writer]\r\nPort=USB\r\nLogFile=calls.log\r\n");
    vw::VirtualWriter writer;
    writer.Script("issue");
    EXPECT_EQ(copy.CallWcard("1,9600,N,8,1", "4242", 2), "result -1");
    EXPECT_EQ(writer.Received(), "");
    const std::string log = copy.Log();
    EXPECT_NE(log.find(" link USB (Port=USB): no MSR605X (USB HID 0801:0003) among "), std::string::npos) << log;
    EXPECT_NE(log.find(" result -1 (cannot open the port: no MSR605X (USB HID 0801:0003) among "), std::string::npos)
        << log;
    EXPECT_EQ(log.find(" TX "), std::string::npos) << log;
}

// Each call looks through the HID devices and opens each of them: what the process
// holds after a hundred calls is what it held before.
TEST(WriterLinks, LookingForTheWriterOnUsbLeavesNothingBehind) {
    PrivateCopy copy("[writer]\r\nPort=USB\r\n");
    const std::string printed = copy.CallWcard("1,9600,N,8,1", "4242", 2, 100);
    const size_t before = printed.find("before 100 calls: "), after = printed.find("after  100 calls: ");
    ASSERT_NE(before, std::string::npos) << printed;
    ASSERT_NE(after, std::string::npos) << printed;
    const std::string held = printed.substr(before + 18, printed.find('\n', before) - before - 18);
    const std::string heldAfter = printed.substr(after + 18);
    EXPECT_EQ(heldAfter.substr(0, heldAfter.find_first_of("\r\n")), held.substr(0, held.find_first_of("\r\n")))
        << printed;
    EXPECT_EQ(printed.rfind("result -1", 0), 0u) << printed;
}
