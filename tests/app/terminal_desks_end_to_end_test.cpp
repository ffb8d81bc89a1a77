// Terminal desks from the real program's window on a virtual X server: a
// room's "＋ agent" opens the add-agent menu, its terminal entry the launch
// window, which starts /bin/sh at a desk; the desk is selected, takes the
// keyboard when its screen is clicked, and what is typed reaches the shell.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "json/value.h"
#include "support/json_text.h"
#include "terminal/view/terminal_view.h"
#include "ui/palette.h"
#include "window/view/terminal_launch_dialog.h"
#include "window/view/workspace_dialogs.h"
#include "window/window_chrome.h"
#include "campus/view/campus_view.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;
using test::TextMeasure;
using test::type_text;

// The terminal grid: the longest run of rows painted in the terminal's
// background colour across most of the central area (text fields share the
// colour but are one line high).
std::optional<ui::Rect> find_grid(const ui::RgbaImage& image, ui::Rect central) {
    std::optional<ui::Rect> best, run;
    for (float y = central.top; y <= central.bottom; ++y) {
        float first = -1, last = -1;
        int count = 0;
        for (float x = central.left; y < central.bottom && x < central.right; ++x) {
            if (!test::near(test::pixel(image, x, y), terminal::kTerminalBackground, 0)) continue;
            if (first < 0) first = x;
            last = x;
            ++count;
        }
        if (count >= 300) {
            if (!run) run = ui::Rect{first, y, last + 1, y + 1};
            run->left = std::min(run->left, first);
            run->right = std::max(run->right, last + 1);
            run->bottom = y + 1;
            continue;
        }
        if (run && (!best || run->height() > best->height())) best = run;
        run.reset();
    }
    if (!best) return best;
    // Its edges: from the middle outwards while the colour lasts (the rows'
    // own ends may run on into a background of the same colour).
    auto background = [&](float x, float y) {
        return test::near(test::pixel(image, x, y), terminal::kTerminalBackground, 0);
    };
    const float mid_y = best->center().y;
    float left = central.center().x, right = left;
    while (left > central.left && background(left - 1, mid_y)) --left;
    while (right < central.right && background(right, mid_y)) ++right;
    float top = mid_y;
    while (top > central.top && background(right - 20, top - 1)) --top;
    return ui::Rect{left, top, right, best->bottom};
}

// The columns of a grid row whose cells hold text.
std::set<int> written_cells(const ui::RgbaImage& image, ui::Rect grid, int row, int columns) {
    std::set<int> cells;
    for (int c = 0; c < columns; ++c) {
        const float x0 = grid.left + c * terminal::kTerminalCellWidth;
        const float y0 = grid.top + row * terminal::kTerminalCellHeight;
        int bright = 0;
        for (float y = y0 + 1; y < y0 + terminal::kTerminalCellHeight - 1; ++y)
            for (float x = x0 + 1; x < x0 + terminal::kTerminalCellWidth - 1; ++x)
                bright += test::pixel(image, x, y).r > 140;
        if (bright > 0) cells.insert(c);
    }
    return cells;
}

class TerminalDesksEndToEnd : public test::WindowDriveTest {};

