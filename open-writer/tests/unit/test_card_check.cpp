// Checking a stack of cards: what each read tells the operator (the expected
// number, another number, a blank card, or a card that could not be read, and
// why), the numbers read twice, and the numbers missing from a numbered run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeSerialWriter.h"
#include "WriterTool.h"

using namespace openwriter;

namespace {

using Mark = CheckedCard::Mark;

// A track as the manuals' layout gives it: its data, or an empty field.
TrackRead Field(const std::string& data) {
    TrackRead field;
    field.data = data;
    field.sent = data.empty() ? TrackRead::Sent::EmptyField : TrackRead::Sent::Data;
    return field;
}

CardRead Clean(const std::string& t1, const std::string& t2, const std::string& t3, uint8_t status = 0x30) {
    CardRead read;
    read.end = CardRead::End::Read;
    read.status = status;
    read.tracks[0] = Field(t1);
    read.tracks[1] = Field(t2);
    read.tracks[2] = Field(t3);
    read.why = "read";
    return read;
}

constexpr TrackRead::Sent Unreadable = TrackRead::Sent::Unreadable;

// The read with one track marked as real writers mark it: 1B 2B blank, 1B 2A unreadable.
CardRead Marked(CardRead read, int32_t track, TrackRead::Sent marker = TrackRead::Sent::Blank) {
    read.tracks[track - 1] = TrackRead{};
    read.tracks[track - 1].sent = marker;
    return read;
}

// Builds a read that gave no card data. The tracks and the status keep CardRead's defaults, so
// CheckCard has only the end and the text in why to go by.
CardRead Ended(CardRead::End end) {
    CardRead read;
    read.end = end;
    read.why = "ended";
    return read;
}

// Bypasses CheckCard and sets the mark directly, so the tests of MarkRepeats and MissingNumbers
// depend on the number alone. Mark::Other is what CheckCard gives a good number when nothing is
// expected.
CheckedCard WithNumber(const std::string& number) {
    CheckedCard card;
    card.mark = Mark::Other;
    card.number = number;
    return card;
}

// Leaves the number unset, so two such cards are equal by number and must still not count as a
// repeat.
CheckedCard WithMark(Mark mark) {
    CheckedCard card;
    card.mark = mark;
    return card;
}

}  // namespace

