// Benchmark of the skip-fours jump: time per jump from the starts that skip
// the most numbers, beside the plain scan it replaced for the worst of them.
//
// Usage: skip_fours_bench [--no-scan]   (the scan takes seconds)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "SkipFours.h"

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int64_t Scan(int64_t n) {
    while (std::to_string(n).find('4') != std::string::npos) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const bool scan = !(argc > 1 && std::strcmp(argv[1], "--no-scan") == 0);
    // 400000000 skips 100 million numbers; the others have the most digits.
    const int64_t starts[] = {400000000, 2147483640, -2147483648LL, -1444444444, 39};
    constexpr int kRounds = 10000000;
    for (const int64_t start : starts) {
        volatile int64_t from = start;  // kept from being folded away
        int64_t sum = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRounds; ++i) sum += tessarin::NextWithoutFour(from);
        const double seconds = SecondsSince(t0);
        std::printf("jump from %11lld to %11lld: %6.1f ns per jump (%d jumps)\n", static_cast<long long>(start),
                    static_cast<long long>(sum / kRounds), seconds * 1e9 / kRounds, kRounds);
    }
    if (scan) {
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t next = Scan(400000000);
        std::printf("scan from   400000000 to %11lld: %6.2f s\n", static_cast<long long>(next), SecondsSince(t0));
    }
    return 0;
}
