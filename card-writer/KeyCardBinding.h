// The binding of Key_card.dll: what the card writer needs from the platform.
// The Windows build binds the real library (KeyCardBinding_win.cpp); tests
// link a fake in its place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cardwriter {

// The card data as the library reads it: the text in the system's ANSI code
// page followed by one zero byte, in a fresh writable buffer.
std::vector<char> EncodeCardData(const std::string& utf8);

// Calls Wcard(port, data, third) inside the guard. False when the call raised.
bool CallWcard(const char* port, char* data, int32_t third, int32_t* code) noexcept;

}  // namespace cardwriter
