// Terminal desks from the real program's window on a virtual X server: a
// room's "＋ agent" opens the add-agent menu, its terminal entry the launch
// window, which starts /bin/sh at a desk; the desk is selected, takes the
// keyboard when its screen is clicked, and what is typed reaches the shell.
// A desk's screen draws wide characters, emoji, combining marks and styles.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "json/value.h"
#include "support/files.h"
#include "support/json_text.h"
#include "terminal/view/terminal_view.h"
#include "ui/palette.h"
#include "shell/view/terminal_launch_dialog.h"
#include "shell/view/workspace_dialogs.h"
#include "shell/window_chrome.h"
#include "shell/sidebar_layout.h"
#include "shell/view/top_bar.h"
#include "core/central_views.h"
#include "core/inspector_card.h"
#include "manager/manager_records.h"
#include "features/campus/campus.h"
#include "features/campus/view/campus_view.h"
#include "terminal/terminal_screen.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;
using test::TextMeasure;
using test::type_text;

// The selected terminal's inspector, on the right of the central area.
ui::Rect terminal_inspector(ui::Rect central) {
    return window::split_for_inspector(central, window::kTerminalInspectorWidth, window::kTerminalInspectorMinWidth)
        .inspector;
}

// The terminal grid: the longest run of rows painted in the terminal's
// background colour across most of the area (text fields share the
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
        // Most of a row, also one of text in a narrow inspector.
        if (count >= central.width() * 0.4f) {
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
    float top = best->top;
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

// Pixels of a grid cell's box (a span of `cols` cells) that pass `test`.
int cell_pixels(const ui::RgbaImage& image, ui::Rect grid, int row, int col, int cols,
                const std::function<bool(test::Pixel)>& test) {
    const float x0 = grid.left + col * terminal::kTerminalCellWidth;
    const float y0 = grid.top + row * terminal::kTerminalCellHeight;
    int count = 0;
    for (float y = y0 + 1; y < y0 + terminal::kTerminalCellHeight - 1; ++y)
        for (float x = x0 + 1; x < x0 + cols * terminal::kTerminalCellWidth - 1; ++x) count += test(test::pixel(image, x, y));
    return count;
}
bool lit_pixel(test::Pixel p) { return p.r > 90; }
// Saturated: a colour, not a grey of the text's antialiasing.
bool coloured_pixel(test::Pixel p) { return std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) > 80; }

// Whether, in rows `from`..`to` of the cells' row, one pixel row is bright
// across most of `cols` cells.
bool line_across(const ui::RgbaImage& image, ui::Rect grid, int row, int cols, float from, float to) {
    const float y0 = grid.top + row * terminal::kTerminalCellHeight;
    for (float y = y0 + from; y <= y0 + to; ++y) {
        int lit = 0;
        for (float x = grid.left + 1; x < grid.left + cols * terminal::kTerminalCellWidth - 1; ++x)
            lit += test::pixel(image, x, y).r > 100;
        if (lit >= 0.9 * (cols * terminal::kTerminalCellWidth - 2)) return true;
    }
    return false;
}

// Each sidebar line's rectangle as the program lays the lines out, notes
// measured as they wrap.
std::vector<ui::Rect> sidebar_line_rects(const storage::Settings& settings,
                                         std::span<const window::TerminalDeskFacts> terminals, TextMeasure& text) {
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({settings, state, terminals, {}, manager, false}));
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    std::vector<ui::Rect> out;
    float y = side.list.top;
    for (const window::SidebarLine& line : lines) {
        const float height = line.kind == window::SidebarLineKind::Note
                                 ? text.wrapped_height(line.text, line.text_size, side.list.width())
                                 : line.height;
        out.push_back({side.list.left, y, side.list.right, y + height});
        y += height + (line.kind == window::SidebarLineKind::Space ? 0.0f : window::kSidebarLineGap);
    }
    return out;
}

ui::Rect sidebar_line_rect(const storage::Settings& settings, std::span<const window::TerminalDeskFacts> terminals,
                           TextMeasure& text, window::SidebarTarget target, std::uint64_t id) {
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({settings, state, terminals, {}, manager, false}));
    const auto i = window::find_sidebar_line(lines, target, id);
    EXPECT_TRUE(i) << "no such sidebar line";
    return i ? sidebar_line_rects(settings, terminals, text)[*i] : ui::Rect{};
}

