// The File changes panel of a seeded workspace whose folder is a real git
// repository: the sidebar's switch shows the changed files, and a click on a
// file opens its changes side by side.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/files.h"
#include "support/run_program.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::count_near;
using test::kScreen;

void git_in(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> argv{"/usr/bin/env", "git", "-C", dir.string(), "-c", "user.name=T",
                                  "-c", "user.email=t@example.invalid"};
    argv.insert(argv.end(), args.begin(), args.end());
    const test::ProgramRun run = test::run_program(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

class ChangesPanelEndToEnd : public test::WindowDriveTest {};

// The switch bar: the first sidebar row whose border colour spans most of the list.
std::optional<float> find_switch_top(const ui::RgbaImage& image, ui::Rect sidebar) {
    for (float y = sidebar.top; y < sidebar.bottom; y += 1.0f) {
        const int n = count_near(image, {sidebar.left, y, sidebar.right, y + 1.0f}, ui::LINE_STRONG, 2);
        if (n > sidebar.width() * 0.8f) return y;
    }
    return std::nullopt;
}

// A repository with a modified, a renamed and an untracked file.
void make_harbour(const fs::path& repo) {
    fs::create_directories(repo);
    git_in(repo, {"init", "-q", "-b", "main"});
    test::write_file(repo / "tide.txt", "low\nmid\nhigh\n");
    test::write_file(repo / "old.txt", "rope\n");
    git_in(repo, {"add", "-A"});
    git_in(repo, {"commit", "-q", "-m", "first"});
    test::write_file(repo / "tide.txt", "low\nMID\nhigh\nspring\n");
    git_in(repo, {"mv", "old.txt", "moved.txt"});
    test::write_file(repo / "new.txt", "fresh\n");
}

TEST_F(ChangesPanelEndToEnd, SwitchShowsTheChangedFilesAndAClickOpensTheSplitDiff) {
    const fs::path repo = root_ / "harbour";
    make_harbour(repo);

    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + repo.string() +
                  R"(", "groups": ["Docks"]}]})");

    const ui::Rect sidebar = window::frame_layout(kScreen, false).sidebar;
    const test::Drive first = drive({}, "changes-panel-find");
    ASSERT_TRUE(first.shots.contains("start"));
    const std::optional<float> bar = find_switch_top(first.shots.at("start"), sidebar);
    ASSERT_TRUE(bar) << "no History / File changes switch in the sidebar";

    const float list_left = sidebar.left + window::kSidebarMarginX;
    const float list_right = sidebar.right - window::kSidebarMarginX;
    const ui::Vec2 changes_segment{list_left + (list_right - list_left) * 0.75f, *bar + 16.0f};
    const ui::Rect panel{list_left, *bar + 32.0f, list_right, *bar + 240.0f};
    // The list is read on a worker: each picture is taken once the window shows
    // what it waits for.
    auto modified_row_shown = [&](const ui::RgbaImage& shot) {
        return count_near(shot, {list_left, panel.top, list_left + 30.0f, panel.bottom}, ui::Color32::rgb(0xF5CA52), 40) >
               0;
    };
    const test::Drive listed = drive({click(changes_segment, "changes-clicked"), test::watch_screen(modified_row_shown, "changes")},
                                     "changes-panel-list");
    ASSERT_TRUE(listed.shots.contains("changes"));
    const ui::RgbaImage& changes = listed.shots.at("changes");
    // The chosen segment's accent line, and each status in its colour: the
    // rename and the untracked file in the accent, the modification in amber.
    EXPECT_GT(count_near(changes, {list_left, *bar, list_right, *bar + 32.0f}, ui::ACCENT_CYAN, 10), 40);
    std::optional<float> modified_row;
    for (float y = panel.top; y < panel.bottom && !modified_row; y += 1.0f)
        if (count_near(changes, {list_left, y, list_left + 30.0f, y + 1.0f}, ui::Color32::rgb(0xF5CA52), 40) > 0)
            modified_row = y;
    ASSERT_TRUE(modified_row) << "no modified file row in the panel";
    EXPECT_GT(count_near(changes, {list_left, panel.top, list_left + 30.0f, *modified_row - 4.0f}, ui::ACCENT_CYAN, 40), 1);

    const ui::Color32 before_cell = ui::Color32::rgb(0x37181C), after_cell = ui::Color32::rgb(0x123024);
    // The untracked file's row follows the modified one (rows are 25 points high).
    auto split_shown = [&](const ui::RgbaImage& shot) {
        return count_near(shot, kScreen, before_cell, 3) > 200 && count_near(shot, kScreen, after_cell, 3) > 200;
    };
    auto untracked_shown = [&](const ui::RgbaImage& shot) {
        return count_near(shot, kScreen, after_cell, 3) > 200 && count_near(shot, kScreen, before_cell, 3) < 3;
    };
    const test::Drive run =
        drive({click(changes_segment, "changes-clicked"), test::watch_screen(modified_row_shown, "changes"),
               click({list_left + 60.0f, *modified_row + 4.0f}, "diff-clicked"), test::watch_screen(split_shown, "diff"),
               click({list_left + 60.0f, *modified_row + 4.0f + 25.0f}, "other-clicked"),
               test::watch_screen(untracked_shown, "other")},
              "changes-panel");
    ASSERT_TRUE(run.shots.contains("diff"));
    const ui::RgbaImage& diff = run.shots.at("diff");
    // The split view paints the changed cells in their colours, beside each other,
    // and opens beside the file list, not over it.
    EXPECT_GT(count_near(diff, kScreen, before_cell, 3), 200);
    EXPECT_GT(count_near(diff, kScreen, after_cell, 3), 200);
    EXPECT_EQ(count_near(diff, sidebar, before_cell, 3) + count_near(diff, sidebar, after_cell, 3), 0)
        << "the diff window covers the file list";
    EXPECT_GT(count_near(diff, panel, ui::Color32::rgb(0xF5CA52), 40), 0) << "the modified file's row is hidden";

    // The list stays usable: another row's click shows that file's changes,
    // an untracked file's lines on the right only.
    ASSERT_TRUE(run.shots.contains("other"));
    const ui::RgbaImage& other = run.shots.at("other");
    EXPECT_GT(count_near(other, kScreen, after_cell, 3), 200);
    EXPECT_LT(count_near(other, kScreen, before_cell, 3), 3);
}

