// The laptop opens the desk's conversation, flips its switch to "File
// changes", sees the desk's changed file, opens its diff, and flips back to
// "History" before it returns to the team.
#include <algorithm>

#include "remote_stages.h"
#include "shell/window_chrome.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::test {
namespace {

namespace fs = std::filesystem;

// Where the Conversation section draws the switch and the changes, as the
// page and the view lay them out in the program's window.
struct ChangesSpots {
    ui::Vec2 conversation, team;  // the sections' bar
    ui::Rect bar;                 // the History / File changes switch
    ui::Vec2 history, file_changes;
    ui::Rect area;     // the changes' area, its height at least
    ui::Vec2 tide;     // the first file's row
    ui::Rect badges;   // the rows' status badges
    ui::Rect diff;     // where the chosen file's diff shows
};

ChangesSpots changes_spots() {
    TextMeasure text;
    EXPECT_TRUE(text.ok());
    const float font = text.font_size(), spacing = 6.0f;
    const window::FrameLayout remote = window::frame_layout(kScreen, true);
    const float bar_left = remote.central.left + 16.0f, bar_middle = remote.central.top + 6.0f + font / 2.0f;
    ChangesSpots s;
    s.team = {bar_left + text.toolkit_width("Team") / 2.0f, bar_middle};
    s.conversation = {bar_left + text.toolkit_width("Team") + 22.0f + text.toolkit_width("Conversation") / 2.0f,
                      bar_middle};
    // Under the sections' bar: the panel's padding, the heading and its rule, then the switch, left of
    // the agent's inspector (picking the section picks the agent).
    const float left = remote.central.left + 20.0f, right = remote_inspector_split().page.right - 20.0f;
    const float bar_top = remote.central.top + 34.0f + 16.0f + font + spacing + 1.0f + spacing;
    s.bar = {left, bar_top, right, bar_top + 32.0f};
    s.history = {left + s.bar.width() * 0.25f, bar_top + 16.0f};
    s.file_changes = {left + s.bar.width() * 0.75f, bar_top + 16.0f};
    // The panel under the switch: the repository's name, then rows of 25.
    const float area_top = s.bar.bottom + spacing;
    s.area = {left, area_top, right, area_top + 160.0f};
    const float rows_top = area_top + font + spacing;
    s.tide = {left + 120.0f, rows_top + 12.5f};
    s.badges = {left, rows_top, left + 30.0f, rows_top + 25.0f};
    // The inspector beside the list leaves too little room for the diff: its
    // window, 850 × 580, opens in the middle, its top at the rows' as far as the
    // screen allows.
    const float diff_left = (kScreen.width() - 850.0f) / 2.0f;
    const float diff_top = std::clamp(rows_top, 12.0f, kScreen.height() - 580.0f - 12.0f);
    s.diff = {diff_left + 10.0f, diff_top + 40.0f, diff_left + 840.0f, diff_top + 570.0f};
    return s;
}

const ui::Color32 kAccent = ui::Color32::rgb(0x00EDFF);
const ui::Color32 kModifiedBadge = ui::Color32::rgb(0xF5CA52);
const ui::Color32 kAddedFill = ui::Color32::rgb(0x123024);
const ui::Color32 kRemovedFill = ui::Color32::rgb(0x37181C);

// The chosen half of the switch carries the accent along its bottom.
ScreenCheck chosen(const ChangesSpots& s, bool file_changes) {
    return [s, file_changes](const ui::RgbaImage& image) {
        const float middle = s.bar.left + s.bar.width() / 2.0f;
        const ui::Rect history{s.bar.left, s.bar.bottom - 5.0f, middle, s.bar.bottom};
        const ui::Rect changes{middle, s.bar.bottom - 5.0f, s.bar.right, s.bar.bottom};
        const int on = count_near(image, file_changes ? changes : history, kAccent, 40);
        const int off = count_near(image, file_changes ? history : changes, kAccent, 40);
        return on > 100 && off == 0;
    };
}

// Neither half of the switch is chosen: the switch is not drawn.
bool no_switch(const ChangesSpots& s, const ui::RgbaImage& image) {
    return count_near(image, {s.bar.left, s.bar.bottom - 5.0f, s.bar.right, s.bar.bottom}, kAccent, 40) == 0;
}

void git(const fs::path& project, std::vector<std::string> args) {
    args.insert(args.begin(), {"/usr/bin/git", "-C", project.string()});
    const ProgramRun run = run_program(args, {{"GIT_AUTHOR_NAME", "Harbour Desk"},
                                              {"GIT_AUTHOR_EMAIL", "desk@harbour.test"},
                                              {"GIT_AUTHOR_DATE", "2026-01-02T03:04:05Z"},
                                              {"GIT_COMMITTER_NAME", "Harbour Desk"},
                                              {"GIT_COMMITTER_EMAIL", "desk@harbour.test"},
                                              {"GIT_COMMITTER_DATE", "2026-01-02T03:04:05Z"},
                                              {"GIT_CONFIG_NOSYSTEM", "1"},
                                              {"GIT_CONFIG_GLOBAL", "/dev/null"}});
    ASSERT_EQ(run.exit_code, 0) << args[3] << ": " << run.err;
}

}  // namespace

