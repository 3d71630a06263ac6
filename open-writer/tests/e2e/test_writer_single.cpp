// The programs issue single cards through our Key_card.dll to the virtual writer on
// COM1: every outcome an operator can meet, window to bytes on the wire.
#include <gtest/gtest.h>

#include "Editions.h"
#include "FullEdition.h"
#include "NoticeBox_win.h"
#include "ResultBox.h"
#include "VirtualWriter.h"

using controls::WriteCard;
using e2e::Box;
using e2e::kIssued;
using e2e::Program;

namespace {

using e2e::kNoWriter;
using e2e::kOther;
using e2e::kPortFailed;
using e2e::kWriteFailed;
const std::wstring& kEsc = e2e::kEscaped;

// The card the writer holds: the number on track 2, the other tracks as they were,
// written on the stock and density that ISO track 2 needs.
void ExpectIssued(const vw::Card& card, const std::string& number) {
    EXPECT_EQ(card.status, 0x30);
    EXPECT_EQ(card.after[1], number);
    EXPECT_NE(card.before[1], number);
    EXPECT_EQ(card.after[0], card.before[0]);
    EXPECT_EQ(card.after[2], card.before[2]);
    EXPECT_FALSE(card.before[0].empty());
    EXPECT_FALSE(card.before[2].empty());
    EXPECT_EQ(card.coercivity, "H");
    EXPECT_EQ(card.bpi, "4b");                      // 75 bpi
    EXPECT_EQ(card.bpc.substr(2, 2), "05");         // track 2: 5 bits per character
}

// Writes number from the full edition while the writer holds the card: the
// library's prompt once the writer waits for the swipe, or null.
HWND StartHeldCard(vw::VirtualWriter& writer, const Program& program, const std::wstring& number) {
    writer.Script("hold");
    program.Type(full::CardNumberEdit(program), number);
    program.Click(full::WriteButton(program));
    HWND prompt = vw::WaitForPrompt(program);
    return writer.WaitForEvent("holding the card") ? prompt : nullptr;
}

}  // namespace

TEST(WriterSingle, EveryOutcomeReachesTheOperator) {
    struct Case {
        const char* name;
        const char* script;
        std::wstring number;
        std::wstring message;
        enum { kWritten, kRefused, kNoWrite, kSilentPort } wire;
        size_t writes = 1;  // write commands the writer gets, for kRefused
    };
    const Case cases[] = {
        {"issued", "issue delay=200", L"20261215", kIssued, Case::kWritten},
        // A failed swipe gets two more tries (Retries= by default) before the operator is told.
        {"read/write error", "status 31", L"20261216", kWriteFailed, Case::kRefused, 3},
        {"swiped wrongly", "status 39", L"20261217", kWriteFailed, Case::kRefused, 3},
        {"command format error", "status 32", L"20261218", kOther, Case::kRefused},
        {"silent writer", "silent", L"20261219", kNoWriter, Case::kNoWrite},
        {"wrong baud", "issue baud=19200", L"20261220", kNoWriter, Case::kNoWrite},
        {"garbage answer", "garbage", L"20261221", kNoWriter, Case::kNoWrite},
        {"unplugged while waiting", "unplug delay=300", L"20261222", kNoWriter, Case::kRefused},
        {"COM1 target missing", "absent", L"20261223", kPortFailed, Case::kSilentPort},
        {"letter on track 2", "issue", L"1234A", kOther, Case::kSilentPort},
        {"38 digits", "issue", std::wstring(38, L'7'), kOther, Case::kSilentPort},
        {"Chinese text", "issue", L"卡号123", kOther, Case::kSilentPort},
        {"37 digits fit", "issue", std::wstring(37, L'7'), kIssued, Case::kWritten},
    };
    vw::VirtualWriter writer;
    Program program(full::Exe(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer.Script(c.script);
        Box box = WriteCard(program, c.number);
        // The library's own boxes come first: a writer pulled out while it waited for
        // the card may have written it (the notice), and could not be reset.
        std::vector<std::wstring> notices;
        box = vw::PastTheNotices(program, box, notices);
        EXPECT_EQ(!notices.empty(), c.name == std::string("unplugged while waiting"));
        if (!notices.empty()) {
            EXPECT_EQ(notices.front().rfind(L"这张卡的写卡结果未知", 0), 0u);
            // How to check the card: with the writer tool beside the library.
            EXPECT_NE(notices.front().find(L"writer_tool.exe"), std::wstring::npos) << e2e::Utf8(notices.front());
        }
        ASSERT_NE(box.handle, nullptr);
        EXPECT_EQ(box.text, c.message);
        ASSERT_TRUE(program.CloseBox(box));

        const std::string number = e2e::Ansi(c.number);
        const auto cards = writer.Cards();
        switch (c.wire) {
        case Case::kWritten:
            ASSERT_EQ(cards.size(), 1u);
            ExpectIssued(cards[0], number);
            break;
        case Case::kRefused:  // the write reached the writer, and the card is as it was
            EXPECT_EQ(writer.WriteCommands(), c.writes);
            EXPECT_NE(writer.Received().find(number), std::string::npos);
            for (const auto& card : cards) EXPECT_EQ(card.after, card.before);
            break;
        case Case::kNoWrite: {  // the writer was tried, but no card data went out
            std::string heard;
            for (const auto& t : writer.Log())
                if (t.kind == "rx" || t.kind == "ignored") heard += t.detail;
            EXPECT_NE(heard, "");
            EXPECT_EQ(heard.find("\x1b\x77"), std::string::npos);
            EXPECT_TRUE(cards.empty());
            break;
        }
        case Case::kSilentPort:  // nothing reached the wire at all
            EXPECT_EQ(writer.Received(), "");
            for (const auto& t : writer.Log()) EXPECT_NE(t.kind, "ignored");
            EXPECT_TRUE(cards.empty());
            break;
        }
    }
}

TEST(WriterSingle, EscInThePromptAbandonsTheCardAndResetsTheWriter) {
    vw::VirtualWriter writer;
    Program program(full::Exe(), "");
    HWND prompt = StartHeldCard(writer, program, L"555");
    ASSERT_NE(prompt, nullptr);
    program.PressKey(VK_ESCAPE);  // a real key, to the active window: the prompt
    Box box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, kEsc);
    EXPECT_FALSE(IsWindow(prompt));
    ASSERT_TRUE(program.CloseBox(box));
    EXPECT_TRUE(writer.WaitForEvent("reset cancels the waiting card"));
    EXPECT_TRUE(writer.Cards().empty());
    // A swipe now finds no write command waiting.
    writer.Swipe();
    EXPECT_TRUE(program.NoBoxWithin(500));
    EXPECT_TRUE(writer.Cards().empty());
}

