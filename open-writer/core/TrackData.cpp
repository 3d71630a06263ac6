#include "TrackData.h"

#include "AsciiText.h"

namespace openwriter {

namespace {

// Any track but 1 gets the digit set, so the caller rules out unknown tracks first.
bool FitsTrack(int32_t track, unsigned char c) {
    if (track == 1) return c >= 0x20 && c <= 0x5F && c != '?';
    return (c >= '0' && c <= '9') || c == ':' || c == '<' || c == '=' || c == '>';
}

}  // namespace

size_t TrackCapacity(int32_t track) {
    switch (track) {
    case 1: return 76;
    case 2: return 37;
    case 3: return 104;
    default: return 0;
    }
}

std::optional<std::string> RefuseCardData(int32_t track, std::string_view data) {
    const size_t capacity = TrackCapacity(track);
    if (capacity == 0) return "track " + std::to_string(track) + " does not exist (1, 2 or 3)";
    if (data.empty()) return std::string("empty card data");
    if (data.size() > capacity)
        return std::to_string(data.size()) + " characters do not fit on track " + std::to_string(track) + " (at most " +
               std::to_string(capacity) + ")";
    for (size_t i = 0; i < data.size(); ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (!FitsTrack(track, c))
            return "byte " + HexByte(c) + " at position " + std::to_string(i + 1) + " cannot be written on track " +
                   std::to_string(track);
    }
    return std::nullopt;
}

std::vector<uint8_t> WriteBlock(int32_t track, std::string_view data) {
    std::vector<uint8_t> block = {0x1B, 0x77, 0x1B, 0x73};
    // All three fields are sent, whichever track is written: "12" on track 2 gives 1B 01 1B 02 31
    // 32 1B 03 between the opening bytes and 3F 1C.
    for (int32_t t = 1; t <= 3; ++t) {
        block.push_back(0x1B);
        block.push_back(static_cast<uint8_t>(t));
        if (t == track) block.insert(block.end(), data.begin(), data.end());
    }
    block.push_back(0x3F);
    block.push_back(0x1C);
    return block;
}

}  // namespace openwriter
