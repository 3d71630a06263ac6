// A batch run through the full edition's window while the virtual writer plays a
// real line and writer: about one exchange in five gets a seeded random fault
// (virtual_writer.py, chaos=). Whatever each card met, the memo's log must tell
// the truth about it: "issued" only for the numbers the writer holds, and a
// number the writer holds without "issued" only where the notice said its
// result is unknown (the operator acknowledges each notice with Enter).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "FullEdition.h"
#include "NoticeBox_win.h"
#include "VirtualWriter.h"

using e2e::Program;

namespace {

// The operator gives up on a card (ESC) once the writer and the line have been
// quiet this long while the prompt still asks for one: the writer lost its
// power, or the line destroyed what it said (this library waits for ever: no
// SwipeTimeout here). ESC at any moment must leave the truth intact anyway.
constexpr int kQuietMs = 4000;

}  // namespace

TEST(WriterBatchFaults, HundredCardsOnAFaultyLineAndTheLogTellsTheTruth) {
    const int kCards = 100;
    const std::wstring& kIssued = e2e::kIssued;

    vw::VirtualWriter writer;
    writer.Script("issue delay=50 chaos=20261215 rate=20");
    Program program(full::Exe(), "");
    program.Type(full::StartEdit(program), L"1");
    program.Type(full::QuantityEdit(program), std::to_wstring(kCards));
    program.Type(full::FormatEdit(program), L"%.6d");
    program.Click(full::BatchButton(program));

    // Number, message: two lines per card.
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    std::vector<std::wstring> notices;
    HWND lastBox = nullptr;
    size_t heard = 0;
    int quietMs = 0;
    for (int waited = 0; waited < 900000 && entries.size() < static_cast<size_t>(kCards); waited += 200) {
        Sleep(200);
        if (HWND box = notice::Find(program.ProcessId()); box && box != lastBox) {
            notices.push_back(notice::Text(box));
            notice::PressEnter(box);
            lastBox = box;
        }
        const size_t lines = writer.Log().size();
        quietMs = lines == heard ? quietMs + 200 : 0;
        heard = lines;
        if (quietMs >= kQuietMs && vw::WaitForPrompt(program, 0)) {
            program.PressKey(VK_ESCAPE);
            quietMs = 0;
        }
        const std::wstring log = program.Text(full::Log(program));
        entries.clear();
        for (size_t at = 0;;) {
            const size_t numberEnd = log.find(L"\r\n", at);
            if (numberEnd == std::wstring::npos) break;
            const size_t messageEnd = log.find(L"\r\n", numberEnd + 2);
            if (messageEnd == std::wstring::npos) break;
            entries.emplace_back(log.substr(at, numberEnd - at), log.substr(numberEnd + 2, messageEnd - numberEnd - 2));
            at = messageEnd + 2;
        }
    }
    ASSERT_EQ(entries.size(), static_cast<size_t>(kCards)) << e2e::Utf8(program.Text(full::Log(program)));

    // The writer's cards, by the number on track 2.
    std::map<std::string, int> written;
    for (const auto& card : writer.Cards()) {
        if (card.status != 0x30) continue;  // a failed swipe leaves the card as it was
        EXPECT_EQ(card.after[0], card.before[0]);
        EXPECT_EQ(card.after[2], card.before[2]);
        ++written[card.after[1]];
    }
    size_t issued = 0;
    for (int n = 1; n <= kCards; ++n) {
        char number[16];
        snprintf(number, sizeof number, "%06d", n);
        const auto& [loggedNumber, message] = entries[n - 1];
        SCOPED_TRACE(number + (" " + e2e::Utf8(message)));
        EXPECT_EQ(loggedNumber, platform::Utf16(number));
        const int cards = written.count(number) ? written[number] : 0;
        bool noticed = false;
        for (const auto& text : notices) noticed = noticed || text.find(L"卡号：" + platform::Utf16(number)) != std::wstring::npos;
        if (message == kIssued) {
            ++issued;
            EXPECT_EQ(cards, 1);
        } else if (noticed) {
            EXPECT_EQ(message, e2e::kOther);
            EXPECT_LE(cards, 1);
        } else {
            EXPECT_EQ(cards, 0);
        }
    }
    // The line was faulty, and yet many cards went through: a library that gave up on
    // every card would tell no lie either.
    size_t faults = 0;
    for (const auto& t : writer.Log())
        if (t.kind == "event" && t.detail.rfind("fault ", 0) == 0) ++faults;
    EXPECT_GE(faults, static_cast<size_t>(kCards / 2));
    EXPECT_GE(issued, static_cast<size_t>(kCards / 3));
}
