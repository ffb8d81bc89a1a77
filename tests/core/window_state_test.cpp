/*
 * Checks the rules for what the window shows and what is selected, all kept in one WindowState
 * that the functions change in place. Selections are stored as ids, not positions, and are
 * resolved against the settings when used, so they can outlive what they name;
 * keep_selection_in_range then writes back a choice that exists. Some functions also return
 * effects, such as closing the remote link or fitting the campus, for the caller to carry out. The
 * deletion functions are called after the item has left the settings and take its id and its
 * former position.
 */
#include <gtest/gtest.h>

#include "core/window_state.h"

namespace vantoril::window {
namespace {

// Harbour (21: rooms 31, 32), Quarry (22: rooms 41, 42, 43) and Mill (23: room 51).
storage::Settings three_workspaces() {
    // The ids differ from every position, so code that takes one for the other fails: workspace 22
    // is at position 1. `groups` and `group_ids` are parallel lists and must keep the same length
    // and order.
    storage::Settings settings;
    settings.workspaces.resize(3);
    settings.workspaces[0].id = storage::WorkspaceId{21};
    settings.workspaces[0].groups = {"Docks", "Lighthouse"};
    settings.workspaces[0].group_ids = {storage::GroupId{31}, storage::GroupId{32}};
    settings.workspaces[1].id = storage::WorkspaceId{22};
    settings.workspaces[1].groups = {"Pit", "Office", "Yard"};
    settings.workspaces[1].group_ids = {storage::GroupId{41}, storage::GroupId{42}, storage::GroupId{43}};
    settings.workspaces[2].id = storage::WorkspaceId{23};
    settings.workspaces[2].groups = {"Wheel"};
    settings.workspaces[2].group_ids = {storage::GroupId{51}};
    return settings;
}

// Sets more at once than normal use would: both application pages are open, and an agent desk and
// a terminal desk are both selected. Each test can then see exactly which of these a function
// clears and which it leaves.
WindowState busy_state() {
    WindowState s;
    s.selected_workspace = storage::WorkspaceId{22};
    s.selected_room = storage::GroupId{43};
    s.selected_agent = DeskId{3};
    s.selected_terminal = DeskId{4};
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
    EXPECT_EQ(s.selected_agent, DeskId{3});  // settings keep the desk selection

    s = busy_state();
    EXPECT_EQ(show_application_connections(s), (SelectionEffects{true, false}));
    EXPECT_TRUE(s.connections_page_open);
    EXPECT_FALSE(s.settings_page_open);
    // The desk selections are optionals, so this asks whether any desk is selected, not whether
    // its id is nonzero. Opening the connections drops both desks, unlike the settings above.
    EXPECT_FALSE(s.selected_agent || s.selected_terminal);

    // A remote workspace opened from the sidebar leaves no desk and neither page.
    s = busy_state();
    // Only the desks, the pages and typing are reset; the local workspace stays selected beneath
    // the remote one.
    remote_workspace_opened(s);
    EXPECT_FALSE(s.settings_page_open || s.connections_page_open || s.terminal_typing_active);
    EXPECT_FALSE(s.selected_agent || s.selected_terminal);
    EXPECT_EQ(s.selected_workspace, storage::WorkspaceId{22});

    // The row leads to the settings page whether or not the user is signed in. Only the returned
    // effects differ: the second one is set when signed_in is false.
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
    const storage::Settings settings = three_workspaces();
    WindowState s = busy_state();
    // select_workspace is given no settings, so it cannot look up a room itself. The room is found
    // later by selected_room_index, which falls back to position 0 because room 43 is not in
    // workspace 21.
    EXPECT_TRUE(select_workspace(s, storage::WorkspaceId{21}).close_remote_link);
    EXPECT_EQ(s.selected_workspace, storage::WorkspaceId{21});
    EXPECT_EQ(selected_room_index(s, settings), 0u);  // its first room
    EXPECT_FALSE(s.selected_agent || s.selected_terminal || s.settings_page_open || s.connections_page_open);

    s = busy_state();
    // At most one kind of desk stays selected: choosing a terminal desk clears the agent desk, and
    // the other way round below. Typing also ends, even when the new desk is a terminal.
    select_terminal_desk(s, DeskId{9});
    EXPECT_EQ(s.selected_terminal, DeskId{9});
    EXPECT_FALSE(s.selected_agent || s.settings_page_open || s.connections_page_open || s.terminal_typing_active);

    s = busy_state();
    select_agent_desk(s, DeskId{8});
    EXPECT_EQ(s.selected_agent, DeskId{8});
    EXPECT_FALSE(s.selected_terminal || s.settings_page_open || s.connections_page_open || s.terminal_typing_active);
}

TEST(WindowState, SelectingARoomSelectsItsWorkspace) {
    const storage::Settings settings = three_workspaces();
    WindowState s = busy_state();
    // Starts in another workspace, so the change to 22 can only come from select_room.
    s.selected_workspace = storage::WorkspaceId{21};
    EXPECT_EQ(select_room(s, storage::WorkspaceId{22}, storage::GroupId{42}), (SelectionEffects{.close_remote_link = true}));
    EXPECT_EQ(s.selected_workspace, storage::WorkspaceId{22});
    EXPECT_EQ(s.selected_room, storage::GroupId{42});
    EXPECT_EQ(selected_workspace_index(s, settings), 1u);
    // Room 42 is the second of workspace 22, so its position is 1.
    EXPECT_EQ(selected_room_index(s, settings), 1u);
    EXPECT_FALSE(s.selected_agent || s.selected_terminal || s.settings_page_open || s.connections_page_open);
}

TEST(WindowState, PositionsOfIdentities) {
    const storage::Settings settings = three_workspaces();
    EXPECT_EQ(workspace_position(settings, storage::WorkspaceId{23}), 2u);
    // An unknown id gives an empty optional and not position 0, which would stand for a real
    // workspace.
    EXPECT_EQ(workspace_position(settings, storage::WorkspaceId{24}), std::nullopt);
    EXPECT_EQ(room_position(settings.workspaces[1], storage::GroupId{43}), 2u);
    EXPECT_EQ(room_position(settings.workspaces[1], storage::GroupId{31}), std::nullopt);  // another workspace's room
}

TEST(WindowState, TheSelectionStandsForAWorkspaceAndRoomThatExist) {
    const storage::Settings settings = three_workspaces();
    struct Row {
        // Plain numbers keep the rows short; the loop wraps them in their id types.
        std::uint64_t workspace;
        std::uint64_t room;
        std::size_t want_workspace, want_room;              // positions
        std::uint64_t kept_workspace;                // written back
        std::uint64_t kept_room;
    };
    const Row rows[] = {
        {22, 42, 1, 1, 22, 42},  // both exist
        {22, 31, 1, 0, 22, 41},  // another workspace's room: the first room
        {24, 42, 0, 0, 21, 31},  // a workspace that is gone: the first with its first room
        {24, 32, 0, 0, 21, 31},  // even when the room is one of the first's
        {0, 0, 0, 0, 21, 31},    // nothing chosen yet
        {23, 0, 2, 0, 23, 51},
    };
    // The positions are read before keep_selection_in_range on purpose: they must already be right
    // for a stale selection. For {22, 31} the room position is 0 while the state still holds 31,
    // and only the later call writes back 41.
    for (const Row& r : rows) {
        WindowState s;
        s.selected_workspace = storage::WorkspaceId{r.workspace};
        s.selected_room = storage::GroupId{r.room};
        EXPECT_EQ(selected_workspace_index(s, settings), r.want_workspace) << r.workspace << "," << r.room;
        EXPECT_EQ(selected_room_index(s, settings), r.want_room) << r.workspace << "," << r.room;
        keep_selection_in_range(s, settings);
        EXPECT_EQ(s.selected_workspace, storage::WorkspaceId{r.kept_workspace}) << r.workspace << "," << r.room;
        EXPECT_EQ(s.selected_room, storage::GroupId{r.kept_room}) << r.workspace << "," << r.room;
    }
    WindowState s;
    s.selected_workspace = storage::WorkspaceId{22};
    s.selected_room = storage::GroupId{42};
    // With no workspaces the answer is still 0, so a caller must check that the list is not empty
    // before indexing with it.
    EXPECT_EQ(selected_workspace_index(s, storage::Settings{}), 0u);  // past the end: none
    // Stale ids are not kept when there is nothing to fall back on; both become the "none" values.
    keep_selection_in_range(s, storage::Settings{});
    EXPECT_EQ(s.selected_workspace, storage::kNoWorkspace);
    EXPECT_EQ(s.selected_room, storage::kNoGroup);
}

TEST(WindowState, CancelAddRoomClosesTheRow) {
    WindowState s;
    s.add_room_open = true;
    // The draft goes together with the row, so reopening it does not bring back abandoned text.
    s.room_name_draft = "Draft";
    cancel_add_room(s);
    EXPECT_FALSE(s.add_room_open);
    EXPECT_EQ(s.room_name_draft, "");
}

TEST(WindowState, WorkspaceEntryChoices) {
    // Both choices select the workspace and open its settings; neither touches the pending
    // deletion.
    for (auto choice : {WorkspaceEntryChoice::WorkspaceSettings, WorkspaceEntryChoice::ProjectFolder}) {
        WindowState s;
        apply_workspace_entry_choice(s, storage::WorkspaceId{23}, choice);
        EXPECT_EQ(s.selected_workspace, storage::WorkspaceId{23});
        EXPECT_TRUE(s.workspace_settings_open);
        EXPECT_FALSE(s.workspace_deletion);
    }
    WindowState s;
    // Delete only notes which workspace is to be deleted. Workspace 21 stays selected, since
    // nothing has been removed yet.
    s.selected_workspace = storage::WorkspaceId{21};
    apply_workspace_entry_choice(s, storage::WorkspaceId{23}, WorkspaceEntryChoice::Delete);
    EXPECT_EQ(s.workspace_deletion, storage::WorkspaceId{23});
    EXPECT_EQ(s.selected_workspace, storage::WorkspaceId{21});
    EXPECT_FALSE(s.workspace_settings_open);
}

TEST(WindowState, ChoosingAViewTabClosesApplicationPagesAndTheDesk) {
    WindowState s = busy_state();
    choose_view(s, core::pages::kManagers);
    EXPECT_EQ(s.central_view, core::pages::kManagers);
    EXPECT_FALSE(s.settings_page_open || s.connections_page_open);
    // The desk would cover the view the tab names.
    EXPECT_FALSE(s.selected_agent || s.selected_terminal);
    EXPECT_FALSE(s.terminal_typing_active);
}

// The `tab` argument sets only `panel`; `enabled` keeps its default. The test below turns a tab
// off through `panel`.
storage::WorkspacePlugin plugin(std::uint64_t id, std::string name, bool tab = true) {
    storage::WorkspacePlugin p;
    p.id = id;
    p.server.name = std::move(name);
    p.panel = tab;
    return p;
}

TEST(WindowState, APluginTabStaysOnItsPluginById) {
    storage::Settings settings = three_workspaces();
    settings.workspaces[0].plugins = {plugin(61, "Mail"), plugin(62, "Tools", false), plugin(63, "Board")};
    WindowState s = busy_state();
    s.selected_workspace = storage::WorkspaceId{21};
    // choose_view stores the view without looking at the settings, so a tab may name a plugin that
    // is not there until keep_selection_in_range checks it.
    choose_view(s, plugin_tab_view(63));
    EXPECT_FALSE(s.settings_page_open);
    EXPECT_EQ(s.central_view, plugin_tab_view(63));

    // Plugins before it go and come: the tab stays on Board.
    auto& plugins = settings.workspaces[0].plugins;
    // `plugins` is a reference into the settings, so these edits are what the calls below see. It
    // must not be used after `workspaces` is cleared at the end.
    plugins.erase(plugins.begin());
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, plugin_tab_view(63));
    // The position counts all plugins, also those without a tab: with Mail gone, Tools is at 0 and
    // Board at 1.
    EXPECT_EQ(plugin_tab_position(settings.workspaces[0], s.central_view), 1u);
    plugins.insert(plugins.begin(), {plugin(64, "Log"), plugin(61, "Mail")});
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, plugin_tab_view(63));
    // The list is now Log, Mail, Tools, Board, so the same tab has moved to position 3 without its
    // view changing.
    EXPECT_EQ(plugin_tab_position(settings.workspaces[0], s.central_view), 3u);

