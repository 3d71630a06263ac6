// A batch run through the full edition's window while the virtual writer plays a
// real line and writer: about one exchange in five gets a seeded random fault
// (virtual_writer.py, chaos=). Whatever each card met, the memo's log must tell
// the truth about it: "issued" exactly for the numbers the writer holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "FullEdition.h"
#include "VirtualWriter.h"

using e2e::Program;

namespace {

// Whether the writer lost its power while waiting for a card and has not been
// reset since: it has forgotten the write, and the library waits for a card that
// will never come (this library waits for ever: no SwipeTimeout here).
size_t PowerLostWhileWaiting(const std::vector<vw::Traffic>& log) {
    size_t count = 0;
    bool waiting = false;
    for (const auto& t : log) {
        if (t.kind != "event") continue;
        if (t.detail == "waiting for a card") waiting = true;
        else if (t.detail.rfind("card ", 0) == 0 || t.detail == "reset cancels the waiting card") waiting = false;
        else if (t.detail == "power lost" && waiting) {
            ++count;
            waiting = false;
        }
    }
    return count;
}

}  // namespace

TEST(WriterBatchFaults, HundredCardsOnAFaultyLineAndTheLogTellsTheTruth) {
    const int kCards = 100;
    const std::wstring kIssued = L"恭喜，发卡成功！";

    vw::VirtualWriter writer;
    writer.Script("issue delay=50 chaos=20261215 rate=20");
    Program program(full::Exe(), "");
    program.Type(full::StartEdit(program), L"1");
    program.Type(full::QuantityEdit(program), std::to_wstring(kCards));
    program.Type(full::FormatEdit(program), L"%.6d");
    program.Click(full::BatchButton(program));

    // Number, message: two lines per card.
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    size_t escPressed = 0;
    for (int waited = 0; waited < 900000 && entries.size() < static_cast<size_t>(kCards); waited += 200) {
        Sleep(200);
        // The operator gives up on a card the writer forgot when its power went.
        if (PowerLostWhileWaiting(writer.Log()) > escPressed && vw::WaitForPrompt(program, 5000)) {
            program.PressKey(VK_ESCAPE);
            ++escPressed;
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
        EXPECT_EQ(card.status, 0x30);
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
        if (message == kIssued) {
            ++issued;
            EXPECT_EQ(cards, 1);
        } else {
            EXPECT_EQ(cards, 0);
        }
    }
    EXPECT_EQ(writer.Cards().size(), issued);
    // The line was faulty, and yet many cards went through: a library that gave up on
    // every card would tell no lie either.
    size_t faults = 0;
    for (const auto& t : writer.Log())
        if (t.kind == "event" && t.detail.rfind("fault ", 0) == 0) ++faults;
    EXPECT_GE(faults, static_cast<size_t>(kCards / 2));
    EXPECT_GE(issued, static_cast<size_t>(kCards / 3));
}
