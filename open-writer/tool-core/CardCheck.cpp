// The operator's check of a stack of cards: one card read with the writer, and
// what each read says to someone who must know which numbers the stack holds.
#include <algorithm>
#include <stdexcept>

#include "AsciiText.h"
#include "ReadAnswer.h"
#include "ToolSession.h"
#include "TrackData.h"
#include "WriterTool.h"

namespace openwriter {

namespace {

// A track holds something when there is anything between (or without) its sentinels.
bool HoldsData(const TrackRead& read, int32_t track) {
    if (read.sent != TrackRead::Sent::Data) return read.sent == TrackRead::Sent::Unreadable;
    const auto core = TrackWithoutSentinels(read.data, track);
    return !core || !core->empty();
}

// The widest number whose run is counted: 19 digits fit 64 bits.
constexpr size_t kMaxRunDigits = 19;

std::optional<uint64_t> RunValue(const std::string& number) {
    if (number.empty() || number.size() > kMaxRunDigits) return std::nullopt;
    uint64_t value = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

std::string RunNumber(uint64_t value, size_t width) {
    std::string text = std::to_string(value);
    return std::string(width - text.size(), '0') + text;
}

// Track bytes for a detail, quoted, cut short: the list's column is narrow.
std::string Shown(const std::string& data) {
    constexpr size_t kShown = 16;
    const std::string text = PrintableText(data.substr(0, kShown));
    return "\"" + text + (data.size() > kShown ? "…\"" : "\"");
}

}  // namespace

CardRead ReadOneCard(const SerialSettings& settings, WriterLink& link, WriterHost& host, DiagnosticLog& log,
                     uint32_t timeoutSeconds) {
    log.Line("read one card" +
             (timeoutSeconds > 0 ? " within " + std::to_string(timeoutSeconds) + " s" : std::string()));
    CardRead read;
    try {
        read = ToolSession(link, host, log).ReadOne(settings, timeoutSeconds);
    } catch (const std::exception& fault) {
        // The session's end has reset a writer left armed, and said so if it could not.
        read = CardRead{};
        read.end = CardRead::End::PortFailed;
        read.why = std::string("internal fault: ") + fault.what();
    }
    log.Line("read ended: " + read.why);
    return read;
}

// The marks and details are the operator's: short enough for the list's column.
// What the writer sent for each track, not the status that ends the read, says
// which track was blank or bad: real writers mark a blank track 1B 2B and end
// such a read in an error status. A status other than 30 is taken for the blank
// or bad tracks' doing only where a track 1 or 3 shows one; otherwise it says
// track 2 may be bad too.
CheckedCard CheckCard(const CardRead& read, const std::string& expected) {
    CheckedCard card;
    switch (read.end) {
    case CardRead::End::Read: break;
    case CardRead::End::Refused: card.detail = "读写机拒绝读卡命令"; return card;
    case CardRead::End::Garbled: card.detail = "读卡应答不完整或无法解析"; return card;
    case CardRead::End::Cancelled: card.detail = "已取消"; return card;
    case CardRead::End::TimedOut: card.detail = "等待刷卡超时"; return card;
    case CardRead::End::NoWriter: card.detail = "读写机无应答"; return card;
    case CardRead::End::PortFailed: card.detail = "端口故障或读写机已断开"; return card;
    }
    const std::string status = HexByte(read.status);
    if (read.bareStatus) {
        card.detail = "读卡失败，状态 " + status;
        return card;
    }
    card.track1Data = HoldsData(read.tracks[0], 1);
    card.track3Data = HoldsData(read.tracks[2], 3);
    const TrackRead& t2 = read.tracks[1];
    if (t2.sent == TrackRead::Sent::Unreadable) {
        card.detail = "磁道2读不出：1B 2A";
        return card;
    }
    if (t2.sent == TrackRead::Sent::Blank) {  // the writer's own word: nothing on track 2
        card.mark = CheckedCard::Mark::Blank;
        return card;
    }
    const bool clean = read.status == 0x30;
    const auto unreadable = [&](int i) { return read.tracks[i].sent == TrackRead::Sent::Unreadable; };
    const bool outerExplains = !card.track1Data || !card.track3Data || unreadable(0) || unreadable(2);
    const auto track2 = TrackWithoutSentinels(t2.data, 2);
    if (!track2) {
        card.detail = "磁道2缺起始符或结束符：" + Shown(t2.data);
        return card;
    }
    if (track2->empty()) {
        // An empty field in an error status: blank, or a track the writer could not read.
        if (clean) card.mark = CheckedCard::Mark::Blank;
        else card.detail = "读卡状态 " + status + "，磁道2无数据";
        return card;
    }
    if (RefuseCardData(2, *track2)) {
        card.detail = "磁道2数据不合格式：" + Shown(t2.data);
        return card;
    }
    if (!clean && !outerExplains) {
        card.detail = "读卡状态 " + status + "，磁道1、3都有数据";
        return card;
    }
    card.number = *track2;
    card.mark = !expected.empty() && card.number == expected ? CheckedCard::Mark::Expected : CheckedCard::Mark::Other;
    return card;
}

void MarkRepeats(std::vector<CheckedCard>& cards) {
    for (size_t i = 0; i < cards.size(); ++i) {
        if (cards[i].number.empty()) continue;
        cards[i].readTwice = std::any_of(cards.begin(), cards.begin() + static_cast<std::ptrdiff_t>(i),
                                         [&](const CheckedCard& earlier) { return earlier.number == cards[i].number; });
    }
}

NumberRun MissingNumbers(const std::vector<CheckedCard>& cards, size_t limit) {
    // The numbers read, each once, in the order read.
    std::vector<std::string> read;
    for (const CheckedCard& card : cards)
        if (!card.number.empty() && std::find(read.begin(), read.end(), card.number) == read.end())
            read.push_back(card.number);

    // The candidate runs: for each width, its numbers split where a gap is wider
    // than the run may have. A width whose numbers all stand alone after the split
    // is one run (two cards far apart are still the ends of a run).
    struct Run {
        size_t width;
        std::vector<uint64_t> values;  // ascending
        size_t firstRead;              // the earliest read of its numbers, by position in read
    };
    std::vector<Run> runs;
    std::vector<size_t> widths;
    for (const std::string& number : read)
        if (RunValue(number) && std::find(widths.begin(), widths.end(), number.size()) == widths.end())
            widths.push_back(number.size());
    for (size_t width : widths) {
        std::vector<uint64_t> values;
        for (const std::string& number : read)
            if (number.size() == width && RunValue(number)) values.push_back(*RunValue(number));
        std::sort(values.begin(), values.end());
        const uint64_t gap = std::max<uint64_t>(kRunGap, values.size());
        std::vector<std::vector<uint64_t>> parts{{values.front()}};
        for (size_t i = 1; i < values.size(); ++i) {
            if (values[i] - values[i - 1] - 1 > gap) parts.emplace_back();
            parts.back().push_back(values[i]);
        }
        const bool allAlone =
            std::all_of(parts.begin(), parts.end(), [](const std::vector<uint64_t>& part) { return part.size() == 1; });
        if (allAlone) parts = {values};
        for (std::vector<uint64_t>& part : parts) {
            size_t firstRead = read.size();
            for (size_t i = 0; i < read.size(); ++i) {
                const auto value = read[i].size() == width ? RunValue(read[i]) : std::nullopt;
                if (value && std::binary_search(part.begin(), part.end(), *value)) {
                    firstRead = i;
                    break;
                }
            }
            runs.push_back({width, std::move(part), firstRead});
        }
    }

    NumberRun result;
    if (runs.empty()) {
        result.strays = read;
        return result;
    }
    const Run& run = *std::min_element(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
        return a.values.size() != b.values.size() ? a.values.size() > b.values.size() : a.firstRead < b.firstRead;
    });
    result.first = RunNumber(run.values.front(), run.width);
    result.last = RunNumber(run.values.back(), run.width);
    for (size_t i = 1; i < run.values.size(); ++i) {
        result.missingTotal += run.values[i] - run.values[i - 1] - 1;
        for (uint64_t value = run.values[i - 1] + 1; value < run.values[i] && result.missing.size() < limit; ++value)
            result.missing.push_back(RunNumber(value, run.width));
    }
    for (const std::string& number : read) {
        const auto value = number.size() == run.width ? RunValue(number) : std::nullopt;
        if (!value || !std::binary_search(run.values.begin(), run.values.end(), *value)) result.strays.push_back(number);
    }
    return result;
}

std::string NextNumber(const std::string& number) {
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {};
    std::string next = number;
    for (size_t i = next.size(); i-- > 0;) {
        if (next[i] != '9') {
            ++next[i];
            return next;
        }
        next[i] = '0';
    }
    return {};  // all nines: the next number needs another digit
}

}  // namespace openwriter
