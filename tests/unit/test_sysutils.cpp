// Behaviour of the run-time text routines that the batch run relies on.
#include "SysUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using rtl::EConvertError;
using rtl::EOutOfMemory;
using rtl::Format;
using rtl::IntToStr;
using rtl::Pos;
using rtl::StrToInt;

// Returns the EConvertError message, or a marker that makes the comparison fail.
template <typename F>
std::string ConvertErrorOf(F&& call) {
    // A call that returns normally, or one that throws another type, must fail the comparison
    // rather than pass unnoticed. Both markers start with <, which none of the expected messages
    // do, so the report also shows which of the two happened.
    try {
        call();
    } catch (const EConvertError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return std::string("<other exception: ") + e.what() + ">";
    }
    return "<no exception>";
}

// Joined as std::string, so a NUL byte in the text stays part of the expected message and is
// compared too.
std::string NotInteger(const std::string& text) {
    return "'" + text + "' is not a valid integer value";
}
// spec is the quoted specifier from its % up to the point where the parser gave up, which for a *
// without an argument is short of the conversion letter.
std::string NoArgument(const std::string& spec) {
    return "No argument for format '" + spec + "'";
}
std::string Invalid(const std::string& spec) {
    return "Format '" + spec + "' invalid or incompatible with argument";
}

// ---------------------------------------------------------------- StrToInt

struct StrToIntCase {
    const char* text;
    int32_t expected;
};
// GoogleTest prints a failing parameter with this operator. It is looked up through the type's
// namespace, so it has to stay in the same one as StrToIntCase; without it the report would show
// raw bytes.
std::ostream& operator<<(std::ostream& os, const StrToIntCase& c) {
    return os << '"' << c.text << '"';
}

class StrToIntValid : public testing::TestWithParam<StrToIntCase> {};

TEST_P(StrToIntValid, Converts) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().expected) << '"' << GetParam().text << '"';
}

// Leading blanks and one sign are accepted, and both ends of the int32_t range convert. Leading
// zeros do not count towards the range: -0002147483648 has thirteen digits and is still INT32_MIN,
// so a limit on the length of the text would be wrong.
INSTANTIATE_TEST_SUITE_P(
    Decimal, StrToIntValid,
    testing::Values(StrToIntCase{"0", 0}, StrToIntCase{"1", 1}, StrToIntCase{"-1", -1},
                    StrToIntCase{"+7", 7}, StrToIntCase{"-0", 0}, StrToIntCase{"  42", 42},
                    StrToIntCase{" -42", -42}, StrToIntCase{"0001000", 1000},
                    StrToIntCase{"-000000000000000000012", -12},
                    StrToIntCase{"2147483647", INT32_MAX},
                    StrToIntCase{"-2147483648", INT32_MIN},
                    StrToIntCase{"-2147483647", -INT32_MAX},
                    StrToIntCase{"+2147483647", INT32_MAX},
                    StrToIntCase{"002147483647", INT32_MAX},
                    StrToIntCase{"-0002147483648", INT32_MIN}));

// $, x and 0x are all prefixes, in either case for the letter. Up to eight significant digits are
// read as a 32-bit pattern, so $FFFFFFFF is -1 although 4294967295 in decimal would be out of
// range. A sign is applied afterwards: x80000001 is -2147483647, and negated it gives 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, StrToIntValid,
    testing::Values(StrToIntCase{"$0", 0}, StrToIntCase{"$ff", 255}, StrToIntCase{"$Ff", 255},
                    StrToIntCase{"x10", 16}, StrToIntCase{"X10", 16}, StrToIntCase{"0x1A", 26},
                    StrToIntCase{"0XaB", 171}, StrToIntCase{"0x0", 0},
                    StrToIntCase{"$7FFFFFFF", INT32_MAX},
                    StrToIntCase{"$80000000", INT32_MIN},
                    StrToIntCase{"$FFFFFFFF", -1}, StrToIntCase{"$FFFFFFFE", -2},
                    StrToIntCase{"$0000000000FFFFFFFF", -1},
                    StrToIntCase{"-$10", -16}, StrToIntCase{"+$10", 16},
                    StrToIntCase{"  -0x7FFFFFFF", -INT32_MAX},
                    // The sign applies to the signed 32-bit value, wrapping.
                    StrToIntCase{"-$FFFFFFFF", 1}, StrToIntCase{"-$80000000", INT32_MIN},
                    StrToIntCase{"-x80000001", INT32_MAX}));

