#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "BatchRun.h"
#include "CardWriter.h"
#include "FakeKeyCard.h"
#include "ResultMessages.h"
#include "SysUtils.h"

namespace {

namespace messages = cardwriter::messages;
const std::string kIssued = messages::kIssued;

// The window's fields and log, as the run sees them.
struct FakeWindow : tessarin::BatchWindow {
    std::string start = "1", quantity = "1000", format = "%.6d", id;
    bool skip = false;
    std::vector<std::string> log{"left from before"};

    std::string StartText() override { return start; }
    std::string QuantityText() override { return quantity; }
    std::string FormatText() override { return format; }
    bool SkipFours() override { return skip; }
    std::string CardNumber() override { return id; }
    void SetCardNumber(const std::string& text) override { id = text; }
    void ClearLog() override { log.clear(); }
    void AppendLogLine(const std::string& line) override { log.push_back(line); }
    // The window as it stood each time the run handed over between cards.
    std::vector<std::pair<std::string, size_t>> handovers;  // the card number field, log lines
    size_t closeAfter = SIZE_MAX;                            // the window closes at this handover
    bool BetweenCards() override {
        // Counted before the comparison, so closeAfter = 1 closes the window at the first
        // handover, after one card.
        handovers.push_back({id, log.size()});
        return handovers.size() < closeAfter;
    }
};

// The card data in the order the library received it, independent of what the run logged.
std::vector<std::string> Issued() {
    std::vector<std::string> numbers;
    for (const auto& call : fake::Library().calls) numbers.push_back(call.data);
    return numbers;
}

class BatchRun : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    // A fresh library fake and window, the fields as typed; for each case of a table.
    FakeWindow& Fresh(const char* start, const char* quantity, const char* format = "%.6d", bool skip = false) {
        // SetUp runs once per test, not per table row, so the calls, script and hook of the
        // previous row have to go here.
        fake::Reset();
        window = FakeWindow{};
        window.start = start;
        window.quantity = quantity;
        window.format = format;
        window.skip = skip;
        return window;
    }
    FakeWindow window;
};

}  // namespace

// With the skip on, numbers left out do not use up the quantity: start 1 and quantity 5 still give
// five cards, 1, 2, 3, 5, 6, and start 40 with quantity 1 gives 50. A quantity of zero or less
// issues nothing and raises no error. The start may be hexadecimal: $FF is 255, so %x gives FF and
// then 100.
TEST_F(BatchRun, IssuesTheNumberedRunAndLogsEachCard) {
    struct Case {
        const char* start;
        const char* quantity;
        const char* format;
        bool skip;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"1", "5", "%.6d", true, {"000001", "000002", "000003", "000005", "000006"}},
        {"40", "1", "%.6d", true, {"000050"}},
        {"1", "3", "A%.4d", false, {"A0001", "A0002", "A0003"}},
        {"-2", "4", "%d", false, {"-2", "-1", "0", "1"}},
        {"-5", "3", "%d", true, {"-5", "-3", "-2"}},
        {"$FF", "2", "%x", false, {"FF", "100"}},
        // The skip looks at the decimal number only, never at what the format adds.
        {"3", "2", "4-%d", true, {"4-3", "4-5"}},
        {"13", "2", "%x", true, {"D", "F"}},
        {"0", "0", "%d", false, {}},
        {"7", "-3", "%d", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " " + c.quantity + " " + c.format);
        FakeWindow& w = Fresh(c.start, c.quantity, c.format, c.skip);
        tessarin::RunBatch(w);
        EXPECT_EQ(Issued(), c.numbers);
        std::vector<std::string> log;
        for (const auto& number : c.numbers) {
            log.push_back(number);
            log.push_back(kIssued);
        }
        EXPECT_EQ(w.log, log);
        if (!c.numbers.empty()) {
            EXPECT_EQ(w.id, c.numbers.back());
        }
    }
}

TEST_F(BatchRun, AFailedCardIsLoggedAndTheRunGoesOn) {
    window.quantity = "4";
    fake::Library().script = {1, -5, std::nullopt, -4};
    tessarin::RunBatch(window);
    EXPECT_EQ(window.log, (std::vector<std::string>{"000001", kIssued, "000002", messages::kEscaped, "000003", "",
                                                    "000004", messages::kWriteFailed}));
}

