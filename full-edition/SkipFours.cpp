#include "SkipFours.h"

#include <limits>

namespace tessarin {

int64_t NextWithoutFour(int64_t n) {
    // Work on the magnitude, negated in unsigned arithmetic so that INT64_MIN has one.
    const bool negative = n < 0;
    const uint64_t magnitude = negative ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);

    // Place value of the most significant 4, or 0 when there is none.
    uint64_t fourPlace = 0;
    uint64_t place = 1;
    for (uint64_t rest = magnitude; rest != 0; rest /= 10, place *= 10) {
        if (rest % 10 == 4) fourPlace = place;
    }
    if (fourPlace == 0) return n;

    // Every number that keeps the digits down to that 4 contains a 4; the
    // digits above it contain none.
    const uint64_t prefix = magnitude - magnitude % fourPlace;  // ...4000
    if (negative) {
        // Going up means a smaller magnitude: the 4 becomes a 3 and the digits
        // below it 9s (...3999), which is still at least 3 and so negative.
        return -static_cast<int64_t>(prefix - 1);
    }
    // The 4 becomes a 5 and the digits below it 0s (...5000); a 4 never carries.
    const uint64_t next = prefix + fourPlace;
    constexpr uint64_t kLargest = std::numeric_limits<int64_t>::max();
    return next > kLargest ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(next);
}

}  // namespace tessarin
