// Which link a call takes: Port= in Key_card.ini against what is plugged in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChosenLink.h"
#include "FakeHidWriter.h"

using namespace openwriter;
using namespace openwriter::testing;

namespace {

// A serial port that opens (or not) and remembers which.
struct FakeSerialPort : WriterLink {
    OpenResult result = OpenResult::Opened;
    std::vector<int> opened;
    int closes = 0;
    // Records the port whatever the result, so an attempt that fails would be seen too. Its detail
    // appears in none of the expected log lines: the text after the colon there comes from the USB
    // side.
    OpenResult Open(const SerialSettings& settings, std::string& detail) override {
        opened.push_back(settings.port);
        detail = "fake serial";
        return result;
    }
    bool Write(const uint8_t*, size_t) override { return true; }
    bool Flush() override { return true; }
    long Read(uint8_t*, size_t, uint32_t) override { return 0; }
    void DiscardInput() override {}
    bool DevicePresent() override { return true; }
    void Close() override { ++closes; }
};

struct RecordingLog : DiagnosticLog {
    std::vector<std::string> lines;
    void Line(const std::string& text) override { lines.push_back(text); }
};

}  // namespace

// Port=USB stays with USB even when that fails, and a COM port leaves USB untouched. The default
// tries USB first and turns to the serial port only when no writer is found; a writer held by
// another program makes the opening fail instead of switching links.
TEST(ChosenLink, PortSettingAgainstWhatIsPluggedIn) {
    using Kind = WriterPort::Kind;
    using Found = HidDevice::OpenResult;
    struct Case {
        const char* name;
        Kind port;
        Found usb;
        WriterLink::OpenResult result;
        bool usbLookedAt, serialOpened;
        std::string line;
    } cases[] = {
        {"USB, writer there", Kind::Usb, Found::Opened, WriterLink::OpenResult::Opened, true, false,
         "link USB (Port=USB): fake MSR605X"},
        {"USB, no writer", Kind::Usb, Found::NotFound, WriterLink::OpenResult::Unavailable, true, false,
         "link USB (Port=USB): no fake MSR605X"},
        {"USB, writer held by another program", Kind::Usb, Found::Unavailable, WriterLink::OpenResult::Unavailable,
         true, false, "link USB (Port=USB): no fake MSR605X"},
        {"default, writer there", Kind::Default, Found::Opened, WriterLink::OpenResult::Opened, true, false,
         "link USB (a writer plugged in): fake MSR605X"},
        {"default, no writer", Kind::Default, Found::NotFound, WriterLink::OpenResult::Opened, true, true,
         "link serial \\\\.\\COM1 (the program's port): no fake MSR605X"},
        {"default, writer held by another program", Kind::Default, Found::Unavailable,
         WriterLink::OpenResult::Unavailable, true, false, "link USB (a writer plugged in): no fake MSR605X"},
        {"COMn, writer there too", Kind::Serial, Found::Opened, WriterLink::OpenResult::Opened, false, true,
         "link serial \\\\.\\COM1 (Port= in Key_card.ini)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda given to HidLink reads this clock by reference, so it has to be declared
        // before the link and outlive it.
        uint64_t now = 0;
        FakeHidWriter writer(now);
        writer.openResult = c.usb;
        HidLink usb(writer, [&] { return now; });
        FakeSerialPort serial;
        RecordingLog log;
        ChosenLink link(c.port, usb, serial, log);
        SerialSettings settings;
        // Becomes COM1 in the expected log lines and the single entry in serial.opened.
        settings.port = 1;
        std::string detail;
        EXPECT_EQ(link.Open(settings, detail), c.result);
        EXPECT_EQ(writer.opens, c.usbLookedAt ? 1 : 0);
        EXPECT_EQ(serial.opened, c.serialOpened ? std::vector<int>{1} : std::vector<int>{});
        // Comparing the whole list also catches a surplus line: one opening logs one line, with
        // the link taken and the reason.
        EXPECT_EQ(log.lines, std::vector<std::string>{c.line});
        // Holds after a failed opening as well: Port=USB without a writer still reports USB.
        EXPECT_EQ(link.OnUsb(), !c.serialOpened);
        // What follows goes to the link chosen.
        link.Close();
        // The sum rules out closing both links or neither, also in the rows where the opening
        // failed; the next check tells which one it was.
        EXPECT_EQ(writer.closes + serial.closes, 1);
        EXPECT_EQ(writer.closes, c.serialOpened ? 0 : 1);
    }
}