RemoteStage remote_changes_stage() {
    RemoteStage stage;
    stage.name = "changes";
    // Harbour's project is a repository with tide.txt committed and changed since.
    stage.seed = [](RemoteDeskSeed& seed) {
        git(seed.project, {"init", "-q", "-b", "main"});
        write_file(seed.project / "tide.txt", "high water\n");
        git(seed.project, {"add", "tide.txt"});
        git(seed.project, {"commit", "-q", "-m", "Tide table"});
        write_file(seed.project / "tide.txt", "low water\n");
    };
    stage.steps = [] {
        const ChangesSpots s = changes_spots();
        return std::vector<Step>{
            click(s.conversation, "changes-conversation"),
            watch_screen(chosen(s, false), "changes-history-first"),
            handled(click(s.file_changes, "changes-switched")),
            watch_screen(
                [s](const ui::RgbaImage& image) {
                    return chosen(s, true)(image) && count_near(image, s.badges, kModifiedBadge, 70) >= 4;
                },
                "changes-files"),
            handled(click(s.tide, "changes-chosen")),
            watch_screen(
                [s](const ui::RgbaImage& image) {
                    return count_near(image, s.diff, kAddedFill, 8) > 200 &&
                           count_near(image, s.diff, kRemovedFill, 8) > 200;
                },
                "changes-diff"),
            click(s.history, "changes-back"),
            watch_screen(
                [s](const ui::RgbaImage& image) {
                    return chosen(s, false)(image) && count_near(image, s.diff, kAddedFill, 8) == 0;
                },
                "changes-history"),
            click(s.team, "changes-leaving"),
            watch_screen([s](const ui::RgbaImage& image) { return no_switch(s, image); }, "changes-team"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        const ChangesSpots s = changes_spots();
        for (const char* shot : {"changes-files", "changes-diff", "changes-history", "changes-team"})
            ASSERT_TRUE(run.laptop.shots.count(shot)) << shot << "\n" << run.laptop.err;
        // The file's row lists it as modified; its diff shows the removed and the added line.
        EXPECT_GE(count_near(run.laptop.shots.at("changes-files"), s.badges, kModifiedBadge, 70), 4);
        EXPECT_GT(count_near(run.laptop.shots.at("changes-diff"), s.diff, kAddedFill, 8), 200);
        EXPECT_GT(count_near(run.laptop.shots.at("changes-diff"), s.diff, kRemovedFill, 8), 200);
        // Back on History no diff shows; on Team no switch.
        EXPECT_EQ(count_near(run.laptop.shots.at("changes-history"), s.diff, kAddedFill, 8), 0);
        EXPECT_TRUE(no_switch(s, run.laptop.shots.at("changes-team")));
    };
    return stage;
}

}  // namespace vantoril::test
