// The MSR605X's Windows code under Wine: the real enumeration, which can only
// show Wine's own virtual mouse and keyboard here, and everything after it
// against fake HID devices (FakeHidSystem_win.h) read through real handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <cstdio>
#include <functional>
#include <vector>

#include "Conversation.h"
#include "FakeHidSystem_win.h"
#include "HidLink.h"
#include "Msr605x_win.h"
#include "ResourceCount_win.h"
#include "unit/FakeSerialWriter.h"
#include "WriterTool.h"

using namespace openwriter;
using namespace openwriter::testing;

namespace {

struct RecordingLog : DiagnosticLog {
    std::vector<std::string> lines;
    void Line(const std::string& text) override { lines.push_back(text); }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

uint64_t Now() { return GetTickCount64(); }

// Does something on a thread of its own a moment from now, as a writer would
// while the test's thread waits; joined when it goes out of scope.
class Meanwhile {
public:
    explicit Meanwhile(std::function<void()> action) : action_(std::move(action)) {
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    ~Meanwhile() {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }

private:
    static DWORD WINAPI Run(void* self) {
        Sleep(200);
        static_cast<Meanwhile*>(self)->action_();
        return 0;
    }
    std::function<void()> action_;
    HANDLE thread_;
};

class Msr605xTest : public ::testing::Test {
protected:
    FakeHidSystem system;
    RecordingLog log;
    Msr605x device{system, log};
    HidLink link{device, Now};

    void Open() {
        std::string detail;
        ASSERT_EQ(device.Open(detail), HidDevice::OpenResult::Opened) << detail;
    }
    void Send(const Bytes& command) { ASSERT_TRUE(link.Write(command.data(), command.size())); }
    Bytes Read(size_t count, uint32_t timeoutMs) {
        Bytes bytes(count);
        const long got = link.Read(bytes.data(), count, timeoutMs);
        bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
        return bytes;
    }
};

}  // namespace

TEST(Msr605xUnderWine, EnumerationSeesWinesMouseAndKeyboardAndTakesNeither) {
    RecordingLog log;
    Msr605x device(SystemHidApi(), log);
    std::string detail;
    EXPECT_EQ(device.Open(detail), HidDevice::OpenResult::NotFound) << detail;
    EXPECT_EQ(detail.rfind("no MSR605X (USB HID 0801:0003) among ", 0), 0u) << detail;
    // Wine 8's virtual mouse and keyboard, each looked at and left.
    const std::string seen = log.All();
    for (const char* id : {"HID device 845E:0001 at ", "HID device 845E:0002 at "}) {
        const size_t at = seen.find(id);
        ASSERT_NE(at, std::string::npos) << id << " not in\n" << seen;
        EXPECT_NE(seen.find(": not a writer\n", at), std::string::npos) << seen;
    }
    EXPECT_FALSE(device.Present());
}

TEST(Msr605xUnderWine, LookingLeavesNoHandleBehind) {
    auto look = [] {
        NoLog log;
        Msr605x device(SystemHidApi(), log);
        std::string detail;
        device.Open(detail);
    };
    look();  // the first use loads hid.dll's and setupapi.dll's own state
    const ResourceCounts before = ResourceCounts::Now();
    for (int i = 0; i < 100; ++i) look();
    const ResourceCounts after = ResourceCounts::Now();
    EXPECT_EQ(after, before) << "before: " << before.Describe() << "\nafter:  " << after.Describe();
    std::printf("before: %s\nafter:  %s\n", before.Describe().c_str(), after.Describe().c_str());
}

TEST_F(Msr605xTest, TakesTheWriterAmongOtherDevicesWithTheSameOrOtherIds) {
    FakeHidDevice& mouse = system.Add(L"mouse");
    mouse.vendorId = 0x845E;
    mouse.productId = 0x0001;
    FakeHidDevice& reader = system.Add(L"magtek-reader");  // MagTek's reader, whose ID the writer reuses
    reader.inputSize = 9;
    reader.outputSize = reader.featureSize = 0;
    system.AddWriter();
    std::string detail;
    ASSERT_EQ(device.Open(detail), HidDevice::OpenResult::Opened) << detail;
    EXPECT_EQ(detail, "MSR605X HID device 0801:0003 at \\\\?\\hid#fake#writer");
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "HID device 845E:0001 at \\\\?\\hid#fake#mouse: not a writer",
                             "HID device 0801:0003 at \\\\?\\hid#fake#magtek-reader: not a writer "
                             "(reports in/out/feature 9/0/0 bytes, want 65)",
                         }));
}