class StrToIntInvalid : public testing::TestWithParam<const char*> {};

// The message has to quote the text as it was given, with its blanks, sign and prefix, and not the
// part that was left when the conversion failed.
TEST_P(StrToIntInvalid, ThrowsWithTextUnchanged) {
    const std::string text = GetParam();
    EXPECT_EQ(ConvertErrorOf([&] { StrToInt(text); }), NotInteger(text));
}

// Only blanks in front are skipped: a tab fails anywhere, and so does a blank after the number or
// between sign and digits. A sign or prefix needs at least one digit after it. The decimal values
// just past either end of the range fail, as does a ninth significant hexadecimal digit. In 00x1
// the prefix is not at the start, so the x is a bad digit. The last entry is a digit of another
// script, which does not count as one.
INSTANTIATE_TEST_SUITE_P(
    Rejected, StrToIntInvalid,
    testing::Values("", " ", "   ", "+", "-", " -", "$", "x", "X", "0x", "0X", "-$", "+0x",
                    "\t1", "1 ", "1\t", "12a", "a12", "--1", "+-1", "-+1", "- 1", "1-",
                    "2147483648", "-2147483649", "4294967296", "99999999999999999999",
                    "$100000000", "-$100000000", "$1FFFFFFFF", "$G", "0xg", "$-1", "0x-1",
                    "00x1", "0$1", "$$1", "x0x1", "1.0", "1e3", "١"));

TEST(StrToInt, NulByteIsNotSkipped) {
    // The explicit length keeps the NUL in the text; built from the literal alone it would be just
    // 1 and convert.
    const std::string text("1\0", 2);
    EXPECT_EQ(ConvertErrorOf([&] { StrToInt(text); }), NotInteger(text));
}

// ---------------------------------------------------------------- IntToStr