    // Its own plugin goes: the campus, also when another of its name comes.
    plugins.pop_back();
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, core::pages::kCampus);
    // Chooses the tab of the removed plugin again. The new Board has id 65, and since only ids are
    // compared it does not take over the tab of 63.
    choose_view(s, plugin_tab_view(63));
    plugins.push_back(plugin(65, "Board"));
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, core::pages::kCampus);

    // A plugin whose tab was turned off, or that is not a tab of the selected
    // workspace: the campus.
    choose_view(s, plugin_tab_view(61));
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, plugin_tab_view(61));
    // Index 1 is Mail (61), as the list is now Log, Mail, Tools, Board. The plugin is still in the
    // list, so its presence alone does not keep the tab.
    plugins[1].panel = false;
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, core::pages::kCampus);
    // Plugin 71 belongs to workspace 22 while 21 is selected, so the tab is dropped at first. Once
    // 22 is selected the same tab stays, and moving on to 23, which has no plugins, drops it
    // again.
    settings.workspaces[1].plugins = {plugin(71, "Board")};
    choose_view(s, plugin_tab_view(71));
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, core::pages::kCampus);
    s.selected_workspace = storage::WorkspaceId{22};
    choose_view(s, plugin_tab_view(71));
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, plugin_tab_view(71));
    s.selected_workspace = storage::WorkspaceId{23};
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, core::pages::kCampus);

    // Named pages are left alone.
    choose_view(s, core::pages::kPlans);
    // A named page depends on no plugin, so it survives even when no workspace is left to look in.
    settings.workspaces.clear();
    keep_selection_in_range(s, settings);
    EXPECT_EQ(s.central_view, core::pages::kPlans);
}