TEST_F(Msr605xTest, NoWriterAndAWriterInUseAreToldApart) {
    system.Add(L"mouse").vendorId = 0x845E;
    std::string detail;
    EXPECT_EQ(device.Open(detail), HidDevice::OpenResult::NotFound);
    EXPECT_EQ(detail, "no MSR605X (USB HID 0801:0003) among 1 HID device");
    system.AddWriter().inUse = true;
    EXPECT_EQ(device.Open(detail), HidDevice::OpenResult::Unavailable);
    EXPECT_EQ(detail, "the MSR605X HID device 0801:0003 at \\\\?\\hid#fake#writer cannot be opened (error 32)");
}

TEST_F(Msr605xTest, CommandsGoOutAsFeatureReportsAndRepliesComeBackWhole) {
    FakeHidDevice& writer = system.AddWriter();
    Open();
    Send({0x1B, 0x61});
    Send({0x1B, 0x76});
    EXPECT_EQ(Read(9, 5000), (Bytes{0x1B, 'R', 'E', 'V', 'H', '7', '.', '3', '1'}));
    Bytes block(229, 0x35);
    block[0] = 0x1B;
    block[1] = 0x77;
    Send(block);
    EXPECT_EQ(Read(2, 5000), (Bytes{0x1B, 0x30}));
    EXPECT_EQ(writer.commands, (std::vector<Bytes>{{0x1B, 0x61}, {0x1B, 0x76}, block}));
    EXPECT_EQ(writer.featureReports, 1 + 1 + 4);
    EXPECT_EQ(writer.outputReports, 0);
    EXPECT_EQ(writer.badReports, 0);  // every one 65 bytes, report ID 0 first
    EXPECT_TRUE(log.lines.empty()) << log.All();
}

TEST_F(Msr605xTest, AWriterThatRefusesFeatureReportsGetsOutputReportsAndTheLogSaysSo) {
    FakeHidDevice& writer = system.AddWriter();
    writer.refusesFeatures = true;
    Open();
    Send({0x1B, 0x65});
    EXPECT_EQ(Read(2, 5000), (Bytes{0x1B, 0x79}));
    Send({0x1B, 0x65});
    EXPECT_EQ(Read(2, 5000), (Bytes{0x1B, 0x79}));
    EXPECT_EQ(writer.outputReports, 2);
    EXPECT_EQ(writer.badReports, 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{
                             "the MSR605X refused a feature report (error 31): sending output reports"});
}

TEST_F(Msr605xTest, AWriterWithoutAFeatureReportGetsOutputReportsFromTheStart) {
    FakeHidDevice& writer = system.AddWriter();
    writer.featureSize = 0;
    Open();
    Send({0x1B, 0x65});
    EXPECT_EQ(Read(2, 5000), (Bytes{0x1B, 0x79}));
    EXPECT_EQ(writer.outputReports, 1);
    EXPECT_EQ(log.lines, std::vector<std::string>{"the MSR605X has no 64-byte feature report: sending output reports"});
}

TEST_F(Msr605xTest, AReadTimesOutAndTheNextReportStillArrives) {
    FakeHidDevice& writer = system.AddWriter();
    Open();
    const uint64_t start = Now();
    EXPECT_EQ(Read(2, 300), Bytes{});
    EXPECT_GE(Now() - start, 250u);  // the tick count's grain is 10-16 ms
    // A report that comes while a read waits ends that read, however long its timeout.
    const uint64_t waitStart = Now();
    {
        Meanwhile late([&] { writer.Queue({0x1B, 0x30}); });
        EXPECT_EQ(Read(2, 60000), (Bytes{0x1B, 0x30}));
    }
    EXPECT_LT(Now() - waitStart, 30000u);
}

