#include "MagCardUnt.h"

#include "IssueResult.h"
#include "KeyCardBinding.h"

bool TMagCard::WriteCard(const std::string& cardData, std::string& message) {
    message.clear();
    if (cardData.empty()) throw EMagCard("卡号为空，不能写卡");

    // A fresh buffer per card, released when the call is over: the library
    // may write into it, and a long run must not keep one per card.
    std::vector<char> buffer = cardwriter::EncodeCardData(cardData);

    int32_t code = 0;
    if (!cardwriter::CallWcard(kPortSettings, buffer.data(), kThirdArgument, &code)) return false;
    try {
        cardwriter::IssueOutcome outcome = cardwriter::MapIssueResult(code);
        message = std::move(outcome.message);
        return outcome.success;
    } catch (...) {
        message.clear();
        return false;
    }
}
