// The desks' terminal commands name a desk by its DeskId.
#include <gtest/gtest.h>

#include "desks/view/desk_service.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::app {
namespace {

// Builds a desk from a name and an id alone. Its `state` stays null, which is enough for the id
// lookups in the first test; the rename test has to add one itself.
window::TerminalDesk terminal_desk_with_id(std::string name, std::uint64_t id) {
    window::TerminalDesk desk;
    desk.facts.name = std::move(name);
    desk.facts.desk = window::DeskId{id};
    return desk;
}

TEST(DeskServiceTerminals, ACommandActsOnItsDeskWhileDesksBeforeItGo) {
    DeskService service;
    // A reference to the board's own list, so desks pushed or erased here are the ones the
    // service's commands search.
    auto& terminals = service.board().terminals;
    terminals.push_back(terminal_desk_with_id("Drill", 5));
    terminals.push_back(terminal_desk_with_id("Crane", 6));
    ASSERT_TRUE(service.set_terminal_activity(window::DeskId{6}, "hauling"));
    EXPECT_EQ(terminals[0].facts.activity, "");
    EXPECT_EQ(terminals[1].facts.activity, "hauling");

    // Erasing Drill shifts Crane from index 1 to index 0. Id 6 must still reach it, where a
    // remembered position would now miss it.
    terminals.erase(terminals.begin());
    ASSERT_TRUE(service.move_terminal(window::DeskId{6}, storage::GroupId{72}));
    ASSERT_TRUE(service.set_terminal_activity(window::DeskId{6}, "resting"));
    EXPECT_EQ(terminals[0].facts.room_id, storage::GroupId{72});
    EXPECT_EQ(terminals[0].facts.activity, "resting");

    // The gone desk is refused as the desk actions refuse it.
    struct Row {
        const char* why;
        Result<void> result;
        std::string_view error;
    };
    const std::uint8_t bytes[] = {'l', 's'};
    // The four commands run here, in row order, while the array is initialised; the loop below
    // only inspects their stored results.
    const Row rows[] = {
        {"activity", service.set_terminal_activity(window::DeskId{5}, "x"), "Terminal no longer exists"},
        {"move", service.move_terminal(window::DeskId{5}, storage::kNoGroup), "Terminal no longer exists"},
        {"input", service.write_terminal_input(window::DeskId{5}, bytes), "Process has exited"},
        {"resize", service.resize_terminal(window::DeskId{5}, 24, 80), "Process has exited"},
    };
    for (const Row& r : rows) {
        ASSERT_FALSE(r.result) << r.why;
        EXPECT_EQ(r.result.error(), r.error) << r.why;
    }
    EXPECT_TRUE(service.stop_terminal(window::DeskId{5}));  // nothing left to stop
    // Crane still has room 72 and "resting", not `kNoGroup` or "x", so the refused commands did
    // not fall through to the desk that remains.
    EXPECT_EQ(terminals[0].facts.room_id, storage::GroupId{72});
    EXPECT_EQ(terminals[0].facts.activity, "resting");
}

// A rename left open on a terminal desk is committed once another desk is
// selected; the selected desk keeps its draft.
TEST(DeskServiceTerminals, AnOpenRenameIsCommittedWhenItsDeskIsNoLongerSelected) {
    DeskService service;
    window::test::EditorWorld world;
    world.settings = window::test::two_workspaces();
    storage::LaunchProfile saved;
    // Bears the same name as the first desk's launch, so the checks at the end can see that desk's
    // rename reach the saved profile.
    saved.name = "Drill";
    saved.workspace = 0;
    world.settings.profiles = {saved};
    auto& terminals = service.board().terminals;
    for (auto [name, id] : {std::pair<const char*, std::uint64_t>{"Drill", 5}, {"Crane", 6}}) {
        window::TerminalDesk desk = terminal_desk_with_id(name, id);
        desk.facts.workspace_id = storage::WorkspaceId{10};
        // The draft and the launch live in `state`, so it must exist before the drafts are set
        // below.
        desk.state = std::make_unique<window::TerminalDeskState>();
        desk.state->launch.name = name;
        terminals.push_back(std::move(desk));
    }
    // The surrounding spaces are deliberate: the committed name is expected to be "Borer",
    // trimmed.
    terminals[0].state->rename_draft = "  Borer ";
    terminals[1].state->rename_draft = "Hoist";

    // Steps share the desks, so each starts from what the last one left. With desk 5 selected only
    // "Hoist" is taken; with nothing selected the remaining draft turns "Drill" into "Borer".
    struct Step {
        std::optional<std::uint64_t> selected;
        const char* first;
        const char* second;
        bool first_draft, second_draft;
    };
    const Step steps[] = {
        {5, "Drill", "Hoist", true, false},  // only the unselected desk's draft is taken
        {std::nullopt, "Borer", "Hoist", false, false},
    };
    for (const Step& step : steps) {
        if (step.selected) world.window.selected_terminal = window::DeskId{*step.selected};
        else world.window.selected_terminal.reset();
        window::WorkspaceEditor editor = world.editor();
        service.commit_stale_renames(editor);
        EXPECT_EQ(terminals[0].facts.name, step.first);
        EXPECT_EQ(terminals[1].facts.name, step.second);
        EXPECT_EQ(terminals[0].state->rename_draft.has_value(), step.first_draft);
        EXPECT_EQ(terminals[1].state->rename_draft.has_value(), step.second_draft);
    }
    EXPECT_EQ(world.status, "");
    EXPECT_EQ(world.settings.profiles[0].name, "Borer");
    // Stops the test here if no settings were written, since the next line dereferences them.
    ASSERT_TRUE(world.written);
    EXPECT_EQ(world.written->profiles[0].name, "Borer");
}

}  // namespace
}  // namespace vantoril::app
