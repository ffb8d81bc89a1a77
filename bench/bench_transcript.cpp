// One frame of a structured console's transcript, laid out and drawn headless
// through the toolkit's painter. A console of 2,000 rows and 2 MiB of text
// should take under 2 ms for its first frame; later frames, still or
// scrolling, cost the visible rows only, whatever the row count.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "conversation/console_state.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"
#include "desks/view/console_transcript.h"

namespace {

using namespace vantoril;
using conversation::Author;
using conversation::Panel;
using conversation::Severity;

constexpr std::size_t kRowBytes = 1048;  // 2,000 rows make 2 MiB

// Agent prose, command output and repeated internal calls, about 1 KiB each.
conversation::ConsoleEntry bench_row(std::size_t i) {
    conversation::ConsoleRow r;
    r.id = "row-" + std::to_string(i);
    r.key = {0, i, 1, i};
    r.turn = i / 12;
    switch (i % 4) {
        case 0:
        case 1: {
            r.author = i % 8 == 1 ? Author::User : Author::Agent;
            std::string text;
            while (text.size() < kRowBytes)
                text += "The build passed after the fix in src/parser.cpp; see https://example.org/run/" +
                        std::to_string(i) + " for the log and the timing of each step. ";
            r.output = text.substr(0, kRowBytes);
            break;
        }
        case 2: {
            r.panel = Panel::Command;
            r.title = "cargo test --workspace";
            r.command = "cargo test --workspace";
            r.severity = i % 16 == 2 ? Severity::Bad : Severity::Ok;
            std::string out;
            for (int line = 0; out.size() < kRowBytes; ++line)
                out += "test module_" + std::to_string(line) + "::case_" + std::to_string(i) + " ... ok\n";
            r.output = out.substr(0, kRowBytes);
            break;
        }
        default: {
            r.panel = Panel::Tool;
            r.title = "functions.exec rg --files";
            r.severity = Severity::Ok;
            r.output = std::string(kRowBytes, 'x');
            break;
        }
    }
    return conversation::console_entry_of(std::move(r));
}

// Built directly, past the model's row limit when asked.
conversation::StructuredConsole bench_console(std::size_t rows) {
    conversation::StructuredConsole console = conversation::new_conversation_state();
    console.assistant_layout = false;
    console.rows.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) console.rows.push_back(bench_row(i));
    return console;
}

class Toolkit {
public:
    Toolkit() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200, 900);
        io.DeltaTime = 1.0f / 60.0f;
        ok_ = fonts_.build(*io.Fonts).ok();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Toolkit() { ImGui::DestroyContext(context_); }
    bool ok() const { return ok_; }

    // One frame: the control row and the transcript in a 900 × 700 panel.
    void frame(conversation::StructuredConsole& console) {
        ImGui::GetIO().MousePos = ImVec2(400, 400);
        ImGui::NewFrame();
        ui::Frame frame(repaint_, fonts_, memory_);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        window::view::draw_console_layout_controls(console, frame);
        window::view::draw_console_transcript(console, frame, 640);
        ImGui::End();
        ImGui::Render();
        vertices_ = static_cast<std::size_t>(ImGui::GetDrawData()->TotalVtxCount);
    }
    std::size_t vertices() const { return vertices_; }

private:
    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    ui::RepaintScheduler repaint_;
    ui::WidgetMemory memory_;
    bool ok_ = false;
    std::size_t vertices_ = 0;
};

// The first frame of a console: every row measured, the visible ones laid out.
void BM_TranscriptFirstFrame(benchmark::State& state) {
    Toolkit toolkit;
    if (!toolkit.ok()) return state.SkipWithError("fonts");
    conversation::StructuredConsole console = bench_console(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (const auto& row : console.rows) bytes += row.output.size() + row.title.size();
    for (auto _ : state) {
        state.PauseTiming();
        console.measured = {};
        for (auto& row : console.rows) row.layout = {};
        state.ResumeTiming();
        toolkit.frame(console);
    }
    state.counters["text_bytes"] = static_cast<double>(bytes);
    state.counters["vertices"] = static_cast<double>(toolkit.vertices());
}
BENCHMARK(BM_TranscriptFirstFrame)->Arg(2000)->Unit(benchmark::kMicrosecond);

// A frame with nothing new, following the newest row.
void BM_TranscriptStillFrame(benchmark::State& state) {
    Toolkit toolkit;
    if (!toolkit.ok()) return state.SkipWithError("fonts");
    conversation::StructuredConsole console = bench_console(static_cast<std::size_t>(state.range(0)));
    toolkit.frame(console);
    toolkit.frame(console);
    for (auto _ : state) toolkit.frame(console);
    state.counters["vertices"] = static_cast<double>(toolkit.vertices());
}
BENCHMARK(BM_TranscriptStillFrame)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Scrolling through the console a few rows a frame, rows met for the first time laid out.
void BM_TranscriptScrollFrame(benchmark::State& state) {
    Toolkit toolkit;
    if (!toolkit.ok()) return state.SkipWithError("fonts");
    const auto rows = static_cast<std::size_t>(state.range(0));
    conversation::StructuredConsole console = bench_console(rows);
    toolkit.frame(console);
    console.following = false;
    std::size_t row = 0;
    for (auto _ : state) {
        console.reading_anchor = conversation::ReadingAnchor{console.rows[row].id, std::nullopt, 0.0f};
        row = (row + 3) % rows;
        toolkit.frame(console);
    }
    state.counters["vertices"] = static_cast<double>(toolkit.vertices());
}
BENCHMARK(BM_TranscriptScrollFrame)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
