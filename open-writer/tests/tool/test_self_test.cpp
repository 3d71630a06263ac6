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
};

// Runs the self-test, consenting to every step but the blank card's, and answers
// each suggestion with accept.
void SelfTest(const tool::ToolFolder& folder, const std::string& script, bool accept, SelfTestRun& run,
              const std::string& shot = "") {
    vw::VirtualWriter writer;
    writer.Script(script);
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
        const bool came = e2e::WaitFor([&] {
            box = tool.WaitForBox(0);
            ended = !box.handle && IsWindowEnabled(start) &&
                    tool::TextOf(tool, window, kReportLabel).rfind(L"报告", 0) == 0;
            return box.handle || ended;
        }, 120000);
        if (!came) ADD_FAILURE() << "no box, and the self-test did not end";
        if (!came || ended) break;
        if (GetDlgItem(box.handle, IDYES) && box.text.find(L"下一步：") != std::wstring::npos) {
            tool.PressButton(box, box.text.find(L"读空白卡") != std::wstring::npos ? IDNO : IDYES);
        } else if (GetDlgItem(box.handle, IDYES)) {
            run.offered.push_back(box.text);
            tool.PressButton(box, accept ? IDYES : IDNO);
        } else {
            tool.PressOk(box);
        }
        EXPECT_TRUE(tool.WaitBoxClosed(box, window, 60000));
    }
    run.steps = tool::TextOf(tool, window, kStepsMemo);
    run.report = folder.Read("Key_card-selftest.txt");
    if (!shot.empty()) tool::Screenshot(window, shot);
}

bool Has(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

}  // namespace

TEST(ToolSelfTest, WritersThatDifferEachShowWhatTheyDid) {
    struct Case {
        const char* script;
        std::vector<const wchar_t*> shown;
    };
    const Case cases[] = {
        {"issue", {L"读出的磁道不带起止符。", L"读写机不应答复位。", L"磁道 1、3 空着时，读卡的状态：1B 30（正常）。"}},
        {"issue sentinels resetack blankerror=31",
         {L"读出的磁道带起止符（; … ?）。", L"读写机应答复位（", L"磁道 1、3 空着时，读卡的状态：1B 31（报错）。"}},
        {"issue refuseread=34", {L"读写机拒绝读卡命令 1B 72。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        tool::ToolFolder folder(std::string("[writer]\r\n"));
        SelfTestRun run;
        SelfTest(folder, c.script, false, run, c.script == std::string("issue") ? "self-test" : "");
        for (const wchar_t* line : c.shown) EXPECT_TRUE(Has(run.steps, line)) << e2e::Utf8(line) << "\nin\n" << e2e::Utf8(run.steps);
        EXPECT_EQ(run.report.rfind("\xEF\xBB\xBF", 0), 0u) << "the report is UTF-8 with its mark";
        // Declined: the file is as it was.
        EXPECT_EQ(folder.Read("Key_card.ini"), "[writer]\r\n");
    }
}