// The workspaces hold different numbers of frames, one and two, so a reset that hits the wrong
// workspace or removes a single frame shows up.
storage::Settings settings_with_frames() {
    storage::Settings settings;
    settings.workspaces.resize(2);
    settings.workspaces[0].id = storage::WorkspaceId{21};
    settings.workspaces[1].id = storage::WorkspaceId{22};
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
    // The rows must stand in the order of kWorkspaceMenuItems, because the loop compares the two
    // by index. A new menu item needs a row at the same place.
    const Row rows[] = {
        {WorkspaceMenuItem::AddRoom, "Add room", core::pages::kCampus, true, false, false},
        {WorkspaceMenuItem::WorkspaceManager, "Workspace manager", core::pages::kManagerTasks, false, false, false},
        {WorkspaceMenuItem::Plans, "Plans", core::pages::kPlans, false, false, false},
        {WorkspaceMenuItem::Plugins, "Plugins", core::pages::kPlugins, false, false, false},
        {WorkspaceMenuItem::Diagnostics, "Diagnostics", core::pages::kDiagnostics, false, false, false},
        {WorkspaceMenuItem::FitCampus, "Fit campus", core::pages::kCampus, false, false, true},
        {WorkspaceMenuItem::ResetArrangement, "Reset arrangement", core::pages::kCampus, false, false, true},
        {WorkspaceMenuItem::WorkspaceSettings, "Workspace settings", core::pages::kCampus, false, true, false},
    };
    // An ASSERT, because the loop indexes both arrays up to the same bound and would read past the
    // shorter one.
    ASSERT_EQ(std::size(kWorkspaceMenuItems), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        EXPECT_EQ(kWorkspaceMenuItems[i], r.item);
        EXPECT_EQ(workspace_menu_label(r.item), r.label);
        WindowState s;
        // The state starts with everything an item might clear already set, and with a workspace
        // that is not the first, so the returned fit must name the selected one.
        s.selected_workspace = storage::WorkspaceId{22};
        s.terminal_typing_active = true;
        s.manager_view_selection = {1, 2, 3};
        s.selected_terminal = DeskId{4};
        storage::Settings settings = settings_with_frames();
        // The empty save function stands for settings that cannot be written.
        auto out = apply_workspace_menu_item(s, r.item, settings, {});
        // A page takes the central area from the shown desk.
        const bool page = r.view != core::pages::kCampus;
        EXPECT_EQ(s.selected_terminal.has_value(), !page) << r.label;
        EXPECT_EQ(s.central_view, r.view) << r.label;
        EXPECT_EQ(s.add_room_open, r.add_room) << r.label;
        EXPECT_EQ(s.workspace_settings_open, r.workspace_settings) << r.label;
        // Fitting is only asked for: the result names the workspace, and the caller does the work.
        // Fit campus and Reset arrangement give 22, the others nothing.
        EXPECT_EQ(out.campus_fit_workspace, r.fit ? std::optional<storage::WorkspaceId>(22) : std::nullopt) << r.label;
        EXPECT_FALSE(out.status);
        // Typing ends for the pages, which also drop the desk, and for Add room, which keeps the
        // desk but opens a draft for the room's name. The other campus items leave it on.
        EXPECT_EQ(s.terminal_typing_active, r.item != WorkspaceMenuItem::AddRoom && !page) << r.label;
        // Opening the manager page starts with an empty manager selection; the other items must
        // leave {1, 2, 3} as it was.
        EXPECT_EQ(s.manager_view_selection == ManagerViewSelection{},
                  r.item == WorkspaceMenuItem::WorkspaceManager) << r.label;
    }
}

