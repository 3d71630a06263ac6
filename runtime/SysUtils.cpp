// Run-time text routines with the behaviour of the Delphi run-time library
// that the batch run depends on. Operators type these texts freely, so every
// input, however odd, must give a defined result or a defined error.
#include "SysUtils.h"

#include <algorithm>
#include <climits>

namespace rtl {

namespace {

// Two's-complement view of 32 bits, without relying on implementation-defined
// unsigned-to-signed conversion.
int32_t AsSigned(uint32_t bits) {
    if (bits <= static_cast<uint32_t>(INT32_MAX)) return static_cast<int32_t>(bits);
    return -static_cast<int32_t>(~bits) - 1;
}

uint32_t AsUnsigned(int32_t value) {
    return static_cast<uint32_t>(value);  // well defined: modulo 2^32
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string UnsignedToText(uint64_t magnitude, unsigned radix) {
    static const char kDigits[] = "0123456789ABCDEF";
    char buffer[24];
    char* end = buffer + sizeof buffer;
    char* p = end;
    do {
        *--p = kDigits[magnitude % radix];
        magnitude /= radix;
    } while (magnitude != 0);
    return std::string(p, end);
}

[[noreturn]] void ThrowNotInteger(const std::string& text) {
    throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace

int32_t StrToInt(const std::string& text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Only the blank is skipped; a tab makes the text invalid.
    while (i < n && text[i] == ' ') ++i;

    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (i == n) ThrowNotInteger(text);  // empty, blanks, sign or prefix alone

    if (hex) {
        uint32_t bits = 0;
        for (; i < n; ++i) {
            const int d = HexDigitValue(text[i]);
            if (d < 0) ThrowNotInteger(text);
            if (bits > 0x0FFFFFFFu) ThrowNotInteger(text);  // a 33rd bit
            bits = (bits << 4) | static_cast<uint32_t>(d);
        }
        // The 32 bits are a signed value, and the sign applies to that value:
        // "-$FFFFFFFF" is -(-1) = 1, and "-$80000000" wraps back to itself.
        if (negative) bits = 0u - bits;
        return AsSigned(bits);
    }

    // Magnitude of INT32_MIN is the largest any decimal text may reach.
    constexpr uint32_t kLimit = 2147483648u;
    uint32_t magnitude = 0;
    for (; i < n; ++i) {
        if (!IsDigit(text[i])) ThrowNotInteger(text);
        const uint32_t d = static_cast<uint32_t>(text[i] - '0');
        if (magnitude > (kLimit - d) / 10) ThrowNotInteger(text);
        magnitude = magnitude * 10 + d;
    }
    if (negative) return AsSigned(0u - magnitude);
    if (magnitude > static_cast<uint32_t>(INT32_MAX)) ThrowNotInteger(text);
    return static_cast<int32_t>(magnitude);
}

std::string IntToStr(int64_t value) {
    // Negate in unsigned arithmetic so INT64_MIN has a magnitude.
    const uint64_t bits = static_cast<uint64_t>(value);
    if (value < 0) return "-" + UnsignedToText(0u - bits, 10);
    return UnsignedToText(bits, 10);
}

std::size_t Pos(const std::string& substr, const std::string& text) {
    if (substr.empty()) return 0;  // Delphi finds nothing for an empty substring
    const std::size_t at = text.find(substr);
    return at == std::string::npos ? 0 : at + 1;
}

namespace {

// Error messages quote at most this many bytes of the failing specifier.
constexpr std::size_t kMaxQuotedSpecifier = 31;

// A specifier's index, width or precision. Digit runs too long for 32 bits
// saturate: such a width overflows the result limit, such an index finds no
// argument and such a precision is past the range that counts.
constexpr int32_t kSaturated = INT32_MAX;

// Bytes in the UTF-8 character that begins at format[at], so that an error
// message quotes a whole character; a malformed sequence counts as one byte.
std::size_t Utf8CharLength(const std::string& format, std::size_t at) {
    const unsigned char lead = static_cast<unsigned char>(format[at]);
    std::size_t expected = 1;
    if (lead >= 0xC2 && lead <= 0xDF) expected = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) expected = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) expected = 4;
    std::size_t length = 1;
    while (length < expected && at + length < format.size() &&
           (static_cast<unsigned char>(format[at + length]) & 0xC0) == 0x80) {
        ++length;
    }
    return length;
}

// One pass over the format text: literal text is copied, each specifier is
// parsed by the small readers below and then written as one field.
class Formatter {
public:
    Formatter(const std::string& format, int32_t arg) : format_(format), arg_(arg) {}

    std::string Run() {
        while (pos_ < format_.size()) {
            const std::size_t percent = format_.find('%', pos_);
            const std::size_t literal_end = percent == std::string::npos ? format_.size() : percent;
            Append(format_.data() + pos_, literal_end - pos_);
            pos_ = literal_end;
            if (pos_ == format_.size()) break;

            spec_start_ = pos_++;
            if (AtEnd()) break;  // a lone "%" at the end ends the text quietly
            if (format_[pos_] == '%') {
                Append("%", 1);
                ++pos_;
                continue;
            }
            if (!FormatSpecifier()) break;  // specifier cut off by the end
        }
        return std::move(out_);
    }

private:
    struct Number {
        bool present = false;
        int32_t value = 0;  // no digits count as 0
    };

    // Parses and writes one specifier after its "%"; false when the text
    // ends before the conversion character.
    bool FormatSpecifier() {
        bool left_justify = false;
        Number width;
        Number precision;

        // "%" [index ":"] ["-"] [width] ["." precision] conversion. The first
        // number is an index only if ":" follows; otherwise it is the width,
        // and a "-" can no longer come.
        Number first;
        if (!ParseNumber(first)) return false;
        if (format_[pos_] == ':') {
            ++pos_;
            next_arg_ = first.value;  // index 0 is the number, any other finds nothing
            if (AtEnd()) return false;
            first = Number{};
        }
        if (!first.present) {
            if (format_[pos_] == '-') {
                left_justify = true;
                ++pos_;
            }
            if (!ParseNumber(width)) return false;
        } else {
            width = first;
        }
        if (format_[pos_] == '.') {
            ++pos_;
            if (!ParseNumber(precision)) return false;
            precision.present = true;
        }

        const std::size_t conversion_at = pos_;
        pos_ += Utf8CharLength(format_, pos_);
        // The argument test comes before the conversion character's test.
        const int32_t value = TakeArgument(conversion_at);
        const char conversion = format_[conversion_at];
        uint64_t magnitude;
        unsigned radix = 10;
        bool negative = false;
        switch (conversion) {
            case 'd':
            case 'D':
                negative = value < 0;
                magnitude = negative ? 0u - static_cast<uint64_t>(static_cast<int64_t>(value))
                                     : static_cast<uint64_t>(value);
                break;
            case 'u':
            case 'U':
                magnitude = AsUnsigned(value);
                break;
            case 'x':
            case 'X':
                magnitude = AsUnsigned(value);
                radix = 16;
                break;
            default:
                ThrowSpecifierError("Format '%s' invalid or incompatible with argument", conversion_at);
        }
        WriteField(UnsignedToText(magnitude, radix), negative, left_justify, width.value,
                   precision.present ? precision.value : -1);
        return true;
    }

    // Reads a run of decimal digits or a "*" at pos_; false when the text
    // ends there or right after it, since a specifier needs more to follow.
    bool ParseNumber(Number& number) {
        if (AtEnd()) return false;
        if (format_[pos_] == '*') {
            ++pos_;
            number.present = true;
            number.value = TakeArgument(pos_ - 1);
            return !AtEnd();
        }
        int64_t value = 0;
        while (!AtEnd() && IsDigit(format_[pos_])) {
            number.present = true;
            value = std::min<int64_t>(value * 10 + (format_[pos_] - '0'), kSaturated);
            ++pos_;
        }
        number.value = static_cast<int32_t>(value);
        return !AtEnd();
    }

    // There is one argument, index 0; anything else is missing.
    // `last` is where the specifier's last character begins, for the message.
    int32_t TakeArgument(std::size_t last) {
        if (next_arg_ != 0) ThrowSpecifierError("No argument for format '%s'", last);
        next_arg_ = 1;
        return arg_;
    }

    [[noreturn]] void ThrowSpecifierError(const char* pattern, std::size_t last) {
        const std::size_t end = last + Utf8CharLength(format_, last);
        std::size_t length = end - spec_start_;
        // Only the last character can be more than a byte; cut before it
        // rather than through it.
        if (length > kMaxQuotedSpecifier)
            length = end - last > 1 && last - spec_start_ < kMaxQuotedSpecifier
                         ? last - spec_start_
                         : kMaxQuotedSpecifier;
        const std::string specifier = format_.substr(spec_start_, length);
        std::string message = pattern;
        message.replace(message.find("%s"), 2, specifier);
        throw EConvertError(message);
    }

    // Sizes the field first, then writes it: blanks, the minus, zeros up to
    // the precision, the digits, blanks.
    void WriteField(const std::string& digits, bool negative, bool left_justify, int32_t width,
                    int32_t precision) {
        // Precisions past 16, and a negative one from "*", mean no minimum.
        const std::size_t min_digits =
            precision >= 0 && precision <= 16 ? static_cast<std::size_t>(precision) : 0;
        const std::size_t zeros = min_digits > digits.size() ? min_digits - digits.size() : 0;
        const std::size_t body = (negative ? 1 : 0) + zeros + digits.size();
        const std::size_t field = std::max(body, width > 0 ? static_cast<std::size_t>(width) : 0);
        Reserve(field);

        const std::size_t blanks = field - body;
        if (!left_justify) out_.append(blanks, ' ');
        if (negative) out_.push_back('-');
        out_.append(zeros, '0');
        out_ += digits;
        if (left_justify) out_.append(blanks, ' ');
    }

    void Append(const char* text, std::size_t length) {
        Reserve(length);
        out_.append(text, length);
    }

    // out_ never exceeds the limit, so the subtraction cannot wrap.
    void Reserve(std::size_t more) {
        if (more > kMaxFormatResult - out_.size()) throw EOutOfMemory();
    }

    bool AtEnd() const { return pos_ >= format_.size(); }

    const std::string& format_;
    const int32_t arg_;
    int32_t next_arg_ = 0;
    std::size_t pos_ = 0;
    std::size_t spec_start_ = 0;
    std::string out_;
};

}  // namespace

std::string Format(const std::string& format, int32_t arg) {
    return Formatter(format, arg).Run();
}

}  // namespace rtl