TEST(IntToStr, DecimalText) {
    // Values past the 32-bit range show that the full 64 bits are used. INT64_MIN is the delicate
    // one, since its magnitude has no positive int64_t and cannot be had by plain negation.
    // INT32_MAX is widened before the 1 is added, because the sum would overflow an int.
    const std::vector<std::pair<int64_t, const char*>> cases = {
        {0, "0"},
        {1, "1"},
        {-1, "-1"},
        {10, "10"},
        {-100, "-100"},
        {INT32_MAX, "2147483647"},
        {INT32_MIN, "-2147483648"},
        {int64_t{INT32_MAX} + 1, "2147483648"},
        {INT64_MAX, "9223372036854775807"},
        {INT64_MIN, "-9223372036854775808"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(IntToStr(value), text) << value;
}

// -------------------------------------------------------------------- Pos

TEST(Pos, FirstOccurrenceOneBased) {
    struct Case {
        const char* substr;
        const char* text;
        std::size_t expected;
    };
    // 0 means not found, and an empty substring is never found, not even in an empty text. Of
    // several matches the first counts: bc is at 2 in abcbc, not at 4.
    const Case cases[] = {
        {"4", "4", 1},       {"4", "1234", 4},     {"4", "4404", 1},  {"4", "123", 0},
        {"4", "", 0},        {"", "abc", 0},       {"", "", 0},       {"bc", "abcbc", 2},
        {"abcd", "abc", 0},  {"abc", "abc", 1},    {"cd", "abcd", 3}, {"中", "a中b", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Pos(c.substr, c.text), c.expected) << c.substr << " in " << c.text;
}

TEST(Pos, FindsAfterEmbeddedNul) {
    // The literal is split after \0 because \04 would be read as a single octal escape; the text
    // is the three bytes 1, NUL, 4.
    EXPECT_EQ(Pos("4", std::string("1\0" "4", 3)), 3u);
}

// ----------------------------------------------------------------- Format

struct FormatCase {
    const char* format;
    int32_t arg;
    const char* expected;
};
std::ostream& operator<<(std::ostream& os, const FormatCase& c) {
    return os << '"' << c.format << "\" " << c.arg;
}

class FormatOk : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatOk, Formats) {
    EXPECT_EQ(Format(GetParam().format, GetParam().arg), GetParam().expected)
        << '"' << GetParam().format << "\" with " << GetParam().arg;
}

// %% writes one percent sign and uses no argument, so %%%d still has the 5 to print. A specifier
// that the text cuts off before its letter writes nothing and raises nothing, even after %d has
// used the only argument: %d%9 gives 5. With %* the number is taken as a width and then the text
// ends.
INSTANTIATE_TEST_SUITE_P(
    Literals, FormatOk,
    testing::Values(FormatCase{"", 5, ""}, FormatCase{"abc", 5, "abc"},
                    FormatCase{"%%", 5, "%"}, FormatCase{"a%%b%%%%", 5, "a%b%%"},
                    FormatCase{"%%%d", 5, "%5"}, FormatCase{"中文%d号", 5, "中文5号"},
                    // A lone "%" or a cut-off specifier ends the text quietly.
                    FormatCase{"%", 5, ""}, FormatCase{"abc%", 5, "abc"},
                    FormatCase{"ab%5", 5, "ab"}, FormatCase{"x%-", 5, "x"},
                    FormatCase{"x%0:", 5, "x"}, FormatCase{"x%0", 5, "x"},
                    FormatCase{"x%.", 5, "x"}, FormatCase{"x%5.3", 5, "x"},
                    FormatCase{"x%0:-7.2", 5, "x"}, FormatCase{"%d%", 5, "5"},
                    FormatCase{"%d%9", 5, "5"}, FormatCase{"%*", 5, ""},
                    FormatCase{"%d%1:", 5, "5"}));

// The letter's case makes no difference, and hexadecimal digits come out in upper case for both x
// and X. %u and %x take the argument as its 32-bit pattern, so -1 gives 4294967295 and FFFFFFFF,
// with no minus sign.
INSTANTIATE_TEST_SUITE_P(
    Conversions, FormatOk,
    testing::Values(FormatCase{"%d", 0, "0"}, FormatCase{"%d", 42, "42"},
                    FormatCase{"%D", -42, "-42"}, FormatCase{"%d", INT32_MAX, "2147483647"},
                    FormatCase{"%d", INT32_MIN, "-2147483648"},
                    FormatCase{"%u", -1, "4294967295"}, FormatCase{"%U", 7, "7"},
                    FormatCase{"%u", INT32_MIN, "2147483648"}, FormatCase{"%u", 0, "0"},
                    FormatCase{"%x", 255, "FF"}, FormatCase{"%X", 255, "FF"},
                    FormatCase{"%x", -1, "FFFFFFFF"}, FormatCase{"%x", INT32_MIN, "80000000"},
                    FormatCase{"%x", 0, "0"}, FormatCase{"A%.4d", 1, "A0001"}));

// The precision is a minimum number of digits, filled with zeros and not counting the sign: -42
// with .6 becomes -000042, seven characters. A longer number is not cut. Unlike printf in C, a
// precision of 0 still writes the digit for the value 0.
INSTANTIATE_TEST_SUITE_P(
    Precision, FormatOk,
    testing::Values(FormatCase{"%.6d", 42, "000042"}, FormatCase{"%.6d", -42, "-000042"},
                    FormatCase{"%.6d", 1234567, "1234567"}, FormatCase{"%.6d", 123456, "123456"},
                    FormatCase{"%.4x", 255, "00FF"}, FormatCase{"%.10u", -1, "4294967295"},
                    FormatCase{"%.11u", -1, "04294967295"},
                    FormatCase{"%.12d", INT32_MIN, "-002147483648"},
                    FormatCase{"%.0d", 0, "0"}, FormatCase{"%.d", 0, "0"},
                    FormatCase{"%.0d", 7, "7"}, FormatCase{"%.1d", -7, "-7"},
                    FormatCase{"%.16d", 1, "0000000000000001"},
                    FormatCase{"%.016d", 1, "0000000000000001"},
                    // Past 16 there is no minimum at all.
                    FormatCase{"%.17d", 1, "1"}, FormatCase{"%.99999999999999999999d", 1, "1"},
                    FormatCase{"%.2147483647d", 1, "1"}, FormatCase{"%.2147483648d", -1, "-1"}));

// The width pads with blanks and counts the sign; a 0 in front of it is part of the number, not a
// request for zeros, so %05d pads like %5d. The precision is applied first: -42 with 8.5 becomes
// -00042, six characters, and then gets two blanks. A text wider than the width stays whole, as
// -100 does with %3d.
INSTANTIATE_TEST_SUITE_P(
    Width, FormatOk,
    testing::Values(FormatCase{"%5d", 42, "   42"}, FormatCase{"%-5d|", 42, "42   |"},
                    FormatCase{"%05d", 42, "   42"}, FormatCase{"%5d", -42, "  -42"},
                    FormatCase{"%-5d|", -42, "-42  |"}, FormatCase{"%1d", 123, "123"},
                    FormatCase{"%0d", 123, "123"}, FormatCase{"%-d", 123, "123"},
                    FormatCase{"%3d", -100, "-100"}, FormatCase{"%8.5d", -42, "  -00042"},
                    FormatCase{"%-8.5d|", -42, "-00042  |"}, FormatCase{"%3.6x", 255, "0000FF"},
                    FormatCase{"%11d", INT32_MIN, "-2147483648"},
                    FormatCase{"%12d", INT32_MIN, " -2147483648"},
                    FormatCase{"%20.17d", 1, "                   1"}));

// An index lets the one argument be used again: %d-%0:d prints it twice, where %d-%d would find
// nothing for the second. A colon without digits means index 0. After %*:, the number 0 serves
// both as the index and as the value printed, so %*:5.2x gives three blanks and 00.
INSTANTIATE_TEST_SUITE_P(
    Index, FormatOk,
    testing::Values(FormatCase{"%d-%0:d", 7, "7-7"}, FormatCase{"%0:d", 7, "7"},
                    FormatCase{"%:d", 7, "7"}, FormatCase{"%000:d", 7, "7"},
                    FormatCase{"%d%:x", 255, "255FF"}, FormatCase{"%0:-4d|", 7, "7   |"},
                    FormatCase{"%0:4.2d", 7, "  07"}, FormatCase{"%0:.3u", 7, "007"},
                    // "*" as index takes the number, which is usable as an index only when 0.
                    FormatCase{"%*:d", 0, "0"}, FormatCase{"%*:5.2x", 0, "   00"}));

struct FormatErrorCase {
    const char* format;
    int32_t arg;
    // A std::string and not a literal, because the rows build it with NoArgument and Invalid.
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const FormatErrorCase& c) {
    return os << '"' << c.format << "\" " << c.arg;
}

class FormatError : public testing::TestWithParam<FormatErrorCase> {};

TEST_P(FormatError, Throws) {
    EXPECT_EQ(ConvertErrorOf([&] { Format(GetParam().format, GetParam().arg); }),
              GetParam().expected)
        << '"' << GetParam().format << '"';
}

// A * takes an argument of its own, so in %*d the 5 becomes the width and nothing is left for the
// d. An index of 1 or more is past the single argument, and a huge one such as 99999999999 must
// not wrap round to 0. The message normally quotes the specifier through its letter; where the *
// itself finds nothing it ends at the *.
INSTANTIATE_TEST_SUITE_P(
    NoArgument, FormatError,
    testing::Values(FormatErrorCase{"%d-%d", 1, NoArgument("%d")},
                    FormatErrorCase{"%d%5.3x", 1, NoArgument("%5.3x")},
                    FormatErrorCase{"%1:d", 1, NoArgument("%1:d")},
                    FormatErrorCase{"%2147483647:d", 1, NoArgument("%2147483647:d")},
                    FormatErrorCase{"%99999999999:d", 1, NoArgument("%99999999999:d")},
                    FormatErrorCase{"%*d", 5, NoArgument("%*d")},
                    FormatErrorCase{"%.*d", 5, NoArgument("%.*d")},
                    FormatErrorCase{"%-*d", -5, NoArgument("%-*d")},
                    FormatErrorCase{"%*:d", 5, NoArgument("%*:d")},
                    FormatErrorCase{"%*:d", -1, NoArgument("%*:d")},
                    FormatErrorCase{"%*:d", 1, NoArgument("%*:d")},
                    FormatErrorCase{"%0:*d", 0, NoArgument("%0:*d")},
                    // A "*" that finds nothing fails right there.
                    FormatErrorCase{"%d%*d", 1, NoArgument("%*")},
                    FormatErrorCase{"%d%*", 1, NoArgument("%*")},
                    FormatErrorCase{"%d%5.*d", 1, NoArgument("%5.*")},
                    FormatErrorCase{"%*:*d", 0, NoArgument("%*:*d")},
                    // The argument test comes before the conversion letter's.
                    FormatErrorCase{"%d%s", 1, NoArgument("%s")},
                    FormatErrorCase{"%1:s", 1, NoArgument("%1:s")},
                    FormatErrorCase{"%d%中", 1, NoArgument("%中")}));

INSTANTIATE_TEST_SUITE_P(
    InvalidConversion, FormatError,
    testing::Values(FormatErrorCase{"%s", 1, Invalid("%s")},
                    FormatErrorCase{"%S", 1, Invalid("%S")},
                    FormatErrorCase{"%f", 1, Invalid("%f")},
                    FormatErrorCase{"%i", 1, Invalid("%i")},
                    FormatErrorCase{"% d", 1, Invalid("% ")},
                    FormatErrorCase{"%5%", 1, Invalid("%5%")},
                    FormatErrorCase{"%.%", 1, Invalid("%.%")},
                    FormatErrorCase{"%-%", 1, Invalid("%-%")},
                    FormatErrorCase{"%--5d", 1, Invalid("%--")},
                    FormatErrorCase{"%5-d", 1, Invalid("%5-")},
                    FormatErrorCase{"%-5:d", 1, Invalid("%-5:")},
                    FormatErrorCase{"%0:0:d", 1, Invalid("%0:0:")},
                    FormatErrorCase{"%5.3.2d", 1, Invalid("%5.3.")},
                    FormatErrorCase{"ok%ld", 1, Invalid("%l")},
                    FormatErrorCase{"%中d", 1, Invalid("%中")},
                    FormatErrorCase{"%5\xE4\xB8", 1, Invalid("%5\xE4\xB8")},
                    FormatErrorCase{"%\x80", 1, Invalid("%\x80")},
                    // C0 leads no UTF-8 character (overlong): the 80 after it is not its own.
                    FormatErrorCase{"%\xC0\x80", 1, Invalid("%\xC0")}));

TEST(Format, InvalidConversionAfterEarlierOutputStillThrows) {
    // Index 0 makes sure an argument is there, so the letter q is what fails; the abc3 already
    // produced is not returned.
    EXPECT_EQ(ConvertErrorOf([] { Format("abc%0:d%0:q", 3); }), Invalid("%0:q"));
}

TEST(Format, NulAsConversionIsInvalid) {
    // Two bytes, % and NUL. The NUL has to reach the parser as a letter, because a lone % would
    // end the text quietly.
    const std::string format("%\0", 2);
    EXPECT_EQ(ConvertErrorOf([&] { Format(format, 1); }), Invalid(format));
}

// The message quotes at most 31 bytes of a specifier and does not end in the middle of a UTF-8
// character. The huge widths used here do not raise EOutOfMemory, so the letter and the argument
// are checked before the field is sized.
TEST(Format, QuotedSpecifierIsCutTo31Bytes) {
    const std::string digits29(29, '1');  // "%" + 29 digits = 30 bytes before the letter
    struct Case {
        std::string format;
        std::string expected;
    };
    // The prefix %1: takes 3 bytes, which leaves room for 28 of the 29 digits. In the last row %
    // and 27 digits make 28 bytes, and the three-byte letter brings them to 31.
    const Case cases[] = {
        // 31 bytes exactly: quoted whole.
        {"%" + digits29 + "s", Invalid("%" + digits29 + "s")},
        // 32 bytes: the letter is cut.
        {"%" + digits29 + "1s", Invalid("%" + digits29 + "1")},
        {"%" + digits29 + "11s", Invalid("%" + digits29 + "1")},
        {"%1:" + digits29 + "d", NoArgument("%1:" + digits29.substr(0, 28))},
        // A two-byte letter straddling byte 31 is dropped, not split.
        {"%" + digits29 + "\xC3\xA9", Invalid("%" + digits29)},
        // A three-byte letter starting at byte 30 is dropped.
        {"%" + digits29 + "\xE4\xB8\xAD", Invalid("%" + digits29)},
        // Ending exactly at 31 bytes it stays whole.
        {"%" + digits29.substr(0, 27) + "\xE4\xB8\xAD", Invalid("%" + digits29.substr(0, 27) + "\xE4\xB8\xAD")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertErrorOf([&] { Format(c.format, 1); }), c.expected) << c.format;
}

// ------------------------------------------------------- Format size limit

TEST(Format, ResultUpToTheLimitIsWritten) {
    const std::size_t limit = rtl::kMaxFormatResult;
    const std::string width = std::to_string(limit);
    // The limit itself is still allowed. One digit and the padding make exactly limit bytes here,
    // and in the next line the same holds for a left-aligned field with a minus sign.
    EXPECT_EQ(Format("%" + width + "d", 7).size(), limit);
    EXPECT_EQ(Format("%-" + width + "d", -7).size(), limit);
    const std::string literal(limit - 1, 'a');
    // limit - 1 literal bytes and the one digit of 7 meet the limit exactly; a two-digit argument
    // would go past it.
    EXPECT_EQ(Format(literal + "%d", 7).size(), limit);
    EXPECT_EQ(Format(std::string(limit, 'b'), 0).size(), limit);
}

TEST(Format, ResultPastTheLimitThrowsOutOfMemory) {
    const std::size_t limit = rtl::kMaxFormatResult;
    // Each format goes past the limit in its own way: by the width alone, by literal text alone,
    // or by both together, as in the last row, where x and a field of exactly limit bytes make
    // limit + 1. A %% counts as the one byte it writes, and the lone % at the end of another row
    // adds nothing.
    const std::vector<std::string> formats = {
        "%" + std::to_string(limit + 1) + "d",
        "%2147483647d",
        "%2147483648d",  // saturates rather than wrapping to a small width
        "%99999999999999999999999999d",
        "%0:-99999999999999999999d",
        std::string(limit - 1, 'a') + "%d%",  // two digits of 10 pass by one
        std::string(limit + 1, 'a'),
        std::string(limit, 'a') + "%%",
        "x%" + std::to_string(limit) + "d",
    };
    for (const auto& format : formats) {
        // The argument is 10 because one row needs two digits to go over. Only the first 40 bytes
        // of the format are printed, since some formats are as long as the limit.
        EXPECT_THROW(Format(format, 10), EOutOfMemory) << format.substr(0, 40);
    }
}

TEST(Format, OutOfMemoryBeforeLaterFormatError) {
    // Fields are sized and written in order; the oversized one is met first.
    EXPECT_THROW(Format("%2147483647d%s", 1), EOutOfMemory);
    // With the order turned round, %s fails before the oversized field is reached.
    EXPECT_EQ(ConvertErrorOf([] { Format("%s%2147483647d", 1); }), Invalid("%s"));
}

}  // namespace
