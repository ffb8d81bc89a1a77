// Sixty-four terminal desks at once: each screen fed 64 KiB of mixed output
// per simulated second in the reader thread's 4,096-byte reads, and one frame
// of a room holding the 64 desks: a copy of every screen, as the painter takes
// one per shown terminal, and the campus canvas of that room drawn headless
// through the toolkit's painter (no window, no renderer), with the screens
// unchanged since the last frame and after a frame's output on every one of
// them. Prints the share of
// one core the feeding takes and the frame time. Beside them, the real
// program's window with an empty profile, left alone on a virtual X server:
// the share of one core it takes while idle.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

#include "bench_random.h"
#include "bench_ratios.h"
#include "idle_window.h"
#include "features/campus/view/campus_view.h"
#include "terminal/terminal_screen.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"
#include "updates/update_state.h"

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

    // The output of one sixtieth of a second on every desk, as it comes
    // between two frames.
    bool run_frame(std::size_t frame) {
        constexpr std::size_t kFrameBytes = kBytesPerSecond / 60;
        for (std::size_t desk = 0; desk < kDesks; ++desk) {
            const std::size_t start = (desk * 37 * kReadSize + frame * kFrameBytes) % (kStreamBytes - kFrameBytes);
            if (!screens[desk]->feed(std::string_view(stream.data() + start, kFrameBytes))) return false;
            benchmark::DoNotOptimize(screens[desk]->take_answers());
        }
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

// The thread's CPU time in seconds, the clock the benchmarks report.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU time per simulated second: the share of one core, in percent. A plain
// number: a rate counter would print as a time.
void set_core_percent(benchmark::State& state, double cpu_seconds) {
    state.counters["core_percent"] = cpu_seconds / static_cast<double>(state.iterations()) * 100.0;
}

void BM_Scale_FeedOneSecond(benchmark::State& state) {
    Room& r = room();
    const double start = thread_cpu_seconds();
    for (auto _ : state) {
        if (!r.run_second()) {
            state.SkipWithError("a screen broke");
            return;
        }
    }
    set_core_percent(state, thread_cpu_seconds() - start);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDesks * kBytesPerSecond));
}

void BM_Scale_FeedOneSecond_RawLibvterm(benchmark::State& state) {
    RawRoom r;
    for (int i = 0; i < 2; ++i) r.run_second();
    const double start = thread_cpu_seconds();
    for (auto _ : state) r.run_second();
    set_core_percent(state, thread_cpu_seconds() - start);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDesks * kBytesPerSecond));
}

// The campus rows of the room's terminal desks, as the window builds them
// every frame from what each desk last printed.
std::vector<vantoril::campus::CampusAgentRow> room_rows(const std::vector<std::string>& activities) {
    std::vector<vantoril::campus::CampusAgentRow> rows;
    for (std::size_t desk = 0; desk < activities.size(); ++desk) {
        vantoril::campus::CampusAgentRow row;
        row.key = vantoril::campus::CampusRowKey::terminal_desk(vantoril::window::DeskId{desk + 1});
        row.name = "Terminal " + std::to_string(desk + 1);
        row.state = vantoril::campus::CampusAgentState::Terminal;
        row.status_text = "Terminal running \u00B7 activity unavailable";
        row.detail_text = activities[desk];
        row.room_name = "Room";
        rows.push_back(std::move(row));
    }
    return rows;
}

