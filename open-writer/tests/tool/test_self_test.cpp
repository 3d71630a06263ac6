// The self-test against writers that differ in each open question: what the
// operator is shown and the report beside the library say what each writer did,
// the keys the findings call for are written into Key_card.ini on the operator's
// word only, and the library then follows them.
#include <gtest/gtest.h>

#include "ToolUnderTest.h"

namespace {

using namespace writertool;

struct SelfTestRun {
    std::wstring steps;   // the window's list of steps and findings
    std::string report;   // Key_card-selftest.txt
    std::vector<std::wstring> offered;  // the suggestions' boxes
    std::string sent;     // every byte the writer received
    std::vector<vw::Card> cards;  // the cards swiped
};

// How the operator stops a self-test under way.
enum class StopBy { Esc, StopButton };

// Runs the self-test, consenting to every step but the blank card's, and answers
// each suggestion with accept. With stopAt, stops it once the writer logs that event.
void SelfTest(const tool::ToolFolder& folder, const std::string& script, bool accept, SelfTestRun& run,
              const std::string& shot = "", const std::string& stopAt = "", StopBy stopBy = StopBy::Esc) {
    vw::VirtualWriter writer;
    writer.Script(script);
    bool stopped = stopAt.empty();
    e2e::Program tool(folder.Tool(), "");
    HWND window = tool::OpenWindow(tool, kSelfTestButton, kSelfTestCaption);
    ASSERT_TRUE(window);
    HWND start = GetDlgItem(window, kRunSelfTestButton);
    tool.Click(start);
    // The run ends with the report's line under the steps and the start button enabled again.
    ASSERT_TRUE(e2e::WaitFor([&] { return !IsWindowEnabled(start); }));
    for (;;) {
        e2e::Box box;
        bool ended = false;
        // Each step's box comes after the last step's exchanges: a generous deadline.
        bool stopNow = false;
        const bool came = e2e::WaitFor([&] {
            box = tool.WaitForBox(0);
            ended = !box.handle && IsWindowEnabled(start) &&
                    tool::TextOf(tool, window, kReportLabel).rfind(L"报告", 0) == 0;
            stopNow = !box.handle && !stopped && writer.HasEvent(stopAt);
            return box.handle || ended || stopNow;
        }, 120000);
        if (!came) ADD_FAILURE() << "no box, and the self-test did not end";
        if (!came || ended) break;
        if (stopNow) {
            stopped = true;
            if (stopBy == StopBy::StopButton) {
                HWND stop = GetDlgItem(window, kStopButton);
                ASSERT_TRUE(stop && IsWindowEnabled(stop)) << "no Stop button to click";
                tool.Click(stop);
                continue;
            }
            // Esc reaches the window through a focused control: with no focus Windows
            // sends it as a system key, which no dialog navigation takes (Wine does).
            GUITHREADINFO gui{};
            gui.cbSize = sizeof gui;
            ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui));
            EXPECT_TRUE(gui.hwndFocus && IsChild(window, gui.hwndFocus) && IsWindowEnabled(gui.hwndFocus))
                << "no enabled control has the focus";
            tool.PressKey(VK_ESCAPE);
            continue;
        }
        EXPECT_EQ(tool::BoxFaults(box), "") << e2e::Utf8(box.text);
        if (GetDlgItem(box.handle, IDYES) && box.text.find(L"下一步：") != std::wstring::npos) {
            if (!shot.empty() && box.text.find(L"写测试卡") != std::wstring::npos) tool::Screenshot(box.handle, shot + "-question");
            tool.PressButton(box, box.text.find(L"读空白卡") != std::wstring::npos ? IDNO : IDYES);
        } else if (GetDlgItem(box.handle, IDYES)) {
            if (!shot.empty() && run.offered.empty()) tool::Screenshot(box.handle, shot + "-suggestion");
            run.offered.push_back(box.text);
            tool.PressButton(box, accept ? IDYES : IDNO);
        } else {
            tool.PressOk(box);
        }
        EXPECT_TRUE(tool.WaitBoxClosed(box, window, 60000));
    }
    if (!stopped) ADD_FAILURE() << "the writer never logged " << stopAt;
    run.steps = tool::TextOf(tool, window, kStepsMemo);
    // Every line reads whole without scrolling sideways: each character within the memo's width.
    HWND memo = GetDlgItem(window, kStepsMemo);
    RECT client{};
    GetClientRect(memo, &client);
    for (size_t i = 0; i < run.steps.size(); ++i) {
        if (run.steps[i] == L'\r' || run.steps[i] == L'\n') continue;
        const LRESULT at = SendMessageW(memo, EM_POSFROMCHAR, static_cast<WPARAM>(i), 0);
        EXPECT_LT(static_cast<short>(LOWORD(at)) + tool::TextWidth(run.steps.substr(i, 1)), client.right + 2)
            << "character " << i << " of the steps lies beyond the memo's width";
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(tool::EnglishIn(run.steps), L"") << e2e::Utf8(run.steps);
    run.report = folder.Read("Key_card-selftest.txt");
    run.sent = writer.Received();
    run.cards = writer.Cards();
    if (!shot.empty()) tool::Screenshot(window, shot);
}

