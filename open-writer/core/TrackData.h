// What each ISO track of a magnetic stripe can hold, and the writer's ISO write
// block that carries the data of one track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace openwriter {

// Characters a track holds once the writer has added its start and end
// sentinels and the LRC (ISO/IEC 7811 and 7813): 76, 37, 104. 0 for no track.
size_t TrackCapacity(int32_t track);

// Why the card data cannot go onto the track, or nothing when it can.
// Track 1 takes bytes 20–5F except '?' (its end sentinel); tracks 2 and 3 take
// 0–9 : < = > (their other codes 3B ';' and 3F '?' are the sentinels).
// Empty data, and data longer than the track's capacity, are refused.
std::optional<std::string> RefuseCardData(int32_t track, std::string_view data);

// ESC w ESC s ESC 01 <t1> ESC 02 <t2> ESC 03 <t3> ? FS, with data in the given
// track only. The writer adds sentinels and LRC itself. An empty field is taken
// to leave that track as it is (what open drivers rely on; not confirmed on a
// writer here).
std::vector<uint8_t> WriteBlock(int32_t track, std::string_view data);

}  // namespace openwriter
