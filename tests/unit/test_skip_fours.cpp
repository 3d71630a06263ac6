#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "SkipFours.h"

namespace {

bool HasFour(int64_t n) { return std::to_string(n).find('4') != std::string::npos; }

// The plain scan the jump stands for.
int64_t Scan(int64_t n) {
    while (HasFour(n)) ++n;
    return n;
}

// Checks the jump against the scan for every start in [lo, hi]: walking down,
// the scan's answer is n itself when n has no 4, else the answer for n + 1.
void ExpectSameAsScan(int64_t lo, int64_t hi) {
    int64_t next = Scan(hi);
    int64_t mismatches = 0;
    for (int64_t n = hi; n >= lo; --n) {
        if (!HasFour(n)) next = n;
        const int64_t jump = tessarin::NextWithoutFour(n);
        if (jump != next && mismatches++ < 5) ADD_FAILURE() << "from " << n << ": jump " << jump << ", scan " << next;
    }
}

}  // namespace

TEST(SkipFours, Boundaries) {
    struct Case {
        int64_t start;
        int64_t next;
    };
    const Case cases[] = {
        {0, 0},
        {3, 3},
        {4, 5},
        {14, 15},
        {39, 39},
        {40, 50},
        {44, 50},
        {49, 50},
        {399, 399},
        {400, 500},
        {1404, 1500},
        {3999999, 3999999},
        {4000000, 5000000},
        {400000000, 500000000},
        {439999999, 500000000},
        {2139999999, 2139999999},
        {2147483640, 2150000000},
        {2147483647, 2150000000},
        {2147483648, 2150000000},
        // Negatives: going up shrinks the magnitude, so a 4 turns into a 3 with 9s after it.
        {-1, -1},
        {-3, -3},
        {-4, -3},
        {-40, -39},
        {-41, -39},
        {-45, -39},
        {-49, -39},
        {-50, -50},
        {-400, -399},
        {-1404, -1399},
        {-4000000, -3999999},
        {-2147483647, -2139999999},
        {-2147483648, -2139999999},
        // The whole 64-bit range: no overflow at either end.
        {INT64_MIN, -9223372036853999999},
        {4000000000000000000, 5000000000000000000},
        {8999999999999999999, 8999999999999999999},
        {9223372036853999999, 9223372036853999999},
        {9223372036854000000, INT64_MAX},  // the answer lies past the 64-bit range
        {INT64_MAX, INT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tessarin::NextWithoutFour(c.start), c.next) << c.start;
        // The table itself agrees with the scan wherever the scan is quick.
        if (c.next != INT64_MAX && c.next - c.start < 3000000) {
            EXPECT_EQ(Scan(c.start), c.next) << c.start;
        }
    }
}

TEST(SkipFours, SameNumbersAsTheScanOverWholeRanges) {
    ExpectSameAsScan(-1100000, 1100000);       // every number of up to six digits, both signs
    ExpectSameAsScan(3999000, 5000100);        // the first seven-digit run of 4s
    ExpectSameAsScan(-5000100, -3999000);
    ExpectSameAsScan(2146000000, 2150000100);  // the end of the 32-bit range and past it
    ExpectSameAsScan(-2147483648, -2146000000);
}