// Where a person clicks to start /bin/sh at a desk of the first room, and the
// desk's screen once it runs.
struct ShellLaunchSpots {
    ui::Vec2 add_agent, terminal_entry, executable, launch, screen;
    ui::Rect add_agent_button;
};

class TerminalDesksEndToEnd : public test::WindowDriveTest {
protected:
    void seed_harbour() {
        seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                      R"(", "groups": ["Docks", "Lighthouse"]}]})");
    }

    ShellLaunchSpots shell_launch_spots(TextMeasure& text) const {
        ShellLaunchSpots spots;
        const ui::Rect central = window::frame_layout(kScreen, false).central;
        // The campus draws the first room's "Add agent" button; it opens the room's
        // desk wheel, whose hub opens the launch window for the room.
        const std::vector<std::size_t> agents(2, 0);
        const campus::view::CampusScreenPlaces places =
            campus::view::campus_screen_places(central, {2, {}, nullptr, agents, std::nullopt});
        spots.add_agent_button = places.add_agent_buttons[0];
        spots.add_agent = spots.add_agent_button.center();
        spots.terminal_entry = places.rooms[0].center();
        const float font = text.font_size(), frame = font + 8.0f;

        // The launch window: its items in order with the theme's 6-point item spacing.
        const float w = window::view::kLaunchDialogWidth;
        const float wrap = w - 28.0f;
        const float left = kScreen.center().x - w / 2 + 14.0f;
        float y = window::view::kDialogTop + font + 8.0f + 14.0f;
        y += text.toolkit_wrapped_height(window::view::kLaunchDialogIntro, wrap) + 6;
        y += font + 6;   // "Display name"
        y += frame + 6;  // its field
        y += frame + 6;  // quick picks
        y += font + 6;   // "Executable (installed name or full path)"
        spots.executable = {left + 100, y + frame / 2};
        y += frame + 6;
        y += frame + 6;  // "CLI arguments / model settings"
        y += frame + 6;  // "Account"
        y += text.toolkit_wrapped_height("Choose a recognized provider executable to select a saved account.", wrap) + 6;
        y += frame + 6;  // "Group"
        y += text.toolkit_wrapped_height("Folder: " + home_.string(), wrap) + 6;
        y += frame + 6;  // "Save launch settings for next time"
        // The second box with its label wrapped beside it, the text on the box's frame padding.
        y += std::max(frame, 4 + text.toolkit_wrapped_height(window::view::kStartWithAppLabel, wrap - frame - 4)) + 6;
        y += text.toolkit_wrapped_height("Saved arguments are plain local settings. Never put tokens or passwords here; "
                                         "session-only API keys are configured in Provider library and are not saved.",
                                         wrap) + 6;
        y += frame + 6;  // "Agent terminals"
        y += text.toolkit_wrapped_height("Each terminal starts a separate CLI process and may consume memory/API "
                                         "credits. Agents share this folder; use separate worktrees for isolated edits.",
                                         wrap) + 6;
        spots.launch = {left + text.toolkit_width("Launch") / 2 + 9, y + frame / 2};
        // The selected desk's screen fills its inspector above its line input.
        const ui::Rect desk = terminal_inspector(central);
        spots.screen = {desk.center().x, desk.bottom - 120};
        return spots;
    }

    // The clicks and keys that start /bin/sh as "Shell" and give its screen the keyboard.
    static std::vector<test::Step> launch_shell(const ShellLaunchSpots& spots) {
        return {click(spots.add_agent, "menu"),
                click(spots.terminal_entry, "dialog"),
                press_key("ctrl+a", "name-selected"),
                type_text("Shell", "named"),
                click(spots.executable, "executable-focused"),
                type_text("/bin/sh", "executable"),
                click(spots.launch, "launched"),
                click(spots.screen, "captured")};
    }
};

