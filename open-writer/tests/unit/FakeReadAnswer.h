// How the unit tests' fake writers answer an ISO read (1B 72): in the layout the
// writers people use send (a blank track marked 1B 2B, an unreadable one 1B 2A,
// data between its sentinels, an error status when a track is blank), or in any
// other layout a writer may use: the manuals' empty fields, no sentinels, a
// clean 30 whatever the tracks hold. One model for the serial and the USB fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

using Bytes = std::vector<uint8_t>;

// A field's marker in place of data, for hand-made answers.
inline const std::string kMarkedBlank = "\x1B\x2B", kMarkedUnreadable = "\x1B\x2A";

// The writer's answer to an ISO read, byte for byte as given: each track after
// 1B and its number, then the block's end and 1B with the status.
inline Bytes ReadBlock(const std::string& t1, const std::string& t2, const std::string& t3, uint8_t status) {
    Bytes block = {0x1B, 0x73, 0x1B, 0x01};
    block.insert(block.end(), t1.begin(), t1.end());
    block.insert(block.end(), {0x1B, 0x02});
    block.insert(block.end(), t2.begin(), t2.end());
    block.insert(block.end(), {0x1B, 0x03});
    block.insert(block.end(), t3.begin(), t3.end());
    block.insert(block.end(), {0x3F, 0x1C, 0x1B, status});
    return block;
}

// The layout a writer answers a read in. By default, the real writers'.
struct ReadLayout {
    bool markers = true;              // a blank track as 1B 2B, an unreadable one as 1B 2A; else an empty field
    bool sentinels = true;            // data between its sentinels ('%' … '?' on track 1, ';' … '?' on 2 and 3)
    uint8_t blankTrackStatus = 0x31;  // the status of a read that found a track blank or unreadable

    // The manuals' layout: empty fields, no sentinels, 30 whatever the tracks hold.
    static ReadLayout Manuals() { return {false, false, 0x30}; }
};

// A card's three tracks as a writer reads them: what each holds, and which of them
// the writer cannot read.
struct CardTracks {
    std::string track[3];
    bool unreadable[3] = {false, false, false};
};

inline Bytes ReadAnswerFor(const CardTracks& card, const ReadLayout& layout) {
    std::string fields[3];
    bool wholeCard = true;
    for (int i = 0; i < 3; ++i) {
        const std::string& data = card.track[i];
        if (card.unreadable[i] || data.empty()) {
            wholeCard = false;
            if (layout.markers) fields[i] = card.unreadable[i] ? kMarkedUnreadable : kMarkedBlank;
        } else {
            fields[i] = layout.sentinels ? (i == 0 ? "%" : ";") + data + "?" : data;
        }
    }
    return ReadBlock(fields[0], fields[1], fields[2], wholeCard ? 0x30 : layout.blankTrackStatus);
}

}  // namespace fakes