TEST(WindowState, ResetArrangementSaveRule) {
    // Not writable: cleared in memory, nothing reported.
    {
        WindowState s;
        s.selected_workspace = storage::WorkspaceId{22};
        storage::Settings settings = settings_with_frames();
        auto out = apply_workspace_menu_item(s, WorkspaceMenuItem::ResetArrangement, settings, {});
        EXPECT_TRUE(settings.workspaces[1].room_frames.empty());
        // The neighbour's frame must survive, as the reset covers only the selected workspace.
        EXPECT_EQ(settings.workspaces[0].room_frames.size(), 1u);
        EXPECT_FALSE(out.status);
    }
    // Saved: the save sees the cleared frames.
    {
        WindowState s;
        s.selected_workspace = storage::WorkspaceId{22};
        storage::Settings settings = settings_with_frames();
        int saves = 0;
        // The check runs inside the save, so it proves the order: the frames are cleared first and
        // the cleared settings are what gets written. Clearing them afterwards would store the old
        // arrangement.
        SaveSettings save = [&](const storage::Settings& saved) -> Result<void> {
            ++saves;
            EXPECT_TRUE(saved.workspaces[1].room_frames.empty());
            return {};
        };
        auto out = apply_workspace_menu_item(s, WorkspaceMenuItem::ResetArrangement, settings, save);
        // The counter also shows that the save ran at all; without it the check inside could be
        // skipped unnoticed.
        EXPECT_EQ(saves, 1);
        EXPECT_TRUE(settings.workspaces[1].room_frames.empty());
        EXPECT_FALSE(out.status);
    }
    // A failed save puts the settings back, reports, and still fits the camera.
    {
        WindowState s;
        s.selected_workspace = storage::WorkspaceId{22};
        storage::Settings settings = settings_with_frames();
        // Copies the whole settings, so the comparison below covers every field that takes part in
        // equality and not just the frames.
        const storage::Settings before = settings;
        SaveSettings save = [](const storage::Settings&) -> Result<void> { return fail("disk full"); };
        auto out = apply_workspace_menu_item(s, WorkspaceMenuItem::ResetArrangement, settings, save);
        EXPECT_EQ(settings, before);
        // The reason from the failed save is added to a fixed beginning, so the user sees both
        // what failed and why.
        EXPECT_EQ(out.status, "Could not reset arrangement: disk full");
        EXPECT_EQ(out.campus_fit_workspace, storage::WorkspaceId{22});
    }
}