TEST_F(TerminalDesksEndToEnd, AShellLaunchedFromTheAddAgentMenuRunsWhatIsTypedAtItsDesk) {
    seed_harbour();
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ShellLaunchSpots spots = shell_launch_spots(text);
    const ui::Rect button = spots.add_agent_button;

    std::vector<test::Step> steps = launch_shell(spots);
    for (test::Step step : {type_text("echo hi", "typed"), press_key("Return", "ran"), type_text("exit", "exit-typed"),
                            press_key("Return", "exited")})
        steps.push_back(std::move(step));
    test::Drive run = drive(steps, "terminal-desk");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_GT(test::count_near(run.shots["start"], button, ui::Color32::rgb(0x00EDFF), 60), 20)
        << "the campus shows the room's add-agent button";

    // The shell echoed the line: "$ echo hi" on one row, "hi" alone on the next.
    const ui::RgbaImage& ran = run.shots["ran"];
    const std::optional<ui::Rect> grid = find_grid(ran, terminal_inspector(central));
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

TEST_F(TerminalDesksEndToEnd, AShellAtADeskCallsTheWindowsToolsWithTheProgramItWasGiven) {
    seed_harbour();
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ShellLaunchSpots spots = shell_launch_spots(text);

    // The person asks for the terminal's tool list, then calls a tool that only
    // structured agents have; each reply is printed and kept in a file.
    const std::string refusal_line =
        R"({"error":"quarryden_inspect is available to structured agents only; a terminal session or plugin has )"
        R"(quarryden_plugin, quarryden_workspace and quarryden_read_image","success":false})";
    // The refusal as the desk's screen shows it: from the top (the screen was
    // cleared), its characters fill the cells where the text has no blank, row
    // after row, and the shell's prompt follows on the next row.
    struct ReplySeen {
        std::size_t expected = 0, matched = 0, stray = 0;
        std::set<int> after;
        bool shown() const { return expected > 0 && matched * 100 >= expected * 95 && stray == 0 && after == std::set<int>{0}; }
    };
    auto reply_seen = [&](const ui::RgbaImage& shot) -> std::optional<ReplySeen> {
        const std::optional<ui::Rect> grid = find_grid(shot, terminal_inspector(central));
        if (!grid) return std::nullopt;
        const int columns = static_cast<int>(grid->width() / terminal::kTerminalCellWidth);
        if (columns <= 20) return std::nullopt;
        const int reply_rows = static_cast<int>((refusal_line.size() + columns - 1) / columns);
        ReplySeen seen;
        for (int r = 0; r < reply_rows; ++r) {
            const std::set<int> cells = written_cells(shot, *grid, r, columns);
            for (int c = 0; c < columns; ++c) {
                const std::size_t at = static_cast<std::size_t>(r) * columns + c;
                const bool letter = at < refusal_line.size() && refusal_line[at] != ' ';
                seen.expected += letter;
                seen.matched += letter && cells.count(c);
                seen.stray += !letter && cells.count(c);
            }
        }
        seen.after = written_cells(shot, *grid, reply_rows, columns);
        return seen;
    };
    std::vector<test::Step> steps = launch_shell(spots);
    for (test::Step step :
         {type_text(R"(clear; "$BRINMARSH_QUARRYDEN_EXE" --quarryden-tool quarryden_mcp_tools '{}' r1 >tools.json; cat tools.json)",
                    "list-typed"),
          press_key("Return", "listed"),
          type_text(R"(clear; "$BRINMARSH_QUARRYDEN_EXE" --quarryden-tool quarryden_inspect '{}' r2 >inspect.json; cat inspect.json)",
                    "inspect-typed"),
          press_key("Return", "inspect-sent"),
          test::watch_screen([&](const ui::RgbaImage& shot) {
              const std::optional<ReplySeen> seen = reply_seen(shot);
              return seen && seen->shown();
          }, "refused"),
          type_text("exit", "exit-typed"), press_key("Return", "exited")})
        steps.push_back(std::move(step));
    test::Drive run = drive(steps, "terminal-tools");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The tool list a terminal gets: the workspace and plugin tools and the image reader.
    const std::string listed = test::read_file(home_ / "tools.json");
    ASSERT_FALSE(listed.empty()) << "the shell got no reply";
    const json::Value tools = test::parse_json(listed);
    ASSERT_TRUE(tools.find("success") && tools.find("success")->is_bool() && tools.find("success")->as_bool())
        << listed.substr(0, 400);
    const json::Value* result = tools.find("result");
    ASSERT_TRUE(result && result->find("tools") && result->find("tools")->is_array()) << listed.substr(0, 400);
    std::vector<std::string> names;
    for (const json::Value& entry : result->find("tools")->as_array())
        if (const json::Value* name = entry.find("name"); name && name->is_string()) names.push_back(name->as_string());
    EXPECT_EQ(names, (std::vector<std::string>{"quarryden_workspace", "quarryden_plugin", "quarryden_read_image"}));

    // A manager tool is refused to a terminal, in words.
    EXPECT_EQ(test::read_file(home_ / "inspect.json"), refusal_line + "\n");

    // The refusal is what the desk's screen shows.
    const std::optional<ReplySeen> seen = reply_seen(run.shots["refused"]);
    ASSERT_TRUE(seen) << "the desk's terminal screen is shown";
    EXPECT_GE(seen->matched * 100, seen->expected * 95) << seen->matched << " of " << seen->expected
                                                        << " characters of the reply seen";
    EXPECT_EQ(seen->stray, 0u) << "written cells where the reply has blanks";
    EXPECT_EQ(seen->after, (std::set<int>{0})) << "the prompt after the reply";
}

