// What a frame costs the window on Mesa's software renderer, on a private X
// server: a desk's frame whose terminal changed one row, or scrolled, rendered
// by the window's renderer (only the changed rectangles) beside the same
// frame rendered whole; and the real program's window with one and with 32
// terminal desks each printing 16 KiB of short lines a second, and with one
// shown desk running `yes` beside a bare reader of a pseudo-terminal; and how
// soon after it starts the program's first frame is on the screen, beside the
// moment its window maps.
#include <GLFW/glfw3.h>
#include <poll.h>
#include <signal.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_ratios.h"
#include "idle_window.h"
#include "pty_readers.h"
#include "terminal/terminal_screen.h"
#include "terminal/view/terminal_view.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/frame_renderer.h"
#include "ui/glyph_cache.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

// Last: the X11 headers' macros (None, Status) would reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace vantoril;
namespace fs = std::filesystem;

constexpr int kWidth = 1380;
constexpr int kHeight = 850;
constexpr std::uint16_t kRows = 24;
constexpr std::uint16_t kCols = 80;

class FixedSource : public terminal::TerminalViewSource {
public:
    terminal::TerminalScreenCopy screen;
    Result<terminal::TerminalScreenCopy> copy() override { return screen; }
    Result<void> fit(std::uint16_t, std::uint16_t) override { return {}; }
    std::size_t scrollback() override { return 0; }
    void set_scrollback(std::size_t) override {}
    bool running() override { return true; }
    Result<void> send_input(std::string_view) override { return {}; }
};

// A window on its own Xvfb with the toolkit and the window's renderer.
class GlWindow {
public:
    bool open() {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        server_.pid = bench::spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                    "1600x1000x24", "-nolisten", "tcp"},
                                   {}, ready[1]);
        ::close(ready[1]);
        std::string display;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n') display += c;
        ::close(ready[0]);
        if (display.empty()) return false;
        ::setenv("DISPLAY", (":" + display).c_str(), 1);
        if (!glfwInit()) return false;
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        window_ = glfwCreateWindow(kWidth, kHeight, "frames", nullptr, nullptr);
        if (!window_) return false;
        glfwMakeContextCurrent(window_);
        glfwSwapInterval(0);
        context_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        if (!fonts.build(*ImGui::GetIO().Fonts).ok()) return false;
        ImGui_ImplGlfw_InitForOpenGL(window_, false);
        ImGui_ImplOpenGL3_Init("#version 130");
        renderer = std::make_unique<ui::FrameRenderer>(window_, ui::Color32{12, 12, 12, 180});
        return true;
    }
    ~GlWindow() {
        renderer.reset();
        if (context_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext(context_);
        }
        if (window_) glfwDestroyWindow(window_);
        glfwTerminate();
    }
    GLFWwindow* window() { return window_; }

    ui::Fonts fonts;
    std::unique_ptr<ui::FrameRenderer> renderer;

private:
    bench::Child server_;
    GLFWwindow* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
};

std::string output_line(int n) {
    return "line " + std::to_string(n) + ": src/parser_" + std::to_string(n * 7) + ".cpp compiled, 4 warnings\r\n";
}

// A desk's frame: a side list, a room of cards and the desk's terminal, with
// one more line of output each frame (`scroll`) or one row rewritten in place.
void frame_cost(benchmark::State& state, bool narrowed, bool scroll) {
    GlWindow window;
    if (!window.open()) return state.SkipWithError("no window on Xvfb");
    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    ui::GlyphCache glyphs;
    FixedSource source;
    terminal::TerminalScreen screen(kRows, kCols, 100);
    std::string bytes;
    for (int n = 0; n < kRows - 1; ++n) bytes += output_line(n);
    screen.feed(bytes);
    int next = kRows;
    bool captured = false;
    terminal::TerminalSelection selection;
    auto frame = [&] {
        if (scroll) screen.feed(output_line(next++));
        else screen.feed("\x1b[12;1H" + output_line(next++).substr(0, 40));
        source.screen = *screen.copy();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ui::Frame f(repaint, window.fonts, memory);
        f.set_glyphs(&glyphs);
        const auto fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({230, kHeight});
        ImGui::Begin("side", nullptr, fixed);
        for (int i = 0; i < 30; ++i) ImGui::Text("Workspace %d  room %d  idle", i, i % 4);
        ImGui::End();
        ImGui::SetNextWindowPos({230, 0});
        ImGui::SetNextWindowSize({kWidth - 230 - 680, kHeight});
        ImGui::Begin("room", nullptr, fixed);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        for (int card = 0; card < 12; ++card) {
            const ImVec2 at(250.0f + (card % 3) * 150.0f, 40.0f + (card / 3) * 180.0f);
            draw->AddRectFilled(at, {at.x + 130, at.y + 160}, IM_COL32(30, 36, 48, 255), 6.0f);
            draw->AddRect(at, {at.x + 130, at.y + 160}, IM_COL32(120, 140, 180, 255), 6.0f);
            draw->AddText({at.x + 10, at.y + 10}, IM_COL32(220, 220, 220, 255), "Desk card");
        }
        ImGui::End();
        ImGui::SetNextWindowPos({kWidth - 680.0f, 0});
        ImGui::SetNextWindowSize({680, kHeight});
        ImGui::Begin("desk", nullptr, fixed);
        (void)terminal::draw_terminal_view(f, source, kHeight - 200, captured, selection);
        ImGui::End();
        ImGui::Render();
        glyphs.upload_texture();
        if (!narrowed) window.renderer->forget();
        (void)window.renderer->render(*ImGui::GetDrawData(), glyphs.generation(), false);
        window.renderer->present();
        glFinish();
    };
    for (int i = 0; i < 4; ++i) frame();  // laid out, glyphs cached
    double share = 0;
    for (auto _ : state) {
        frame();
        long long area = 0;
        for (const ui::PixelRect& r : window.renderer->changed()) area += r.area();
        share = static_cast<double>(area) / (static_cast<double>(kWidth) * kHeight);
    }
    state.counters["rendered_share"] = share;
}

