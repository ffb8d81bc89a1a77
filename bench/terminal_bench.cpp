// Terminal screen throughput on about 4 MiB of shell-like output, plain and
// with SGR colours, and of `yes` (a short line each, every one scrolled into
// the scrollback), with libvterm's own parser and screen (no wrapper around
// it) on the same bytes as the peer in the same run. Beside them, the reader
// path of a desk: the same bytes printed on a pseudo-terminal, by `cat` at
// once or by this program in writes of 1 KiB a millisecond apart (as a
// program at work prints: each read takes one write), and read by the desk's
// reader loop, whose processor time (the process's, user and system) per
// megabyte is set against the same bytes fed in-process in the same iterations
// (for the paced printer also against an in-process feed at its pace). And
// the desk's reader against a bare 4 KiB read loop, in megabytes a second, on
// the same kind of pseudo-terminal with the same writer: `yes`, and `cat` of
// the plain stream.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/job.h"
#include "platform/process.h"
#include "platform/pty.h"

#include "bench_random.h"
#include "pty_readers.h"
#include "bench_ratios.h"
#include "terminal/terminal_screen.h"

namespace {

using vantoril::terminal::kTerminalFeedChunk;
using vantoril::terminal::kTerminalScrollbackRows;
using vantoril::terminal::kTerminalStartCols;
using vantoril::terminal::kTerminalStartRows;
using vantoril::terminal::TerminalScreen;

constexpr std::size_t kStreamBytes = 4 * 1024 * 1024;
// The bare emulator scrolls slowly: 1 MiB of `yes` is enough.
constexpr std::size_t kYesBytes = 1024 * 1024;

using vantoril::bench::Rng;

const char* const kWords[] = {"build", "src/providers/terminal_screen.cpp", "ok", "warning:", "error:", "the",
                              "compiling", "linking", "[42/137]", "test", "passed", "failed", "résumé", "→",
                              "0x7ffd3a2c", "--release", "cargo", "npm", "install", "done", "in", "12.4s", "|"};

// Lines of words ended by CR LF, some longer than the screen so they wrap.
// With `coloured`, each word carries an SGR change: 256-colour and 24-bit
// foregrounds, backgrounds, bold, inverse, and resets.
std::string make_stream(bool coloured) {
    Rng rng(0x7e4d);
    std::string out;
    out.reserve(kStreamBytes + 4096);
    while (out.size() < kStreamBytes) {
        const int words = 3 + static_cast<int>(rng.below(rng.below(8) == 0 ? 40 : 14));
        for (int i = 0; i < words; ++i) {
            if (i) out.push_back(' ');
            if (coloured) {
                switch (rng.below(6)) {
                    case 0: out += "\x1b[38;5;" + std::to_string(rng.below(256)) + "m"; break;
                    case 1:
                        out += "\x1b[38;2;" + std::to_string(rng.below(256)) + ";" + std::to_string(rng.below(256)) +
                               ";" + std::to_string(rng.below(256)) + "m";
                        break;
                    case 2: out += "\x1b[1;3" + std::to_string(rng.below(8)) + "m"; break;
                    case 3: out += "\x1b[48;5;" + std::to_string(rng.below(256)) + "m"; break;
                    case 4: out += "\x1b[7m"; break;
                    default: out += "\x1b[0m"; break;
                }
            }
            out += kWords[rng.below(std::size(kWords))];
        }
        if (coloured) out += "\x1b[0m";
        out += "\r\n";
    }
    return out;
}

enum class Stream { Plain, Sgr, Yes };

const std::string& stream(Stream kind) {
    static const std::string plain = make_stream(false);
    static const std::string sgr = make_stream(true);
    static const std::string yes = [] {
        std::string out;
        out.reserve(kYesBytes);
        while (out.size() < kYesBytes) out += "y\r\n";
        return out;
    }();
    switch (kind) {
    case Stream::Plain: return plain;
    case Stream::Sgr: return sgr;
    case Stream::Yes: break;
    }
    return yes;
}

// A bare libvterm terminal with its screen layer, as the peer.
class RawVterm {
public:
    RawVterm() : vt_(vterm_new(kTerminalStartRows, kTerminalStartCols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~RawVterm() { vterm_free(vt_); }
    RawVterm(const RawVterm&) = delete;
    RawVterm& operator=(const RawVterm&) = delete;

    // One write of several megabytes overflows libvterm's stack.
    void feed(std::string_view bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += kTerminalFeedChunk) {
            const std::size_t len = std::min(kTerminalFeedChunk, bytes.size() - at);
            vterm_input_write(vt_, bytes.data() + at, len);
        }
    }

    // Visible rows joined with line feeds, as TerminalScreen::snapshot.
    std::string text() {
        std::string all;
        std::string buffer(kTerminalStartCols * 8, '\0');
        for (int row = 0; row < kTerminalStartRows; ++row) {
            VTermRect rect{row, row + 1, 0, kTerminalStartCols};
            const std::size_t n = vterm_screen_get_text(screen_, buffer.data(), buffer.size(), rect);
            std::string line(buffer.data(), n);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            if (row) all.push_back('\n');
            all += line;
        }
        while (!all.empty() && all.back() == '\n') all.pop_back();
        return all;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

// Both emulators must end on the same visible text for the same bytes.
bool screens_agree(const std::string& bytes) {
    TerminalScreen ours(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    RawVterm peer;
    return ours.feed(bytes) && (peer.feed(bytes), ours.snapshot() == peer.text());
}

void BM_Ours(benchmark::State& state, Stream kind) {
    const std::string& bytes = stream(kind);
    if (!screens_agree(bytes)) {
        state.SkipWithError("the screens differ after the same bytes");
        return;
    }
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    for (auto _ : state) {
        if (!screen.feed(bytes)) {
            state.SkipWithError("the screen broke");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// The same in the reads of the paced reader path: one feed per kPieceBytes.
void BM_OursInPieces(benchmark::State& state, Stream kind) {
    const std::string& bytes = stream(kind);
    TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += 1024) {
            if (!screen.feed(std::string_view(bytes).substr(at, 1024))) {
                state.SkipWithError("the screen broke");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

// The paced reader path's work without the pseudo-terminal: a new screen per
// iteration, fed the first megabyte in reads of a pseudo-terminal's size.
void BM_OursFreshInReads(benchmark::State& state, Stream kind) {
    const std::string_view bytes = std::string_view(stream(kind)).substr(0, 1024 * 1024);
    for (auto _ : state) {
        TerminalScreen screen(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        for (std::size_t at = 0; at < bytes.size(); at += 4095) {
            if (!screen.feed(bytes.substr(at, 4095))) {
                state.SkipWithError("the screen broke");
                return;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_RawLibvterm(benchmark::State& state, Stream kind) {
    const std::string& bytes = stream(kind);
    RawVterm peer;
    for (auto _ : state) {
        peer.feed(bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

std::string self_path() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// Writes the file to standard output in pieces of kPieceBytes, kPieceGap
// apart: the printing program of the paced reader path.
constexpr std::size_t kPieceBytes = 1024;
constexpr auto kPieceGap = std::chrono::milliseconds(1);
constexpr const char* kWriteInPieces = "--write-in-pieces";
// A megabyte of the stream is enough at that pace.
constexpr std::size_t kPacedBytes = 1024 * 1024;

int write_in_pieces(const char* file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
        const std::size_t n = std::min(kPieceBytes, bytes.size() - at);
        for (std::size_t done = 0; done < n;) {
            const ssize_t wrote = ::write(1, bytes.data() + at + done, n - done);
            if (wrote <= 0) return 1;
            done += static_cast<std::size_t>(wrote);
        }
        std::this_thread::sleep_for(kPieceGap);
    }
    return 0;
}

enum class Printer { Cat, Pieces };

// The processor time of this process so far, all its threads, in seconds.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The anchor is fed at least this much per iteration, so that its time is
// well above the clock's and the scheduler's grain.
constexpr std::size_t kAnchorBytes = 4 * 1024 * 1024;

// The processor time of the calling thread so far, in seconds.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The same bytes fed in-process at the printer's pace: a new screen fed
// kPieceBytes every kPieceGap by a thread of its own, whose processor time
// is returned. What a feed costs after a sleep (caches gone cold) is in
// both this and the paced reader path, and in neither of the burst anchor.
double paced_feed_seconds(const std::string& bytes) {
    double seconds = -1;
    std::thread feeder([&] {
        TerminalScreen fresh(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        double spent = 0;
        for (std::size_t at = 0; at < bytes.size(); at += kPieceBytes) {
            const double start = thread_cpu_seconds();
            if (!fresh.feed(std::string_view(bytes).substr(at, kPieceBytes))) return;
            spent += thread_cpu_seconds() - start;
            std::this_thread::sleep_for(kPieceGap);
        }
        seconds = spent;
    });
    feeder.join();
    return seconds;
}

// The stream in a file that is printed on a pseudo-terminal of the desk's
// size; the reader loop feeds a screen until the output ends. Each iteration
// is one whole stream, its time the processor time this process spent on it
// (the reader thread, and the main one waiting). In the same iteration the
// anchor: the same bytes fed in-process to new screens of the same size, so
// that both sides see the same load of the machine and the ratio holds.
void BM_ReaderPath(benchmark::State& state, Stream kind, Printer printer) {
    const std::string& whole = stream(kind);
    const std::string bytes = printer == Printer::Cat ? whole : whole.substr(0, kPacedBytes);
    char pattern[] = "/tmp/vantoril-reader-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "stream", std::ios::binary) << bytes;
    const std::size_t anchor_rounds = std::max<std::size_t>(1, kAnchorBytes / bytes.size());
    double path_seconds = 0;
    double anchor_seconds = 0;
    double paced_anchor_seconds = 0;
    double system_seconds = 0;
    for (auto _ : state) {
        auto job = vantoril::platform::Job::create();
        auto pty = vantoril::platform::PseudoTerminal::open(kTerminalStartRows, kTerminalStartCols);
        if (!job || !pty) {
            state.SkipWithError("no pseudo-terminal");
            break;
        }
        auto reader_fd = pty->clone_reader();
        if (!reader_fd) {
            state.SkipWithError("no reader descriptor");
            break;
        }
        auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
        // The printer waits on the full pseudo-terminal until the reader starts.
        const std::string file = (folder / "stream").string();
        const vantoril::platform::PtyCommand command =
            printer == Printer::Cat
                ? vantoril::platform::PtyCommand{"/bin/cat", {file}, folder.string(), {}}
                : vantoril::platform::PtyCommand{self_path(), {kWriteInPieces, file}, folder.string(), {}};
        auto child = pty->spawn(command, *job);
        if (!child) {
            state.SkipWithError("the printer did not start");
            break;
        }
        double thread_system_seconds = 0;
        const double path_start = process_cpu_seconds();
        std::thread reader([&] {
            vantoril::terminal::run_terminal_reader(reader_fd->get(), -1, screen, nullptr, nullptr);
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            thread_system_seconds =
                static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
        });
        (void)child->wait();
        reader.join();
        const double path = process_cpu_seconds() - path_start;
        const double anchor_start = process_cpu_seconds();
        for (std::size_t round = 0; round < anchor_rounds; ++round) {
            TerminalScreen fresh(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
            if (!fresh.feed(bytes)) {
                state.SkipWithError("the screen broke");
                break;
            }
        }
        anchor_seconds += (process_cpu_seconds() - anchor_start) / static_cast<double>(anchor_rounds);
        if (printer == Printer::Pieces) {
            const double paced = paced_feed_seconds(bytes);
            if (paced < 0) {
                state.SkipWithError("the screen broke");
                break;
            }
            paced_anchor_seconds += paced;
        }
        path_seconds += path;
        system_seconds += thread_system_seconds;
        state.SetIterationTime(path);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    const double megabytes = static_cast<double>(state.iterations()) * static_cast<double>(bytes.size()) / 1e6;
    // The share of a core that one megabyte a second takes, in percent.
    if (megabytes > 0) {
        state.counters["core_percent_per_mb_s"] = path_seconds / megabytes * 100.0;
        state.counters["anchor_percent_per_mb_s"] = anchor_seconds / megabytes * 100.0;
    }
    // The path's cost over the anchor's for the same bytes.
    if (anchor_seconds > 0) state.counters["ratio"] = path_seconds / anchor_seconds;
    if (paced_anchor_seconds > 0) state.counters["paced_ratio"] = path_seconds / paced_anchor_seconds;
    // The kernel's part of it: the pseudo-terminal's reads and waits.
    if (path_seconds > 0) state.counters["system_share"] = system_seconds / path_seconds;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

enum class Writer { Yes, Cat };
enum class Reader { Bare, Desk };

// `yes` is read for this long; `cat` prints the plain stream (4 MiB) whole.
constexpr auto kYesSpan = std::chrono::milliseconds(1500);

// Megabytes a second that `reader` takes from `writer` on a pseudo-terminal
// of the desk's size; negative when it could not run. The desk's reader runs
// as in the program: on a thread of lowered priority, feeding a screen.
double pty_throughput(Writer writer, Reader reader, const std::string& file) {
    auto job = vantoril::platform::Job::create();
    auto pty = vantoril::platform::PseudoTerminal::open(kTerminalStartRows, kTerminalStartCols);
    if (!job || !pty) return -1;
    auto reader_fd = pty->clone_reader();
    if (!reader_fd) return -1;
    const vantoril::platform::PtyCommand command =
        writer == Writer::Yes ? vantoril::platform::PtyCommand{"/usr/bin/yes", {}, "/", {}}
                              : vantoril::platform::PtyCommand{"/bin/cat", {file}, "/", {}};
    auto screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    const auto start = std::chrono::steady_clock::now();
    auto child = pty->spawn(command, *job);
    if (!child) return -1;
    std::thread reading([&] {
        if (reader == Reader::Bare) return vantoril::bench::bare_read_loop(reader_fd->get());
        vantoril::platform::lower_current_thread_priority();
        vantoril::terminal::run_terminal_reader(reader_fd->get(), -1, screen, nullptr, nullptr);
    });
    double bytes = 0;
    std::chrono::steady_clock::time_point end;
    if (writer == Writer::Yes) {
        std::this_thread::sleep_for(kYesSpan);
        bytes = static_cast<double>(vantoril::bench::written_bytes(child->pid()));
        end = std::chrono::steady_clock::now();
        (void)child->kill();
        (void)child->wait();
        reading.join();
    } else {
        (void)child->wait();
        reading.join();
        end = std::chrono::steady_clock::now();
        bytes = static_cast<double>(std::filesystem::file_size(file));
    }
    if (bytes <= 0) return -1;
    return bytes / 1e6 / std::chrono::duration<double>(end - start).count();
}

// The desk's reader against the bare reader on the same writer, turn about
// in each iteration, so that both see the same load of the machine.
void BM_DeskAgainstBareReader(benchmark::State& state, Writer writer) {
    char pattern[] = "/tmp/vantoril-throughput-XXXXXX";
    if (!::mkdtemp(pattern)) return state.SkipWithError("no temporary folder");
    const std::filesystem::path folder = pattern;
    const std::string file = (folder / "stream").string();
    std::ofstream(file, std::ios::binary) << stream(Stream::Plain);
    std::vector<double> bare, desk, ratios;
    for (auto _ : state) {
        const double b = pty_throughput(writer, Reader::Bare, file);
        const double d = pty_throughput(writer, Reader::Desk, file);
        if (b <= 0 || d <= 0) {
            state.SkipWithError("the writer or a reader did not run");
            break;
        }
        bare.push_back(b);
        desk.push_back(d);
        ratios.push_back(d / b);
        state.SetIterationTime(1.0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (bare.empty()) return;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["bare_mb_s"] = median(bare);
    state.counters["desk_mb_s"] = median(desk);
    // Each pair's own ratio: a change in the machine's load between pairs does not count.
    state.counters["ratio"] = median(ratios);
}

}  // namespace

BENCHMARK_CAPTURE(BM_DeskAgainstBareReader, Yes, Writer::Yes)->UseManualTime()->Iterations(2);
BENCHMARK_CAPTURE(BM_DeskAgainstBareReader, Cat, Writer::Cat)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_ReaderPath, Plain, Stream::Plain, Printer::Cat)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_ReaderPath, Sgr, Stream::Sgr, Printer::Cat)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(6);
BENCHMARK_CAPTURE(BM_ReaderPath, PlainInPieces, Stream::Plain, Printer::Pieces)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_ReaderPath, SgrInPieces, Stream::Sgr, Printer::Pieces)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Ours, Plain, Stream::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursInPieces, Plain, Stream::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursFreshInReads, Plain, Stream::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawLibvterm, Plain, Stream::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, Sgr, Stream::Sgr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawLibvterm, Sgr, Stream::Sgr)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Ours, Yes, Stream::Yes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawLibvterm, Yes, Stream::Yes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], kWriteInPieces) == 0) return write_in_pieces(argv[2]);
    std::vector<char*> args = vantoril::bench::with_default_flags(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nSpeed of ours against the peer (peer time / our time, CPU, median when repeated):\n");
    reporter.print_ratio("screen vs bare libvterm, plain text", "BM_Ours/Plain", "BM_RawLibvterm/Plain", 0.95);
    reporter.print_ratio("screen vs bare libvterm, SGR text", "BM_Ours/Sgr", "BM_RawLibvterm/Sgr", 0.95);
    reporter.print_ratio("screen vs bare libvterm, yes (scrolling)", "BM_Ours/Yes", "BM_RawLibvterm/Yes", 0.95);
    // Both sides are this process's processor time in the same iterations.
    std::printf("\nA desk's reader path (pty, read loop, screen) against the same bytes fed in-process:\n");
    for (const char* name : {"Plain", "Sgr", "PlainInPieces", "SgrInPieces"}) {
        const std::string run = std::string("BM_ReaderPath/") + name;
        const double path = reporter.counter(run, "core_percent_per_mb_s");
        const double anchor = reporter.counter(run, "anchor_percent_per_mb_s");
        const double ratio = reporter.counter(run, "ratio");
        if (path < 0 || anchor <= 0 || ratio < 0) continue;
        std::printf("%-58s %6.2f%% vs %5.2f%% of a core per MB/s: %5.2fx  (goal <= 2x: %s)\n",
                    ("reader path, " + std::string(name)).c_str(), path, anchor, ratio, ratio <= 2.0 ? "met" : "not met");
        const double paced = reporter.counter(run, "paced_ratio");
        if (paced > 0)
            std::printf("%-58s %5.2fx  (against the same bytes fed in-process at the same pace)\n",
                        ("reader path, " + std::string(name) + ", paced anchor").c_str(), paced);
    }
    std::printf("\nA desk's reader against a bare 4 KiB read loop, same pseudo-terminal and writer (median MB/s):\n");
    for (const char* name : {"Yes", "Cat"}) {
        const std::string run = std::string("BM_DeskAgainstBareReader/") + name;
        const double bare = reporter.counter(run, "bare_mb_s");
        const double desk = reporter.counter(run, "desk_mb_s");
        const double ratio = reporter.counter(run, "ratio");  // the median pair of each repetition
        if (bare <= 0 || desk < 0 || ratio < 0) continue;
        std::printf("%-58s %7.2f vs %7.2f MB/s: %5.2fx  (goal >= 0.8x: %s)\n",
                    (std::string("desk reader vs bare reader, ") + (name[0] == 'Y' ? "yes" : "cat of 4 MiB")).c_str(),
                    desk, bare, ratio, ratio >= 0.8 ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