TEST(WindowState, ErrorDetailsAndExpansion) {
    WindowState s;
    show_error_details(s, "Could not save workspace: denied");
    EXPECT_EQ(s.error_details, "Could not save workspace: denied");
    close_error_details(s);
    // Closing empties the optional; an empty text would still count as details to show.
    EXPECT_FALSE(s.error_details);
    toggle_notifications_expanded(s);
    EXPECT_TRUE(s.notifications_expanded);
    toggle_notifications_expanded(s);
    EXPECT_FALSE(s.notifications_expanded);
}

TEST(WindowState, RemovingADeskClearsOnlyItsSelection) {
    WindowState s;
    s.selected_agent = DeskId{4};
    s.selected_terminal = DeskId{1};
    // Agent desk 1 shares its id with the selected terminal desk. The terminal selection must
    // stay, since the two kinds are removed by separate functions and each compares only its own
    // selection.
    agent_desk_removed(s, DeskId{1});  // an earlier agent desk: the selection stays
    terminal_desk_removed(s, DeskId{7});
    EXPECT_EQ(s.selected_agent, DeskId{4});
    EXPECT_EQ(s.selected_terminal, DeskId{1});
    agent_desk_removed(s, DeskId{4});
    terminal_desk_removed(s, DeskId{1});
    EXPECT_FALSE(s.selected_agent);
    EXPECT_FALSE(s.selected_terminal);
}