void BM_FrameDraw_OneRow_Whole(benchmark::State& state) { frame_cost(state, false, false); }
void BM_FrameDraw_OneRow_Narrowed(benchmark::State& state) { frame_cost(state, true, false); }
void BM_FrameDraw_Scrolled_Whole(benchmark::State& state) { frame_cost(state, false, true); }
void BM_FrameDraw_Scrolled_Narrowed(benchmark::State& state) { frame_cost(state, true, true); }

// Makes the program's candidate profile in `folder`; false when it cannot.
bool make_profile(const fs::path& folder) {
    fs::create_directories(folder / "home");
    bench::Child make{bench::spawn({VANTORIL_PROGRAM, "--candidate-profile-root", (folder / "profile").string(),
                                    "--diagnose-providers"},
                                   {"HOME=" + (folder / "home").string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"})};
    int status = 0;
    ::waitpid(make.pid, &status, 0);
    make.pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The shell loop each busy desk runs: 16 writes a second of 14 lines, 73
// bytes each (16 KiB a second).
constexpr const char* kPrinter =
    "i=0; while :; do i=$((i+1)); printf 'line %08d: src/parser_%06d.cpp compiled in 13 ms, 4 warnings, ok\\n' "
    "$i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i $i; sleep 0.0625; done";

// The program's window with `desks` terminal desks printing: the share of
// one core it takes once start-up is over. The first desk is shown.
void BM_BusyDesks(benchmark::State& state) {
    const int desks = static_cast<int>(state.range(0));
    std::string pattern = (fs::temp_directory_path() / "vantoril-busy-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return state.SkipWithError("no temporary folder");
    const fs::path folder = pattern;
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{folder};
    if (!make_profile(folder)) return state.SkipWithError("the candidate profile could not be made");
    std::string profiles;
    for (int i = 0; i < desks; ++i) {
        if (i) profiles += ", ";
        profiles += R"({"name": "busy)" + std::to_string(i) +
                    R"(", "workspace": 0, "group": 0, "executable": "/bin/sh", "args": ["-c", ")" + std::string(kPrinter) +
                    R"("], "startup": true})";
    }
    std::ofstream(folder / "profile" / "config" / "workspaces.json")
        << R"({"version": 1, "release_notes_seen": "0.1.4", "workspaces": [{"name": "Harbour", "directory": ")"
        << (folder / "home").string() << R"(", "groups": ["Docks"]}], "profiles": [)" << profiles << "]}";
    bench::measure_busy_window(state, folder, {"LIBGL_ALWAYS_SOFTWARE=1"});
}

// The child of `parent` whose command is `name`; -1 when there is none.
pid_t child_named(pid_t parent, const std::string& name) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line) || line.find('(') == std::string::npos) continue;
        const std::string command = line.substr(line.find('(') + 1, line.rfind(')') - line.find('(') - 1);
        // Past the command: the state, then the parent.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state;
        pid_t ppid = -1;
        rest >> state >> ppid;
        if (ppid == parent && command == name) return static_cast<pid_t>(std::stoi(pid));
    }
    return -1;
}

