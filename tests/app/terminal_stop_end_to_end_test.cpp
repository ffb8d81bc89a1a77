// "Stop process" at a terminal desk of the real program's window: the shell is
// hung up first, as closing a terminal window does, so it can end by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/central_views.h"
#include "core/inspector_card.h"
#include "features/campus/campus.h"
#include "features/campus/view/campus_view.h"
#include "shell/window_chrome.h"
#include "support/files.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;

class TerminalStopEndToEnd : public test::WindowDriveTest {};

TEST_F(TerminalStopEndToEnd, StopHangsUpTheShellWhichEndsByItself) {
    // A saved terminal that starts with the program and notes a hang-up.
    const std::string script = "trap 'echo hung-up > hup.txt; exit 0' HUP; echo ready; while :; do sleep 1; done";
    std::string args = "\"-c\", \"" + script + "\"";
    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + home_.string() +
                  R"(", "groups": ["Docks"]}], "profiles": [{"name": "watch", "workspace": 0, "group": 0, )"
                  R"("executable": "/bin/sh", "args": [)" +
                  args + R"(], "startup": true}]})");
    test::TextMeasure text;
    ASSERT_TRUE(text.ok());

    // The terminal sits at the room's first desk of the campus.
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const std::vector<std::size_t> agents{1};
    const campus::view::CampusScreenPlaces at = campus::view::campus_screen_places(central, {1, {}, nullptr, agents, std::nullopt});
    const auto world = campus::campus_room_rects({1, {}, nullptr, agents, std::nullopt});
    const ui::Rect d = campus::place_campus_desk(
        {world[0], campus::campus_desk_columns(world[0].width()), 0, campus::kRoleWorker, false, std::nullopt});
    const ui::Vec2 desk{at.rooms[0].left + ((d.left + d.right) / 2 - world[0].left) * at.scale,
                        at.rooms[0].top + ((d.top + d.bottom) / 2 - world[0].top) * at.scale};

    // The opened desk's card: its name field (32 high), the process line, the
    // activity field and the room choice, then "Interrupt (Ctrl+C)" and "Stop process".
    const float font = text.font_size(), frame = font + 8.0f, gap = 6.0f;
    const ui::Rect inspector =
        window::split_for_inspector(central, window::kTerminalInspectorWidth, window::kTerminalInspectorMinWidth)
            .inspector;
    const float left = inspector.left + window::kPageMarginX + 14.0f;
    const float top = inspector.top + window::kPageMarginY + 12.0f + 32.0f + gap + font + gap + 2 * (frame + gap);
    const float interrupt = text.toolkit_width("Interrupt (Ctrl+C)") + 18.0f;
    const ui::Vec2 stop{left + interrupt + 8.0f + (text.toolkit_width("Stop process") + 18.0f) / 2, top + frame / 2};

    test::Drive run = drive({click(desk, "desk"), click(stop, "stopped"), test::wait_for_text(fs::relative(home_ / "hup.txt", root_).string(), "hung-up", "ended")},
                            "terminal-stop");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(test::read_file(home_ / "hup.txt"), "hung-up\n") << "the shell was not hung up";
}

}  // namespace
}  // namespace vantoril