TEST(CardCheck, EachReadTellsTheOperatorWhatTheCardHolds) {
    const std::string k37(37, '7');
    CardRead bare = Clean("", "", "", 0x31);
    bare.bareStatus = true;
    struct Case {
        const char* name;
        CardRead read;
        std::string expected;
        Mark mark;
        std::string number;
        bool t1, t3;
        std::string detailHas;  // for an unreadable card: what the detail names
    } cases[] = {
        {"the expected number", Clean("", "000042", ""), "000042", Mark::Expected, "000042", false, false, ""},
        {"the expected number between sentinels", Clean("", ";000042?", ""), "000042", Mark::Expected, "000042", false,
         false, ""},
        {"another number", Clean("", "000043", ""), "000042", Mark::Other, "000043", false, false, ""},
        {"a number, nothing expected", Clean("", "000042", ""), "", Mark::Other, "000042", false, false, ""},
        {"the number with tracks 1 and 3 holding data", Clean("%B123^X?", "000042", ";77?"), "000042", Mark::Expected,
         "000042", true, true, ""},
        {"37 characters", Clean("", k37, ""), "", Mark::Other, k37, false, false, ""},
        {"all the characters track 2 holds", Clean("", "0123456789:<=>", ""), "", Mark::Other, "0123456789:<=>", false,
         false, ""},
        {"a blank card", Clean("", "", ""), "000042", Mark::Blank, "", false, false, ""},
        {"track 2 blank, tracks 1 and 3 hold data", Clean("ABC", "", "999"), "000042", Mark::Blank, "", true, true, ""},
        {"track 2 only its sentinels", Clean("", ";?", ""), "", Mark::Blank, "", false, false, ""},
        {"only the start sentinel", Clean("", ";000042", ""), "000042", Mark::Unreadable, "", false, false, ";000042"},
        {"only the end sentinel", Clean("", "000042?", ""), "000042", Mark::Unreadable, "", false, false, "000042?"},
        {"a letter on track 2", Clean("", "12A4", ""), "", Mark::Unreadable, "", false, false, "12A4"},
        {"a byte outside ASCII on track 2", Clean("", "00004\xB2", ""), "000042", Mark::Unreadable, "", false, false,
         "\\xB2"},
        {"38 characters, more than track 2 holds", Clean("", std::string(38, '1'), ""), "", Mark::Unreadable, "", false,
         false, "1111"},
        {"the number in status 31, tracks 1 and 3 empty: their doing", Clean("", "000042", "", 0x31), "000042",
         Mark::Expected, "000042", false, false, ""},
        {"the number in status 31, tracks 1 and 3 holding data: track 2 may be bad too",
         Clean("%B1^X?", "000042", ";77?", 0x31), "000042", Mark::Unreadable, "", true, true, "31"},
        {"the number in status 31, track 3 marked unreadable", Marked(Clean("%B1^X?", ";000042?", ""), 3, Unreadable),
         "000042", Mark::Expected, "000042", true, true, ""},
        {"three tracks marked blank, status 31", Marked(Marked(Marked(Clean("", "", "", 0x31), 1), 2), 3), "000042",
         Mark::Blank, "", false, false, ""},
        {"track 2 marked blank, tracks 1 and 3 hold data, status 31", Marked(Clean("%B1^X?", "", ";77?", 0x31), 2),
         "000042", Mark::Blank, "", true, true, ""},
        {"track 2 marked unreadable", Marked(Marked(Marked(Clean("", "", "", 0x31), 1), 2, Unreadable), 3), "000042",
         Mark::Unreadable, "", false, false, "1B 2A"},
        {"track 2 marked unreadable in status 30", Marked(Clean("", "", ""), 2, Unreadable), "", Mark::Unreadable, "",
         false, false, "1B 2A"},
        {"track 1 only its start sentinel: it holds data", Marked(Clean("%B123", ";000042?", "", 0x31), 3), "000042",
         Mark::Expected, "000042", true, false, ""},
        {"a blank track 2 in status 32", Clean("AB", "", "", 0x32), "", Mark::Unreadable, "", true, false, "32"},
        {"a bare status 31", bare, "000042", Mark::Unreadable, "", false, false, "31"},
        {"the writer refused the read", Ended(CardRead::End::Refused), "000042", Mark::Unreadable, "", false, false, ""},
        {"a broken answer", Ended(CardRead::End::Garbled), "000042", Mark::Unreadable, "", false, false, ""},
        {"the port failed", Ended(CardRead::End::PortFailed), "000042", Mark::Unreadable, "", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckedCard card = CheckCard(c.read, c.expected);
        EXPECT_EQ(card.mark, c.mark);
        EXPECT_EQ(card.number, c.number);
        EXPECT_EQ(card.track1Data, c.t1);
        EXPECT_EQ(card.track3Data, c.t3);
        EXPECT_FALSE(card.readTwice);
        if (c.mark == Mark::Unreadable) {
            EXPECT_FALSE(card.detail.empty());
            EXPECT_NE(card.detail.find(c.detailHas), std::string::npos) << card.detail;
        }
    }
}

// The answers real writers send, read from the writer as the tool reads a card
// and marked: a blank track is the marker 1B 2B, an unreadable one 1B 2A, data
// comes with its sentinels, and a read with a blank track may end in 31.
TEST(CardCheck, RealWritersAnswersListTheCardAsItIs) {
    const std::string blank = "\x1B\x2B", bad = "\x1B\x2A";
    struct Case {
        const char* name;
        fakes::Bytes answer;
        uint64_t statusLateMs;  // the status byte held back this long after the rest: 0 none
        Mark mark;
        std::string number;
        bool t1, t3;
        std::string detailHas;
    } cases[] = {
        {"three markers, status 31", fakes::ReadBlock(blank, blank, blank, 0x31), 0, Mark::Blank, "", false, false, ""},
        {"three markers, status 30", fakes::ReadBlock(blank, blank, blank, 0x30), 0, Mark::Blank, "", false, false, ""},
        {"track 2 with sentinels, 1B 2B on 1 and 3, status 30", fakes::ReadBlock(blank, ";000042?", blank, 0x30), 0,
         Mark::Expected, "000042", false, false, ""},
        {"track 2 with sentinels, 1B 2B on 1 and 3, status 31", fakes::ReadBlock(blank, ";000042?", blank, 0x31), 0,
         Mark::Expected, "000042", false, false, ""},
        {"another number, status 31", fakes::ReadBlock(blank, ";000043?", blank, 0x31), 0, Mark::Other, "000043",
         false, false, ""},
        {"1B 2A on track 2", fakes::ReadBlock(blank, bad, blank, 0x31), 0, Mark::Unreadable, "", false, false, "1B 2A"},
        {"tracks 1 and 3 holding data", fakes::ReadBlock("%B4000^NAME^?", ";000042?", ";0123?", 0x30), 0,
         Mark::Expected, "000042", true, true, ""},
        {"track 1 unreadable, track 3 data", fakes::ReadBlock(bad, ";000042?", ";0123?", 0x31), 0, Mark::Expected,
         "000042", true, true, ""},
        {"track 3 with one sentinel only holds data", fakes::ReadBlock(blank, ";000042?", ";0123", 0x31), 0,
         Mark::Expected, "000042", false, true, ""},
        {"both sentinels lost", fakes::ReadBlock(blank, "000042", blank, 0x31), 0, Mark::Expected, "000042", false,
         false, ""},
        {"the end sentinel lost", fakes::ReadBlock(blank, ";000042", blank, 0x31), 0, Mark::Unreadable, "", false,
         false, ";000042"},
        {"the status 400 ms late: not the writer's", fakes::ReadBlock(blank, ";000042?", blank, 0x30), 400,
         Mark::Unreadable, "", false, false, ""},
        {"the manuals' empty fields, status 30", fakes::ReadBlock("", "000042", "", 0x30), 0, Mark::Expected, "000042",
         false, false, ""},
        {"the manuals' empty fields, status 31", fakes::ReadBlock("", "000042", "", 0x31), 0, Mark::Expected, "000042",
         false, false, ""},
        {"the manuals' blank card", fakes::ReadBlock("", "", "", 0x30), 0, Mark::Blank, "", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeHost host;
        fakes::FakeWriter writer(host);
        fakes::RecordingLog log;
        writer.readAnswer = c.answer;
        bool sent = false;
        if (c.statusLateMs > 0) {
            writer.readAnswer->pop_back();
            host.onCheck = [&] {
                if (sent || !writer.armedForRead || writer.swipeAt == fakes::kNever) return;
                sent = true;
                writer.Arrive({c.answer.back()}, writer.swipeAt + c.statusLateMs);
            };
        }
        const CardRead read = ReadOneCard(SerialSettings{}, writer, host, log);
        const CheckedCard card = CheckCard(read, "000042");
        EXPECT_EQ(card.mark, c.mark) << card.detail << "\n" << log.All();
        EXPECT_EQ(card.number, c.number);
        EXPECT_EQ(card.track1Data, c.t1);
        EXPECT_EQ(card.track3Data, c.t3);
        if (c.mark == Mark::Unreadable) {
            EXPECT_NE(card.detail.find(c.detailHas), std::string::npos) << card.detail;
        }
        EXPECT_FALSE(writer.WouldWriteALaterSwipe());
    }
}

// MarkRepeats changes the list in place and compares numbers as text. 000001 stands at indexes 0,
// 2 and 7, so 2 and 7 are marked and the first read is not. 0000001 at index 8 has the same value
// but another width, so it is a different number.
TEST(CardCheck, ANumberReadAgainIsMarkedAtEveryLaterRead) {
    std::vector<CheckedCard> cards = {WithNumber("000001"), WithNumber("000002"), WithNumber("000001"),
                                      WithMark(Mark::Blank), WithMark(Mark::Blank), WithMark(Mark::Unreadable),
                                      WithMark(Mark::Unreadable), WithNumber("000001"), WithNumber("0000001")};
    MarkRepeats(cards);
    const bool twice[] = {false, false, true, false, false, false, false, true, false};
    for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(cards[i].readTwice, twice[i]) << i;
}

// A run needs at least two different decimal numbers of one width and at most nineteen digits;
// otherwise nothing is listed and the total is 0. Order and repeats do not matter: 000005, 000001,
// 000005, 000003 lacks 000002 and 000004.
TEST(CardCheck, TheNumbersMissingFromARun) {
    // An empty entry becomes a blank card, so a row can put cards without a number between the
    // numbered ones.
    const auto numbers = [](std::vector<std::string> list) {
        std::vector<CheckedCard> cards;
        for (const std::string& n : list) cards.push_back(n.empty() ? WithMark(Mark::Blank) : WithNumber(n));
        return cards;
    };
    struct Case {
        const char* name;
        std::vector<CheckedCard> cards;
        // Caps the list but not the total: between 100 and 200 there are 99 numbers missing, of
        // which a limit of 3 lists 101, 102 and 103.
        size_t limit;
        std::vector<std::string> missing;
        // Has to be unsigned: the nineteen-digit row misses 9999999999999999999 - 1 - 1 =
        // 9999999999999999997 numbers, more than a signed 64-bit integer holds.
        uint64_t total;
    } cases[] = {
        {"two gaps", numbers({"000001", "000003", "000006"}), 100, {"000002", "000004", "000005"}, 3},
        {"out of order, read twice, blanks between", numbers({"000005", "", "000001", "000005", "000003"}), 100,
         {"000002", "000004"}, 2},
        {"an unbroken run", numbers({"0098", "0099", "0100", "0101"}), 100, {}, 0},
        {"only the first few of many", numbers({"100", "200"}), 3, {"101", "102", "103"}, 99},
        {"a gap as wide as nine digits", numbers({"000000001", "999999999"}), 5,
         {"000000002", "000000003", "000000004", "000000005", "000000006"}, 999999997},
        {"nineteen digits", numbers({"0000000000000000001", "9999999999999999999"}), 1, {"0000000000000000002"},
         9999999999999999997ull},
        {"numbers of different widths are no run", numbers({"000001", "999999999"}), 5, {}, 0},
        {"twenty digits are not counted", numbers({"00000000000000000001", "00000000000000000009"}), 5, {}, 0},
        {"a number that is not decimal", numbers({"000001", "0000=3"}), 5, {}, 0},
        {"one number", numbers({"000001", "000001"}), 5, {}, 0},
        {"nothing read", numbers({"", ""}), 5, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value no row expects, so a MissingNumbers that returned early without
        // setting the total would fail the rows that expect 0.
        uint64_t total = 12345;
        EXPECT_EQ(MissingNumbers(c.cards, c.limit, total), c.missing);
        EXPECT_EQ(total, c.total);
    }
}

// A carry may use up leading zeros, as 000099 becomes 000100, but may not add a digit, so 999 has
// no next number and gives an empty string. A sign, a blank or a letter gives the same. The
// 37-character row goes from 9 to 10 with one zero fewer, so the width follows the text and not
// the size of an integer.
TEST(CardCheck, TheNextNumberKeepsTheWidth) {
    const std::pair<std::string, std::string> cases[] = {
        {"000041", "000042"}, {"000099", "000100"}, {"0", "1"},      {"0999", "1000"},
        {"999", ""},          {"", ""},             {"12a", ""},     {"-1", ""},
        {" 1", ""},           {std::string(36, '0') + "9", std::string(35, '0') + "10"},
    };
    for (const auto& [number, next] : cases) EXPECT_EQ(NextNumber(number), next) << number;
}