// The program's window with one shown desk running `yes`: the megabytes a
// second the desk takes in (what `yes` wrote, all but what the terminal
// holds), and the share of one core the window takes meanwhile. Then, turn
// about with the desk in the same run, the bare reader on a pseudo-terminal
// of the desk's size with its own `yes`, while the desk's `yes` is stopped:
// the ratio is the median of the pairs', so that a change in the machine's
// load between the two sides does not count.
constexpr int kYesPairs = 5;
constexpr auto kYesDeskLook = std::chrono::seconds(3);
constexpr auto kYesBareLook = std::chrono::seconds(1);

void BM_ShownDeskYes(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "vantoril-yes-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return state.SkipWithError("no temporary folder");
    const fs::path folder = pattern;
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{folder};
    if (!make_profile(folder)) return state.SkipWithError("the candidate profile could not be made");
    std::ofstream(folder / "profile" / "config" / "workspaces.json")
        << R"({"version": 1, "release_notes_seen": "0.1.4", "workspaces": [{"name": "Harbour", "directory": ")"
        << (folder / "home").string() << R"(", "groups": ["Docks"]}], "profiles": [)"
        << R"({"name": "yes", "workspace": 0, "group": 0, "executable": "/usr/bin/yes", "args": [], "startup": true}]})";
    pid_t yes = -1;
    long long first_bytes = -1, last_bytes = -1;
    std::chrono::steady_clock::time_point first_at, last_at;
    std::vector<double> ratios;
    // The desk's rate over `span`, or a negative number.
    const auto desk_rate = [&](std::chrono::milliseconds span) {
        const long long before = bench::written_bytes(yes);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(span);
        const long long after = bench::written_bytes(yes);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return before < 0 || after < before ? -1.0 : static_cast<double>(after - before) / 1e6 / seconds;
    };
    // Called once the program is up and again when the window's share is
    // measured; the pairs run then, while the program is still up.
    const auto look = [&](pid_t program) {
        if (yes < 0) yes = child_named(program, "yes");
        if (yes < 0) return false;
        const long long bytes = bench::written_bytes(yes);
        if (bytes < 0) return false;
        if (first_bytes < 0) {
            first_bytes = bytes;
            first_at = std::chrono::steady_clock::now();
            return true;
        }
        last_bytes = bytes;
        last_at = std::chrono::steady_clock::now();
        for (int pair = 0; pair < kYesPairs; ++pair) {
            const double desk = desk_rate(kYesDeskLook);
            if (::kill(yes, SIGSTOP) != 0) return false;
            const double bare = bench::bare_yes_rate(terminal::kTerminalStartRows, terminal::kTerminalStartCols,
                                                     kYesBareLook);
            if (::kill(yes, SIGCONT) != 0) return false;
            if (desk > 0 && bare > 0) ratios.push_back(desk / bare);
        }
        return true;
    };
    bench::measure_idle_window(state, folder, {"LIBGL_ALWAYS_SOFTWARE=1"}, look, false);
    if (last_bytes <= first_bytes) return;
    const double seconds = std::chrono::duration<double>(last_at - first_at).count();
    state.counters["desk_mb_s"] = static_cast<double>(last_bytes - first_bytes) / 1e6 / seconds;
    if (ratios.size() < kYesPairs) return state.SkipWithError("a look at the desk or the bare reader failed");
    std::sort(ratios.begin(), ratios.end());
    state.counters["pair_ratio"] = ratios[ratios.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The program started with an empty profile: when its window maps and when
// the first frame's pixels show in the window's top bar (anything brighter
// than the window's clear colour), in milliseconds from the start, to
// within the 2 ms between two looks.
constexpr int kLookEveryMs = 2;

void BM_FirstPaint(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "vantoril-start-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return state.SkipWithError("no temporary folder");
    const fs::path folder = pattern;
    struct Remove {
        fs::path path;
        ~Remove() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    } remove{folder};
    if (!make_profile(folder)) return state.SkipWithError("the candidate profile could not be made");
    int ready[2];
    if (::pipe(ready) != 0) return state.SkipWithError("pipe");
    bench::Child server{bench::spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                                      "1600x1000x24", "-nolisten", "tcp"},
                                     {}, ready[1])};
    ::close(ready[1]);
    std::string display;
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') display += c;
    ::close(ready[0]);
    Display* x = display.empty() ? nullptr : XOpenDisplay((":" + display).c_str());
    if (!x) return state.SkipWithError("Xvfb did not start");
    const std::string home = (folder / "home").string();
    double mapped = 0, painted = 0;
    for (auto _ : state) {
        XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
        XSync(x, False);
        const auto start = std::chrono::steady_clock::now();
        bench::Child program{bench::spawn(
            {VANTORIL_PROGRAM, "--candidate-profile-root", (folder / "profile").string()},
            {"DISPLAY=:" + display, "HOME=" + home, "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "LIBGL_ALWAYS_SOFTWARE=1"})};
        Window window = 0;
        while (!window && ms_since(start) < 30000) {
            if (!XPending(x)) {
                pollfd fd{ConnectionNumber(x), POLLIN, 0};
                ::poll(&fd, 1, 100);
                continue;
            }
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == MapNotify) window = event.xmap.window;
        }
        mapped = ms_since(start);
        painted = 0;
        bool looked = false;
        while (window && !painted && ms_since(start) < 30000) {
            // A strip of the top bar, read every 2 ms: reading it as often as
            // the server answers kept this program and the server busy on
            // the cores the program starts on.
            if (looked) {
                pollfd idle{-1, 0, 0};
                ::poll(&idle, 0, kLookEveryMs);
            }
            looked = true;
            XImage* image = XGetImage(x, window, 0, 0, 400, 40, AllPlanes, ZPixmap);
            if (!image) break;
            for (int py = 0; py < 40 && !painted; ++py)
                for (int px = 0; px < 400; ++px) {
                    const unsigned long p = XGetPixel(image, px, py);
                    if (((p >> 16) & 0xff) > 40 || ((p >> 8) & 0xff) > 40 || (p & 0xff) > 40) {
                        painted = ms_since(start);
                        break;
                    }
                }
            XDestroyImage(image);
        }
        XSelectInput(x, DefaultRootWindow(x), NoEventMask);
        if (!painted) {
            state.SkipWithError("the window never painted");
            break;
        }
        state.SetIterationTime(painted / 1000.0);
    }
    XCloseDisplay(x);
    state.counters["mapped_ms"] = mapped;
    state.counters["first_painted_ms"] = painted;
}

}  // namespace

BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FrameDraw_OneRow_Whole)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FrameDraw_OneRow_Narrowed)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FrameDraw_Scrolled_Whole)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_FrameDraw_Scrolled_Narrowed)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ShownDeskYes)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(1);
BENCHMARK(BM_BusyDesks)->Arg(1)->Arg(32)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(1);

int main(int argc, char** argv) {
    std::vector<char*> args = vantoril::bench::with_default_flags(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nA desk's frame on Mesa's software renderer (process CPU, median when repeated):\n");
    reporter.print_ratio("one terminal row changed: rendered narrowed vs whole", "BM_FrameDraw_OneRow_Narrowed",
                         "BM_FrameDraw_OneRow_Whole", 2.0);
    reporter.print_ratio("the terminal scrolled a line: narrowed vs whole", "BM_FrameDraw_Scrolled_Narrowed",
                         "BM_FrameDraw_Scrolled_Whole", 2.0);
    const double mapped = reporter.counter("BM_FirstPaint", "mapped_ms");
    const double painted = reporter.counter("BM_FirstPaint", "first_painted_ms");
    if (mapped >= 0) std::printf("%-58s %6.0f ms\n", "start to the window mapped", mapped);
    if (painted >= 0)
        std::printf("%-58s %6.0f ms  (goal <= 200 ms: %s)\n", "start to the first frame on the screen", painted,
                    painted <= 200.0 ? "met" : "not met");
    const double desk_yes = reporter.counter("BM_ShownDeskYes", "desk_mb_s");
    const double yes_ratio = reporter.counter("BM_ShownDeskYes", "pair_ratio");
    if (desk_yes >= 0) std::printf("%-58s %6.2f MB/s\n", "yes in a shown desk", desk_yes);
    if (yes_ratio >= 0)
        std::printf("%-58s %6.2fx  (goal >= 0.8x: %s)\n", "yes in a shown desk vs a bare pty reader, median pair",
                    yes_ratio, yes_ratio >= 0.8 ? "met" : "not met");
    const double yes_core = reporter.counter("BM_ShownDeskYes", "core_percent");
    if (yes_core >= 0) std::printf("%-58s %6.1f%%\n", "the window meanwhile: share of one core", yes_core);
    const double one = reporter.counter("BM_BusyDesks/1", "core_percent");
    const double many = reporter.counter("BM_BusyDesks/32", "core_percent");
    if (one >= 0)
        std::printf("%-58s %6.1f%%  (goal <= 5%%: %s)\n", "one desk printing 16 KiB/s: share of one core", one,
                    one <= 5.0 ? "met" : "not met");
    if (many >= 0)
        std::printf("%-58s %6.1f%%  (goal <= 30%%: %s)\n", "32 desks printing 16 KiB/s each: share of one core", many,
                    many <= 30.0 ? "met" : "not met");
    benchmark::Shutdown();
    return 0;
}