TEST(WindowState, DeletingAWorkspaceKeepsAnotherSelectedOne) {
    struct Row {
        const char* what;
        storage::WorkspaceId selected;
        std::size_t removed;  // position among 21, 22, 23
        storage::WorkspaceId want;
        storage::GroupId want_room;
    };
    // When the selected workspace goes, the one that moves into its position is taken. Removing 22
    // at position 1 leaves 21 and 23, so position 1 gives 23. Removing 23 at position 2 leaves
    // nothing there, so the last one, 22, is taken. Either way no room is carried over.
    const Row rows[] = {
        {"an earlier one", storage::WorkspaceId{23}, 0, storage::WorkspaceId{23}, storage::GroupId{51}},
        {"a later one", storage::WorkspaceId{21}, 2, storage::WorkspaceId{21}, storage::GroupId{32}},
        {"the selected one: the workspace now at its position", storage::WorkspaceId{22}, 1, storage::WorkspaceId{23}, storage::kNoGroup},
        {"the selected last one: the new last", storage::WorkspaceId{23}, 2, storage::WorkspaceId{22}, storage::kNoGroup},
    };
    for (const Row& r : rows) {
        storage::Settings settings = three_workspaces();
        WindowState s;
        s.selected_workspace = r.selected;
        // Uses the last room, not the first, so a room that was kept can be told from one that
        // fell back to the first. For workspace 21 this is 32.
        s.selected_room = settings.workspaces[*workspace_position(settings, r.selected)].group_ids.back();
        s.workspace_settings_open = true;
        s.workspace_deletion = settings.workspaces[r.removed].id;
        // The id must be copied before the erase, because afterwards the same position holds
        // another workspace or is past the end.
        const storage::WorkspaceId removed = settings.workspaces[r.removed].id;
        settings.workspaces.erase(settings.workspaces.begin() + static_cast<std::ptrdiff_t>(r.removed));
        // Called after the erase: `settings` no longer has the workspace, and r.removed is the
        // position it used to have.
        workspace_deleted(s, removed, r.removed, settings);
        EXPECT_EQ(s.selected_workspace, r.want) << r.what;
        EXPECT_EQ(s.selected_room, r.want_room) << r.what;
        // The settings page and the pending deletion are cleared in every row, also when the
        // selected workspace was not the deleted one.
        EXPECT_FALSE(s.workspace_settings_open) << r.what;
        EXPECT_FALSE(s.workspace_deletion) << r.what;
    }
    // The only workspace: nothing is left to select.
    storage::Settings settings;
    WindowState s;
    s.selected_workspace = storage::WorkspaceId{21};
    // Position 0 is past the end of the empty list, so there is no neighbour to take and the
    // selection becomes none.
    workspace_deleted(s, storage::WorkspaceId{21}, 0, settings);
    EXPECT_EQ(s.selected_workspace, storage::kNoWorkspace);
}

