// Check cards: the operator swipes one card after another; each read is listed
// with its number and marked against the number expected, numbers read twice
// and numbers missing from the run are shown, and the list goes to the clipboard.
#include <windows.h>

#include "AsciiText.h"
#include "Controls.h"
#include "PlatformText.h"
#include "ToolForms.h"
#include "ToolWriter_win.h"
#include "Windowing.h"
#include "WriterToolIds.h"

namespace writertool {

using namespace openwriter;

namespace {

constexpr size_t kMissingShown = 20;

std::string MarkText(const CheckedCard& card, const CardRead& read) {
    switch (card.mark) {
    case CheckedCard::Mark::Expected: return "本应的卡号";
    case CheckedCard::Mark::Other: return "其它卡号";
    case CheckedCard::Mark::Blank: return "空白卡";
    case CheckedCard::Mark::Unreadable: break;
    }
    // The check's own words say what the writer answered; without them, its status.
    std::string why = card.detail;
    if (why.empty() && read.end == CardRead::End::Read && read.status != 0x30) why = "读写机状态 1B " + HexByte(read.status);
    else if (why.empty() && read.end == CardRead::End::Refused) why = "读写机拒绝读卡命令";
    return why.empty() ? "读不出" : "读不出（" + why + "）";
}

// Why the reading stopped, for the operator (the read's why is the log's English).
std::string EndText(const CardRead& read) {
    switch (read.end) {
    case CardRead::End::TimedOut: return "没有等到卡。";
    case CardRead::End::PortFailed: return "端口出了故障，或者读写机在等卡时断开了。";
    default: break;
    }
    const platform::ErrorInText error = platform::FindErrorText(read.why);
    return error.at == std::string::npos ? "连不上读写机，或者它没有应答。"
                                         : "打不开读写机的端口（" + SystemMessage(error.error) + "）。";
}

class CheckCardsWindow : public forms::Form {
public:
    CheckCardsWindow()
        : Form({ToolLook(kCheckCaption), 800, 440, /*clientSize=*/true}),
          expectedLabel_(*this, {kExpectedLabel, {16, 16, 120, 16}, "本应的卡号："}),
          expected_(*this, {kExpectedEdit, {136, 12, 200, 22}, ""}),
          start_(*this, {kStartButton, {352, 10, 80, 27}, "开始(&S)"}),
          stop_(*this, {kStopButton, {440, 10, 80, 27}, "停止(&T)"}),
          copy_(*this, {kCopyButton, {528, 10, 76, 27}, "复制(&C)"}),
          status_(*this, {kCheckStatusLabel, {16, 46, 768, 16}, "可以不填本应的卡号。按“开始”后一张接一张地刷卡。"}),
          // The check column holds the longest detail a read gives in full (about 30 characters).
          list_(*this, {kCardList, {16, 68, 768, 262}, ""},
                {{"序号", 44}, {"卡号（磁道2）", 160}, {"磁道1", 48}, {"磁道3", 48}, {"核对", 410}, {"重复", 48}}),
          summary_(*this, {kSummaryLabel, {16, 338, 768, 48}, ""}),
          close_(*this, {kCloseButton, {709, 402, 75, 25}, "关闭"}) {
        // The summary wraps: it names every stray card and the gap's first numbers.
        SetWindowLongPtrW(summary_.Handle(), GWL_STYLE,
                          (GetWindowLongPtrW(summary_.Handle(), GWL_STYLE) & ~SS_LEFTNOWORDWRAP) | SS_LEFT);
        AddCommand(start_, [this] { Read(); });
        AddCommand(copy_, [this] { Copy(); });
        // A detail longer than its column (a track of bytes no track holds) shows whole here.
        list_.onSelect = [this] {
            const int row = list_.Selected();
            if (row >= 0) status_.SetText("第 " + list_.Cell(row, 0) + " 张：" + list_.Cell(row, 4));
        };
    }

private:

    void Read() {
        ToolWriter writer;
        ToolHost host(*this);
        host.onStatus = [this](const std::string& text) {
            if (!text.empty()) status_.SetText(text);
        };
        WaitStopper::Waiting waiting(stopper_, host);
        for (;;) {
            const CardRead read = ReadOneCard(writer.Settings(), writer.Link(), host, writer.Log());
            if (read.end == CardRead::End::Cancelled || host.Cancelled() || CloseRequested()) {
                status_.SetText("已停止读卡。");
                break;
            }
            if (read.end == CardRead::End::NoWriter || read.end == CardRead::End::PortFailed ||
                read.end == CardRead::End::TimedOut) {
                status_.SetText(read.end == CardRead::End::TimedOut ? "等卡超时，已停止读卡。"
                                                                    : "找不到读写机，已停止读卡。");
                ShowBox("读写机：" + writer.Describe() + "\r\n" + EndText(read),
                        read.end == CardRead::End::TimedOut ? BoxKind::Information : BoxKind::Warning);
                break;
            }
            Add(read);
            if (read.resetLost) {
                host.WriterMayStillWrite();
                break;
            }
            if (read.end == CardRead::End::Refused) {
                status_.SetText("读写机拒绝读卡命令，已停止读卡。");
                break;
            }
        }
    }

