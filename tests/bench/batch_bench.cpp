// Benchmark of the full edition's batch run: the real Tessarin.exe, driven through
// its window, issuing runs of cards into the simulated writer, which answers at
// once. What is left per card is the program's own work: reading the fields,
// showing the card number, the card writer call and the log.
//
// Usage: batch_bench [SIZES]   SIZES: card counts, e.g. 1000,10000,100000 (the default)
// Exits non-zero if a run issued the wrong cards or left the wrong log.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <psapi.h>
#include <string>
#include <vector>

#include "FullEdition.h"

using e2e::Program;
using e2e::WcardCall;

namespace {

// Targets for the longest run.
constexpr double kMaxMsPerCardLate = 5.0;  // per card once the log holds ~200,000 lines
constexpr size_t kWindow = 1000;           // cards per early/late window
// Memory: a log line may cost this much more than in a bare edit control (heap
// slack around the memo's growing buffer), and a card may keep nothing.
constexpr double kMaxOverBareEdit = 1.5;
constexpr int kLeastHeapBlock = 16;


double Seconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

std::vector<size_t> ParseSizes(int argc, char** argv) {
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string list = argv[i];
        for (char& c : list)
            if (c == ',') c = ' ';
        const char* p = list.c_str();
        char* end = nullptr;
        for (unsigned long long n = std::strtoull(p, &end, 10); end != p; n = std::strtoull(p, &end, 10)) {
            if (n == 0 || n > 999999) {  // the card numbers are six digits
                std::fprintf(stderr, "batch_bench: sizes must lie in 1..999999\n");
                std::exit(2);
            }
            sizes.push_back(static_cast<size_t>(n));
            p = end;
        }
        if (*p != '\0' && std::string(p).find_first_not_of(' ') != std::string::npos) {
            std::fprintf(stderr, "usage: batch_bench [SIZES, e.g. 1000,10000,100000]\n");
            std::exit(2);
        }
    }
    if (sizes.empty()) sizes = {1000, 10000, 100000};
    return sizes;
}

std::wstring CardNumber(size_t n) {
    wchar_t text[16];
    std::swprintf(text, 16, L"%06zu", n);
    return text;
}

// Per-card gaps in microseconds over the cards [from, to): the writer answers at
// once, so the gap between two calls is what the program spent on one card.
struct Gaps {
    double meanMs = 0, medianMs = 0, maxMs = 0;
};

Gaps GapsOver(const std::vector<WcardCall>& calls, size_t from, size_t to) {
    Gaps g;
    std::vector<unsigned long long> gaps;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) gaps.push_back(calls[i].micros - calls[i - 1].micros);
    if (gaps.empty()) return g;
    unsigned long long sum = 0;
    for (auto gap : gaps) sum += gap;
    g.meanMs = static_cast<double>(sum) / gaps.size() / 1000.0;
    g.maxMs = static_cast<double>(*std::max_element(gaps.begin(), gaps.end())) / 1000.0;
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    g.medianMs = static_cast<double>(gaps[gaps.size() / 2]) / 1000.0;
    return g;
}

// A process's commit charge (Wine leaves PrivateUsage unset; this is the same figure).
unsigned long long Commit(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    return counters.PagefileUsage;
}

// What the log costs in a bare edit control like the memo, in this process:
// bytes of commit per line once `cards` cards' lines are in it.
double BareEditBytesPerLine(size_t cards) {
    HWND top = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 646, 366, nullptr, nullptr, nullptr, nullptr);
    HWND memo = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                WS_CHILD | WS_VISIBLE | ES_LEFT | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL |
                                    WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                                32, 128, 361, 217, top, nullptr, nullptr, nullptr);
    SendMessageW(memo, EM_SETLIMITTEXT, 0, 0);
    const unsigned long long before = Commit(GetCurrentProcess());
    // Memory per line does not depend on how the lines are grouped: few large updates keep this quick.
    constexpr size_t kChunk = 2000;
    for (size_t from = 1; from <= cards; from += kChunk) {
        const std::wstring chunk = e2e::LogOfIssued(static_cast<int>(from), static_cast<int>(std::min(cards, from + kChunk - 1)));
        const int length = GetWindowTextLengthW(memo);
        SendMessageW(memo, EM_SETSEL, length, length);
        SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(chunk.c_str()));
    }
    const unsigned long long after = Commit(GetCurrentProcess());
    DestroyWindow(top);
    return (static_cast<double>(after) - static_cast<double>(before)) / (2.0 * cards);
}

struct Result {
    size_t cards = 0;
    bool ok = false;
    double wallSeconds = 0;
    double cardsPerSecond = 0;
    Gaps all, first, last;
    size_t lastRecorded = 0;  // call number of the last memory figure
    unsigned long long privateFirst = 0, privateLast = 0;
    double logCharsAtLast = 0;  // the memo's text when the last figure was taken
    size_t logChars = 0, logLines = 0;
    // Measured from outside: before the first run, after it, and after the same
    // run again in the same program (the memo is cleared and refilled alike).
    unsigned long long commitBefore = 0, commitAfter1 = 0, commitAfter2 = 0;
    double bareEditPerLine = 0;
};

