// A doubtful card read back from a writer that answers as the writers people have
// used do: a blank track as the marker 1B 2B, an unreadable one as 1B 2A, data
// between its sentinels, and an error status (31) ending a read of a card with a
// blank track. Written through the full edition's window with our Key_card.dll and
// no key in Key_card.ini: the number on track 2 settles the card, whatever status
// ends the read; what settles nothing sends the operator to the notice. Judged by
// what the virtual writer's card holds and what the operator was told.
#include <gtest/gtest.h>

#include <algorithm>

#include "Controls.h"
#include "FullEdition.h"
#include "NoticeBox_win.h"
#include "ResultBox.h"
#include "VirtualWriter.h"

namespace {

const std::string kNumber = "000042";

size_t Reads(const std::string& sent) {
    size_t reads = 0;
    for (size_t at = sent.find("\x1b\x72"); at != std::string::npos; at = sent.find("\x1b\x72", at + 2)) ++reads;
    return reads;
}

}  // namespace

TEST(WriterRealRead, ADoubtfulCardIsSettledByItsReadBackWithNoKeySet) {
    struct Case {
        const char* name;
        std::string script;  // the card: a doubtful end of its write, then its read
        bool issued;         // the operator is told the card was issued, with no notice
        bool written;        // the card holds the number
    };
    // The card in hand starts blank: written on track 2 only, tracks 1 and 3 stay blank.
    const Case cases[] = {
        // The write's status loses its 1B on the line: the card holds the number.
        {"the number read back, ending 31", "issue lost1b@write blank", true, true},
        {"the number read back, ending 30", "issue lost1b@write blank cleanread", true, true},
        {"the number read back without sentinels, ending 31", "issue lost1b@write blank nosentinels", true, true},
        // Track 2 comes marked unreadable: it settles nothing, the operator gets the notice.
        {"track 2 read back unreadable", "issue lost1b@write blank readerror@read", false, true},
        // Two statuses back to back, 30 then 39: the card was not written.
        {"a blank card read back", "status 39 contra@write=30 blank", false, false},
        {"another number read back", "status 39 contra@write=30 tracks=-/393939/-", false, false},
    };
    // Tessarin.exe and our Key_card.dll in a folder of their own, beside a Key_card.ini
    // that sets no key.
    const e2e::PrivateFolder folder(
        "real-read-", {e2e::Utf8(e2e::BinDir() + L"Tessarin.exe"), e2e::Utf8(e2e::BinDir() + L"Key_card.dll")},
        std::string("[writer]\r\nLogFile=Key_card.log\r\n"));
    e2e::Program program(e2e::Utf16(folder.Path("Tessarin.exe")), "");
    vw::VirtualWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer.Script(c.script);
        e2e::Box box = controls::WriteCard(program, e2e::Utf16(kNumber));
        std::vector<std::wstring> notices;
        box = vw::PastTheNotices(program, box, notices);
        ASSERT_NE(box.handle, nullptr);
        const std::string log = folder.Read("Key_card.log");
        EXPECT_EQ(box.text == e2e::kIssued, c.issued) << e2e::Utf8(box.text) << "\n" << log;
        if (c.issued) {
            EXPECT_TRUE(notices.empty()) << log;
        } else if (c.written) {  // a card that carries the number, not said issued: the notice
            EXPECT_FALSE(notices.empty()) << log;
        }
        ASSERT_TRUE(program.CloseBox(box));

        // The card was read back, in the real layout, and holds what the operator was told.
        EXPECT_GE(Reads(writer.Received()), 1u);
        const auto cards = writer.Cards();
        ASSERT_FALSE(cards.empty());
        EXPECT_EQ(cards.back().after[1] == kNumber, c.written) << cards.back().after[1];
        EXPECT_TRUE(cards.back().after[0].empty());
        bool markers = false;
        for (const vw::Traffic& line : writer.Log())
            if (line.kind == "tx" && line.detail.find("\x1b\x73\x1b\x01\x1b\x2b\x1b\x02") != std::string::npos) markers = true;
        EXPECT_TRUE(markers) << "no read answer with track 1 marked blank";
    }
}
