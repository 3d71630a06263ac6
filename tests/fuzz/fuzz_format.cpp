// Format must survive any format text an operator can type: no crash, only
// its two documented errors, a bounded result, and a "%d" that becomes the
// number's decimal digits between the untouched literal text.
#include "SysUtils.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Runs Format, allowing only its own error kinds; returns false when it threw.
bool TryFormat(const std::string& format, int32_t arg, std::string& result) {
    try {
        result = rtl::Format(format, arg);
    } catch (const rtl::EConvertError& e) {
        const std::string& m = e.Message();
        Check(StartsWith(m, "No argument for format '") ||
                  StartsWith(m, "Format '"),
              "unexpected EConvertError message");
        return false;
    } catch (const rtl::EOutOfMemory&) {
        return false;
    }
    Check(result.size() <= rtl::kMaxFormatResult, "result exceeds kMaxFormatResult");
    return true;
}

std::string WithoutPercent(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '%') out.push_back(c);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    uint32_t bits;
    std::memcpy(&bits, data, 4);
    const int32_t arg = static_cast<int32_t>(bits);
    const uint8_t split = data[4];
    const std::string format(reinterpret_cast<const char*>(data) + 5, size - 5);

    // 1. The raw text: only documented outcomes.
    std::string result;
    const bool ok = TryFormat(format, arg, result);
    if (format.find('%') == std::string::npos) {
        Check(ok && result == format, "text without specifiers is not copied whole");
    }

    // 2. The same text with its "%" removed and one "%d" placed inside.
    const std::string plain = WithoutPercent(format);
    const std::size_t at = plain.empty() ? 0 : split % (plain.size() + 1);
    const std::string prefix = plain.substr(0, at);
    const std::string suffix = plain.substr(at);
    if (TryFormat(prefix + "%d" + suffix, arg, result)) {
        Check(result == prefix + std::to_string(arg) + suffix, "%d is not the decimal in place");
    }

    // 3. A simple specifier built from the input, against the C library.
    // Differences from printf: precisions past 16 mean none, and precision 0
    // still prints the digit 0.
    const bool left = split & 0x80;
    const int width = (split & 0x3F) * 3;
    const int precision = static_cast<int>(bits >> 27);  // 0..31
    const char conversions[] = {'d', 'u', 'x'};
    const char conversion = conversions[(split >> 6) % 3];
    char spec[32];
    std::snprintf(spec, sizeof spec, "%%%s%d.%d%c", left ? "-" : "", width, precision, conversion);
    Check(TryFormat(spec, arg, result), "simple specifier failed");
    const int c_precision = precision > 16 ? 1 : (precision == 0 ? 1 : precision);
    char expected[256];
    if (conversion == 'd')
        std::snprintf(expected, sizeof expected, left ? "%-*.*d" : "%*.*d", width, c_precision, arg);
    else
        std::snprintf(expected, sizeof expected, left ? (conversion == 'u' ? "%-*.*u" : "%-*.*X")
                                                      : (conversion == 'u' ? "%*.*u" : "%*.*X"),
                      width, c_precision, static_cast<unsigned>(bits));
    Check(result == expected, "simple specifier differs from printf");
    return 0;
}
