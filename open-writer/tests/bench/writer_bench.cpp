// Benchmark of our card-writer library against the virtual writer swiping at once:
// the library's own time per card, phase by phase, beside the time its bytes take
// on a real 9600 bit/s line. Given a second library, both are timed in turns, card
// by card, and compared. Prints figures; asserts nothing.
//
// Usage: writer_bench.exe PATH\Key_card.dll [CARDS [OTHER\Key_card.dll]]   (under with_virtual_writer.sh)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VirtualWriter.h"

namespace {

using Wcard = int32_t(WINAPI*)(const char*, char*, int32_t);

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

// Milliseconds of one card's exchange, from the writer's own clock.
struct Phases {
    double resetPause = 0;  // reset sent → communication test sent
    double handshake = 0;   // test sent → its answer
    double settings = 0;    // answer → last settings answer
    double write = 0;       // → write block complete
    double status = 0;      // → status sent (the swipe, at once here)
    double span = 0;        // first byte in → status sent
    size_t hostBytes = 0, writerBytes = 0;
};

// Splits one call's traffic into its phases by the commands in it.
bool Measure(const std::vector<vw::Traffic>& log, size_t from, Phases& p) {
    double first = -1, reset = -1, test = -1, testAnswer = -1, lastSetting = -1, block = -1, status = -1;
    std::string in;
    for (size_t i = from; i < log.size(); ++i) {
        const auto& t = log[i];
        if (t.kind == "rx") {
            if (first < 0) first = t.seconds;
            in += t.detail;
            p.hostBytes += t.detail.size();
            if (reset < 0 && in.find("\x1b\x61") != std::string::npos) reset = t.seconds;
            if (test < 0 && in.find("\x1b\x65") != std::string::npos) test = t.seconds;
            if (block < 0 && in.find("\x3f\x1c") != std::string::npos) block = t.seconds;
        } else if (t.kind == "tx") {
            p.writerBytes += t.detail.size();
            if (testAnswer < 0) testAnswer = t.seconds;
            else if (block < 0) lastSetting = t.seconds;
            else status = t.seconds;
        }
    }
    if (first < 0 || reset < 0 || test < 0 || testAnswer < 0 || lastSetting < 0 || block < 0 || status < 0)
        return false;
    p.resetPause = (test - reset) * 1000;
    p.handshake = (testAnswer - test) * 1000;
    p.settings = (lastSetting - testAnswer) * 1000;
    p.write = (block - lastSetting) * 1000;
    p.status = (status - block) * 1000;
    p.span = (status - first) * 1000;
    return true;
}

// One library under test and its figures per card.
struct Library {
    const char* path = nullptr;
    Wcard wcard = nullptr;
    std::vector<double> whole, beyond, rest, pause, handshake, settings, write, status, wire;
    size_t bytesHost = 0, bytesWriter = 0;
};

// One card through the library, timed; false (with the reason printed) when it fails.
bool Issue(Library& lib, vw::VirtualWriter& writer, int n, double msPerTick) {
    char data[16];
    std::snprintf(data, sizeof data, "%06d", n);
    const size_t from = writer.Log().size();
    LARGE_INTEGER begin, end;
    QueryPerformanceCounter(&begin);
    const int32_t result = lib.wcard("1,9600,N,8,1", data, 2);
    QueryPerformanceCounter(&end);
    if (result != 1) {
        std::fprintf(stderr, "writer_bench: %s, card %d: result %d\n", lib.path, n, static_cast<int>(result));
        return false;
    }
    const double ms = msPerTick * static_cast<double>(end.QuadPart - begin.QuadPart);
    Sleep(20);  // the writer logs what it sent after sending it
    Phases p;
    if (!Measure(writer.Log(), from, p)) {
        std::fprintf(stderr, "writer_bench: %s, card %d: the exchange is incomplete in the byte log\n", lib.path, n);
        return false;
    }
    lib.whole.push_back(ms);
    lib.beyond.push_back(ms - p.resetPause);
    lib.rest.push_back(ms - p.span);
    lib.pause.push_back(p.resetPause);
    lib.handshake.push_back(p.handshake);
    lib.settings.push_back(p.settings);
    lib.write.push_back(p.write);
    lib.status.push_back(p.status);
    lib.bytesHost = p.hostBytes;
    lib.bytesWriter = p.writerBytes;
    lib.wire.push_back((p.hostBytes + p.writerBytes) * 10 * 1000.0 / 9600);
    return true;
}

void Report(const Library& lib, int cards) {
    const double wireMs = Median(lib.wire), pauseMs = Median(lib.pause), target = 2 * wireMs + pauseMs;
    std::printf("%s, %d cards, virtual writer swiping at once\n", lib.path, cards);
    std::printf("bytes per card: %zu to the writer, %zu back: %.1f ms on a 9600 bit/s line (10 bits a byte)\n\n",
                lib.bytesHost, lib.bytesWriter, wireMs);
    // The first call also loads the library's window class and fonts.
    std::printf("%-40s %9s %9s %9s %9s\n", "per card (ms)", "first", "min", "median", "max");
    const struct {
        const char* name;
        const std::vector<double>& values;
    } rows[] = {
        {"reset pause", lib.pause},
        {"communication test", lib.handshake},
        {"settings (coercivity, bpi, bpc)", lib.settings},
        {"write block", lib.write},
        {"status (swipe at once)", lib.status},
        {"outside the exchange", lib.rest},
        {"whole Wcard call", lib.whole},
    };
    for (const auto& row : rows)
        std::printf("%-40s %9.1f %9.1f %9.1f %9.1f\n", row.name, row.values.front(), Min(row.values),
                    Median(row.values), Max(row.values));
    std::printf("  (\"outside the exchange\": opening and purging the port before the first byte,\n"
                "   the prompt window, noticing the status, closing the port)\n");
    std::printf("\ntarget: 2 x wire time + reset pause = %.1f ms; whole call median %.1f ms: %s\n", target,
                Median(lib.whole), Median(lib.whole) <= target ? "met" : "NOT met");
    std::printf("library time beyond the reset pause: %.1f ms = %.2f x wire time\n", Median(lib.whole) - pauseMs,
                (Median(lib.whole) - pauseMs) / wireMs);
    // The quickest call: what a busy machine adds to the median is the least there.
    std::printf("the quickest call beyond its reset pause: %.1f ms = %.2f x wire time\n", Min(lib.beyond),
                Min(lib.beyond) / wireMs);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: writer_bench PATH\\Key_card.dll [CARDS [OTHER\\Key_card.dll]]\n");
        return 2;
    }
    const int cards = argc > 2 ? std::atoi(argv[2]) : 20;
    if (cards < 1) {
        std::fprintf(stderr, "writer_bench: CARDS must be at least 1\n");
        return 2;
    }
    // A second library is timed in turns with the first, card by card (each first
    // every other card): what the machine's load does meanwhile falls on both alike.
    std::vector<Library> libraries(argc > 3 ? 2 : 1);
    for (size_t i = 0; i < libraries.size(); ++i) {
        Library& lib = libraries[i];
        lib.path = argv[i == 0 ? 1 : 3];
        // Both libraries are named Key_card.dll: loaded by their full paths, they stay apart.
        HMODULE library = LoadLibraryExA(lib.path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        lib.wcard = library ? reinterpret_cast<Wcard>(reinterpret_cast<void*>(GetProcAddress(library, "Wcard"))) : nullptr;
        if (!lib.wcard || (i == 1 && lib.wcard == libraries[0].wcard)) {
            std::fprintf(stderr, "writer_bench: cannot load Wcard from %s apart\n", lib.path);
            return 2;
        }
    }
    vw::VirtualWriter writer;
    writer.Script("issue");

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double msPerTick = 1000.0 / static_cast<double>(frequency.QuadPart);
    for (int n = 1; n <= cards; ++n)
        for (size_t k = 0; k < libraries.size(); ++k)
            if (!Issue(libraries[(k + n) % libraries.size()], writer, n, msPerTick)) return 1;

    for (size_t i = 0; i < libraries.size(); ++i) {
        if (i > 0) std::printf("\n");
        Report(libraries[i], cards);
    }
    if (libraries.size() == 2) {
        std::vector<double> difference;
        for (int n = 0; n < cards; ++n) difference.push_back(libraries[1].beyond[n] - libraries[0].beyond[n]);
        std::printf("\nthe second against the first, card by card: median %+.1f ms beyond the reset pause\n",
                    Median(difference));
    }
    return 0;
}
