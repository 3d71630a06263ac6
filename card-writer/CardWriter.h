// The card writer: hands one card number to Key_card.dll and reports the outcome.
// It keeps nothing between cards, so it is a function rather than an object.
#pragma once

#include <cstdint>
#include <string>

#include "IssueResult.h"
#include "SysUtils.h"

namespace cardwriter {

// Raised when there is no card number to write; the library is not called.
class EmptyCardNumber : public rtl::Exception {
public:
    EmptyCardNumber() : Exception("卡号为空，不能写卡") {}
};

// Serial port 1, 9600 bit/s, no parity, 8 data bits, 1 stop bit.
constexpr const char* kPortSettings = "1,9600,N,8,1";
constexpr int32_t kThirdArgument = 2;

// Writes one card: success only when the card was issued, and the result
// message, which is empty when the library raised. Throws EmptyCardNumber for
// an empty card number, before the library is called.
IssueOutcome WriteCard(const std::string& cardNumber);

}  // namespace cardwriter