TEST_F(TerminalDesksEndToEnd, AShellLaunchedFromTheAddAgentMenuRunsWhatIsTypedAtItsDesk) {
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks", "Lighthouse"]}]})");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect central = window::frame_layout(kScreen, false).central;

    // The campus draws the first room's "Add agent" button; it opens the room's
    // desk wheel, whose hub opens the launch window for the room.
    const std::vector<std::size_t> agents(2, 0);
    const campus::view::CampusScreenPlaces places =
        campus::view::campus_screen_places(central, {2, {}, nullptr, agents, std::nullopt});
    const ui::Rect button = places.add_agent_buttons[0];
    const ui::Vec2 add_agent = button.center();
    const ui::Vec2 terminal_entry = places.rooms[0].center();
    const float font = text.font_size(), frame = font + 8.0f;

    // The launch window: its items in order with the theme's 6-point item spacing.
    const float w = window::view::kLaunchDialogWidth;
    const float wrap = w - 28.0f;
    const float left = kScreen.center().x - w / 2 + 14.0f;
    float y = window::view::kDialogTop + font + 8.0f + 14.0f;
    y += text.toolkit_wrapped_height("Starts an interactive CLI terminal. Use + Structured agent for Codex, Claude "
                                     "Code, Kiro, Cursor, or OpenCode conversations with streaming protocol state.",
                                     wrap) + 6;
    y += font + 6;   // "Display name"
    y += frame + 6;  // its field
    y += frame + 6;  // quick picks
    y += font + 6;   // "Executable (installed name or full path)"
    const ui::Vec2 executable{left + 100, y + frame / 2};
    y += frame + 6;
    y += frame + 6;  // "CLI arguments / model settings"
    y += frame + 6;  // "Account"
    y += text.toolkit_wrapped_height("Choose a recognized provider executable to select a saved account.", wrap) + 6;
    y += frame + 6;  // "Group"
    y += text.toolkit_wrapped_height("Folder: " + home_.string(), wrap) + 6;
    y += frame + 6;  // "Save launch settings for next time"
    // The second box with its label wrapped beside it, the text on the box's frame padding.
    y += std::max(frame, 4 + text.toolkit_wrapped_height(window::view::kStartWithAppLabel, wrap - frame - 8)) + 6;
    y += text.toolkit_wrapped_height("Saved arguments are plain local settings. Never put tokens or passwords here; "
                                     "session-only API keys are configured in Provider library and are not saved.",
                                     wrap) + 6;
    y += frame + 6;  // "Agent terminals"
    y += text.toolkit_wrapped_height("Each terminal starts a separate CLI process and may consume memory/API "
                                     "credits. Agents share this folder; use separate worktrees for isolated edits.",
                                     wrap) + 6;
    const ui::Vec2 launch{left + text.toolkit_width("Launch") / 2 + 9, y + frame / 2};

    // The selected desk's screen fills the central area above its line input.
    const ui::Vec2 screen{central.center().x, central.bottom - 120};

    test::Drive run = drive({click(add_agent, "menu"),
                             click(terminal_entry, "dialog"),
                             press_key("ctrl+a", "name-selected"),
                             type_text("Shell", "named"),
                             click(executable, "executable-focused"),
                             type_text("/bin/sh", "executable"),
                             click(launch, "launched"),
                             click(screen, "captured"),
                             type_text("echo hi", "typed"),
                             press_key("Return", "ran"),
                             type_text("exit", "exit-typed"),
                             press_key("Return", "exited")},
                            "terminal-desk");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_GT(test::count_near(run.shots["start"], button, ui::Color32::rgb(0x00EDFF), 60), 20)
        << "the campus shows the room's add-agent button";

    // The shell echoed the line: "$ echo hi" on one row, "hi" alone on the next.
    const ui::RgbaImage& ran = run.shots["ran"];
    const std::optional<ui::Rect> grid = find_grid(ran, central);
    ASSERT_TRUE(grid) << "the desk's terminal screen is shown";
    const int columns = static_cast<int>(grid->width() / terminal::kTerminalCellWidth);
    const int rows = static_cast<int>(grid->height() / terminal::kTerminalCellHeight);
    bool echoed = false;
    std::string seen;
    for (int r = 1; r < rows && !echoed; ++r) {
        echoed = written_cells(ran, *grid, r, columns) == std::set<int>{0, 1} &&
                 written_cells(ran, *grid, r - 1, columns) == std::set<int>{0, 2, 3, 4, 5, 7, 8};
        if (r < 5) {
            seen += "\nrow " + std::to_string(r - 1) + ":";
            for (int c : written_cells(ran, *grid, r - 1, columns)) seen += " " + std::to_string(c);
        }
    }
    EXPECT_TRUE(echoed) << "the screen shows the command and its output; grid at " << grid->left << ", " << grid->top
                        << " to " << grid->right << ", " << grid->bottom << seen;
    EXPECT_GT(test::count_near(run.shots["captured"], {grid->left - 4, grid->top - 4, grid->right + 4, grid->top},
                               terminal::kTerminalFrameCaptured, 60),
              100)
        << "the clicked screen holds the keyboard";

    // The launch was saved for next time.
    const json::Value settings = test::parse_json(test::read_file(settings_file()));
    const json::Value* profiles = settings.find("profiles");
    ASSERT_TRUE(profiles && profiles->is_array() && profiles->as_array().size() == 1u)
        << test::read_file(settings_file());
    const json::Value& saved = profiles->as_array()[0];
    EXPECT_EQ(saved.find("name")->as_string(), "Shell");
    EXPECT_EQ(saved.find("executable")->as_string(), "/bin/sh");
}

}  // namespace
}  // namespace vantoril