TEST_F(TerminalDesksEndToEnd, TheTopBarsAddAgentOffersThePlainTerminalFirst) {
    seed_harbour();
    kill_at_end_ = true;  // the shell it starts still runs
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ShellLaunchSpots spots = shell_launch_spots(text);

    // The top bar from its right end: the caption buttons, the capacity, a
    // separator, the counters, a separator, then "＋ agent".
    namespace v = window::view;
    const ui::Rect bar = window::frame_layout(kScreen, false).title_bar;
    float right = v::caption_button_rects(bar, 3).front().left - v::kTopBarSpacing;
    right -= text.width(window::application_capacity_label({}, {}), v::kCountTextSize) + v::kTopBarSpacing + 1 +
             v::kTopBarSpacing;
    storage::Settings harbour;
    harbour.workspaces.resize(1);
    harbour.workspaces[0].groups = {"Docks", "Lighthouse"};
    const window::AgentCounts counts = window::workspace_agent_counts(harbour, 0, {}, {});
    right -= text.width(counts.active, v::kCountTextSize) + v::kTopBarSpacing + text.width(counts.rooms, v::kCountTextSize);
    right -= v::kTopBarSpacing + 1;
    // "＋ tab" lies between the separator and "＋ agent".
    right -= v::kTopBarSpacing + v::new_tab_button_width(text.width(v::kNewTabRest, v::kNewTabTextSize));
    const float plus_width = v::kAddAgentTextSize + text.width(" agent", v::kAddAgentTextSize) + 4;
    const float plus_height = std::max(text.wrapped_height(" agent", v::kAddAgentTextSize, 1000), v::kAddAgentTextSize) + 4;
    const float plus_left = right - v::kTopBarSpacing - plus_width;
    const float centre = bar.top + ui::kCaptionButtonHeight / 2;
    const ui::Vec2 add_agent{plus_left + plus_width / 2, centre};
    // Its menu opens under it; "Terminal / provider TUI" is the first item.
    const ui::Vec2 terminal_entry{plus_left + 14 + 30, centre + plus_height / 2 + 14 + (text.font_size() + 8) / 2};

    test::Drive run = drive({click(add_agent, "menu"), click(terminal_entry, "dialog"),
                             press_key("ctrl+a", "name-selected"), type_text("Shell", "named"),
                             click(spots.executable, "executable-focused"), type_text("/bin/sh", "executable"),
                             click(spots.launch, "launched"),
                             test::watch_screen(
                                 [&](const ui::RgbaImage& shot) { return find_grid(shot, terminal_inspector(central)).has_value(); },
                                 "shell-shown")},
                            "top-bar-terminal");
    // The menu's "Terminal / provider TUI" opened the launch window, which started the shell at a desk.
    EXPECT_TRUE(find_grid(run.shots["shell-shown"], terminal_inspector(central))) << "the shell's desk shows its screen";
    const json::Value settings = test::parse_json(test::read_file(settings_file()));
    const json::Value* profiles = settings.find("profiles");
    ASSERT_TRUE(profiles && profiles->is_array() && profiles->as_array().size() == 1u)
        << test::read_file(settings_file());
    EXPECT_EQ(profiles->as_array()[0].find("executable")->as_string(), "/bin/sh");
}

