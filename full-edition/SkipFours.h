// The skip-fours rule of the batch run, as a jump instead of a scan.
// Portable: no windows.h.
#pragma once

#include <cstdint>

// The smallest number >= n whose decimal text contains no '4'; for a negative
// number the text is a '-' and the digits of its magnitude. Takes time in
// proportion to the number of digits, however far the jump.
// Answers past INT64_MAX (only for n of 9223372036854000000 and more) come
// back as INT64_MAX.
namespace tessarin {

int64_t NextWithoutFour(int64_t n);

}  // namespace tessarin
