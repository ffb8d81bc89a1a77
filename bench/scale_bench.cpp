// Sixty-four terminal desks at once: each screen fed 64 KiB of mixed output
// per simulated second in the reader thread's 4,096-byte reads, and the model
// side of one frame of a room holding the 64 desks (a copy of every screen, as
// the painter takes one per shown terminal). Prints the share of one core the
// feeding takes and the frame time. Drawing itself is window code and is not
// part of this program.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

#include "bench_random.h"
#include "bench_ratios.h"
#include "terminal/terminal_screen.h"

namespace {

using vantoril::terminal::kTerminalScrollbackRows;
using vantoril::terminal::kTerminalStartCols;
using vantoril::terminal::kTerminalStartRows;
using vantoril::terminal::TerminalScreen;

constexpr std::size_t kDesks = 64;
constexpr std::size_t kBytesPerSecond = 64 * 1024;
constexpr std::size_t kReadSize = 4096;
constexpr std::size_t kStreamBytes = 4 * 1024 * 1024;

using vantoril::bench::Rng;

const char* const kWords[] = {"build", "src/terminal/terminal_screen.cpp", "ok", "warning:", "error:", "the",
                              "compiling", "linking", "[42/137]", "test", "passed", "failed", "résumé", "→",
                              "0x7ffd3a2c", "--release", "install", "done", "in", "12.4s", "|", "日本"};

// What programs on desks print: plain lines, coloured lines, progress lines
// redrawn in place, and now and then a cleared screen with a cursor move.
std::string make_mixed_stream() {
    Rng rng(0x64d35c);
    std::string out;
    out.reserve(kStreamBytes + 4096);
    while (out.size() < kStreamBytes) {
        const auto kind = rng.below(10);
        if (kind == 0) {
            for (int p = 0; p <= 100; p += 10) out += "\r\x1b[K[" + std::string(p / 5, '#') + "] " + std::to_string(p) + "%";
            out += "\r\n";
            continue;
        }
        if (kind == 1 && rng.below(20) == 0) {
            out += "\x1b[2J\x1b[H";
            continue;
        }
        const bool coloured = kind < 5;
        const int words = 3 + static_cast<int>(rng.below(14));
        for (int i = 0; i < words; ++i) {
            if (i) out.push_back(' ');
            if (coloured) out += "\x1b[" + std::to_string(31 + rng.below(7)) + "m";
            out += kWords[rng.below(std::size(kWords))];
        }
        if (coloured) out += "\x1b[0m";
        out += "\r\n";
    }
    return out;
}

struct Room {
    std::vector<std::unique_ptr<TerminalScreen>> screens;
    std::string stream = make_mixed_stream();
    std::size_t second = 0;

    Room() {
        for (std::size_t i = 0; i < kDesks; ++i) {
            screens.push_back(std::make_unique<TerminalScreen>(kTerminalStartRows, kTerminalStartCols,
                                                               kTerminalScrollbackRows));
        }
    }

    // One simulated second of output on every desk; each desk reads its own
    // part of the stream.
    bool run_second() {
        for (std::size_t desk = 0; desk < kDesks; ++desk) {
            const std::size_t start = (desk * 37 * kReadSize + second * kBytesPerSecond) % (kStreamBytes - kBytesPerSecond);
            const std::string_view part(stream.data() + start, kBytesPerSecond);
            for (std::size_t at = 0; at < part.size(); at += kReadSize) {
                if (!screens[desk]->feed(part.substr(at, kReadSize))) return false;
                benchmark::DoNotOptimize(screens[desk]->take_answers());
            }
        }
        ++second;
        return true;
    }
};

// The same desks as bare libvterm screens without scrollback, as the peer.
struct RawRoom {
    std::vector<VTerm*> terminals;
    std::string stream = make_mixed_stream();
    std::size_t second = 0;

    RawRoom() {
        for (std::size_t i = 0; i < kDesks; ++i) {
            VTerm* vt = vterm_new(kTerminalStartRows, kTerminalStartCols);
            vterm_set_utf8(vt, 1);
            vterm_screen_reset(vterm_obtain_screen(vt), 1);
            terminals.push_back(vt);
        }
    }
    ~RawRoom() {
        for (VTerm* vt : terminals) vterm_free(vt);
    }

    void run_second() {
        for (std::size_t desk = 0; desk < kDesks; ++desk) {
            const std::size_t start = (desk * 37 * kReadSize + second * kBytesPerSecond) % (kStreamBytes - kBytesPerSecond);
            for (std::size_t at = 0; at < kBytesPerSecond; at += kReadSize) {
                vterm_input_write(terminals[desk], stream.data() + start + at, kReadSize);
            }
        }
        ++second;
    }
};

// The room in its steady state: every desk has run long enough to fill its
// scrollback, so the measured seconds are like any later one.
Room& room() {
    static Room r = [] {
        Room warm;
        for (int i = 0; i < 2; ++i) warm.run_second();
        return warm;
    }();
    return r;
}

void BM_Scale_FeedOneSecond(benchmark::State& state) {
    Room& r = room();
    for (auto _ : state) {
        if (!r.run_second()) {
            state.SkipWithError("a screen broke");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDesks * kBytesPerSecond));
    // CPU time per simulated second over one second: the share of one core.
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Scale_FeedOneSecond_RawLibvterm(benchmark::State& state) {
    RawRoom r;
    for (int i = 0; i < 2; ++i) r.run_second();
    for (auto _ : state) r.run_second();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDesks * kBytesPerSecond));
    state.counters["core_share"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Scale_RoomFrame(benchmark::State& state) {
    Room& r = room();
    if (r.second == 0 && !r.run_second()) {
        state.SkipWithError("a screen broke");
        return;
    }
    std::size_t cells = 0;
    for (auto _ : state) {
        for (auto& screen : r.screens) {
            auto copy = screen->copy();
            if (!copy.ok()) {
                state.SkipWithError("a screen broke");
                return;
            }
            cells += copy->cells.size();
            benchmark::DoNotOptimize(copy);
        }
    }
    benchmark::DoNotOptimize(cells);
    state.counters["frame_ms"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_Scale_FeedOneSecond)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Scale_FeedOneSecond_RawLibvterm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Scale_RoomFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double share = reporter.counter("BM_Scale_FeedOneSecond", "core_share");
    const double raw_share = reporter.counter("BM_Scale_FeedOneSecond_RawLibvterm", "core_share");
    const double frame = reporter.counter("BM_Scale_RoomFrame", "frame_ms");
    std::printf("\n64 desks, 64 KiB each per second (CPU, median when repeated):\n");
    if (share >= 0) {
        std::printf("%-58s %6.1f%%  (goal < 50%%: %s)\n", "share of one core feeding the screens", share * 100.0,
                    share < 0.5 ? "met" : "not met");
    }
    if (raw_share >= 0) {
        std::printf("%-58s %6.1f%%\n", "the same bytes in bare libvterm screens (no scrollback)", raw_share * 100.0);
    }
    reporter.print_ratio("feeding vs bare libvterm", "BM_Scale_FeedOneSecond", "BM_Scale_FeedOneSecond_RawLibvterm", 0.95);
    if (frame >= 0) {
        std::printf("%-58s %6.2f ms  (goal < 8 ms: %s)\n", "one room frame, model side (64 screen copies)", frame,
                    frame < 8.0 ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
