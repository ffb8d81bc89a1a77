// The terminal view painted in a real window on a private X server, read
// back as a screenshot.
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "terminal/terminal.h"
#include "terminal/view/terminal_view.h"
#include "ui/frame.h"
#include "ui/image.h"

namespace vantoril::terminal {
namespace {

// A private Xvfb in its own job; DISPLAY points at it while this lives.
class PrivateDisplay {
public:
    // A step that fails leaves its message in error_ and returns at once. DISPLAY is changed last,
    // after Xvfb has named its display, so that no client is pointed at a server that cannot
    // answer yet.
    PrivateDisplay() {
        auto job = platform::Job::create();
        if (!job) {
            error_ = job.error();
            return;
        }
        job_ = std::move(*job);
        platform::SpawnRequest request;
        request.executable = "/usr/bin/Xvfb";
        // Xvfb picks a free display itself and writes its number to descriptor 1, which is the
        // pipe set up below. The screen is larger than the 900 by 600 window the test opens.
        request.args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
        request.environment = platform::current_environment();
        request.stdout_mode = platform::StdioMode::Pipe;
        auto child = platform::spawn_process(request, *job_);
        if (!child) {
            error_ = child.error();
            return;
        }
        child_ = std::move(*child);
        // Xvfb writes its display number once it accepts clients; EOF means it ended.
        std::string number;
        // Read byte by byte, so that the loop stops at the newline instead of waiting for more
        // from a server that keeps running. A number such as 7 becomes the display ":7".
        char c;
        while (::read(child_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') number += c;
        if (number.empty()) {
            error_ = "Xvfb did not start";
            return;
        }
        // The value is copied into a string before setenv, which may invalidate the pointer getenv
        // gave.
        const char* previous = std::getenv("DISPLAY");
        if (previous) previous_ = previous;
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~PrivateDisplay() {
        if (previous_) ::setenv("DISPLAY", previous_->c_str(), 1);
        else ::unsetenv("DISPLAY");
    }
    const std::string& error() const { return error_; }

private:
    std::optional<platform::Job> job_;
    std::optional<platform::ChildProcess> child_;
    std::optional<std::string> previous_;
    std::string error_;
};

// Draws the same view frame after frame, asks for a screenshot on the fifth and closes once it has
// come. The app is made inside run_native, so its results leave through references to the test's
// own variables.
class PatternApp : public ui::App {
public:
    PatternApp(TerminalProcess& terminal, std::optional<ui::RgbaImage>& shot, ImVec2& grid)
        : terminal_(terminal), shot_(shot), grid_(grid) {}

    void update(ui::Frame& frame) override {
        // The screenshot comes back as an input event in a later frame than the one that asked for
        // it.
        for (auto& event : frame.input().take_all<ui::ScreenshotEvent>()) {
            shot_ = ui::RgbaImage{event.width, event.height, std::move(event.rgba)};
        }
        frame.begin_widgets();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("desk", nullptr, ImGuiWindowFlags_NoDecoration);
        bool captured = true;
        TerminalSelection selection;
        EXPECT_TRUE(terminal_desk_view(frame, terminal_, ImGui::GetContentRegionAvail().y, captured, selection).ok());
        // The rectangle of the last item drawn, here taken as the grid's; read before any other
        // item replaces it.
        grid_ = ImGui::GetItemRectMin();
        ImGui::End();
        ++frames_;
        // With no screenshot by frame 601 the window closes anyway, and the test fails on the
        // empty shot instead of running on without end.
        if (shot_ || frames_ > 600) {
            frame.send_close();
        } else if (frames_ == 5) {
            frame.send_screenshot();
        }
        // Each frame asks for the next, so the count goes on without any user input.
        frame.repaint().request_now();
    }

private:
    TerminalProcess& terminal_;
    std::optional<ui::RgbaImage>& shot_;
    ImVec2& grid_;
    int frames_ = 0;
};

TEST(TerminalViewScreenshotTest, IndexedColourPattern) {
    PrivateDisplay display;
    ASSERT_EQ(display.error(), "");

    auto job = platform::Job::create();
    auto pty = platform::PseudoTerminal::open(kTerminalStartRows, kTerminalStartCols);
    ASSERT_TRUE(job.ok() && pty.ok());
    // No program is started: the process is default-made and the screen is fed directly below.
    TerminalProcess terminal(std::move(*job), std::move(*pty), platform::PtyProcess());
    terminal.screen = std::make_shared<TerminalScreen>(kTerminalStartRows, kTerminalStartCols, kTerminalScrollbackRows);
    // Sixteen rows of sixteen indexed background cells, two columns each: all 256 colours.
    std::string pattern;
    for (int row = 0; row < 16; ++row) {
        // Each cell pair is two spaces on a coloured background. Row 3, column 5 gives index 3 *
        // 16 + 5 = 53.
        for (int col = 0; col < 16; ++col) pattern += fmt::format("\x1b[48;5;{}m  ", row * 16 + col);
        pattern += "\x1b[0m\r\n";
    }
    pattern += "\x1b[38;5;208mindexed colours\x1b[0m";
    terminal.screen->feed(pattern);

    std::optional<ui::RgbaImage> shot;
    ImVec2 grid;
    ui::NativeOptions options;
    options.title = "terminal view pattern";
    options.width = 900;
    options.height = 600;
    auto ran = ui::run_native(options, [&](ui::CreationContext&) {
        return std::make_unique<PatternApp>(terminal, shot, grid);
    });
    ASSERT_TRUE(ran.ok()) << ran.error();
    ASSERT_TRUE(shot.has_value());
    // Written before the pixels are compared, so the picture is there to look at when a comparison
    // fails.
    ASSERT_TRUE(ui::write_png_file(std::string(VANTORIL_BINARY_DIR) + "/terminal-view-pattern.png", *shot).ok());

    // Four bytes per pixel, row after row: x 10, y 2 in a picture 900 wide starts at byte (2 * 900
    // + 10) * 4 = 7240. Alpha is set to 255, so only the three colours are compared.
    auto pixel = [&](float x, float y) {
        const std::size_t at = (static_cast<std::size_t>(y) * shot->width + static_cast<std::size_t>(x)) * 4;
        return ui::Color32{shot->pixels[at], shot->pixels[at + 1], shot->pixels[at + 2], 255};
    };
    // Index 37 is row 2, column 10. With cells of 8 by 17 points its sample lies 88 right of and
    // 42 below the grid's corner, well within the coloured pair.
    for (int index = 0; index < 256; ++index) {
        const int row = index / 16;
        const int col = (index % 16) * 2;
        const float x = grid.x + col * kTerminalCellWidth + 8.0f;  // the seam between the pair of cells
        const float y = grid.y + row * kTerminalCellHeight + 8.0f;
        EXPECT_EQ(pixel(x, y), terminal_color(TerminalColor::indexed(static_cast<std::uint8_t>(index)), false))
            << "index " << index;
    }
    // Below the pattern: the default background.
    EXPECT_EQ(pixel(grid.x + 4, grid.y + 20 * kTerminalCellHeight + 8), kTerminalBackground);
}

}  // namespace
}  // namespace vantoril::terminal
