// StrToInt against an independent reading of the same text: blanks, a sign,
// then decimal digits or a hexadecimal prefix and digits; anything else, or a
// value out of range, must fail with the documented message.
#include "SysUtils.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

bool IsDec(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The value the text should convert to, or false when it must be rejected.
bool Expected(const std::string& text, int32_t& value) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        hex = true;
        i += 2;
    }
    std::string digits = text.substr(i);
    if (digits.empty()) return false;
    for (char c : digits)
        if (!(hex ? IsHex(c) : IsDec(c))) return false;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    if (digits.size() > 10) return false;  // past any 32-bit value either way
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    Check(errno == 0, "strtoull failed on ten digits");
    if (hex) {
        if (magnitude > 0xFFFFFFFFull) return false;
        const long long signed32 = magnitude > 0x7FFFFFFFull ? static_cast<long long>(magnitude) - 0x100000000ll
                                                             : static_cast<long long>(magnitude);
        long long v = negative ? -signed32 : signed32;
        if (v > INT32_MAX) v -= 0x100000000ll;  // -(INT32_MIN) wraps to itself
        value = static_cast<int32_t>(v);
        return true;
    }
    const long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t expected = 0;
    const bool valid = Expected(text, expected);
    try {
        const int32_t got = rtl::StrToInt(text);
        Check(valid, "accepted a text that must be rejected");
        Check(got == expected, "wrong value");
        Check(rtl::IntToStr(got) == std::to_string(static_cast<long long>(expected)),
              "IntToStr differs from the canonical decimal");
        Check(rtl::StrToInt(rtl::IntToStr(got)) == got, "decimal text does not round-trip");
    } catch (const rtl::EConvertError& e) {
        Check(!valid, "rejected a valid text");
        Check(e.Message() == "'" + text + "' is not a valid integer value", "wrong error message");
    }
    return 0;
}