// One room frame: every screen copied, then the room's canvas drawn. With
// `output`, every desk first takes a frame's output, which is not measured.
void BM_Scale_RoomFrame(benchmark::State& state, bool draw, bool output) {
    Room& r = room();
    if (r.second == 0 && !r.run_second()) {
        state.SkipWithError("a screen broke");
        return;
    }
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1600, 1000);
    io.DeltaTime = 1.0f / 60.0f;
    vantoril::ui::Fonts fonts;
    if (!fonts.build(*io.Fonts).ok()) {
        state.SkipWithError("fonts");
        ImGui::DestroyContext(context);
        return;
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    vantoril::ui::RepaintScheduler repaint;
    vantoril::ui::WidgetMemory memory;
    const std::vector<std::string> names{"Room"};
    const std::vector<std::uint64_t> seats{kDesks};
    std::vector<std::string> activities(kDesks);
    std::size_t cells = 0, vertices = 0, frames = 0;
    double cpu_seconds = 0;
    for (auto _ : state) {
        if (output) {
            state.PauseTiming();
            const bool fed = r.run_frame(frames);
            state.ResumeTiming();
            if (!fed) {
                state.SkipWithError("a screen broke");
                ImGui::DestroyContext(context);
                return;
            }
        }
        ++frames;
        const double start = thread_cpu_seconds();
        for (std::size_t desk = 0; desk < kDesks; ++desk) {
            auto copy = r.screens[desk]->copy();
            if (!copy.ok()) {
                state.SkipWithError("a screen broke");
                ImGui::DestroyContext(context);
                return;
            }
            cells += copy->cells.size();
            activities[desk] = copy->row_text(copy->cursor_row > 0 ? copy->cursor_row - 1 : 0);
            benchmark::DoNotOptimize(copy);
        }
        if (!draw) {
            cpu_seconds += thread_cpu_seconds() - start;
            continue;
        }
        io.MousePos = ImVec2(700, 500);
        ImGui::NewFrame();
        vantoril::ui::Frame frame(repaint, fonts, memory);
        vantoril::campus::view::CampusViewInput in;
        in.room_names = names;
        in.seats = seats;
        in.rosters.push_back(room_rows(activities));
        auto out = vantoril::campus::view::draw_campus_view(frame, {0, 0, 1600, 1000}, in);
        benchmark::DoNotOptimize(out);
        ImGui::Render();
        vertices = static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
        cpu_seconds += thread_cpu_seconds() - start;
    }
    benchmark::DoNotOptimize(cells);
    ImGui::DestroyContext(context);
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["frame_ms"] = cpu_seconds / static_cast<double>(state.iterations()) * 1000.0;
}

// ---- the idle window

namespace fs = std::filesystem;
using vantoril::bench::Child;
using vantoril::bench::spawn;

// What the idle window holds.
enum class IdleDesks { None, SilentTerminal, EightSilentTerminals };

// The whole program, because worker threads wake it as well as the frame
// loop: a candidate profile with no desk, or with one or eight terminal desks
// whose programs print nothing, nobody at the window.
void BM_Scale_IdleWindow(benchmark::State& state, IdleDesks desks) {
    if (!fs::exists("/usr/bin/Xvfb")) {
        state.SkipWithError("Xvfb (package xvfb) is needed");
        return;
    }
    char pattern[] = "/tmp/vantoril-idle-XXXXXX";
    if (!::mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path folder = pattern;
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{folder};
    fs::create_directories(folder / "home");
    if (desks != IdleDesks::None) {
        // The program makes the profile; the saved terminal goes into it.
        {
            Child make{spawn({VANTORIL_PROGRAM, "--candidate-profile-root", (folder / "profile").string(),
                              "--diagnose-providers"},
                             {"HOME=" + (folder / "home").string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"})};
            int status = 0;
            ::waitpid(make.pid, &status, 0);
            make.pid = -1;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                state.SkipWithError("the candidate profile could not be made");
                return;
            }
        }
        const int count = desks == IdleDesks::SilentTerminal ? 1 : 8;
        std::string profiles;
        for (int i = 0; i < count; ++i) {
            if (i) profiles += ", ";
            profiles += R"({"name": "quiet )" + std::to_string(i + 1) +
                        R"(", "workspace": 0, "group": 0, "executable": "/bin/sleep", "args": ["100000"], "startup": true})";
        }
        std::ofstream(folder / "profile" / "config" / "workspaces.json")
            << R"({"version": 1, "release_notes_seen": "0.1.4", "workspaces": [{"name": "Harbour", "directory": ")"
            << (folder / "home").string() << R"(", "groups": ["Docks"]}], "profiles": [)" << profiles << "]}";
    }

    vantoril::bench::measure_idle_window(state, folder);
}

}  // namespace