TEST_F(Msr605xTest, AReadWithNoTimeTakesOnlyWhatIsQueued) {
    FakeHidDevice& writer = system.AddWriter();
    Open();
    EXPECT_EQ(Read(2, 0), Bytes{});
    writer.Queue({0x1B, 0x30});
    writer.Queue({0x1B, 0x79});
    EXPECT_EQ(Read(4, 0), (Bytes{0x1B, 0x30, 0x1B, 0x79}));
}

TEST_F(Msr605xTest, AFlushDropsReportsThatCameBeforeTheCommand) {
    FakeHidDevice& writer = system.AddWriter();
    Open();
    writer.Queue({0x1B, 0x30});  // unsolicited, or a late reply to an earlier command
    writer.Queue({0x00});
    link.DiscardInput();
    Send({0x1B, 0x65});
    EXPECT_EQ(Read(2, 5000), (Bytes{0x1B, 0x79}));
}

TEST_F(Msr605xTest, AWriterUnpluggedDuringAReadFailsItAtOnce) {
    FakeHidDevice& writer = system.AddWriter();
    Open();
    EXPECT_TRUE(device.Present());
    const uint64_t start = Now();
    Bytes bytes(2);
    {
        Meanwhile unplug([&] { writer.Unplug(); });
        EXPECT_EQ(link.Read(bytes.data(), bytes.size(), 60000), -1);
    }
    EXPECT_LT(Now() - start, 30000u);
    EXPECT_FALSE(device.Present());
    EXPECT_FALSE(link.Write(bytes.data(), 1));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.front().rfind("reading from the MSR605X failed (error ", 0), 0u) << log.All();
}

TEST_F(Msr605xTest, ACallLeavesNoHandleOrEventBehind) {
    system.Add(L"mouse").vendorId = 0x845E;
    system.AddWriter();
    auto call = [&] {
        std::string detail;
        ASSERT_EQ(device.Open(detail), HidDevice::OpenResult::Opened);
        Send({0x1B, 0x65});
        EXPECT_EQ(Read(2, 5000), (Bytes{0x1B, 0x79}));
        EXPECT_EQ(Read(2, 20), Bytes{});  // a read cancelled
        link.DiscardInput();
        link.Close();
    };
    call();  // the fake keeps the pipe of the last call open: counted before and after
    const ResourceCounts before = ResourceCounts::Now();
    for (int i = 0; i < 100; ++i) call();
    const ResourceCounts after = ResourceCounts::Now();
    EXPECT_EQ(after, before) << "before: " << before.Describe() << "\nafter:  " << after.Describe();
    std::printf("before: %s\nafter:  %s\n", before.Describe().c_str(), after.Describe().c_str());
}

namespace {

// The host as Wcard's prompt is to the conversation, without a window: the tick clock.
struct QuietHost : WriterHost {
    uint64_t NowMs() override { return Now(); }
    void Sleep(uint32_t ms) override { ::Sleep(ms); }
    void CallStarted() override {}
    void SwipeStarted(SwipeRequest) override {}
    void ResultUnknown() override {}
    void WriterMayStillWrite() override {}
    bool CancelRequested() override { return false; }
    void CallEnded() override {}
};

}  // namespace