// A repository whose configuration and attributes name commands for every
// file: the panel lists it and shows a diff, and none of them runs.
TEST_F(ChangesPanelEndToEnd, AHostileRepositoryIsListedAndDiffedWithoutRunningItsCommands) {
    const fs::path repo = root_ / "harbour";
    make_harbour(repo);
    const fs::path marker = root_ / "repository-command-ran";
    const fs::path script = root_ / "mark.sh";
    test::write_file(script, "#!/bin/sh\necho \"$0 $*\" >> '" + marker.string() + "'\nexit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"filter.evil.process", script.string()},
             {"filter.evil.clean", script.string()},
             {"filter.evil.required", "true"},
             {"diff.evil.textconv", script.string()},
             {"diff.evil.command", script.string()},
             {"diff.external", script.string()},
             {"core.fsmonitor", script.string()},
             {"core.pager", script.string()}})
        git_in(repo, {"config", key, value});
    test::write_file(repo / ".gitattributes", "* filter=evil diff=evil\n");
    fs::copy_file(script, repo / ".git" / "hooks" / "post-index-change");
    // A touched file makes git refresh the index, which is when the hook would run.
    fs::last_write_time(repo / "tide.txt", fs::last_write_time(repo / "tide.txt") + std::chrono::hours(1));

    seed_settings(R"({"version": 1, "workspaces": [{"name": "Harbour", "directory": ")" + repo.string() +
                  R"(", "groups": ["Docks"]}]})");
    const ui::Rect sidebar = window::frame_layout(kScreen, false).sidebar;
    const test::Drive first = drive({}, "hostile-changes-find");
    ASSERT_TRUE(first.shots.contains("start"));
    const std::optional<float> bar = find_switch_top(first.shots.at("start"), sidebar);
    ASSERT_TRUE(bar) << "no History / File changes switch in the sidebar";
    const float list_left = sidebar.left + window::kSidebarMarginX;
    const float list_right = sidebar.right - window::kSidebarMarginX;
    const ui::Vec2 changes_segment{list_left + (list_right - list_left) * 0.75f, *bar + 16.0f};
    const ui::Rect panel{list_left, *bar + 32.0f, list_right, *bar + 240.0f};
    const ui::Color32 amber = ui::Color32::rgb(0xF5CA52);
    auto modified_row_shown = [&](const ui::RgbaImage& shot) {
        return count_near(shot, {list_left, panel.top, list_left + 30.0f, panel.bottom}, amber, 40) > 0;
    };
    const test::Drive listed = drive(
        {click(changes_segment, "changes-clicked"), test::watch_screen(modified_row_shown, "changes")},
        "hostile-changes-list");
    ASSERT_TRUE(listed.shots.contains("changes"));
    std::optional<float> modified_row;
    for (float y = panel.top; y < panel.bottom && !modified_row; y += 1.0f)
        if (count_near(listed.shots.at("changes"), {list_left, y, list_left + 30.0f, y + 1.0f}, amber, 40) > 0)
            modified_row = y;
    ASSERT_TRUE(modified_row) << "no modified file row in the panel";

    const ui::Color32 before_cell = ui::Color32::rgb(0x37181C), after_cell = ui::Color32::rgb(0x123024);
    auto split_shown = [&](const ui::RgbaImage& shot) {
        return count_near(shot, kScreen, before_cell, 3) > 200 && count_near(shot, kScreen, after_cell, 3) > 200;
    };
    const test::Drive run =
        drive({click(changes_segment, "changes-clicked"), test::watch_screen(modified_row_shown, "changes"),
               click({list_left + 60.0f, *modified_row + 4.0f}, "diff-clicked"), test::watch_screen(split_shown, "diff")},
              "hostile-changes");
    EXPECT_TRUE(run.shots.contains("diff")) << "the modified file's changes were not shown";
    EXPECT_FALSE(fs::exists(marker)) << test::read_file(marker);
}

}  // namespace
}  // namespace vantoril