bool Has(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

}  // namespace

// The first card line is the card the test number is written on (blank before:
// tracks 1 and 3 stay blank); "same" is that card swiped again to read it back.
// Writers that answer a read in the manuals' layout: a blank track as an empty field.
TEST(ToolSelfTest, WritersThatDifferEachShowWhatTheyDidAndTheKeysTheyNeedAreRecordedOnTheOperatorsWord) {
    struct Case {
        const char* name;
        std::string options;                 // the writer's, on both card lines
        bool accept;                         // the operator's answer to each suggestion
        std::vector<const wchar_t*> shown;   // in the window
        std::vector<const char*> reported;   // in the report
        std::string key;                     // the key suggested, empty: none
    };
    const Case cases[] = {
        {"plain", " emptyfields", true,
         {L"读出的磁道不带起止符。", L"这台读写机不需要在 Key_card.ini 里另加设置。", L"读写机不应答复位。", L"磁道 1、3 空着时，读卡的状态：1B 30（正常）。",
          L"测试卡的磁道 2 读出来和写的一样。"},
         {"the writer answers a reset: no", "a read returns track 2's sentinels ; and ?: no", "ISO read 1B 72: taken"},
         ""},
        {"sentinels, reset answered, error status on blank tracks", " emptyfields sentinels resetack blankerror=31", true,
         {L"读出的磁道带起止符（; … ?）。", L"读写机应答复位（", L"磁道 1、3 空着时，读卡的状态：1B 31（报错）。",
          L"测试卡的磁道 2 读出来和写的一样。"},
         {"the writer answers a reset: yes", "a read returns track 2's sentinels ; and ?: yes",
          "[writer] BlankTrackStatus=31"},
         "BlankTrackStatus=31"},
        {"the ISO read refused", " emptyfields refuseread=34", false, {L"读写机拒绝读卡命令 1B 72。"},
         {"ISO read 1B 72: refused by the writer", "[writer] Verify=Never"}, "Verify=Never"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = "[writer]\r\n; the library's log\r\nLogFile=calls.log\r\n";
        tool::ToolFolder folder(ini);
        SelfTestRun run;
        SelfTest(folder, "issue blank" + c.options + "\nissue same" + c.options + "\n", c.accept, run,
                 c.accept && !c.key.empty() ? "self-test" : "");
        tool::KeepOutput(std::string("self-test report, ") + c.name + ".txt", run.report);
        for (const wchar_t* line : c.shown)
            EXPECT_TRUE(Has(run.steps, line)) << e2e::Utf8(line) << "\nin\n" << e2e::Utf8(run.steps);
        ASSERT_EQ(run.report.rfind("\xEF\xBB\xBF", 0), 0u) << "the report is UTF-8 with its mark";
        for (const char* line : c.reported)
            EXPECT_NE(run.report.find(line), std::string::npos) << line << "\nin\n" << run.report;
        if (c.key.empty()) {
            EXPECT_TRUE(run.offered.empty());
            EXPECT_NE(run.report.find("suggested Key_card.ini settings / 建议的设置 ==\r\nnone"), std::string::npos)
                << run.report;
        } else {
            ASSERT_EQ(run.offered.size(), 1u);
            EXPECT_TRUE(Has(run.offered[0], e2e::Utf16(c.key).c_str())) << e2e::Utf8(run.offered[0]);
        }
        // Written on the operator's word only, every other byte kept.
        const std::string after = folder.Read("Key_card.ini");
        if (c.accept && !c.key.empty()) EXPECT_EQ(after, ini + c.key + "\r\n");
        else EXPECT_EQ(after, ini);
    }
}

// The library on a writer of empty fields that ends a read of blank tracks 1 and 3
// in an error status, with the key the self-test recorded: a write whose status is lost is
// read back, and the number read in that status is taken as the card's.
TEST(ToolSelfTest, TheLibraryFollowsTheKeyTheSelfTestRecorded) {
    const std::string ini = "[writer]\r\nLogFile=calls.log\r\n";
    tool::ToolFolder folder(ini);
    SelfTestRun run;
    SelfTest(folder, "issue blank emptyfields blankerror=31\nissue same emptyfields blankerror=31\n", true, run);
    ASSERT_EQ(folder.Read("Key_card.ini"), ini + "BlankTrackStatus=31\r\n");

    vw::VirtualWriter writer;
    // The write's status loses its 1B on the line: the card is swiped again to check it.
    writer.Script("issue blank emptyfields blankerror=31 lost1b@write\nissue same emptyfields blankerror=31\n");
    EXPECT_EQ(folder.CallWcard("1,9600,N,8,1", "4242", 2), "result 1") << folder.Read("calls.log");
    ASSERT_FALSE(writer.Cards().empty());
    EXPECT_EQ(writer.Cards()[0].after[1], "4242");
}

// Esc, or the Stop button, while the writer waits for the test card, as the
// window's line says: the self-test stops there, the writer is reset (never left
// armed), no card is written, and the report says the operator stopped it.
TEST(ToolSelfTest, EscOrStopWhileTheWriterWaitsForTheTestCardStopsItWithTheWriterReset) {
    for (const StopBy stopBy : {StopBy::Esc, StopBy::StopButton}) {
        SCOPED_TRACE(stopBy == StopBy::Esc ? "Esc" : "the Stop button");
        tool::ToolFolder folder(std::string("[writer]\r\nLogFile=calls.log\r\n"));
        SelfTestRun run;
        SelfTest(folder, "hold\n", true, run, "", "holding the card", stopBy);
        const size_t write = run.sent.rfind("\x1b\x77");
        ASSERT_NE(write, std::string::npos) << "the self-test never armed the writer for the test card";
        EXPECT_NE(run.sent.find("\x1b\x61", write), std::string::npos) << "no reset after the write command";
        EXPECT_EQ(run.sent.find("\x1b\x72", write), std::string::npos) << "a read after the stop";
        EXPECT_TRUE(run.cards.empty());
        EXPECT_TRUE(Has(run.steps, L"自检没有做完就停止了。")) << e2e::Utf8(run.steps);
        EXPECT_FALSE(Has(run.steps, L"不需要在 Key_card.ini 里另加设置")) << e2e::Utf8(run.steps);
        EXPECT_NE(run.report.find("the operator stopped the self-test before its end"), std::string::npos)
            << run.report;
    }
}

// The self-test's findings on how a writer answers a read. A writer in the layout
// real writers use (blank tracks as the marker 1B 2B, sentinels, 31 or 30 after
// blank tracks) reads the test card back as written and needs no key; a writer of
// the manuals' empty fields is offered BlankTrackStatus= only when it ends a read
// of blank tracks in an error status. The report says which layout and status it saw.
TEST(ToolSelfTest, TheReportSaysHowTheWriterAnswersAReadAndOffersAKeyOnlyWhereTheLibraryNeedsOne) {
    struct Case {
        const char* name;
        std::string options;  // the writer's, on both card lines
        std::vector<const char*> reported;  // the report's findings on the read
        std::string key;      // the key offered, empty: none
    };
    const char* marker = "a blank track comes as: the marker 1B 2B\r\n";
    const char* emptyField = "a blank track comes as: an empty field\r\n";
    const char* sentinels = "a read returns track 2's sentinels ; and ?: yes\r\n";
    const char* noSentinels = "a read returns track 2's sentinels ; and ?: no\r\n";
    const char* blank31 = "status of a read whose tracks 1 and 3 are blank, track 2 read well: 31 (an error status)\r\n";
    const char* blank30 = "status of a read whose tracks 1 and 3 are blank, track 2 read well: 30 (a clean read)\r\n";
    const Case cases[] = {
        {"real layout, 31", "", {marker, sentinels, blank31}, ""},
        {"real layout, 30", " cleanread", {marker, sentinels, blank30}, ""},
        {"real layout without sentinels, 31", " nosentinels", {marker, noSentinels, blank31}, ""},
        {"empty fields, 31", " emptyfields blankerror=31", {emptyField, noSentinels, blank31}, "BlankTrackStatus=31"},
        {"empty fields with sentinels, 30", " emptyfields sentinels", {emptyField, sentinels, blank30}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = "[writer]\r\nLogFile=calls.log\r\n";
        tool::ToolFolder folder(ini);
        SelfTestRun run;
        SelfTest(folder, "issue blank" + c.options + "\nissue same" + c.options + "\n", true, run,
                 std::string("self-test, ") + c.name);
        tool::KeepOutput(std::string("self-test report, ") + c.name + ".txt", run.report);
        // The test card, written on track 2 only, read back as written in either layout.
        EXPECT_TRUE(Has(run.steps, L"测试卡的磁道 2 读出来和写的一样。")) << e2e::Utf8(run.steps);
        ASSERT_FALSE(run.cards.empty());
        EXPECT_EQ(run.cards.front().after[0], "");
        for (const char* line : c.reported)
            EXPECT_NE(run.report.find(line), std::string::npos) << line << "\nin\n" << run.report;
        if (c.key.empty()) {
            EXPECT_TRUE(Has(run.steps, L"这台读写机不需要在 Key_card.ini 里另加设置。")) << e2e::Utf8(run.steps);
            EXPECT_TRUE(run.offered.empty()) << e2e::Utf8(run.offered.front());
            EXPECT_EQ(run.report.find("BlankTrackStatus"), std::string::npos) << run.report;
            EXPECT_EQ(folder.Read("Key_card.ini"), ini);
        } else {
            ASSERT_EQ(run.offered.size(), 1u);
            EXPECT_TRUE(Has(run.offered[0], e2e::Utf16(c.key).c_str())) << e2e::Utf8(run.offered[0]);
            EXPECT_EQ(folder.Read("Key_card.ini"), ini + c.key + "\r\n");
        }
    }
}

// A writer whose port cannot be opened: the step says so in the operator's
// language, the system's words for the error included.
TEST(ToolSelfTest, APortThatCannotBeOpenedIsToldInChinese) {
    tool::ToolFolder folder(std::string("[writer]\r\nLogFile=calls.log\r\n"));
    SelfTestRun run;
    SelfTest(folder, "absent\n", true, run, "self-test-no-writer");
    EXPECT_TRUE(Has(run.steps, L"通讯测试：无法打开端口（错误 ")) << e2e::Utf8(run.steps);
    EXPECT_TRUE(Has(run.steps, L"读写机没有应答通讯测试。")) << e2e::Utf8(run.steps);
    // Nothing was learnt of the writer: no word that it needs no setting.
    EXPECT_FALSE(Has(run.steps, L"不需要在 Key_card.ini 里另加设置")) << e2e::Utf8(run.steps);
}