TEST_F(TerminalDesksEndToEnd, ASavedTerminalsEntryOpensItsSettingsAndItsSwitchAndCrossChangeIt) {
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks", "Lighthouse"]}],
 "profiles": [{"name": "Probe", "workspace": 0, "group": 1, "executable": "/bin/sh",
               "args": ["-c", "echo saved > saved-ran.txt; sleep 120"], "startup": false}]})");
    kill_at_end_ = true;
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const ShellLaunchSpots spots = shell_launch_spots(text);

    storage::Settings seeded;
    seeded.workspaces.resize(1);
    seeded.workspaces[0].id = storage::WorkspaceId{1};
    seeded.workspaces[0].name = "Harbour";
    seeded.workspaces[0].groups = {"Docks", "Lighthouse"};
    seeded.workspaces[0].group_ids = {storage::GroupId{2}, storage::GroupId{3}};
    seeded.profiles.resize(1);
    seeded.profiles[0].name = "Probe";
    seeded.profiles[0].group = 1;
    // Before the launch the team is empty; after it the terminal's row stands above.
    const ui::Rect before = sidebar_line_rect(seeded, {}, text, window::SidebarTarget::SavedTerminal, 0);
    window::TerminalDeskFacts probe;
    probe.name = "Probe";
    probe.workspace_id = seeded.workspaces.at(0).id;
    probe.desk = window::DeskId{1};
    const std::vector<window::TerminalDeskFacts> running = {probe};
    const ui::Rect after = sidebar_line_rect(seeded, running, text, window::SidebarTarget::SavedTerminal, 0);
    const window::SavedTerminalControls controls_before = window::saved_terminal_controls(before);
    const window::SavedTerminalControls controls_after = window::saved_terminal_controls(after);

    // The entry is drawn where the clicks go before the first of them.
    test::Drive run = drive({test::watch_screen(
                                 [&](const ui::RgbaImage& shot) {
                                     return test::count_near(shot, before, window::kTerminalRowColor, 40) > 5;
                                 },
                                 "entry-shown"),
                             click(controls_before.startup.center(), "startup-on"),
                             test::wait_for_text("profile/config/workspaces.json", R"("startup": true)", "startup-saved"),
                             click({before.left + 30, before.center().y}, "settings-open"),
                             click(spots.launch, "launched"),
                             test::wait_for_text("home/saved-ran.txt", "saved", "ran"),
                             click(controls_after.forget.center(), "forgotten")},
                            "saved-terminal");
    // The entry's name opened the launch window filled from it: Launch ran its saved command.
    EXPECT_EQ(test::read_file(home_ / "saved-ran.txt"), "saved\n");
    EXPECT_TRUE(find_grid(run.shots["ran"], terminal_inspector(window::frame_layout(kScreen, false).central)))
        << "the launched terminal's desk is shown";
    // "×" forgot it; the terminal it started keeps running.
    const json::Value settings = test::parse_json(test::read_file(settings_file()));
    const json::Value* profiles = settings.find("profiles");
    EXPECT_TRUE(!profiles || (profiles->is_array() && profiles->as_array().empty())) << test::read_file(settings_file());
    EXPECT_TRUE(test::count_near(run.shots["forgotten"], after, window::kTerminalRowColor, 40) == 0)
        << "the entry left the sidebar";
}