TEST_F(BatchRun, BadInputEndsTheRunWithItsErrorAfterClearingTheLog) {
    struct Case {
        const char* start;
        const char* quantity;
        const char* format;
        const char* error;
    };
    const Case cases[] = {
        {"abc", "5", "%.6d", "'abc' is not a valid integer value"},
        {"1", " 5 ", "%.6d", "' 5 ' is not a valid integer value"},
        {"1", "", "%.6d", "'' is not a valid integer value"},
        {"1", "5", "%s", "Format '%s' invalid or incompatible with argument"},
        {"1", "5", "%d-%d", "No argument for format '%d'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        FakeWindow& w = Fresh(c.start, c.quantity, c.format);
        w.id = "typed";
        try {
            tessarin::RunBatch(w);
            ADD_FAILURE() << "no error";
        } catch (const rtl::EConvertError& e) {
            EXPECT_EQ(e.Message(), c.error);
        }
        // FakeWindow starts with a line in its log, so an empty log shows that the run cleared it
        // before the input failed.
        EXPECT_TRUE(w.log.empty());
        EXPECT_TRUE(fake::Library().calls.empty());
        EXPECT_EQ(w.id, "typed");  // the format fails before the field changes
    }
}

TEST_F(BatchRun, FieldsEditedWhileACardIsWrittenCountFromTheNextCard) {
    // The library lets window messages through while it waits: the operator
    // edits the start or the quantity during the second card of 1..4. The bound
    // is start + quantity - 1, read afresh before every card, while the number
    // goes on counting from where it is.
    struct Case {
        // Points to the text field that the row edits, so one hook serves both start and quantity.
        std::string FakeWindow::*field;
        const char* typed;
        int cards;
        const char* error;  // ends the run at the next card; what was done stays done
    };
    // Quantity 6 moves the bound to 1 + 6 - 1 = 6, start 3 to 3 + 4 - 1 = 6 and start 0 to 3.
    // Start -5 gives -2 and quantity 1 gives 1, both already passed, so the run ends after the
    // second card, which is finished and logged in any case.
    const Case cases[] = {
        {&FakeWindow::quantity, "6", 6, nullptr},
        {&FakeWindow::quantity, "3", 3, nullptr},
        {&FakeWindow::quantity, "1", 2, nullptr},
        {&FakeWindow::start, "3", 6, nullptr},   // the run does not restart at 3
        {&FakeWindow::start, "0", 3, nullptr},
        {&FakeWindow::start, "-5", 2, nullptr},
        {&FakeWindow::quantity, "x", 2, "'x' is not a valid integer value"},
        {&FakeWindow::quantity, "", 2, "'' is not a valid integer value"},
        {&FakeWindow::start, "1.5", 2, "'1.5' is not a valid integer value"},
        {&FakeWindow::start, "2147483648", 2, "'2147483648' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field == &FakeWindow::start ? "start " : "quantity ") + c.typed);
        FakeWindow& w = Fresh("1", "4");
        // The fake records a call before it runs the hook, so a size of 2 means the second card is
        // being written. The hook refers to locals of this row and must not outlive it in use; the
        // next Reset drops it.
        fake::Library().during = [&](char*) {
            if (fake::Library().calls.size() == 2) w.*c.field = c.typed;
        };
        std::string error;
        try {
            tessarin::RunBatch(w);
        } catch (const rtl::EConvertError& e) {
            error = e.Message();
        }
        // An empty string stands for a run that ended without an error.
        EXPECT_EQ(error, c.error ? c.error : "");
        std::vector<std::string> numbers, log;
        // The expected numbers run on from 1 even in the rows that edit the start.
        for (int n = 1; n <= c.cards; ++n) {
            numbers.push_back(rtl::Format("%.6d", n));
            log.push_back(numbers.back());
            log.push_back(kIssued);
        }
        EXPECT_EQ(Issued(), numbers);
        EXPECT_EQ(w.log, log);
        EXPECT_EQ(w.id, numbers.back());
    }
}

TEST_F(BatchRun, AnEmptyCardNumberEndsTheRunThroughTheCardWriter) {
    // A lone % ends the format quietly and yields an empty text.
    window.format = "%";
    window.id = "typed";
    EXPECT_THROW(tessarin::RunBatch(window), cardwriter::EmptyCardNumber);
    // The field has already been changed when the writer raises, while the log has received
    // nothing for this card.
    EXPECT_EQ(window.id, "");
    EXPECT_TRUE(window.log.empty());
    EXPECT_TRUE(fake::Library().calls.empty());
}

TEST_F(BatchRun, StopsAtTheLargestNumberWithinTheQuantity) {
    struct Case {
        const char* start;
        const char* quantity;
        bool skip;
        std::vector<std::string> numbers;
    };
    // 2147483646 + 5 - 1 lies past the largest int32_t, so the run has to end after 2147483647
    // instead of wrapping. With the skip, 2139999999 is followed by 2150000000, which no longer
    // fits, so the third card is not issued.
    const Case cases[] = {
        {"2147483646", "5", false, {"2147483646", "2147483647"}},
        {"2147483647", "2147483647", false, {"2147483647"}},
        {"2147483640", "3", true, {}},  // every number left contains a 4
        {"2139999998", "3", true, {"2139999998", "2139999999"}},
        {"-2147483648", "2", false, {"-2147483648", "-2147483647"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        FakeWindow& w = Fresh(c.start, c.quantity, "%d", c.skip);
        tessarin::RunBatch(w);
        EXPECT_EQ(Issued(), c.numbers);
    }
}

TEST_F(BatchRun, HandsOverToTheWindowAfterEachLoggedCardAndEndsWhenItCloses) {
    struct Case {
        size_t closeAfter;
        size_t cards;
    };
    // Each written card is followed by a handover, the last one included, with 2, 4 and 6 log
    // lines in turn. Closing at handover 2 of 3 leaves two cards.
    const Case cases[] = {{SIZE_MAX, 3}, {1, 1}, {2, 2}, {3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeAfter);
        FakeWindow& w = Fresh("1", "3");
        // Set after Fresh, which puts closeAfter back to SIZE_MAX.
        w.closeAfter = c.closeAfter;
        tessarin::RunBatch(w);
        std::vector<std::string> numbers, log;
        std::vector<std::pair<std::string, size_t>> handovers;
        for (size_t card = 1; card <= c.cards; ++card) {
            numbers.push_back("00000" + std::to_string(card));
            log.push_back(numbers.back());
            log.push_back(kIssued);
            // The card in progress is logged before the window gets its turn.
            handovers.push_back({numbers.back(), log.size()});
        }
        EXPECT_EQ(Issued(), numbers);
        EXPECT_EQ(w.log, log);
        EXPECT_EQ(w.handovers, handovers);
    }
}
