#include "BatchRun.h"

#include <cstdint>
#include <limits>

#include "CardWriter.h"
#include "SkipFours.h"
#include "SysUtils.h"

namespace tessarin {

void RunBatch(BatchWindow& window) {
    window.ClearLog();

    // Position and number are 32-bit values; they are kept wider so that the
    // bound start + quantity - 1 and the step past the last card cannot overflow.
    constexpr int64_t kLargestNumber = std::numeric_limits<int32_t>::max();
    int64_t position = rtl::StrToInt(window.StartText());
    int64_t number = position;

    for (;;) {
        // The bound is taken from the fields afresh before every card.
        const int64_t start = rtl::StrToInt(window.StartText());
        const int64_t quantity = rtl::StrToInt(window.QuantityText());
        if (start + quantity - 1 < position) return;

        if (window.SkipFours()) number = NextWithoutFour(number);
        // No card number lies past the largest 32-bit value: the run is over.
        if (number > kLargestNumber) return;

        window.SetCardNumber(rtl::Format(window.FormatText(), static_cast<int32_t>(number)));

        const cardwriter::IssueOutcome outcome = cardwriter::WriteCard(window.CardNumber());

        window.AppendLogLine(window.CardNumber());
        window.AppendLogLine(outcome.message);
        if (!window.BetweenCards()) return;
        ++number;
        ++position;
    }
}

}  // namespace tessarin