TEST(WindowState, DeletingARoomKeepsAnotherSelectedOne) {
    struct Row {
        const char* what;
        storage::GroupId selected;
        std::size_t removed;  // position among 41, 42, 43
        storage::GroupId want;
    };
    // The neighbour rule is the same as for workspaces. Removing 42 at position 1 leaves 41 and
    // 43, so 43 is taken; removing 43 at position 2 falls back to the new last, 42.
    const Row rows[] = {
        {"an earlier one", storage::GroupId{43}, 0, storage::GroupId{43}},
        {"a later one", storage::GroupId{41}, 2, storage::GroupId{41}},
        {"the selected one: the room now at its position", storage::GroupId{42}, 1, storage::GroupId{43}},
        {"the selected last one: the new last", storage::GroupId{43}, 2, storage::GroupId{42}},
    };
    for (const Row& r : rows) {
        // Copies the workspace out of the temporary settings; a reference into them would dangle
        // after this statement.
        storage::Workspace quarry = three_workspaces().workspaces[1];
        WindowState s;
        s.selected_workspace = quarry.id;
        s.selected_room = r.selected;
        const storage::GroupId removed = quarry.group_ids[r.removed];
        // Both parallel lists lose the same position, or names and ids would no longer match.
        quarry.group_ids.erase(quarry.group_ids.begin() + static_cast<std::ptrdiff_t>(r.removed));
        quarry.groups.erase(quarry.groups.begin() + static_cast<std::ptrdiff_t>(r.removed));
        room_deleted(s, quarry, removed, r.removed);
        EXPECT_EQ(s.selected_workspace, storage::WorkspaceId{22}) << r.what;
        EXPECT_EQ(s.selected_room, r.want) << r.what;
    }
    // Another workspace's room: the selection is not touched.
    storage::Workspace harbour = three_workspaces().workspaces[0];
    WindowState s;
    s.selected_workspace = storage::WorkspaceId{22};
    s.selected_room = storage::GroupId{42};
    // Harbour as it is once room 31 has gone. Workspace 22 is selected, so room_deleted must leave
    // the selection alone and not move it to 32.
    harbour.group_ids = {storage::GroupId{32}};
    harbour.groups = {"Lighthouse"};
    room_deleted(s, harbour, storage::GroupId{31}, 0);
    EXPECT_EQ(s.selected_room, storage::GroupId{42});
}

// A terminal desk takes no keys while a page or window of the window's own
// holds the keyboard.
TEST(WindowState, PagesAndWindowsThatHoldTheKeyboardFromTerminals) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, because the lambdas below capture nothing and work
        // only on the state they are given.
        void (*open)(WindowState&);
        // The local agent window is not part of WindowState, so its state is passed as an argument
        // of its own.
        bool local_agent_window;
        bool held;
    };
    // The folder chooser counts as open as soon as its path is set. Release notes are the
    // exception: they are open, yet the terminal keeps the keyboard.
    const Case cases[] = {
        {"nothing open", [](WindowState&) {}, false, false},
        {"application settings", [](WindowState& s) { s.settings_page_open = true; }, false, true},
        {"application connections", [](WindowState& s) { s.connections_page_open = true; }, false, true},
        {"workspace settings", [](WindowState& s) { s.workspace_settings_open = true; }, false, true},
        {"project-folder chooser", [](WindowState& s) { s.folder_browser_path = "/tmp"; }, false, true},
        {"local agent window", [](WindowState&) {}, true, true},
        {"release notes", [](WindowState& s) { s.release_notes_open = true; }, false, false},
    };
    for (const Case& c : cases) {
        WindowState s;
        // A terminal desk is selected and being typed in for every case, so only the opened page
        // or window decides the result.
        s.selected_terminal = DeskId{4};
        s.terminal_typing_active = true;
        c.open(s);
        EXPECT_EQ(window_holds_keyboard(s, c.local_agent_window), c.held) << c.name;
    }
}

}  // namespace
}  // namespace vantoril::window
