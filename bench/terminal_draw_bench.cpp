// One frame of a terminal desk's screen drawn headless through the toolkit's
// painter: a full screen of plain ASCII (the common case, which never looks at
// the glyph cache), and the same screen with CJK, emoji and combining marks
// once their glyphs are cached.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "terminal/terminal_screen.h"
#include "terminal/view/terminal_view.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/glyph_cache.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"

namespace {

using namespace vantoril;

constexpr std::uint16_t kRows = 50;
constexpr std::uint16_t kCols = 180;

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

// Rows of text, every tenth word coloured; `mixed` puts CJK, an emoji and
// a marked letter in each row.
terminal::TerminalScreenCopy bench_screen(bool mixed) {
    terminal::TerminalScreen screen(kRows, kCols, 0);
    std::string bytes;
    for (int row = 0; row < kRows; ++row) {
        std::string line;
        for (int word = 0; line.size() < kCols - 20; ++word) {
            if (word % 10 == 3) line += "\x1b[32mcompiled\x1b[0m ";
            else line += "src/parser_" + std::to_string(row * 7 + word) + ".cpp ";
        }
        if (mixed) line += "\xE6\xBC\xA2\xE5\xAD\x97\xF0\x9F\x99\x82q\xCC\x81";
        bytes += line.substr(0, kCols - 8) + (row + 1 < kRows ? "\r\n" : "");
    }
    screen.feed(bytes);
    return *screen.copy();
}

void draw_frames(benchmark::State& state, bool mixed) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kCols * terminal::kTerminalCellWidth + 40, kRows * terminal::kTerminalCellHeight + 80);
    io.DeltaTime = 1.0f / 60.0f;
    // As the OpenGL 3 renderer: a screen's draw list outgrows 16-bit indices.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ui::Fonts fonts;
    if (!fonts.build(*io.Fonts).ok()) {
        ImGui::DestroyContext(context);
        return state.SkipWithError("fonts");
    }
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    ui::GlyphCache glyphs;
    FixedSource source;
    source.screen = bench_screen(mixed);
    bool captured = true;
    terminal::TerminalSelection selection;
    auto frame = [&] {
        ImGui::NewFrame();
        ui::Frame f(repaint, fonts, memory);
        f.set_glyphs(&glyphs);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("desk", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        (void)terminal::draw_terminal_view(f, source, io.DisplaySize.y - 20, captured, selection);
        ImGui::End();
        ImGui::Render();
    };
    frame();  // glyphs cached
    for (auto _ : state) frame();
    state.counters["vertices"] = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    ImGui::DestroyContext(context);
}

void BM_TerminalFramePlainAscii(benchmark::State& state) { draw_frames(state, false); }
BENCHMARK(BM_TerminalFramePlainAscii)->Unit(benchmark::kMicrosecond);

void BM_TerminalFrameMixedScripts(benchmark::State& state) { draw_frames(state, true); }
BENCHMARK(BM_TerminalFrameMixedScripts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
