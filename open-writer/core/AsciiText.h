// Small ASCII text rules shared by the library's parsers and its log: bytes as
// hexadecimal, any text made safe for one log line, a strict decimal number, and
// the one case-insensitive comparison of configuration words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace openwriter {

// "1B 61": bytes as upper-case hexadecimal pairs separated by blanks.
std::string HexBytes(const void* bytes, size_t count);
// "1B": one byte so.
inline std::string HexByte(uint8_t byte) { return HexBytes(&byte, 1); }

// The text with every byte outside printable ASCII, and the backslash and
// double quote, written as \xHH: a caller's text cannot break a line or a quote.
std::string PrintableText(std::string_view text);

// A decimal number of the whole text, at most max: digits only, no sign, no blank,
// no leading zero.
std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t max);

// Whether the texts are the same apart from the case of ASCII letters.
bool SameIgnoringCase(std::string_view a, std::string_view b);

}  // namespace openwriter