TEST_F(Msr605xTest, ACardIsIssuedThroughTheWindowsCode) {
    FakeHidDevice& writer = system.AddWriter();
    QuietHost host;
    WriterConfig config;
    config.port.kind = WriterPort::Kind::Usb;
    const Outcome outcome = IssueCard(CardRequest{"1,9600,N,8,1", "000042", 2}, config, link, host, log);
    EXPECT_EQ(outcome.code, kIssued) << outcome.reason << "\n" << log.All();
    ASSERT_FALSE(writer.commands.empty());
    EXPECT_EQ(writer.commands.front(), (Bytes{0x1B, 0x61}));
    // The write block, the communication test that confirms no other status follows
    // the writer's, then the reset that disarms the writer after its status too.
    ASSERT_GE(writer.commands.size(), 3u);
    EXPECT_EQ(writer.commands[writer.commands.size() - 3],
              (Bytes{0x1B, 0x77, 0x1B, 0x73, 0x1B, 0x01, 0x1B, 0x02, 0x30, 0x30, 0x30, 0x30, 0x34, 0x32, 0x1B, 0x03,
                     0x3F, 0x1C}));
    EXPECT_EQ(writer.commands[writer.commands.size() - 2], (Bytes{0x1B, 0x65}));
    EXPECT_EQ(writer.commands.back(), (Bytes{0x1B, 0x61}));
    EXPECT_EQ(writer.badReports, 0);
    EXPECT_FALSE(device.Present());  // closed at the end of the call
}

TEST_F(Msr605xTest, AWriterUnpluggedWhileWaitingForTheCardEndsTheCallAtOnce) {
    FakeHidDevice& writer = system.AddWriter();
    writer.status.clear();  // no card comes
    QuietHost host;
    WriterConfig config;
    Outcome outcome{};
    const uint64_t start = Now();
    {
        Meanwhile unplug([&] {
            if (WaitForSingleObject(writer.writeArrived, 30000) == WAIT_OBJECT_0) writer.Unplug();
        });
        outcome = IssueCard(CardRequest{"1,9600,N,8,1", "000042", 2}, config, link, host, log);
    }
    EXPECT_EQ(outcome.code, kNoCommunication) << outcome.reason << "\n" << log.All();
    EXPECT_NE(log.All().find("waiting for the card to be swiped"), std::string::npos) << log.All();
    EXPECT_LT(Now() - start, 30000u);
}

// The writer tool's card check on an MSR605X: a read through the Windows code, the
// block coming back over several reports, and the writer reset at the end whatever
// the read gave; nothing is ever written.
TEST_F(Msr605xTest, ACardIsReadThroughTheWindowsCode) {
    const std::string track1(76, 'A'), track2 = ";" + std::string(37, '7') + "?", track3(104, '3');
    const Bytes block = fakes::ReadBlock(track1, track2, track3, 0x30);
    struct Case {
        const char* name;
        Bytes answer;  // to the ISO read, once the card is swiped
        CardRead::End end;
    };
    const Case cases[] = {
        {"three full tracks", block, CardRead::End::Read},
        {"the read refused", {0x1B, 0x34}, CardRead::End::Refused},
    };
    FakeHidDevice& writer = system.AddWriter();
    QuietHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer.answers[{0x1B, 0x72}] = c.answer;
        writer.commands.clear();
        const CardRead read = ReadOneCard(*ParseSerialSettings("1,9600,N,8,1"), link, host, log);
        ASSERT_EQ(read.end, c.end) << read.why << "\n" << log.All();
        if (c.end == CardRead::End::Read) {
            EXPECT_EQ(read.status, 0x30);
            EXPECT_EQ(read.tracks[0].data, track1);
            EXPECT_EQ(read.tracks[1].data, track2);
            EXPECT_EQ(read.tracks[2].data, track3);
        }
        EXPECT_FALSE(read.resetLost);
        ASSERT_FALSE(writer.commands.empty());
        EXPECT_NE(std::find(writer.commands.begin(), writer.commands.end(), Bytes{0x1B, 0x72}), writer.commands.end());
        EXPECT_EQ(writer.commands.back(), (Bytes{0x1B, 0x61}));
        for (const Bytes& command : writer.commands) EXPECT_NE(command[1], 0x77) << "a write block went out";
        EXPECT_EQ(writer.badReports, 0);
        EXPECT_FALSE(device.Present());  // closed at the end of the read
    }
}
