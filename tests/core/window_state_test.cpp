#include <gtest/gtest.h>

#include "core/window_state.h"

namespace vantoril::window {
namespace {

WindowState busy_state() {
    WindowState s;
    s.selected_workspace = 1;
    s.selected_room = 2;
    s.selected_agent = 3;
    s.selected_terminal = 4;
    s.terminal_typing_active = true;
    s.settings_page_open = true;
    s.connections_page_open = true;
    return s;
}

TEST(WindowState, SidebarTopRows) {
    WindowState s = busy_state();
    EXPECT_EQ(show_application_settings(s), (SelectionEffects{true, false}));
    EXPECT_TRUE(s.settings_page_open);
    EXPECT_FALSE(s.connections_page_open);
    EXPECT_FALSE(s.terminal_typing_active);
    EXPECT_EQ(s.selected_agent, 3u);  // settings keep the desk selection

    s = busy_state();
    EXPECT_EQ(show_application_connections(s), (SelectionEffects{true, false}));
    EXPECT_TRUE(s.connections_page_open);
    EXPECT_FALSE(s.settings_page_open);
    EXPECT_FALSE(s.selected_agent || s.selected_terminal);

    for (bool signed_in : {false, true}) {
        s = busy_state();
        EXPECT_EQ(account_row_clicked(s, signed_in), (SelectionEffects{false, !signed_in}));
        EXPECT_TRUE(s.settings_page_open);
        EXPECT_FALSE(s.connections_page_open);
        EXPECT_FALSE(s.terminal_typing_active);
    }

    s = busy_state();
    open_release_notes(s);
    EXPECT_TRUE(s.release_notes_open);
    EXPECT_TRUE(s.settings_page_open);  // not part of the main-area choice
}

TEST(WindowState, SelectingWorkspaceAndDesks) {
    WindowState s = busy_state();
    EXPECT_TRUE(select_workspace(s, 0).close_remote_link);
    EXPECT_EQ(s.selected_workspace, 0u);
    EXPECT_EQ(s.selected_room, 0u);
    EXPECT_FALSE(s.selected_agent || s.selected_terminal || s.settings_page_open || s.connections_page_open);

    s = busy_state();
    select_terminal_desk(s, 9);
    EXPECT_EQ(s.selected_terminal, 9u);
    EXPECT_FALSE(s.selected_agent || s.settings_page_open || s.connections_page_open || s.terminal_typing_active);

    s = busy_state();
    select_agent_desk(s, 8);
    EXPECT_EQ(s.selected_agent, 8u);
    EXPECT_FALSE(s.selected_terminal || s.settings_page_open || s.connections_page_open || s.terminal_typing_active);

    s = busy_state();
    remote_workspace_opened(s);
    EXPECT_FALSE(s.selected_agent || s.selected_terminal || s.settings_page_open || s.connections_page_open ||
                 s.terminal_typing_active);
    EXPECT_EQ(s.selected_workspace, 1u);
}

TEST(WindowState, SelectingARoomSelectsItsWorkspace) {
    WindowState s = busy_state();
    s.selected_workspace = 0;
    EXPECT_EQ(select_room(s, 1, 2), (SelectionEffects{.close_remote_link = true}));
    EXPECT_EQ(s.selected_workspace, 1u);
    EXPECT_EQ(s.selected_room, 2u);
    EXPECT_FALSE(s.selected_agent || s.selected_terminal || s.settings_page_open || s.connections_page_open);
}

TEST(WindowState, SelectionStaysInRange) {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[1].groups = {"a", "b"};
    struct Row {
        std::size_t workspace, room, want_workspace, want_room;
    };
    const Row rows[] = {{1, 1, 1, 1}, {1, 2, 1, 0}, {2, 1, 0, 0}, {0, 0, 0, 0}, {0, 3, 0, 0}};
    for (const Row& r : rows) {
        WindowState s;
        s.selected_workspace = r.workspace;
        s.selected_room = r.room;
        keep_selection_in_range(s, settings);
        EXPECT_EQ(s.selected_workspace, r.want_workspace) << r.workspace << "," << r.room;
        EXPECT_EQ(s.selected_room, r.want_room) << r.workspace << "," << r.room;
    }
    WindowState s;
    s.selected_workspace = 4;
    keep_selection_in_range(s, storage::Settings{});
    EXPECT_EQ(s.selected_workspace, 0u);
}

TEST(WindowState, CancelAddRoomClosesTheRow) {
    WindowState s;
    s.add_room_open = true;
    s.room_name_draft = "Draft";
    cancel_add_room(s);
    EXPECT_FALSE(s.add_room_open);
    EXPECT_EQ(s.room_name_draft, "");
}

TEST(WindowState, WorkspaceEntryChoices) {
    EXPECT_EQ(ui::workspace_menu_choice_label(ui::WorkspaceMenuChoice::WorkspaceSettings), "Rename / workspace settings");
    EXPECT_EQ(ui::workspace_menu_choice_label(ui::WorkspaceMenuChoice::ProjectFolder), "Project folder");
    EXPECT_EQ(ui::workspace_menu_choice_label(ui::WorkspaceMenuChoice::Delete), "Delete\u2026");
    for (auto choice : {ui::WorkspaceMenuChoice::WorkspaceSettings, ui::WorkspaceMenuChoice::ProjectFolder}) {
        WindowState s;
        apply_workspace_entry_choice(s, 2, choice);
        EXPECT_EQ(s.selected_workspace, 2u);
        EXPECT_TRUE(s.workspace_settings_open);
        EXPECT_FALSE(s.workspace_deletion);
    }
    WindowState s;
    apply_workspace_entry_choice(s, 2, ui::WorkspaceMenuChoice::Delete);
    EXPECT_EQ(s.workspace_deletion, 2u);
    EXPECT_EQ(s.selected_workspace, 0u);
    EXPECT_FALSE(s.workspace_settings_open);
}

TEST(WindowState, ChoosingAViewTabClosesApplicationPages) {
    WindowState s = busy_state();
    choose_view(s, CentralView::Managers);
    EXPECT_EQ(s.central_view, CentralView::Managers);
    EXPECT_FALSE(s.settings_page_open || s.connections_page_open);
}

storage::Settings settings_with_frames() {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].room_frames[0] = {1, 2, 3, 4};
    settings.workspaces[1].room_frames[0] = {5, 6, 7, 8};
    settings.workspaces[1].room_frames[1] = {9, 9, 9, 9};
    return settings;
}

TEST(WindowState, WorkspaceMenuItemEffects) {
    struct Row {
        WorkspaceMenuItem item;
        std::string_view label;
        CentralView view;
        bool add_room, workspace_settings, fit;
    };
    const Row rows[] = {
        {WorkspaceMenuItem::AddRoom, "Add room", CentralView::Campus, true, false, false},
        {WorkspaceMenuItem::WorkspaceManager, "Workspace manager", CentralView::ManagerTasks, false, false, false},
        {WorkspaceMenuItem::Plans, "Plans", CentralView::Plans, false, false, false},
        {WorkspaceMenuItem::Plugins, "Plugins", CentralView::PluginsPage, false, false, false},
        {WorkspaceMenuItem::Diagnostics, "Diagnostics", CentralView::Diagnostics, false, false, false},
        {WorkspaceMenuItem::FitCampus, "Fit campus", CentralView::Campus, false, false, true},
        {WorkspaceMenuItem::ResetArrangement, "Reset arrangement", CentralView::Campus, false, false, true},
        {WorkspaceMenuItem::WorkspaceSettings, "Workspace settings", CentralView::Campus, false, true, false},
    };
    ASSERT_EQ(std::size(kWorkspaceMenuItems), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(kWorkspaceMenuItems[i], r.item);
        EXPECT_EQ(workspace_menu_label(r.item), r.label);
        WindowState s;
        s.selected_workspace = 1;
        s.terminal_typing_active = true;
        s.manager_view_selection = {1, 2, 3};
        storage::Settings settings = settings_with_frames();
        auto out = apply_workspace_menu_item(s, r.item, settings, {});
        EXPECT_EQ(s.central_view, r.view) << r.label;
        EXPECT_EQ(s.add_room_open, r.add_room) << r.label;
        EXPECT_EQ(s.workspace_settings_open, r.workspace_settings) << r.label;
        EXPECT_EQ(out.campus_fit_workspace, r.fit ? std::optional<std::size_t>(1) : std::nullopt) << r.label;
        EXPECT_FALSE(out.status);
        EXPECT_EQ(s.terminal_typing_active, r.item != WorkspaceMenuItem::AddRoom) << r.label;
        EXPECT_EQ(s.manager_view_selection == ManagerViewSelection{},
                  r.item == WorkspaceMenuItem::WorkspaceManager) << r.label;
    }
}

TEST(WindowState, ResetArrangementSaveRule) {
    // Not writable: cleared in memory, nothing reported.
    {
        WindowState s;
        s.selected_workspace = 1;
        storage::Settings settings = settings_with_frames();
        auto out = apply_workspace_menu_item(s, WorkspaceMenuItem::ResetArrangement, settings, {});
        EXPECT_TRUE(settings.workspaces[1].room_frames.empty());
        EXPECT_EQ(settings.workspaces[0].room_frames.size(), 1u);
        EXPECT_FALSE(out.status);
    }
    // Saved: the save sees the cleared frames.
    {
        WindowState s;
        s.selected_workspace = 1;
        storage::Settings settings = settings_with_frames();
        int saves = 0;
        SaveSettings save = [&](const storage::Settings& saved) -> Result<void> {
            ++saves;
            EXPECT_TRUE(saved.workspaces[1].room_frames.empty());
            return {};
        };
        auto out = apply_workspace_menu_item(s, WorkspaceMenuItem::ResetArrangement, settings, save);
        EXPECT_EQ(saves, 1);
        EXPECT_TRUE(settings.workspaces[1].room_frames.empty());
        EXPECT_FALSE(out.status);
    }
    // A failed save puts the settings back, reports, and still fits the camera.
    {
        WindowState s;
        s.selected_workspace = 1;
        storage::Settings settings = settings_with_frames();
        const storage::Settings before = settings;
        SaveSettings save = [](const storage::Settings&) -> Result<void> { return fail("disk full"); };
        auto out = apply_workspace_menu_item(s, WorkspaceMenuItem::ResetArrangement, settings, save);
        EXPECT_EQ(settings, before);
        EXPECT_EQ(out.status, "Could not reset arrangement: disk full");
        EXPECT_EQ(out.campus_fit_workspace, 1u);
    }
}

TEST(WindowState, ErrorDetailsAndExpansion) {
    WindowState s;
    show_error_details(s, "Could not save workspace: denied");
    EXPECT_EQ(s.error_details, "Could not save workspace: denied");
    close_error_details(s);
    EXPECT_FALSE(s.error_details);
    toggle_notifications_expanded(s);
    EXPECT_TRUE(s.notifications_expanded);
    toggle_notifications_expanded(s);
    EXPECT_FALSE(s.notifications_expanded);
}

TEST(WindowState, IndexUpkeepAfterRemoval) {
    using O = std::optional<std::size_t>;
    struct Row {
        O index;
        std::size_t removed;
        O want;
    };
    const Row rows[] = {{std::nullopt, 0, std::nullopt}, {2, 2, std::nullopt}, {3, 2, 2}, {1, 2, 1}, {0, 0, std::nullopt}};
    for (const Row& r : rows) EXPECT_EQ(index_after_removal(r.index, r.removed), r.want);

    WindowState s;
    s.selected_agent = 4;
    s.selected_terminal = 1;
    agent_desk_removed(s, 1);
    terminal_desk_removed(s, 1);
    EXPECT_EQ(s.selected_agent, 3u);
    EXPECT_FALSE(s.selected_terminal);
}

TEST(WindowState, WorkspaceAndRoomDeletionMoveTheSelection) {
    struct Row {
        std::size_t selected, room, removed, remaining;
        std::size_t want_selected, want_room;
    };
    const Row rows[] = {
        {1, 2, 1, 3, 1, 0},  // the workspace now at its position
        {2, 2, 2, 2, 1, 0},  // the deleted last one: the new last one
        {3, 2, 1, 3, 2, 2},  // above: lowered
        {0, 2, 1, 3, 0, 2},  // below: kept
    };
    for (const Row& r : rows) {
        WindowState s;
        s.selected_workspace = r.selected;
        s.selected_room = r.room;
        s.workspace_settings_open = true;
        workspace_deleted(s, r.removed, r.remaining);
        EXPECT_EQ(s.selected_workspace, r.want_selected);
        EXPECT_EQ(s.selected_room, r.want_room);
        EXPECT_FALSE(s.workspace_settings_open);
    }
    WindowState s;
    s.selected_workspace = 1;
    s.selected_room = 3;
    room_deleted(s, 0, 1);
    EXPECT_EQ(s.selected_room, 3u);  // another workspace
    room_deleted(s, 1, 3);
    EXPECT_EQ(s.selected_room, 2u);
}

}  // namespace
}  // namespace vantoril::window
