// "Stop process" at a terminal desk of the real program's window: the whole
// job ends at once, so a shell's hang-up trap never runs.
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

// A process of the program's tree that has ended: gone, or a zombie not yet reaped.
bool ended(const std::string& pid) {
    const std::string stat = test::read_file("/proc/" + pid + "/stat");
    if (stat.empty()) return true;
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

TEST_F(TerminalStopEndToEnd, StopEndsTheShellBeforeItsHangUpTrapRuns) {
    // A saved terminal that starts with the program, notes its pid, and
    // would note a hang-up.
    const std::string script =
        "trap 'echo hung-up > hup.txt; exit 0' HUP; echo $$ > pid.txt; echo ready; while :; do sleep 1; done";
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

    const fs::path pid = home_ / "pid.txt";
    auto shell_ended = [&](const ui::RgbaImage&) {
        std::string text = test::read_file(pid);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return !text.empty() && ended(text);
    };
    test::Drive run = drive({click(desk, "desk"), test::wait_for_text(fs::relative(pid, root_).string(), "\n", "ready"),
                             click(stop, "stopped"), test::watch_screen(shell_ended, "ended")},
                            "terminal-stop");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_FALSE(fs::exists(home_ / "hup.txt")) << "the shell answered a hang-up before the job was stopped";
}

}  // namespace
}  // namespace vantoril
