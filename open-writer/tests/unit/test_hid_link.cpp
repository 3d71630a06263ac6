// The MSR605X link: the writer's byte stream over a fake HID device, first on its
// own (what a read returns, when it waits, what a discard drops), then with the
// whole conversation over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeHidWriter.h"
#include "HidLink.h"

using namespace openwriter;
using namespace openwriter::testing;

namespace {

class HidLinkTest : public ::testing::Test {
protected:
    uint64_t now = 0;
    FakeHidWriter writer{now};
    HidLink link{writer, [this] { return now; }};

    void SetUp() override {
        std::string detail;
        ASSERT_EQ(link.Open(SerialSettings{}, detail), WriterLink::OpenResult::Opened);
    }
    Bytes Read(size_t count, uint32_t timeoutMs) {
        Bytes bytes(count);
        const long got = link.Read(bytes.data(), count, timeoutMs);
        bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
        return bytes;
    }
};

}  // namespace

TEST_F(HidLinkTest, ACommandReachesTheWriterWholeWhateverItsLength) {
    Bytes block(229);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0x30 + i % 10);
    block[0] = 0x1B;
    block[1] = 0x76;  // not a write: answered from the table, here not at all
    ASSERT_TRUE(link.Write(block.data(), block.size()));
    EXPECT_EQ(writer.sent.size(), 4u);
    EXPECT_EQ(writer.commands, std::vector<Bytes>{block});
}

TEST_F(HidLinkTest, AReadTakesWhatItNeedsAndKeepsTheRestForTheNext) {
    const Bytes command = {0x1B, 0x6F, 0x07, 0x05, 0x05};
    for (Framing framing : {Framing::Standard, Framing::ByteAtATime, Framing::JunkPadding, Framing::FirstFlagOnEvery}) {
        SCOPED_TRACE(static_cast<int>(framing));
        writer.framing = framing;
        ASSERT_TRUE(link.Write(command.data(), command.size()));
        EXPECT_EQ(Read(2, 1000), (Bytes{0x1B, 0x30}));
        EXPECT_EQ(Read(3, 1000), (Bytes{0x07, 0x05, 0x05}));
        EXPECT_EQ(now, 0u);  // nothing waited for: it had all arrived
    }
}

TEST_F(HidLinkTest, AReadWaitsNoLongerThanItsTimeout) {
    writer.answers[{0x1B, 0x65}] = {0x1B};  // half a reply
    const Bytes test = {0x1B, 0x65};
    ASSERT_TRUE(link.Write(test.data(), test.size()));
    EXPECT_EQ(Read(2, 1000), (Bytes{0x1B}));
    EXPECT_EQ(now, 1000u);
    EXPECT_EQ(Read(2, 0), Bytes{});  // 0: what has arrived, without waiting
    EXPECT_EQ(now, 1000u);
}

TEST_F(HidLinkTest, AReplyThatNeverSaysLastIsReadAllTheSame) {
    Bytes version(63, 'V');
    version[0] = 0x1B;
    writer.answers[{0x1B, 0x76}] = version;
    writer.framing = Framing::NoLastFlagWhenFull;
    const Bytes ask = {0x1B, 0x76};
    ASSERT_TRUE(link.Write(ask.data(), ask.size()));
    EXPECT_EQ(Read(63, 1000), version);
    EXPECT_EQ(now, 0u);
}

TEST_F(HidLinkTest, DiscardDropsStaleReportsAndWhatWasNotRead) {
    writer.answers[{0x1B, 0x65}] = {0x1B, 0x79, 0x55};
    const Bytes test = {0x1B, 0x65};
    ASSERT_TRUE(link.Write(test.data(), test.size()));
    EXPECT_EQ(Read(2, 1000), (Bytes{0x1B, 0x79}));
    writer.Queue({0x1B, 0x30}, now);  // a late report still in the device's queue
    link.DiscardInput();
    EXPECT_EQ(writer.flushes, 1);
    EXPECT_EQ(Read(1, 0), Bytes{});
}

TEST_F(HidLinkTest, AnUnpluggedWriterFailsAfterWhatItSentIsRead) {
    writer.answers[{0x1B, 0x65}] = {0x1B, 0x79};
    const Bytes test = {0x1B, 0x65};
    ASSERT_TRUE(link.Write(test.data(), test.size()));
    writer.unplugAt = 500;
    EXPECT_EQ(Read(1, 1000), (Bytes{0x1B}));
    Bytes rest(4);
    EXPECT_EQ(link.Read(rest.data(), rest.size(), 1000), 1);  // the 79 that came before it went
    EXPECT_EQ(link.Read(rest.data(), rest.size(), 1000), -1);
    EXPECT_EQ(now, 500u);  // at once, not at the end of the timeout
    EXPECT_FALSE(link.DevicePresent());
    EXPECT_FALSE(link.Write(test.data(), test.size()));
}

TEST_F(HidLinkTest, OpeningTellsNoWriterFromAWriterInUse) {
    std::string detail;
    writer.openResult = HidDevice::OpenResult::NotFound;
    EXPECT_EQ(link.OpenWriter(detail), HidDevice::OpenResult::NotFound);
    EXPECT_EQ(link.Open(SerialSettings{}, detail), WriterLink::OpenResult::Unavailable);
    writer.openResult = HidDevice::OpenResult::Unavailable;
    EXPECT_EQ(link.OpenWriter(detail), HidDevice::OpenResult::Unavailable);
    link.Close();
    EXPECT_EQ(writer.closes, 1);
}