BENCHMARK(BM_Scale_FeedOneSecond)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Scale_FeedOneSecond_RawLibvterm)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(BM_Scale_RoomFrame, CopiesOnly, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scale_RoomFrame, Drawn, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scale_RoomFrame, CopiesAfterOutput, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scale_RoomFrame, DrawnAfterOutput, true, true)->Unit(benchmark::kMillisecond);
// One long measurement is enough: the idle program's ticks are few and whole.
BENCHMARK_CAPTURE(BM_Scale_IdleWindow, Empty, IdleDesks::None)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK_CAPTURE(BM_Scale_IdleWindow, SilentTerminal, IdleDesks::SilentTerminal)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);
BENCHMARK_CAPTURE(BM_Scale_IdleWindow, EightSilentTerminals, IdleDesks::EightSilentTerminals)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(1);

int main(int argc, char** argv) {
    std::vector<char*> args = vantoril::bench::with_default_flags(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double share = reporter.counter("BM_Scale_FeedOneSecond", "core_percent");
    const double raw_share = reporter.counter("BM_Scale_FeedOneSecond_RawLibvterm", "core_percent");
    const double idle = reporter.counter("BM_Scale_IdleWindow/Empty", "core_percent");
    const double silent = reporter.counter("BM_Scale_IdleWindow/SilentTerminal", "core_percent");
    const double eight = reporter.counter("BM_Scale_IdleWindow/EightSilentTerminals", "core_percent");
    const double empty_wakeups = reporter.counter("BM_Scale_IdleWindow/Empty", "wakeups_per_second");
    const double eight_wakeups = reporter.counter("BM_Scale_IdleWindow/EightSilentTerminals", "wakeups_per_second");
    const double copies = reporter.counter("BM_Scale_RoomFrame/CopiesOnly", "frame_ms");
    const double frame = reporter.counter("BM_Scale_RoomFrame/Drawn", "frame_ms");
    const double changed_copies = reporter.counter("BM_Scale_RoomFrame/CopiesAfterOutput", "frame_ms");
    const double changed_frame = reporter.counter("BM_Scale_RoomFrame/DrawnAfterOutput", "frame_ms");
    std::printf("\n64 desks, 64 KiB each per second (CPU, median when repeated):\n");
    if (share >= 0) {
        std::printf("%-58s %6.1f%%  (goal < 50%%: %s)\n", "share of one core feeding the screens", share,
                    share < 50.0 ? "met" : "not met");
    }
    if (raw_share >= 0) {
        std::printf("%-58s %6.1f%%\n", "the same bytes in bare libvterm screens (no scrollback)", raw_share);
    }
    reporter.print_ratio("feeding vs bare libvterm", "BM_Scale_FeedOneSecond", "BM_Scale_FeedOneSecond_RawLibvterm", 0.95);
    if (copies >= 0) std::printf("%-58s %6.2f ms\n", "the frame's 64 screen copies alone", copies);
    if (frame >= 0) {
        std::printf("%-58s %6.2f ms  (goal <= 2 ms: %s)\n", "one room frame: 64 screen copies, room drawn headless",
                    frame, frame <= 2.0 ? "met" : "not met");
    }
    if (changed_copies >= 0) {
        std::printf("%-58s %6.2f ms\n", "the 64 screen copies after a frame's output on each", changed_copies);
    }
    if (changed_frame >= 0) {
        std::printf("%-58s %6.2f ms  (goal <= 2 ms: %s)\n", "one room frame after a frame's output on each desk",
                    changed_frame, changed_frame <= 2.0 ? "met" : "not met");
    }
    if (idle >= 0) {
        std::printf("%-58s %6.1f%%  (goal < 0.1%%: %s)\n", "idle window, empty profile: share of one core", idle,
                    idle < 0.1 ? "met" : "not met");
    }
    if (silent >= 0) {
        std::printf("%-58s %6.1f%%  (goal <= 2%%: %s)\n", "idle window, one silent terminal desk: share of one core",
                    silent, silent <= 2.0 ? "met" : "not met");
    }
    if (eight >= 0) std::printf("%-58s %6.1f%%\n", "idle window, eight silent terminal desks: share of one core", eight);
    if (empty_wakeups >= 0) {
        std::printf("%-58s %6.1f\n", "idle window, empty profile: wake-ups a second, all threads", empty_wakeups);
    }
    if (eight_wakeups >= 0) {
        std::printf("%-58s %6.1f  (goal <= 40: %s)\n", "idle window, eight silent terminal desks: wake-ups a second",
                    eight_wakeups, eight_wakeups <= 40.0 ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