TEST(WriterSingle, WhileThePromptIsUpTheWriteButtonsDoNothing) {
    vw::VirtualWriter writer;
    Program program(full::Exe(), "");
    HWND prompt = StartHeldCard(writer, program, L"600");
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(IsWindowEnabled(program.MainWindow()));

    // The operator clicks both write buttons and tries the write key.
    ASSERT_TRUE(vw::MouseClick(full::WriteButton(program), prompt));
    ASSERT_TRUE(vw::MouseClick(full::BatchButton(program), prompt));
    program.PressKey('W', true);
    ASSERT_TRUE(e2e::WaitUntilInputTaken(prompt));
    EXPECT_EQ(writer.WriteCommands(), 1u);

    writer.Swipe();
    Box box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, kIssued);
    ASSERT_TRUE(program.CloseBox(box));
    EXPECT_TRUE(IsWindowEnabled(program.MainWindow()));
    // No click or key from the prompt's time comes through now.
    ASSERT_TRUE(e2e::WaitUntilInputTaken(program.MainWindow()));
    EXPECT_TRUE(program.NoBoxWithin(0));
    EXPECT_EQ(vw::WaitForPrompt(program, 0), nullptr);
    EXPECT_EQ(writer.WriteCommands(), 1u);
    ASSERT_EQ(writer.Cards().size(), 1u);
    ExpectIssued(writer.Cards()[0], "600");

    // The same mouse click does write once the window is enabled again.
    writer.Script("issue");
    ASSERT_TRUE(vw::MouseClick(full::WriteButton(program)));
    box = program.WaitForBox();
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, kIssued);
    ASSERT_TRUE(program.CloseBox(box));
    EXPECT_EQ(writer.WriteCommands(), 1u);
}

TEST(WriterSingle, TessarinSoloIssuesACard) {
    const Edition& solo = Editions()[1];
    vw::VirtualWriter writer;
    writer.Script("issue");
    Program program(e2e::BinDir() + solo.exe, "");
    Box box = WriteCard(program, L"31415926");
    ASSERT_NE(box.handle, nullptr);
    EXPECT_EQ(box.text, kIssued);
    EXPECT_EQ(box.caption, solo.title);
    ASSERT_TRUE(program.CloseBox(box));
    ASSERT_EQ(writer.Cards().size(), 1u);
    ExpectIssued(writer.Cards()[0], "31415926");
}
