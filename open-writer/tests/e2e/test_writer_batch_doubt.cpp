// A batch of 50 cards through the full edition's window, where some swipes are
// bad and some statuses doubtful. The memo's log, the cards the writer holds and
// the tries in our library's log must agree number for number; a doubtful card is
// read back, and the one that cannot be settled ends in the notice, which the
// operator acknowledges with Enter. No number is lost.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "FullEdition.h"
#include "NoticeBox_win.h"
#include "VirtualWriter.h"

using e2e::Program;

namespace {

const std::wstring &kWriteFailed = e2e::kWriteFailed, &kOther = e2e::kOther;

struct Expected {
    const char* faults;   // the script line's extras for this card
    int tries;            // write commands the card takes
    int code;             // Wcard's result
    bool written;         // the card carries the number at the end
};

// Card n (1-based) gets kSpecial[n] when listed, otherwise a clean line. Where the
// card must not go through before the reset that a noise byte calls for, it comes a
// second after each command (delay=1000): on a busy PC too, the reset is out first.
const std::map<int, Expected> kSpecial = {
    {3, {"bad=39", 2, 1, true}},
    {5, {"lost1b@write", 1, 1, true}},              // a lone 30: read back, confirmed
    {9, {"bad=31,39", 3, 1, true}},
    {12, {"garble@write=5a", 1, 1, true}},          // 1B and no status: read back, confirmed
    {17, {"bad=39,39,39", 3, -4, false}},           // more bad swipes than tries
    {21, {"waitnoise@write=35:0 blank delay=1000", 2, 1, true}},  // a lone 35 at once: read back blank, written again
    // A noise 1B with no status right behind it: the card is read back, blank (the
    // reset came before the swipe), and written on the next try.
    {28, {"waitnoise@write=1b:0 delay=1000", 2, 1, true}},
    {33, {"lost1b@write garble@read=00", 1, -11, true}},  // read back garbled: the notice
    {36, {"bad=31 lost1b@write", 2, 1, true}},   // the failed status lost its 1B: read back, written again
    {40, {"lost1b@write refuseread=34", 1, -11, true}},   // the writer refuses the read: the notice
    {44, {"bad=31", 2, 1, true}},
};

std::string Number(int n) {
    char number[16];
    snprintf(number, sizeof number, "%06d", n);
    return number;
}

// One call in the library's log: its card number, tries and result.
struct LoggedCall {
    std::string number;
    int tries = 1;
    int code = 0;
};

// The calls logged since offset; the log lines are "<date> <time> <text>".
std::vector<LoggedCall> LibraryCalls(const std::string& path, std::streamoff offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(offset);
    std::vector<LoggedCall> calls;
    for (std::string line; std::getline(in, line);) {
        const size_t text = line.find(' ', line.find(' ') + 1) + 1;
        const std::string what = line.substr(text);
        if (what.rfind("call ", 0) == 0) {
            LoggedCall call;
            std::istringstream data(what.substr(what.find("data=") + 5));
            for (std::string hex; data >> hex;) call.number += static_cast<char>(std::stoi(hex, nullptr, 16));
            calls.push_back(call);
        } else if (!calls.empty() && what.rfind("try ", 0) == 0) {
            calls.back().tries = std::stoi(what.substr(4));
        } else if (!calls.empty() && what.rfind("result ", 0) == 0) {
            calls.back().code = std::stoi(what.substr(7));
        }
    }
    return calls;
}

std::streamoff FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

}  // namespace

TEST(WriterBatchDoubt, FiftyCardsWithBadSwipesAndDoubtfulStatusesLoseNoNumber) {
    const int kCards = 50;
    const std::string libraryLog = e2e::Utf8(e2e::BinDir()) + "Key_card.log";
    const std::streamoff logStart = FileSize(libraryLog);

    std::string script;
    for (int n = 1; n <= kCards; ++n)
        script += std::string("issue delay=30 ") + (kSpecial.count(n) ? kSpecial.at(n).faults : "") + "\n";
    vw::VirtualWriter writer;
    writer.Script(script);
    Program program(full::Exe(), "");
    program.Type(full::StartEdit(program), L"1");
    program.Type(full::QuantityEdit(program), std::to_wstring(kCards));
    program.Type(full::FormatEdit(program), L"%.6d");
    program.Click(full::BatchButton(program));

    // The operator: every notice box is read and acknowledged with Enter.
    std::vector<std::wstring> notices;
    HWND lastBox = nullptr;
    std::wstring log;
    const auto done = [&] {
        if (HWND box = notice::Find(program.ProcessId()); box && box != lastBox) {
            EXPECT_TRUE(notice::OkIsDefault(box));
            notices.push_back(notice::Text(box));
            notice::PressEnter(box);
            lastBox = box;
        }
        log = program.Text(full::Log(program));
        return std::count(log.begin(), log.end(), L'\n') >= 2 * kCards;
    };
    ASSERT_TRUE(e2e::WaitFor(done, 600000)) << e2e::Utf8(log);

    // The memo: every number in order, with the result the card's line calls for.
    std::wistringstream memo(log);
    const auto cards = writer.Cards();
    const auto calls = LibraryCalls(libraryLog, logStart);
    ASSERT_EQ(calls.size(), static_cast<size_t>(kCards));
    std::vector<std::string> unknown;
    size_t writes = 0;
    for (int n = 1; n <= kCards; ++n) {
        const std::string number = Number(n);
        const Expected expected = kSpecial.count(n) ? kSpecial.at(n) : Expected{"", 1, 1, true};
        SCOPED_TRACE(number + " " + expected.faults);
        std::wstring loggedNumber, message;
        std::getline(memo, loggedNumber);
        std::getline(memo, message);
        if (!loggedNumber.empty() && loggedNumber.back() == L'\r') loggedNumber.pop_back();
        if (!message.empty() && message.back() == L'\r') message.pop_back();
        EXPECT_EQ(loggedNumber, platform::Utf16(number));
        EXPECT_EQ(message, expected.code == 1 ? e2e::kIssued : expected.code == -4 ? kWriteFailed : kOther);

        // The library's log: this card's call, its tries and its result.
        EXPECT_EQ(calls[n - 1].number, number);
        EXPECT_EQ(calls[n - 1].tries, expected.tries);
        EXPECT_EQ(calls[n - 1].code, expected.code);
        writes += static_cast<size_t>(expected.tries);

        // The writer: a written card carries the number exactly once.
        int good = 0;
        for (const auto& card : cards)
            if (card.status == 0x30 && card.after[1] == number) ++good;
        EXPECT_EQ(good, expected.written ? 1 : 0);
        if (expected.code == -11) unknown.push_back(number);
    }
    EXPECT_EQ(writer.WriteCommands(), writes);
    // One notice per card whose result the line left unknown, naming it.
    ASSERT_EQ(notices.size(), unknown.size());
    for (size_t i = 0; i < notices.size(); ++i)
        EXPECT_NE(notices[i].find(L"卡号：" + platform::Utf16(unknown[i])), std::wstring::npos) << e2e::Utf8(notices[i]);
}