TEST_F(TerminalDesksEndToEnd, ATerminalDrawsWideCharactersEmojiCombiningMarksAndStyles) {
    // A saved terminal that starts with the program; once its desk shows (and
    // fits the terminal to itself) it prints the probe.
    const std::string probe =
        "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA \xF0\x9F\x99\x82\xF0\x9F\x9A\x80\n"  // 漢字かな 🙂🚀
        "e\xCC\x81 a\xCC\x88 n\xCC\x83\n"                                                      // e, a, n and marks
        "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98\n"  // ┌─┐└─┘
        "\x1b[1mbold\x1b[0m\n\x1b[3mitalic\x1b[0m\n\x1b[4munderline\x1b[0m\n\x1b[2mdim\x1b[0m\n"
        "\x1b[9mstrike\x1b[0m\n\x1b[7minverse\x1b[0m\n";
    test::write_file(home_ / "probe.txt", probe);
    test::write_file(home_ / "probe.sh", "cd \"$(dirname \"$0\")\"\n"
                                         "while [ \"$(stty size)\" = \"28 90\" ]; do sleep 0.1; done\n"
                                         "cat probe.txt\necho done > probe-done.txt\nexec sleep 120\n");
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks"]}], "profiles": [{"name": "probe", "workspace": 0, "group": 0, )"
                  R"("executable": "/bin/sh", "args": [")" + (home_ / "probe.sh").string() + R"("], "startup": true}]})");
    kill_at_end_ = true;  // the terminal still runs

    // The terminal sits at the room's first desk of the campus.
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const std::vector<std::size_t> agents{1};
    const campus::view::CampusScreenPlaces at =
        campus::view::campus_screen_places(central, {1, {}, nullptr, agents, std::nullopt});
    const auto world = campus::campus_room_rects({1, {}, nullptr, agents, std::nullopt});
    const ui::Rect d = campus::place_campus_desk(
        {world[0], campus::campus_desk_columns(world[0].width()), 0, campus::kRoleWorker, false, std::nullopt});
    const ui::Vec2 desk{at.rooms[0].left + ((d.left + d.right) / 2 - world[0].left) * at.scale,
                        at.rooms[0].top + ((d.top + d.bottom) / 2 - world[0].top) * at.scale};

    // The probe's last line, in inverse: its cells are filled with the text colour.
    auto inverse_shown = [&](const ui::RgbaImage& image, ui::Rect grid) {
        for (int col = 0; col < 7; ++col) {
            const test::Pixel p = test::pixel(image, grid.left + col * terminal::kTerminalCellWidth + 1,
                                              grid.top + 8 * terminal::kTerminalCellHeight + 15);
            if (!test::near(p, terminal::kTerminalDefaultText, 30)) return false;
        }
        return true;
    };
    test::Drive run = drive({click(desk, "desk"), test::wait_for_text("home/probe-done.txt", "done", "printed"),
                             test::watch_screen(
                                 [&](const ui::RgbaImage& image) {
                                     const std::optional<ui::Rect> grid = find_grid(image, terminal_inspector(central));
                                     return grid && inverse_shown(image, *grid);
                                 },
                                 "probed")},
                            "terminal-text");
    const ui::RgbaImage& shot = run.shots["probed"];
    const std::optional<ui::Rect> grid = find_grid(shot, terminal_inspector(central));
    ASSERT_TRUE(grid) << "the desk's terminal screen is shown";
    EXPECT_TRUE(inverse_shown(shot, *grid)) << "the inverse line is filled";

    // Row 0: each CJK character has ink in both of its cells (a "?" and a
    // blank would leave the second empty); each emoji is in colour.
    for (int col : {0, 2, 4, 6}) {
        EXPECT_GT(cell_pixels(shot, *grid, 0, col, 1, lit_pixel), 8) << "CJK at column " << col;
        EXPECT_GT(cell_pixels(shot, *grid, 0, col + 1, 1, lit_pixel), 8) << "CJK at column " << col << ", second cell";
    }
    for (int col : {9, 11}) EXPECT_GT(cell_pixels(shot, *grid, 0, col, 2, coloured_pixel), 20) << "emoji at column " << col;
    EXPECT_EQ(cell_pixels(shot, *grid, 0, 0, 8, coloured_pixel), 0) << "CJK in the text colour";
    // Row 1: the accented letters have ink above the x-height, their marks in their own cells.
    for (int col : {0, 2, 4}) {
        const float x0 = grid->left + col * terminal::kTerminalCellWidth, y0 = grid->top + terminal::kTerminalCellHeight;
        int above = 0;
        for (float y = y0 + 1; y < y0 + 5; ++y)
            for (float x = x0; x < x0 + terminal::kTerminalCellWidth; ++x) above += lit_pixel(test::pixel(shot, x, y));
        EXPECT_GT(above, 1) << "the mark over column " << col;
    }
    EXPECT_EQ(written_cells(shot, *grid, 1, 10), (std::set<int>{0, 2, 4}));
    // Row 2: box drawing in six cells.
    EXPECT_EQ(written_cells(shot, *grid, 2, 10), (std::set<int>{0, 1, 2, 3, 4, 5}));

    // Rows 4 to 7: the lines of underline and strike, dim at reduced intensity.
    EXPECT_TRUE(line_across(shot, *grid, 5, 9, 11, 16)) << "a line under \"underline\"";
    EXPECT_FALSE(line_across(shot, *grid, 4, 6, 11, 16)) << "no line under \"italic\"";
    EXPECT_TRUE(line_across(shot, *grid, 7, 6, 6, 10)) << "a line through \"strike\"";
    EXPECT_EQ(cell_pixels(shot, *grid, 6, 0, 3, [](test::Pixel p) { return p.r > 200; }), 0)
        << "dim text is not drawn at full intensity";
    EXPECT_GT(cell_pixels(shot, *grid, 6, 0, 3, [](test::Pixel p) { return p.r > 90; }), 10) << "dim text shows";
}

