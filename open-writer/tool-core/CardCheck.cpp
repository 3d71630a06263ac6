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
    const std::string status = HexBytes(&read.status, 1);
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

std::vector<std::string> MissingNumbers(const std::vector<CheckedCard>& cards, size_t limit, uint64_t& total) {
    total = 0;
    std::vector<std::string> missing;
    std::vector<uint64_t> values;
    size_t width = 0;
    for (const CheckedCard& card : cards) {
        if (card.number.empty()) continue;
        const auto value = RunValue(card.number);
        if (!value || (width != 0 && card.number.size() != width)) return missing;  // not one numbered run
        width = card.number.size();
        values.push_back(*value);
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    for (size_t i = 1; i < values.size(); ++i) {
        total += values[i] - values[i - 1] - 1;
        for (uint64_t value = values[i - 1] + 1; value < values[i] && missing.size() < limit; ++value)
            missing.push_back(RunNumber(value, width));
    }
    return missing;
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
