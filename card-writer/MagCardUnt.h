// The card writer: hands one card number to Key_card.dll and reports the outcome.
#pragma once

#include <string>

#include "Classes.h"
#include "SysUtils.h"

// Raised when there is no card data to write; the library is not called.
class EMagCard : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

class TMagCard : public TObject {
public:
    // Serial port 1, 9600 bit/s, no parity, 8 data bits, 1 stop bit.
    static constexpr const char* kPortSettings = "1,9600,N,8,1";
    static constexpr int kThirdArgument = 2;

    // Writes one card. Result: true only when the card was issued. message
    // receives the result message, or stays empty when the library raised.
    // Throws EMagCard for empty card data (before the library is called).
    bool WriteCard(const std::string& cardData, std::string& message);
};