// Waits for the window to answer: the batch run holds its thread until the end.
bool WaitIdle(const Program& program, DWORD timeoutMs) {
    DWORD_PTR ignored;
    return SendMessageTimeoutW(program.MainWindow(), WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored) != 0;
}

Result Run(size_t quantity) {
    Result r;
    r.cards = quantity;
    Program program(full::Exe(), "1");
    program.Type(full::StartEdit(program), L"1");
    program.Type(full::QuantityEdit(program), std::to_wstring(quantity));
    program.Type(full::FormatEdit(program), L"%.6d");
    DWORD_PTR checked = 0;
    SendMessageTimeoutW(full::SkipFours(program), BM_GETCHECK, 0, 0, SMTO_NORMAL, 30000, &checked);
    if (checked == BST_CHECKED) program.ClickAndWait(full::SkipFours(program));

    r.commitBefore = Commit(program.ProcessHandle());
    const double start = Seconds();
    program.ClickAndWait(full::BatchButton(program));
    // A run longer than the click's own wait: keep waiting for the window.
    if (!WaitIdle(program, 60 * 60 * 1000)) {
        std::fprintf(stderr, "  %zu cards: the window did not come back within an hour\n", quantity);
        return r;
    }
    r.wallSeconds = Seconds() - start;
    r.commitAfter1 = Commit(program.ProcessHandle());
    r.cardsPerSecond = quantity / r.wallSeconds;

    const std::vector<WcardCall> calls = program.Calls();
    const std::wstring log = program.Text(full::Log(program));
    DWORD_PTR lines = 0;
    SendMessageTimeoutW(full::Log(program), EM_GETLINECOUNT, 0, 0, SMTO_NORMAL, 60000, &lines);
    r.logChars = log.size();
    r.logLines = lines;

    // Correctness in passing: one call per card, numbered in order, and every card in the log.
    r.ok = true;
    auto fail = [&](const char* what) {
        if (r.ok) std::fprintf(stderr, "  %zu cards: %s\n", quantity, what);
        r.ok = false;
    };
    if (calls.size() != quantity) {
        std::fprintf(stderr, "  %zu cards: the writer saw %zu calls\n", quantity, calls.size());
        r.ok = false;
        return r;
    }
    for (size_t i = 0; i < quantity; ++i) {
        if (calls[i].data != e2e::Utf8(CardNumber(i + 1))) fail("a card was issued with the wrong number");
        if (calls[i].port != "1,9600,N,8,1" || calls[i].third != 2) fail("a call had the wrong arguments");
    }
    const std::wstring expected = e2e::LogOfIssued(1, static_cast<int>(quantity));
    if (log != expected) fail("the log is not one number and one message per card");
    if (lines != 2 * quantity + 1) fail("the log has the wrong number of lines");
    if (program.Text(full::CardNumberEdit(program)) != CardNumber(quantity)) fail("the card number field does not show the last card");
    if (!program.NoBoxWithin(200)) fail("a box came up");

    r.all = GapsOver(calls, 1, quantity);
    r.first = GapsOver(calls, 1, std::min(quantity, kWindow + 1));
    r.last = GapsOver(calls, quantity > kWindow ? quantity - kWindow : 1, quantity);

    // The writer records private bytes on call 1 and every 1000th call after it.
    for (size_t i = 0; i < quantity; ++i) {
        if (calls[i].privateBytes == 0) continue;
        if (r.privateFirst == 0) r.privateFirst = calls[i].privateBytes;
        r.privateLast = calls[i].privateBytes;
        r.lastRecorded = i + 1;
    }
    // When call k is made the cards before it are logged (give or take the lines
    // still waiting for the memo): their share of the final text.
    if (r.lastRecorded == 0) fail("the writer recorded no memory figures");
    else r.logCharsAtLast = static_cast<double>(log.size()) * (r.lastRecorded - 1) / quantity;

    // The same run again: whatever a card leaves behind now shows as growth,
    // while the memo only takes back the room it had.
    program.ClickAndWait(full::BatchButton(program));
    if (!WaitIdle(program, 60 * 60 * 1000)) {
        fail("the window did not come back from the second run within an hour");
        return r;
    }
    r.commitAfter2 = Commit(program.ProcessHandle());
    if (program.Calls().size() != 2 * quantity) fail("the second run made the wrong number of calls");
    if (program.Text(full::Log(program)) != expected) fail("the second run's log differs from the first's");
    r.bareEditPerLine = BareEditBytesPerLine(quantity);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<size_t> sizes = ParseSizes(argc, argv);
    std::vector<Result> results;
    for (size_t n : sizes) {
        std::printf("running %zu cards...\n", n);
        std::fflush(stdout);
        try {
            results.push_back(Run(n));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "  %zu cards: %s\n", n, e.what());
            Result failed;
            failed.cards = n;
            results.push_back(failed);
        }
    }

    std::printf("\nBatch run, writer answering at once (times per card are gaps between writer calls)\n\n");
    std::printf("%8s %9s %9s | %8s %8s %8s | %8s %8s %8s | %8s %8s %8s\n", "cards", "wall s", "cards/s", "mean ms",
                "median", "max", "first1k", "median", "max", "last1k", "median", "max");
    for (const Result& r : results) {
        if (!r.ok) {
            std::printf("%8zu  FAILED\n", r.cards);
            continue;
        }
        std::printf("%8zu %9.2f %9.0f | %8.3f %8.3f %8.1f | %8.3f %8.3f %8.1f | %8.3f %8.3f %8.1f\n", r.cards,
                    r.wallSeconds, r.cardsPerSecond, r.all.meanMs, r.all.medianMs, r.all.maxMs, r.first.meanMs,
                    r.first.medianMs, r.first.maxMs, r.last.meanMs, r.last.medianMs, r.last.maxMs);
    }

    std::printf("\nMemory: the writer's figures (private bytes at call 1 and at the last recorded call k),\n"
                "against the log text then; a bare edit control like the memo holding the same log, per line\n\n");
    std::printf("%8s %7s %11s %11s %11s | %10s %10s %8s | %9s %9s %9s\n", "cards", "call k", "private@1", "private@k",
                "growth", "log chars", "UTF-16 B", "lines", "growth/ln", "text/ln", "bare/ln");
    for (const Result& r : results) {
        if (!r.ok) continue;
        const double growth = static_cast<double>(r.privateLast) - static_cast<double>(r.privateFirst);
        const double lines = 2.0 * (r.lastRecorded - 1);
        const double textBytes = 2.0 * r.logCharsAtLast;
        std::printf("%8zu %7zu %11llu %11llu %11.0f | %10.0f %10.0f %8.0f | %9.1f %9.1f %9.1f\n", r.cards,
                    r.lastRecorded, r.privateFirst, r.privateLast, growth, r.logCharsAtLast, textBytes, lines,
                    lines > 0 ? growth / lines : 0.0, lines > 0 ? textBytes / lines : 0.0, r.bareEditPerLine);
    }
    std::printf("\nMemory measured from outside: commit before the run, after it, and after the same run again\n\n");
    std::printf("%8s %12s %12s %12s | %12s %14s\n", "cards", "before", "after run 1", "after run 2", "run 1 B/card",
                "run 2 B/card");
    for (const Result& r : results) {
        if (!r.ok) continue;
        std::printf("%8zu %12llu %12llu %12llu | %12.1f %14.1f\n", r.cards, r.commitBefore, r.commitAfter1,
                    r.commitAfter2, (static_cast<double>(r.commitAfter1) - r.commitBefore) / r.cards,
                    (static_cast<double>(r.commitAfter2) - r.commitAfter1) / r.cards);
    }

    bool allOk = true;
    for (const Result& r : results) allOk = allOk && r.ok;
    std::printf("\nTargets\n");
    std::printf("  every run issued its cards in order and logged each one, twice: %s\n", allOk ? "yes" : "NO");
    const Result* largest = nullptr;
    for (const Result& r : results) {
        if (!r.ok) continue;
        if (!largest || r.cards > largest->cards) largest = &r;
        if (r.cards < 2 * kWindow) continue;
        std::printf("  %zu cards: last 1,000 cards (log ~%zu lines) at %.3f ms per card, target < %.1f ms: %s\n",
                    r.cards, r.logLines - 2 * kWindow, r.last.meanMs, kMaxMsPerCardLate,
                    r.last.meanMs < kMaxMsPerCardLate ? "met" : "MISSED");
        std::printf("  %zu cards: per card, last 1,000 / first 1,000 = %.2f (longest gap, a memo update: %.1f / %.1f ms)\n",
                    r.cards, r.first.meanMs > 0 ? r.last.meanMs / r.first.meanMs : 0.0, r.last.maxMs, r.first.maxMs);
    }
    if (largest && largest->lastRecorded > 1) {
        const Result& r = *largest;
        // Anything a card kept would be a heap block, 16 bytes at the least.
        const double repeatPerCard = (static_cast<double>(r.commitAfter2) - r.commitAfter1) / r.cards;
        const double perLine = (static_cast<double>(r.privateLast) - r.privateFirst) / (2.0 * (r.lastRecorded - 1));
        std::printf("  %zu cards run again in the same program: %.1f bytes per card, target < %d (nothing kept per card): %s\n",
                    r.cards, repeatPerCard, kLeastHeapBlock, repeatPerCard < kLeastHeapBlock ? "met" : "MISSED");
        std::printf("  %zu cards: %.1f bytes per log line, a bare edit control %.1f (%.2fx), target within %.1fx: %s\n",
                    r.cards, perLine, r.bareEditPerLine, perLine / r.bareEditPerLine, kMaxOverBareEdit,
                    perLine <= kMaxOverBareEdit * r.bareEditPerLine ? "met" : "MISSED");
    }
    return allOk ? 0 : 1;
}
