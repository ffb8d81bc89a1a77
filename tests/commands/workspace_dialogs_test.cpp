/*
 * Runs the window commands behind the workspace and room dialogs against in-memory state, then
 * reads back the status line, drafts, settings and save count. Commands that change settings go
 * through a WorkspaceEditor taken from EditorWorld, which acts on the world's own window and
 * settings; room commands wrap that editor in a CommandContext. Deletion takes two steps: the
 * window holds the id of what is to go, and a confirm call acts on it. The sample settings hold
 * Harbour at index 0 and Quarry (id 20) at index 1, with rooms Pit (21) and Office (22) in Quarry.
 */
#include "commands/workspace_dialogs.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "storage/settings_json.h"
#include "commands/refusing_effects.h"
#include "support/workspace_editor_fixture.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {
namespace {

using test::EditorWorld;
using test::two_workspaces;

// Refuses everything: the room commands here never reach the desks.
using NoEffects = vantoril::test::RefusingEffects;

// One folder chooser serves two dialogs, so the flags saying which dialog is open decide the field
// that takes the path. With both open only the settings field is filled; with neither open both
// fields stay empty, yet the chooser still closes.
TEST(FolderChooser, TheChosenFolderGoesToTheOpenDialog) {
    struct Row {
        const char* name;
        bool settings_open, create_open;
        std::string settings_folder, new_folder;
    };
    const Row rows[] = {
        {"both open: the workspace settings take it", true, true, "/chosen", ""},
        {"only create workspace", false, true, "", "/chosen"},
        {"neither: discarded", false, false, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WindowState s;
        s.workspace_settings_open = r.settings_open;
        s.create_workspace_open = r.create_open;
        // A non-empty path is what marks the chooser as open, so it has to be set first for the
        // closing check at the end of the row to mean anything.
        s.folder_browser_path = "/chosen";
        choose_folder(s, "/chosen");
        EXPECT_EQ(s.workspace_settings_folder, r.settings_folder);
        EXPECT_EQ(s.new_workspace_folder, r.new_folder);
        EXPECT_FALSE(s.folder_browser_path) << "the chooser closes";
    }
    WindowState s;
    browse_folders(s, "  ", "/home/ada");
    EXPECT_EQ(s.folder_browser_path, "/home/ada") << "a blank field starts at home";
    // The blanks around a typed path are trimmed before browsing starts, and the home folder is
    // ignored once something is left after trimming.
    browse_folders(s, " /srv/mill ", "/home/ada");
    EXPECT_EQ(s.folder_browser_path, "/srv/mill");
}

TEST(CreateWorkspaceDialog, CreatesClosesOrKeepsTheFields) {
    EditorWorld w;
    w.settings = two_workspaces();
    open_create_workspace(w.window, w.settings);
    // Differs from the existing "Harbour" in case alone, so the refusal shows that workspace names
    // are compared without regard to case.
    w.window.new_workspace_name = "harbour";
    // The standard library reports an error unless this path is an existing directory, so the test
    // has a real folder to name without creating one.
    w.window.new_workspace_folder = std::filesystem::temp_directory_path().string();
    WorkspaceEditor e = w.editor();
    create_workspace_from_dialog(e);
    EXPECT_EQ(w.status, "A workspace with that name already exists");
    EXPECT_TRUE(w.window.create_workspace_open);
    EXPECT_EQ(w.window.new_workspace_name, "harbour");

    // A later success takes the refusal's line away.
    w.window.new_workspace_name = "Mill";
    WorkspaceEditor again = w.editor();
    create_workspace_from_dialog(again);
    EXPECT_EQ(w.status, "");
    EXPECT_FALSE(w.window.create_workspace_open);
    EXPECT_EQ(w.window.new_workspace_name, "");
    // A new workspace is appended at the end and becomes the selected one, so back() finds it
    // without knowing the id it was given.
    EXPECT_EQ(w.settings.workspaces.back().name, "Mill");
    EXPECT_EQ(w.window.selected_workspace, w.settings.workspaces.back().id);

    // Cancel empties the name and keeps the folder for the next time.
    open_create_workspace(w.window, w.settings);
    w.window.new_workspace_name = "Draft";
    cancel_create_workspace(w.window);
    EXPECT_FALSE(w.window.create_workspace_open);
    EXPECT_EQ(w.window.new_workspace_name, "");
    EXPECT_EQ(w.window.new_workspace_folder, std::filesystem::temp_directory_path().string());
}

// Opening fills the folder field only when it is empty or blank after trimming; a path already
// there wins over the selected workspace's folder.
TEST(CreateWorkspaceDialog, OpeningTakesTypingAndStartsFromTheSelectedFolder) {
    storage::Settings settings = two_workspaces();
    settings.workspaces[1].directory = "/srv/quarry";
    struct Row {
        const char* name;
        storage::WorkspaceId selected;
        std::string folder_before, folder_after;
    };
    const Row rows[] = {
        {"a blank field takes the selected workspace's folder", storage::WorkspaceId{20}, "", "/srv/quarry"},
        {"a field of blanks counts as blank", storage::WorkspaceId{20}, "  ", "/srv/quarry"},
        {"a typed folder is kept for the next opening", storage::WorkspaceId{20}, "/home/ada/mill", "/home/ada/mill"},
        {"without workspaces the field stays blank", storage::WorkspaceId{0}, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The row without a selection gets default Settings, so there is no folder to start from.
        // The other rows share the settings in which Quarry has /srv/quarry.
        storage::Settings shown = row.selected != storage::kNoWorkspace ? settings : storage::Settings{};
        WindowState s;
        s.selected_workspace = row.selected;
        s.new_workspace_folder = row.folder_before;
        // Set beforehand so that the check below proves opening the dialog turns it off.
        s.terminal_typing_active = true;
        open_create_workspace(s, shown);
        EXPECT_TRUE(s.create_workspace_open);
        EXPECT_FALSE(s.terminal_typing_active) << "typing goes to the window, not to a terminal desk";
        EXPECT_EQ(s.new_workspace_folder, row.folder_after);
    }
}

// Drafts are tied to the id of the workspace they were loaded for. Repeated loads for the same id
// must not overwrite what the user has typed, while a change of selection must replace it.
TEST(WorkspaceSettingsDialog, DraftsFollowTheSelectedWorkspace) {
    storage::Settings settings = two_workspaces();
    WindowState s;
    s.workspace_settings_open = true;
    // No workspace has been selected at this point, and the drafts come from the first one.
    load_workspace_drafts(s, settings);
    EXPECT_EQ(s.workspace_settings_name, "Harbour");
    s.workspace_settings_name = "Edited";
    load_workspace_drafts(s, settings);
    EXPECT_EQ(s.workspace_settings_name, "Edited") << "drafts of the same workspace are kept";
    s.selected_workspace = storage::WorkspaceId{20};
    load_workspace_drafts(s, settings);
    EXPECT_EQ(s.workspace_settings_name, "Quarry") << "another workspace reloads them";
    s.workspace_settings_name = "Edited";
    // Quarry moves from index 1 to index 0 while its id stays 20. Drafts remembered by position
    // would be reloaded here and the edit lost.
    settings.workspaces.erase(settings.workspaces.begin());
    load_workspace_drafts(s, settings);
    EXPECT_EQ(s.workspace_settings_name, "Edited") << "deleting an earlier workspace keeps the drafts";
    cancel_workspace_settings(s);
    EXPECT_FALSE(s.workspace_settings_open);
    EXPECT_FALSE(s.workspace_drafts_loaded);
}

// The gate takes the settings, the desk facts and a workspace index. The facts are given in the
// order terminals, agents, pending starts, and each of the three can hold the workspace on its
// own.
TEST(WorkspaceSettingsDialog, DeleteButtonGate) {
    const storage::Settings two = two_workspaces();
    storage::Settings one = two;
    one.workspaces.pop_back();
    // The last value is the exited flag: false here means the terminal still runs, and the
    // otherwise equal entry further down sets it to true.
    const std::vector<TerminalDeskFacts> running = {{"sh", storage::WorkspaceId{20}, storage::GroupId{21}, false}};  // in Quarry
    const std::vector<PendingStartFacts> starting = {{storage::WorkspaceId{20}, storage::GroupId{21}}};
    // With one workspace left deletion is refused even though nothing runs in it, and the note
    // names that reason.
    EXPECT_EQ(workspace_delete_gate(one, {}, 0).note, "Create another workspace before deleting this one.");
    EXPECT_FALSE(workspace_delete_gate(one, {}, 0).can_delete);
    EXPECT_EQ(workspace_delete_gate(two, {running, {}, {}}, 1).note,
              "Stop all running or starting agents in this workspace before deleting it.");
    EXPECT_FALSE(workspace_delete_gate(two, {{}, {}, starting}, 1).can_delete);
    // The same running terminal that blocked index 1 is passed again, but it belongs to id 20 and
    // index 0 is Harbour, so it does not count.
    EXPECT_TRUE(workspace_delete_gate(two, {running, {}, {}}, 0).can_delete) << "desks of another workspace";
    // An exited terminal and a stopped agent do not hold the workspace.
    const std::vector<TerminalDeskFacts> exited = {{"sh", storage::WorkspaceId{20}, storage::GroupId{21}, true}};
    std::vector<AgentDeskFacts> agents(1);
    agents[0].workspace_id = storage::WorkspaceId{20};
    agents[0].exited = true;
    EXPECT_TRUE(workspace_delete_gate(two, {exited, agents, {}}, 1).can_delete);
    // The note is present only to explain a refusal; when deletion is allowed it is empty.
    EXPECT_FALSE(workspace_delete_gate(two, {exited, agents, {}}, 1).note);
    agents[0].exited = false;
    EXPECT_FALSE(workspace_delete_gate(two, {exited, agents, {}}, 1).can_delete) << "a running agent";
}

TEST(DeleteWorkspaceConfirmation, AManagerRefusalOpensTheTasksView) {
    EditorWorld w;
    w.settings = two_workspaces();
    manager::ManagerRecord role;
    role.agent_id = 4;
    // The manager role covers Quarry itself, the workspace about to be deleted, and that is enough
    // to refuse the deletion with no agent desk set up.
    role.scope.value = manager::WorkspaceScope{20};
    w.manager.managers = {role};
    w.window.workspace_deletion = storage::WorkspaceId{20};
    WorkspaceEditor e = w.editor();
    confirm_workspace_deletion(e);
    EXPECT_TRUE(w.status.starts_with("Remove manager roles/templates")) << w.status;
    EXPECT_EQ(w.window.central_view, core::pages::kManagerTasks);
    // A refusal must leave the settings exactly as they were, so the whole structure is compared
    // with a fresh sample.
    EXPECT_EQ(w.settings, two_workspaces());

    // The pending deletion is not set again before the second confirmation, so this part also
    // depends on a refused workspace deletion staying pending. Room deletion differs: there a
    // refusal clears the request.
    w.manager.managers.clear();
    w.status.clear();
    WorkspaceEditor again = w.editor();
    confirm_workspace_deletion(again);
    EXPECT_EQ(w.status, "");
    ASSERT_EQ(w.settings.workspaces.size(), 1u);
    EXPECT_EQ(w.settings.workspaces[0].name, "Harbour");
    EXPECT_FALSE(w.window.workspace_deletion);
}

TEST(DeleteWorkspaceConfirmation, AsksForTheWorkspaceItNamedWhenAskedEvenAfterAnotherWasDeleted) {
    EditorWorld w;
    w.settings = two_workspaces();
    // Copies Quarry as a third workspace, then gives the copy its own workspace id, name and room
    // ids. Without new ids, a lookup of 20 or 21 would match two entries.
    w.settings.workspaces.push_back(w.settings.workspaces[1]);
    w.settings.workspaces[2].id = storage::WorkspaceId{30};
    w.settings.workspaces[2].name = "Mill";
    w.settings.workspaces[2].group_ids = {storage::GroupId{31}, storage::GroupId{32}};
    w.window.selected_workspace = storage::WorkspaceId{30};
    request_workspace_deletion(w.window, w.settings);
    EXPECT_EQ(w.window.workspace_deletion, storage::WorkspaceId{30});
    WorkspaceEditor first = w.editor();
    // Removing index 0 moves Mill from index 2 to index 1. The selection and the pending deletion
    // hold id 30, so both must still mean Mill and not whatever now sits at the old position.
    ASSERT_TRUE(delete_workspace(first, 0).ok());  // Harbour goes first, elsewhere
    EXPECT_EQ(w.window.selected_workspace, storage::WorkspaceId{30});
    // Set anew so that the confirmation below has a request to act on, whatever the deletion above
    // did to the earlier one.
    w.window.workspace_deletion = storage::WorkspaceId{30};
    WorkspaceEditor e = w.editor();
    confirm_workspace_deletion(e);
    EXPECT_EQ(w.status, "");
    ASSERT_EQ(w.settings.workspaces.size(), 1u);
    EXPECT_EQ(w.settings.workspaces[0].name, "Quarry");
    EXPECT_EQ(w.window.selected_workspace, storage::WorkspaceId{20}) << "the deleted last workspace: the new last";

    // A workspace that is gone refuses as one past the end.
    w.window.workspace_deletion = storage::WorkspaceId{30};
    WorkspaceEditor gone = w.editor();
    confirm_workspace_deletion(gone);
    EXPECT_EQ(w.status, "Keep at least one workspace");
    EXPECT_EQ(w.settings.workspaces.size(), 1u);
}

// One room window is taken through its requests in turn. The same context serves throughout, so
// each step starts from the settings the previous one left, and direct edits to w.settings are
// seen by the later requests.
TEST(RoomWindow, RequestsRenameResetOpenOrAsk) {
    EditorWorld w;
    w.settings = two_workspaces();
    // Gives the reset something to clear; otherwise an empty room_frames afterwards would prove
    // nothing.
    w.settings.workspaces[1].room_frames[0] = {0, 0, 400, 300};
    NoEffects effects;
    open_room_window(w.window, w.settings, storage::WorkspaceId{20}, storage::GroupId{21});
    ASSERT_TRUE(w.window.room_popup);
    EXPECT_EQ(w.window.room_popup->name_edit, "Pit");

    WorkspaceEditor e = w.editor();
    CommandContext context{e, effects, true};
    // Clashes with the room "Office" once case is ignored. The refusal comes before any save, so
    // the write count stays at 0.
    w.window.room_popup->name_edit = "office";
    apply_room_window_request(context, RoomPopupRequest::Rename);
    EXPECT_EQ(w.status, "Choose a unique room name (1\u2013100 bytes).");
    EXPECT_EQ(w.settings.workspaces[1].groups[0], "Pit");
    EXPECT_EQ(w.writes, 0);

    w.status.clear();
    w.window.room_popup->name_edit = "  Mine ";
    apply_room_window_request(context, RoomPopupRequest::Rename);
    EXPECT_EQ(w.status, "");
    EXPECT_EQ(w.settings.workspaces[1].groups[0], "Mine");
    // The saved copy is checked as well as the live settings, since a rename that stayed in memory
    // would pass the check above.
    ASSERT_TRUE(w.written);
    EXPECT_EQ(w.written->workspaces[1].groups[0], "Mine");

    apply_room_window_request(context, RoomPopupRequest::ResetArrangement);
    EXPECT_TRUE(w.settings.workspaces[1].room_frames.empty());

    apply_room_window_request(context, RoomPopupRequest::OpenManager);
    EXPECT_EQ(w.window.central_view, core::pages::kManagers);
    EXPECT_EQ(w.window.manager_view_selection.room_scope, 21u);

    // Asking to delete only records which room is meant, as a workspace id and room id pair;
    // nothing is removed until confirm_room_deletion runs.
    apply_room_window_request(context, RoomPopupRequest::DeleteRoom);
    EXPECT_EQ(w.window.room_deletion, (RoomKey{storage::WorkspaceId{20}, storage::GroupId{21}}));

    // The window names its room: renaming after an earlier room is gone renames the same room.
    w.settings.workspaces[1].groups.erase(w.settings.workspaces[1].groups.begin());
    w.settings.workspaces[1].group_ids.erase(w.settings.workspaces[1].group_ids.begin());
    w.settings.workspaces[1].seats.erase(w.settings.workspaces[1].seats.begin());
    open_room_window(w.window, w.settings, storage::WorkspaceId{20}, storage::GroupId{21});
    // The field still holds the untrimmed text from the earlier rename: trimming applies to the
    // stored name, not to the draft, and a failed opening leaves the existing window alone.
    EXPECT_EQ(w.window.room_popup->name_edit, "  Mine ") << "a room that is gone opens no window";
    open_room_window(w.window, w.settings, storage::WorkspaceId{20}, storage::GroupId{22});
    w.window.room_popup->name_edit = "Shed";
    apply_room_window_request(context, RoomPopupRequest::Rename);
    EXPECT_EQ(w.status, "");
    EXPECT_EQ(w.settings.workspaces[1].groups, (std::vector<std::string>{"Shed"}));
}

// Renaming and resetting from the room window: the name's rule, the storage
// rule, and a failed save that puts the settings back.
TEST(RoomWindow, RenameAndResetFollowTheNameAndStorageRules) {
    const std::string unavailable = "Room changes unavailable: local settings storage needs repair.";
    struct Case {
        const char* name;
        RoomPopupRequest request;
        std::string edit;
        bool storage_available;
        bool demo;
        // Error text for a save that fails; empty lets the save succeed. The command puts its own
        // words before it, as in "Could not rename room: disk full".
        std::optional<std::string> write_failure;
        std::string status;
        std::string pit;  // room 21's name afterwards
        bool frames_cleared;
        // Counts attempted saves, not successful ones: a failed save expects 1, while a refusal
        // before saving and the demo expect 0.
        int writes;
    };
    const std::string hundred(100, 'r');
    // The limit is 100 bytes after trimming: a blank, 100 letters and a blank pass, although the
    // raw text has 102 bytes. 99 letters plus "é", which takes two bytes in UTF-8, make 100
    // characters but 101 bytes, and are refused rather than cut. "PIT" passes because a room does
    // not clash with itself, while "OFFICE" clashes with the other room. The demo row succeeds
    // even with storage marked unavailable.
    const Case cases[] = {
        {"own name in another case", RoomPopupRequest::Rename, "PIT", true, false, {}, "", "PIT", false, 1},
        {"100 bytes after trimming", RoomPopupRequest::Rename, " " + hundred + " ", true, false, {}, "", hundred, false, 1},
        {"101 bytes", RoomPopupRequest::Rename, hundred + "r", true, false, {}, std::string(kRoomNameRefused), "Pit", false, 0},
        {"101 bytes ending inside a character", RoomPopupRequest::Rename, std::string(99, 'r') + "é", true, false, {},
         std::string(kRoomNameRefused), "Pit", false, 0},
        {"blank", RoomPopupRequest::Rename, "   ", true, false, {}, std::string(kRoomNameRefused), "Pit", false, 0},
        {"another room's name", RoomPopupRequest::Rename, "OFFICE", true, false, {}, std::string(kRoomNameRefused), "Pit",
         false, 0},
        {"storage needs repair", RoomPopupRequest::Rename, "Mine", false, false, {}, unavailable, "Pit", false, 0},
        {"demo: in memory only", RoomPopupRequest::Rename, "Mine", false, true, {}, "", "Mine", false, 0},
        {"failed save", RoomPopupRequest::Rename, "Mine", true, false, "disk full", "Could not rename room: disk full",
         "Pit", false, 1},
        {"reset", RoomPopupRequest::ResetArrangement, "", true, false, {}, "", "Pit", true, 1},
        {"reset, storage needs repair", RoomPopupRequest::ResetArrangement, "", false, false, {}, unavailable, "Pit",
         false, 0},
        {"reset, failed save", RoomPopupRequest::ResetArrangement, "", true, false, "disk full",
         "Could not reset arrangement: disk full", "Pit", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps a status line, a rename or a write count from carrying
        // over into the next.
        EditorWorld w;
        w.settings = two_workspaces();
        w.settings.workspaces[1].room_frames[0] = {0, 0, 400, 300};
        w.storage_available = c.storage_available;
        w.demo = c.demo;
        w.write_failure = c.write_failure;
        NoEffects effects;
        open_room_window(w.window, w.settings, storage::WorkspaceId{20}, storage::GroupId{21});
        ASSERT_TRUE(w.window.room_popup);
        // Replaces the name that opening filled in. The reset rows put an empty string here and
        // still succeed, so the name rule applies to renaming only.
        w.window.room_popup->name_edit = c.edit;
        WorkspaceEditor e = w.editor();
        CommandContext context{e, effects, true};
        apply_room_window_request(context, c.request);
        EXPECT_EQ(w.status, c.status);
        EXPECT_EQ(w.settings.workspaces[1].groups[0], c.pit);
        EXPECT_EQ(w.settings.workspaces[1].room_frames.empty(), c.frames_cleared);
        EXPECT_EQ(w.writes, c.writes);
    }
}

TEST(DeleteRoomConfirmation, ABlockedRoomStaysAndSaysWhy) {
    EditorWorld w;
    w.settings = two_workspaces();
    manager::ManagerRecord role;
    role.agent_id = 4;
    role.scope.value = manager::GroupScope{20, 21};
    w.manager.managers = {role};
    NoEffects effects;
    WorkspaceEditor e = w.editor();
    CommandContext context{e, effects, true};

    // Takes positions, workspace index 1 and room index 0, whereas the pending deletion below
    // names the same room by its ids 20 and 21.
    auto facts = room_deletion_facts(e, 1, 0);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->blocker, "Remove or reassign this room's manager role first");
    EXPECT_FALSE(facts->can_delete());

    // Turns the whole settings into text, so that a change to any written field shows up in the
    // comparison after the refusal.
    const std::string before = json::write_to_text(w.settings, json::TextForm::Compact);
    w.window.room_deletion = RoomKey{storage::WorkspaceId{20}, storage::GroupId{21}};
    confirm_room_deletion(context);
    EXPECT_EQ(w.status, "Remove or reassign this room's manager role first");
    EXPECT_EQ(w.window.central_view, core::pages::kManagerTasks) << "where the role can be resolved";
    EXPECT_EQ(json::write_to_text(w.settings, json::TextForm::Compact), before);
    EXPECT_FALSE(w.window.room_deletion) << "the confirmation closes; the status line says why";
    EXPECT_EQ(w.writes, 0);

    w.manager.managers.clear();
    w.status.clear();
    // The refused confirmation cleared the request, so it has to be made again before the room can
    // be deleted.
    w.window.room_deletion = RoomKey{storage::WorkspaceId{20}, storage::GroupId{21}};
    confirm_room_deletion(context);
    EXPECT_EQ(w.status, "");
    EXPECT_EQ(w.settings.workspaces[1].groups, (std::vector<std::string>{"Office"}));

    // A room that is gone: the confirmation closes and nothing else changes.
    w.window.room_deletion = RoomKey{storage::WorkspaceId{20}, storage::GroupId{21}};
    // Taken after the successful deletion, so the last check measures only what the confirmation
    // for the missing room adds.
    const int writes = w.writes;
    confirm_room_deletion(context);
    EXPECT_FALSE(w.window.room_deletion);
    EXPECT_EQ(w.settings.workspaces[1].groups, (std::vector<std::string>{"Office"}));
    EXPECT_EQ(w.writes, writes);
}

// Two occupied slots in a workspace's only room: both red lines hold and
// Delete stays off; a confirmation whose room is gone says so.
TEST(DeleteRoomConfirmation, OccupantsAndTheFinalRoomBothHoldItAndAGoneRoomSaysSo) {
    EditorWorld w;
    w.settings = two_workspaces();
    storage::Workspace& quarry = w.settings.workspaces[1];
    // Cuts Quarry down to room 21 by shortening the parallel lists together. The seats are resized
    // only when longer than one, because resize would otherwise add an entry to an empty list.
    quarry.groups.resize(1);
    quarry.group_ids.resize(1);
    if (quarry.seats.size() > 1) quarry.seats.resize(1);
    w.agents.resize(2);
    for (AgentDeskFacts& a : w.agents) {
        a.workspace_id = storage::WorkspaceId{20};
        a.room_id = storage::GroupId{21};
    }
    WorkspaceEditor e = w.editor();
    const auto facts = room_deletion_facts(e, 1, 0);
    ASSERT_TRUE(facts);
    // Both reasons are reported side by side: finding two occupants does not stop the facts from
    // also saying that this is the last room.
    EXPECT_EQ(facts->occupants, 2u);
    EXPECT_TRUE(facts->last_room);
    EXPECT_FALSE(facts->can_delete());

    NoEffects effects;
    CommandContext context{e, effects, true};
    // Workspace 20 exists but has no room 99, so the room lookup is what fails here, and the
    // request is cleared without a save.
    w.window.room_deletion = RoomKey{storage::WorkspaceId{20}, storage::GroupId{99}};
    confirm_room_deletion(context);
    EXPECT_EQ(w.status, "Room no longer exists");
    EXPECT_FALSE(w.window.room_deletion);
    EXPECT_EQ(w.writes, 0);
}

}  // namespace
}  // namespace vantoril::window
