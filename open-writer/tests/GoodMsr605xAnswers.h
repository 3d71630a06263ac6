// What a good MSR605X answers to each command the conversation sends (the write
// block aside, which is answered only once a card is swiped): shared by the fake
// writers of the native and the Windows tests.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace openwriter::testing {

inline std::map<std::vector<uint8_t>, std::vector<uint8_t>> GoodMsr605xAnswers() {
    return {{{0x1B, 0x65}, {0x1B, 0x79}},
            {{0x1B, 0x78}, {0x1B, 0x30}},
            {{0x1B, 0x79}, {0x1B, 0x30}},
            {{0x1B, 0x62, 0x4B}, {0x1B, 0x30}},
            {{0x1B, 0x6F, 0x07, 0x05, 0x05}, {0x1B, 0x30, 0x07, 0x05, 0x05}},
            {{0x1B, 0x7A, 0x3D, 0x16}, {0x1B, 0x30}},
            {{0x1B, 0x76}, {0x1B, 'R', 'E', 'V', 'H', '7', '.', '3', '1'}}};
}

}  // namespace openwriter::testing
