// Run-time text routines the operator windows rely on: integer conversion,
// decimal text, substring search and formatting of one integer argument.
// Portable: no windows.h. Texts are UTF-8.
//
// Names: the project's types carry no prefix and its functions are verbs in
// PascalCase, but this unit keeps the names of the class-library routines and
// exceptions whose behaviour it reproduces to the byte (StrToInt, IntToStr,
// Pos, Format, EConvertError, EOutOfMemory), so that each is read against the
// documentation of its namesake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace rtl {

// Base of the run-time's exceptions; Message() is what the error box shows.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A text that is not a valid integer, or a format text that cannot take its argument.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A result too large to hold.
class EOutOfMemory : public Exception {
public:
    EOutOfMemory() : Exception("Out of memory") {}
};

// Converts decimal or hexadecimal text to a 32-bit signed integer;
// throws EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(const std::string& text);

// Decimal text: a leading "-" for negatives, no leading zeros.
std::string IntToStr(int64_t value);

// 1-based position of the first occurrence of substr in text; 0 when absent.
std::size_t Pos(const std::string& substr, const std::string& text);

// Formats the one integer argument by the format text; throws EConvertError
// on a specifier that cannot take it, EOutOfMemory past kMaxFormatResult.
std::string Format(const std::string& format, int32_t arg);

// A card number is a few dozen characters; a width that pads past this is a
// typing slip that would otherwise flood the window and the library.
constexpr std::size_t kMaxFormatResult = std::size_t{1} << 20;

}  // namespace rtl
