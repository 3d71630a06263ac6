/*
 * Stands in for the card library: CallWcard records each call, runs the test's hook on the buffer
 * and answers from a script, all held in one KeyCard that Reset empties.
 */
#include "FakeKeyCard.h"

#include "KeyCardBinding.h"

namespace fake {

KeyCard& Library() {
    static KeyCard library;
    return library;
}

void Reset() { Library() = KeyCard{}; }

}  // namespace fake

namespace cardwriter {

// Natively the card data goes through as its bytes.
std::vector<char> EncodeCardData(const std::string& utf8) {
    std::vector<char> buffer(utf8.begin(), utf8.end());
    buffer.push_back('\0');
    return buffer;
}

bool CallWcard(const char* port, char* data, int32_t third, int32_t* code) noexcept {
    fake::KeyCard& library = fake::Library();
    // Recorded before the hook runs, so calls keeps the data as passed in and the hook can count
    // this call.
    library.calls.push_back({port, data, third});
    if (library.during) library.during(data);
    std::optional<int32_t> answer = 1;
    if (!library.script.empty()) {
        answer = library.script.front();
        library.script.pop_front();
    }
    if (!answer) return false;
    *code = *answer;
    return true;
}

}  // namespace cardwriter
