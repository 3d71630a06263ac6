// Benchmark of our card-writer library against the virtual writer swiping at once:
// the library's own time per card, phase by phase, beside the time its bytes take
// on a real 9600 bit/s line. Prints figures; asserts nothing.
//
// Usage: writer_bench.exe PATH\Key_card.dll [CARDS]   (under with_virtual_writer.sh)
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: writer_bench PATH\\Key_card.dll [CARDS]\n");
        return 2;
    }
    const int cards = argc > 2 ? std::atoi(argv[2]) : 20;
    if (cards < 1) {
        std::fprintf(stderr, "writer_bench: CARDS must be at least 1\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(argv[1]);
    auto wcard = library ? reinterpret_cast<Wcard>(reinterpret_cast<void*>(GetProcAddress(library, "Wcard"))) : nullptr;
    if (!wcard) {
        std::fprintf(stderr, "writer_bench: cannot load Wcard from %s\n", argv[1]);
        return 2;
    }
    vw::VirtualWriter writer;
    writer.Script("issue");

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> whole, rest, pause, handshake, settings, write, status, wire;
    size_t bytesHost = 0, bytesWriter = 0;
    for (int n = 1; n <= cards; ++n) {
        char data[16];
        std::snprintf(data, sizeof data, "%06d", n);
        const size_t from = writer.Log().size();
        LARGE_INTEGER begin, end;
        QueryPerformanceCounter(&begin);
        const int32_t result = wcard("1,9600,N,8,1", data, 2);
        QueryPerformanceCounter(&end);
        if (result != 1) {
            std::fprintf(stderr, "writer_bench: card %d: result %d\n", n, static_cast<int>(result));
            return 1;
        }
        const double ms = 1000.0 * static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
        Sleep(20);  // the writer logs what it sent after sending it
        Phases p;
        if (!Measure(writer.Log(), from, p)) {
            std::fprintf(stderr, "writer_bench: card %d: the exchange is incomplete in the byte log\n", n);
            return 1;
        }
        whole.push_back(ms);
        rest.push_back(ms - p.span);
        pause.push_back(p.resetPause);
        handshake.push_back(p.handshake);
        settings.push_back(p.settings);
        write.push_back(p.write);
        status.push_back(p.status);
        bytesHost = p.hostBytes;
        bytesWriter = p.writerBytes;
        wire.push_back((p.hostBytes + p.writerBytes) * 10 * 1000.0 / 9600);
    }

    const double wireMs = Median(wire), pauseMs = Median(pause), target = 2 * wireMs + pauseMs;
    std::printf("Our Key_card.dll, %d cards, virtual writer swiping at once\n", cards);
    std::printf("bytes per card: %zu to the writer, %zu back: %.1f ms on a 9600 bit/s line (10 bits a byte)\n\n",
                bytesHost, bytesWriter, wireMs);
    // The first call also loads the library's window class and fonts.
    std::printf("%-40s %9s %9s %9s\n", "per card (ms)", "first", "median", "max");
    const struct {
        const char* name;
        const std::vector<double>& values;
    } rows[] = {
        {"reset pause", pause},
        {"communication test", handshake},
        {"settings (coercivity, bpi, bpc)", settings},
        {"write block", write},
        {"status (swipe at once)", status},
        {"outside the exchange", rest},
        {"whole Wcard call", whole},
    };
    for (const auto& row : rows)
        std::printf("%-40s %9.1f %9.1f %9.1f\n", row.name, row.values.front(), Median(row.values), Max(row.values));
    std::printf("  (\"outside the exchange\": opening and purging the port before the first byte,\n"
                "   the prompt window, noticing the status, closing the port)\n");
    std::printf("\ntarget: 2 x wire time + reset pause = %.1f ms; whole call median %.1f ms: %s\n", target,
                Median(whole), Median(whole) <= target ? "met" : "NOT met");
    std::printf("library time beyond the reset pause: %.1f ms = %.2f x wire time\n", Median(whole) - pauseMs,
                (Median(whole) - pauseMs) / wireMs);
    return 0;
}
