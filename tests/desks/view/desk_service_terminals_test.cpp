// The desks' terminal commands name a desk by its DeskId.
#include <gtest/gtest.h>

#include "desks/view/desk_service.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::app {
namespace {

window::TerminalDesk terminal_desk_with_id(std::string name, std::uint64_t id) {
    window::TerminalDesk desk;
    desk.facts.name = std::move(name);
    desk.facts.desk = window::DeskId{id};
    return desk;
}

TEST(DeskServiceTerminals, ACommandActsOnItsDeskWhileDesksBeforeItGo) {
    DeskService service;
    auto& terminals = service.board().terminals;
    terminals.push_back(terminal_desk_with_id("Drill", 5));
    terminals.push_back(terminal_desk_with_id("Crane", 6));
    ASSERT_TRUE(service.set_terminal_activity(window::DeskId{6}, "hauling"));
    EXPECT_EQ(terminals[0].facts.activity, "");
    EXPECT_EQ(terminals[1].facts.activity, "hauling");

    terminals.erase(terminals.begin());
    ASSERT_TRUE(service.move_terminal(window::DeskId{6}, 72));
    ASSERT_TRUE(service.set_terminal_activity(window::DeskId{6}, "resting"));
    EXPECT_EQ(terminals[0].facts.room_id, 72u);
    EXPECT_EQ(terminals[0].facts.activity, "resting");

    // The gone desk is refused as the desk actions refuse it.
    struct Row {
        const char* why;
        Result<void> result;
        std::string_view error;
    };
    const std::uint8_t bytes[] = {'l', 's'};
    const Row rows[] = {
        {"activity", service.set_terminal_activity(window::DeskId{5}, "x"), "Terminal no longer exists"},
        {"move", service.move_terminal(window::DeskId{5}, 0), "Terminal no longer exists"},
        {"input", service.write_terminal_input(window::DeskId{5}, bytes), "Process has exited"},
        {"resize", service.resize_terminal(window::DeskId{5}, 24, 80), "Process has exited"},
    };
    for (const Row& r : rows) {
        ASSERT_FALSE(r.result) << r.why;
        EXPECT_EQ(r.result.error(), r.error) << r.why;
    }
    EXPECT_TRUE(service.stop_terminal(window::DeskId{5}));  // nothing left to stop
    EXPECT_EQ(terminals[0].facts.room_id, 72u);
    EXPECT_EQ(terminals[0].facts.activity, "resting");
}

// A rename left in a terminal's name field is committed once another desk, or
// none, is selected; the selected desk keeps its draft.
TEST(DeskServiceTerminals, ARenameOfADeskNoLongerSelectedIsCommitted) {
    struct Case {
        std::optional<std::uint64_t> selected;
        std::string draft;
        std::string name;  // afterwards
        bool draft_kept;
    } cases[] = {
        {std::nullopt, "  Crane ", "Crane", false},
        {6, "Crane", "Crane", false},
        {5, "Crane", "Drill", true},
        {std::nullopt, "Drill", "Drill", false},
    };
    for (const Case& c : cases) {
        window::test::EditorWorld world;
        world.settings = window::test::two_workspaces();
        DeskService service;
        window::TerminalDesk desk = terminal_desk_with_id("Drill", 5);
        desk.facts.workspace_id = 10;
        desk.state = std::make_unique<window::TerminalDeskState>();
        desk.state->rename_draft = c.draft;
        service.board().terminals.push_back(std::move(desk));
        if (c.selected) world.window.selected_terminal = window::DeskId{*c.selected};
        window::WorkspaceEditor editor = world.editor();
        service.commit_stale_renames(editor);
        const window::TerminalDesk& after = service.board().terminals[0];
        EXPECT_EQ(after.facts.name, c.name) << c.draft;
        EXPECT_EQ(after.state->rename_draft.has_value(), c.draft_kept) << c.draft;
        EXPECT_EQ(world.status, "") << c.draft;
    }
}

}  // namespace
}  // namespace vantoril::app