    void Add(const CardRead& read) {
        const std::string expected = Trimmed(expected_.Text());
        CheckedCard card = CheckCard(read, expected);
        cards_.push_back(card);
        if (card.mark == CheckedCard::Mark::Expected) {
            const std::string next = NextNumber(expected);
            expected_.SetText(next);
        }
        const int row = static_cast<int>(cards_.size()) - 1;
        list_.AddRow({std::to_string(row + 1), card.number, card.track1Data ? "有" : "无",
                      card.track3Data ? "有" : "无", MarkText(card, read), ""});
        MarkRepeats(cards_);
        for (size_t i = 0; i < cards_.size(); ++i) list_.SetCell(static_cast<int>(i), 5, cards_[i].readTwice ? "重复" : "");
        Summarise();
        status_.SetText("已读 " + std::to_string(cards_.size()) + " 张。请刷下一张卡，或按 Esc 键结束。");
    }

    // How many were read and twice, the run's gap, and the cards not of the run.
    void Summarise() {
        size_t repeats = 0;
        for (const CheckedCard& card : cards_) repeats += card.readTwice;
        const NumberRun run = MissingNumbers(cards_, kMissingShown);
        std::string text = "共 " + std::to_string(cards_.size()) + " 张；重复 " + std::to_string(repeats) + " 张；";
        if (run.first.empty()) {
            text += run.strays.empty() ? "没有读出卡号。" : "读出的卡号不成号段：" + Listed(run.strays, run.strays.size()) + "。";
        } else if (run.missingTotal == 0) {
            text += "没有缺号。";
        } else {
            text += "缺号 " + std::to_string(run.missingTotal) + " 个：" + Listed(run.missing, run.missingTotal) + "。";
        }
        if (!run.strays.empty() && !run.first.empty())
            text += "另有 " + std::to_string(run.strays.size()) + " 个卡号不属于 " + run.first + "–" + run.last +
                    " 这一号段：" + Listed(run.strays, run.strays.size()) + "。";
        summary_.SetText(text);
    }

    static std::string Listed(const std::vector<std::string>& numbers, uint64_t total) {
        std::string text;
        for (size_t i = 0; i < numbers.size() && i < kMissingShown; ++i) text += (i ? "、" : "") + numbers[i];
        return total > std::min<size_t>(numbers.size(), kMissingShown) ? text + "……" : text;
    }

    static std::string Trimmed(std::string text) {
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        size_t first = 0;
        while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
        return text.substr(first);
    }

    // The list as tab-separated lines under its column captions, and the summary.
    void Copy() {
        std::string text;
        for (int column = 0; column < list_.Columns(); ++column)
            text += (column ? "\t" : "") + list_.ColumnCaption(column);
        text += "\r\n";
        for (int row = 0; row < list_.Rows(); ++row) {
            for (int column = 0; column < list_.Columns(); ++column)
                text += (column ? "\t" : "") + list_.Cell(row, column);
            text += "\r\n";
        }
        text += summary_.Text() + "\r\n";
        const std::wstring wide = platform::Utf16(text);
        if (!OpenClipboard(Handle())) {
            ShowBox("打不开剪贴板：" + SystemMessage(GetLastError()) + "。", BoxKind::Warning);
            return;
        }
        bool copied = false;
        DWORD error = 0;
        if (EmptyClipboard()) {
            const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
            if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
                if (void* target = GlobalLock(memory)) {
                    memcpy(target, wide.c_str(), bytes);
                    GlobalUnlock(memory);
                    copied = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
                }
                if (!copied) {
                    error = GetLastError();
                    GlobalFree(memory);
                }
            } else {
                error = GetLastError();
            }
        } else {
            error = GetLastError();
        }
        CloseClipboard();
        if (copied) status_.SetText("已把 " + std::to_string(list_.Rows()) + " 行复制到剪贴板。");
        else ShowBox("没能复制到剪贴板：" + SystemMessage(error) + "。", BoxKind::Warning);
    }

    std::vector<CheckedCard> cards_;
    forms::Label expectedLabel_;
    forms::Edit expected_;
    forms::Button start_;
    forms::Button stop_;
    forms::Button copy_;
    forms::Label status_;
    forms::ListView list_;
    forms::Label summary_;
    forms::CloseButton close_;
    WaitStopper stopper_{*this, stop_};
};

}  // namespace

void ShowCheckCards() {
    CheckCardsWindow window;
    forms::Application::Current()->RunModal(window);
}

}  // namespace writertool
