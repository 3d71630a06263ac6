#include "CardWriter.h"

#include <vector>

#include "KeyCardBinding.h"

namespace cardwriter {

IssueOutcome WriteCard(const std::string& cardNumber) {
    if (cardNumber.empty()) throw EmptyCardNumber();

    // A fresh buffer per card, released when the call is over: the library
    // may write into it, and a long run must not keep one per card.
    std::vector<char> buffer = EncodeCardData(cardNumber);

    int32_t code = 0;
    if (!CallWcard(kPortSettings, buffer.data(), kThirdArgument, &code)) return {false, ""};
    try {
        return MapIssueResult(code);
    } catch (...) {
        return {false, ""};
    }
}

}  // namespace cardwriter
