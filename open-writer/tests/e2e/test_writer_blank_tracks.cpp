// A writer that answers a read in the manuals' layout (a blank track as an empty
// field) and ends a read in an error status when track 1 or track 3 of the card is
// blank, though track 2 read well (the writer tool's self-test finds it and
// offers BlankTrackStatus= for Key_card.ini). Doubtful writes on such cards are
// read back through the full edition's window: without the key every such read
// ends in the notice; with it, track 2 settles the card only when it holds the
// number, and nothing else does. Judged by what the virtual writer's card holds
// and what the operator was told.
#include <gtest/gtest.h>

#include "Controls.h"
#include "FullEdition.h"
#include "NoticeBox_win.h"
#include "ResultBox.h"
#include "VirtualWriter.h"

namespace {

const std::wstring& kOther = e2e::kOther;
const std::string kNumber = "000042";

// The read block of a card: track 1, track 2, track 3, then 1B and the status.
std::string ReadBlockHex(const std::string& t1, const std::string& t2, const std::string& t3, const char* status) {
    std::string block = "\x1b\x73\x1b\x01" + t1 + "\x1b\x02" + t2 + "\x1b\x03" + t3 + "\x3f\x1c\x1b";
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : block) hex += {digits[c >> 4], digits[c & 15]};
    return hex + status;
}

}  // namespace

TEST(WriterBlankTracks, TheKeySettlesOnlyACardReadWithANumberOnTrack2) {
    struct Case {
        const char* name;
        std::string script;  // the card: a doubtful end of its write, then its read
        bool key;            // BlankTrackStatus=31 in Key_card.ini
        std::wstring message;
        bool notice;
        bool written;        // the card holds the number at the end
    };
    // A lone 30 after the swipe (its 1B lost): the card holds the number; two statuses
    // back to back, 30 then 39: it does not. Tracks 1 and 3 blank: the read ends in 31.
    const std::string written = "issue lost1b@write emptyfields blankerror=31 tracks=-/-/-";
    const std::string another = "status 39 contra@write=30 emptyfields blankerror=31 tracks=-/393939/-";
    const Case cases[] = {
        {"the number read, no key", written, false, kOther, true, true},
        {"the number read, key", written, true, e2e::kIssued, false, true},
        {"the number read with sentinels, key", written + " sentinels", true, e2e::kIssued, false, true},
        // Another number far from ours proves nothing in that status either: the status
        // does not say which track failed, and track 2's own read error may have made it.
        {"another number read, no key", another, false, kOther, true, false},
        {"another number read, key", another, true, kOther, true, false},
        // An empty track 2 proves nothing in that status: a track-2 read error looks the same.
        {"track 2 empty, not written, key", "status 39 contra@write=30 emptyfields blankerror=31 tracks=-/-/-", true, kOther, true,
         false},
        {"track 2 lost by the read, written, key", "issue lost1b@write emptyfields readerror@read=31 tracks=-/-/-", true, kOther,
         true, true},
        // The status of the key, but tracks 1 and 3 both hold data: not what the key is about.
        {"tracks 1 and 3 hold data, key",
         "issue lost1b@write readblock=" + ReadBlockHex("OLD TRACK ONE", kNumber, "3333", "31"), true, kOther, true,
         true},
        {"another status, key", "issue lost1b@write emptyfields blankerror=32 tracks=-/-/-", true, kOther, true, true},
    };
    vw::VirtualWriter writer;
    for (bool key : {false, true}) {
        // Tessarin.exe and our Key_card.dll in a folder of their own, beside this
        // Key_card.ini, so that the programs' shared folder keeps its own.
        const e2e::PrivateFolder folder(
            "blank-tracks-", {e2e::Utf8(e2e::BinDir() + L"Tessarin.exe"), e2e::Utf8(e2e::BinDir() + L"Key_card.dll")},
            std::string("[writer]\r\nLogFile=Key_card.log\r\n") + (key ? "BlankTrackStatus=31\r\n" : ""));
        e2e::Program program(e2e::Utf16(folder.Path("Tessarin.exe")), "");
        for (const Case& c : cases) {
            if (c.key != key) continue;
            SCOPED_TRACE(c.name);
            writer.Script(c.script);
            e2e::Box box = controls::WriteCard(program, e2e::Utf16(kNumber));
            std::vector<std::wstring> notices;
            box = vw::PastTheNotices(program, box, notices);
            ASSERT_NE(box.handle, nullptr);
            EXPECT_EQ(box.text, c.message) << folder.Read("Key_card.log");
            EXPECT_EQ(!notices.empty(), c.notice) << folder.Read("Key_card.log");
            ASSERT_TRUE(program.CloseBox(box));

            // The card was read back, and holds what the operator was told.
            EXPECT_NE(writer.Received().find("\x1b\x72"), std::string::npos);
            const auto cards = writer.Cards();
            ASSERT_FALSE(cards.empty());
            EXPECT_EQ(cards.back().after[1] == kNumber, c.written) << cards.back().after[1];
        }
    }
}