// A program that turned on mouse tracking gets the clicks and the drag made
// into its screen, at the cells under the pointer: the small fixture program
// writes each report it reads to a file.
TEST_F(TerminalDesksEndToEnd, ClicksReachAProgramThatTracksTheMouse) {
    const fs::path reports = home_ / "reports.txt";
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks"]}], "profiles": [{"name": "mouse", "workspace": 0, "group": 0, )"
                  R"("executable": "python3", "args": [")" VANTORIL_SOURCE_DIR R"(/tests/app/fixture_mouse_reports.py", ")" +
                  reports.string() + R"("], "startup": true}]})");
    kill_at_end_ = true;  // the program still runs

    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const std::vector<std::size_t> agents{1};
    const campus::view::CampusScreenPlaces at =
        campus::view::campus_screen_places(central, {1, {}, nullptr, agents, std::nullopt});
    const auto world = campus::campus_room_rects({1, {}, nullptr, agents, std::nullopt});
    const ui::Rect d = campus::place_campus_desk(
        {world[0], campus::campus_desk_columns(world[0].width()), 0, campus::kRoleWorker, false, std::nullopt});
    const ui::Vec2 desk{at.rooms[0].left + ((d.left + d.right) / 2 - world[0].left) * at.scale,
                        at.rooms[0].top + ((d.top + d.bottom) / 2 - world[0].top) * at.scale};
    // Points inside the selected desk's screen.
    const ui::Rect inspector = terminal_inspector(central);
    const ui::Vec2 left_click{inspector.center().x, inspector.bottom - 120};
    const ui::Vec2 right_click{left_click.x + 24, left_click.y};
    const ui::Vec2 drag_end{left_click.x - 40, left_click.y - 34};
    test::Drive run = drive({click(desk, "desk"), test::wait_for_text("home/reports.txt", "ready", "ready"),
                             click(left_click, "clicked"),
                             test::wait_for_text("home/reports.txt", "released 1", "click-reported"),
                             test::right_click(right_click, "right-clicked"),
                             test::wait_for_text("home/reports.txt", "released 2", "right-click-reported"),
                             test::drag(left_click, drag_end, "dragged"),
                             test::wait_for_text("home/reports.txt", "released 3", "drag-reported")},
                            "terminal-mouse");
    const ui::RgbaImage& shot = run.shots["drag-reported"];
    const std::optional<ui::Rect> grid = find_grid(shot, inspector);
    ASSERT_TRUE(grid) << "the desk's terminal screen is shown";
    // The report of a point: its cell, 1-based, column first.
    auto cell = [&](ui::Vec2 p) {
        return fmt::format("{};{}", static_cast<int>((p.x - grid->left) / terminal::kTerminalCellWidth) + 1,
                           static_cast<int>((p.y - grid->top) / terminal::kTerminalCellHeight) + 1);
    };
    std::vector<std::string> lines;
    {
        std::istringstream in(test::read_file(reports));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 11u) << test::read_file(reports);
    const std::vector<std::string> clicks(lines.begin(), lines.begin() + 7);
    EXPECT_EQ(clicks, (std::vector<std::string>{"ready", "0;" + cell(left_click) + "M", "0;" + cell(left_click) + "m",
                                                "released 1", "2;" + cell(right_click) + "M",
                                                "2;" + cell(right_click) + "m", "released 2"}));
    // The drag: its press, motions with the button held, its release at the end.
    EXPECT_EQ(lines[7], "0;" + cell(left_click) + "M");
    for (std::size_t i = 8; i + 2 < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with("32;")) << lines[i];
    EXPECT_EQ(lines[lines.size() - 2], "0;" + cell(drag_end) + "m");
    EXPECT_EQ(lines.back(), "released 3");
    EXPECT_GT(lines.size(), 11u) << "motion while the button was held";
}

}  // namespace
}  // namespace vantoril
