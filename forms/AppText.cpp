/*
 * Byte-level string helpers that derive the application title, match a typed key to a caption's
 * mnemonic and finish an error text; none of them calls Windows.
 */
#include "AppText.h"

namespace forms {

std::string ApplicationTitle(const std::string& programPath) {
    const std::size_t slash = programPath.find_last_of("\\/");
    std::string title = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    // Without a dot, find returns npos and the whole name is kept; "a.b.exe" gives "a".
    title = title.substr(0, title.find('.'));
    // Only ASCII letters change case: the bytes of other characters are left whole.
    for (std::size_t i = 1; i < title.size(); ++i)
        if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] - 'A' + 'a');
    return title;
}

bool IsMnemonic(const std::string& caption, wchar_t key) {
    if (key > 0x7F) return false;  // mnemonics here are ASCII letters and digits
    auto upper = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    // Stopping one byte early keeps caption[i + 1] in range, so a trailing "&" names nothing. In
    // "A&&B&C" the pair is skipped and C is compared.
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;  // "&&" shows one "&"
            continue;
        }
        return upper(static_cast<unsigned char>(caption[i + 1])) == upper(static_cast<unsigned>(key));
    }
    return false;
}

std::string ErrorBoxText(const std::string& message) {
    // Compared unsigned, as bytes above 0x7F would be negative where char is signed. "Failed!"
    // stays as it is, since "!" sorts below ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

}  // namespace forms
