// The clock the writer's pauses and deadlines are measured by.
#pragma once

#include <windows.h>

#include <cstdint>

namespace openwriter {

// Milliseconds on the performance counter. GetTickCount64 moves in steps of 10 to
// 16 ms: a pause it measured as 100 ms may have lasted 85, and a writer drops a
// command that comes that soon after a reset.
inline uint64_t SteadyMs() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    // In double, exact for the counts of years of uptime: 64-bit division would
    // bring the run time's division helpers into the 32-bit library.
    const double ms = static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    return static_cast<uint64_t>(static_cast<int64_t>(ms));
}

}  // namespace openwriter
