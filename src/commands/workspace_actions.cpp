/*
 * Carries out the window's changes to workspaces, rooms and desks on the settings held in memory,
 * and writes them to storage. The usual path is to check the request, copy the whole settings,
 * change them in place, then save; a failed write moves the copy back, so memory and file agree
 * again. Window selection and upkeep follow only after the save, which leaves them untouched by a
 * refused change. Deletions first consult the desk lists and the manager snapshot, since both can
 * still refer to what is about to go. Rooms and workspaces are addressed by position, but
 * remembered by id.
 */
#include "commands/workspace_actions.h"
#include "commands/saved_lookups.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/text.h"
#include "manager/manager_export.h"
#include "manager/manager_roles.h"
#include "storage/settings_validation.h"
#include "storage/workspace_operations.h"

namespace vantoril::window {
namespace {

using manager::DeliveryState;
using manager::ManagedTaskState;

bool task_settled(ManagedTaskState s) {
    return s == ManagedTaskState::Done || s == ManagedTaskState::Failed || s == ManagedTaskState::Cancelled;
}

// Uncertain blocks as well: such a delivery may still have reached an agent of the room. Finished,
// Failed, Cancelled and Cancelling do not block.
bool delivery_blocks_room(DeliveryState s) {
    return s == DeliveryState::Queued || s == DeliveryState::Dispatching || s == DeliveryState::Sent ||
           s == DeliveryState::Accepted || s == DeliveryState::Uncertain;
}

// Names the closed states, so any other state counts as open, Uncertain included. Cancelling is
// closed here, yet still holds a workspace in settled_for_workspace.
bool launch_open_for_room(DeliveryState s) {
    return s != DeliveryState::Finished && s != DeliveryState::Failed && s != DeliveryState::Cancelled &&
           s != DeliveryState::Cancelling;
}

// Deliveries and launches that still hold a workspace.
bool settled_for_workspace(DeliveryState s) {
    // Uncertain counts as settled here, unlike in the room checks: an uncertain delivery keeps its
    // room from being deleted, but does not by itself keep the workspace.
    return s == DeliveryState::Finished || s == DeliveryState::Failed || s == DeliveryState::Cancelled ||
           s == DeliveryState::Uncertain;
}

bool manager_uses_workspace(const manager::ManagerSnapshot& m, std::uint64_t workspace_id) {
    for (const auto& r : m.managers)
        if (manager::workspace_of(r.scope) == workspace_id) return true;
    for (const auto& t : m.templates)
        if (t.workspace_id == workspace_id) return true;
    for (const auto& t : m.tasks)
        if (t.workspace_id == workspace_id && !task_settled(t.state)) return true;
    for (const auto& d : m.deliveries)
        if (d.workspace_id == workspace_id && !settled_for_workspace(d.state)) return true;
    for (const auto& l : m.launches)
        if (!settled_for_workspace(l.state)) return true;
    return false;
}

// During a demo changes stay in memory, even when storage could take them.
bool writes_now(const WorkspaceEditor& editor) { return editor.storage_available && !editor.demo_running; }

template <class Desk>
bool in_room(const Desk& d, storage::WorkspaceId workspace, storage::GroupId room) {
    return d.workspace_id == workspace && d.room_id == room;
}

// The agent holds a desk (its session, running or exited) in the workspace.
bool agent_seated_in_workspace(const DeskLists& desks, storage::WorkspaceId workspace, std::uint64_t agent) {
    return std::any_of(desks.agents.begin(), desks.agents.end(),
                       [&](const auto& a) { return a.workspace_id == workspace && a.agent_id == agent; });
}

// A selected desk stays selected unless it was one of the deleted workspace's.
template <class Desk>
std::optional<DeskId> selection_after_workspace_removal(std::optional<DeskId> selected, std::span<const Desk> desks,
                                                        storage::WorkspaceId workspace) {
    // A selection whose desk is no longer listed is dropped too, as its workspace cannot be told
    // any more.
    if (!selected) return std::nullopt;
    const std::optional<std::size_t> at = desk_position(desks, *selected);
    if (!at || desks[*at].workspace_id == workspace) return std::nullopt;
    return selected;
}

}  // namespace

bool holds_workspace_manager_role(const manager::ManagerSnapshot& manager, std::uint64_t workspace_id,
                                  std::uint64_t agent_id) {
    const std::vector<std::uint64_t> managers = manager::collect_workspace_manager_agent_ids(manager, workspace_id);
    return std::find(managers.begin(), managers.end(), agent_id) != managers.end();
}

// Counts what takes up a seat: terminals and agents, exited ones included, and starts still
// pending. An agent with the workspace's manager role takes none. Two terminals, one manager
// agent, one other agent and one pending start make 4. An unknown workspace or room gives 0, so a
// caller that must tell it from an empty room has to check the positions itself.
std::size_t count_room_agents(std::span<const storage::Workspace> workspaces, const DeskLists& desks,
                              const manager::ManagerSnapshot& manager, std::size_t workspace, std::size_t room) {
    if (workspace >= workspaces.size()) return 0;
    const storage::Workspace& w = workspaces[workspace];
    if (room >= w.group_ids.size()) return 0;
    const storage::GroupId room_id = w.group_ids[room];
    std::size_t n = 0;
    for (const auto& t : desks.terminals) n += in_room(t, w.id, room_id) ? 1 : 0;
    for (const auto& a : desks.agents)
        if (in_room(a, w.id, room_id) && !holds_workspace_manager_role(manager, w.id.value(), a.agent_id)) ++n;
    for (const auto& p : desks.pending_starts) n += in_room(p, w.id, room_id) ? 1 : 0;
    return n;
}

std::size_t count_room_agents(const WorkspaceEditor& editor, std::size_t workspace, std::size_t room) {
    return count_room_agents(editor.settings.workspaces, editor.desks, editor.manager, workspace, room);
}

std::vector<bool> room_free_slot_flags(std::span<const storage::Workspace> workspaces, const DeskLists& desks,
                                       const manager::ManagerSnapshot& manager, std::size_t workspace,
                                       std::size_t first, std::size_t last) {
    std::vector<bool> flags;
    // The flags are relative to `first`: for rooms 2 to 4, `first` is 2, `last` is 5 and flag 0
    // belongs to room 2. An unknown workspace or an empty range gives no flags at all.
    if (workspace >= workspaces.size() || first >= last) return flags;
    const storage::Workspace& w = workspaces[workspace];
    flags.reserve(last - first);
    for (std::size_t room = first; room < last; ++room) {
        // A room without a seat entry has 0 seats, and since no count is below 0 it is never
        // reported as free. With 4 seats, 3 occupants give true and 4 give false.
        const std::uint64_t seats = room < w.seats.size() ? w.seats[room] : 0;
        flags.push_back(count_room_agents(workspaces, desks, manager, workspace, room) < seats);
    }
    return flags;
}

std::vector<bool> collect_room_has_space_flags(std::span<const storage::Workspace> workspaces,
                                               storage::WorkspaceId workspace_id, std::size_t rooms,
                                               const DeskLists& desks, const manager::ManagerSnapshot& manager) {
    const auto found = std::find_if(workspaces.begin(), workspaces.end(),
                                    [&](const storage::Workspace& w) { return w.id == workspace_id; });
    // An unknown id yields an empty list, not a list of false flags, so the result can be shorter
    // than `rooms`.
    if (found == workspaces.end()) return {};
    return room_free_slot_flags(workspaces, desks, manager, static_cast<std::size_t>(found - workspaces.begin()), 0,
                                rooms);
}

Result<void> reserve_room_agent_slot(WorkspaceEditor& editor, std::size_t workspace, std::size_t room,
                                     std::uint64_t n) {
    const std::uint64_t occupants = count_room_agents(editor, workspace, room);
    // Compared by subtraction because occupants + n itself could wrap round to a small number and
    // pass for a modest request.
    if (n > std::numeric_limits<std::uint64_t>::max() - occupants) return fail("Room slot limit exceeded");
    storage::Settings copy = editor.settings;
    // Asks for room for the present occupants plus the new ones: 3 seated and n = 2 ask for 5
    // desks.
    auto raised = storage::ensure_room_desk_count(editor.settings, workspace, room, occupants + n);
    if (!raised) return raised.failure();
    // The storage check comes only after this return, so a request that needs no change succeeds
    // without writable storage. In a demo the raised count is kept in memory.
    if (!*raised || editor.demo_running) return {};
    if (!editor.storage_available) {
        editor.settings = std::move(copy);
        return fail("Resolve workspace storage before adding agent slots");
    }
    if (auto saved = editor.write(editor.settings); !saved) {
        editor.settings = std::move(copy);
        return fail(fmt::format("Could not save agent slot: {}", saved.error()));
    }
    return {};
}

// `copy` must have been taken before the change, and is moved from when the write fails, so the
// caller must not use it afterwards. The assignment also replaces the vectors inside the settings:
// references and pointers into them are invalid after a failure. Without a write, in a demo or
// with storage unavailable, the result is success and the change stays in memory.
Result<void> save_or_restore(WorkspaceEditor& editor, storage::Settings& copy, std::string_view action) {
    if (!writes_now(editor)) return {};
    if (auto saved = editor.write(editor.settings); !saved) {
        editor.settings = std::move(copy);
        return fail(fmt::format("Could not {}: {}", action, saved.error()));
    }
    return {};
}

Result<void> set_desk_count(WorkspaceEditor& editor, std::size_t workspace, std::size_t room, std::uint64_t desks) {
    if (workspace >= editor.settings.workspaces.size()) return fail("Workspace does not exist");
    const storage::Workspace& w = editor.settings.workspaces[workspace];
    if (room >= w.group_ids.size()) return fail("Room no longer exists");
    // The occupant count goes along with the request so that the storage operation can weigh the
    // new number against the desks in use.
    const std::size_t occupied = count_room_agents(editor, workspace, room);
    storage::Settings copy = editor.settings;
    VANTORIL_TRY(storage::set_room_desk_count(editor.settings, workspace, w.group_ids[room], desks, occupied));
    return save_or_restore(editor, copy, "save desk count");
}

// False means that no saved terminal has this name, which is not a failure. True covers both a
// stored position and one that was already the same; the latter returns before any copy or write.
Result<bool> place_saved_terminal(WorkspaceEditor& editor, std::size_t workspace, std::string_view desk_name,
                                  const storage::Placement& place) {
    storage::LaunchProfile* saved = find_record_named_like_workspace_entry(editor.settings.profiles, workspace, desk_name);
    if (!saved) return false;
    if (saved->campus_place == place) return true;
    // `saved` points into the live settings, so the copy keeps the old position. After a failed
    // save the pointer is stale, and it is not used again.
    storage::Settings copy = editor.settings;
    saved->campus_place = place;
    VANTORIL_TRY(save_or_restore(editor, copy, "save desk position"));
    return true;
}

// Without a writable store the change is refused and undone: the window would
// otherwise show rooms and workspaces the settings file never gets.
Result<void> save_or_refuse(WorkspaceEditor& editor, storage::Settings& copy, std::string_view action,
                            std::string_view unavailable) {
    // This test has to precede save_or_restore, which reports success when storage is unavailable
    // and would let the change stand. A demo passes both and keeps its change in memory.
    if (!editor.storage_available && !editor.demo_running) {
        editor.settings = std::move(copy);
        return fail(FailureCode::save_failed, std::string(unavailable));
    }
    return save_or_restore(editor, copy, action);
}

Result<storage::GroupId> create_room(WorkspaceEditor& editor, std::size_t workspace, std::string_view name) {
    storage::Settings copy = editor.settings;
    auto added = storage::add_workspace_room(editor.settings, workspace, name);
    if (!added) return added.failure();
    const storage::GroupId id = editor.settings.workspaces[workspace].group_ids[*added];
    VANTORIL_TRY(save_or_refuse(editor, copy, "create room", kRoomStorageUnavailable));
    return id;
}

Result<void> create_room_from_row(WorkspaceEditor& editor) {
    WindowState& win = editor.window;
    const std::size_t workspace = selected_workspace_index(win, editor.settings);
    // A failure returns here, so the typed name and the open row survive for another try. The
    // selection moves to the new room only once it has been saved.
    const storage::GroupId room = VANTORIL_TRY(create_room(editor, workspace, win.room_name_draft));
    win.selected_workspace = editor.settings.workspaces[workspace].id;
    win.selected_room = room;
    win.room_name_draft.clear();
    win.add_room_open = false;
    return {};
}

// Gives the first reason found, in the order roles, templates, tasks, deliveries, launches; the
// user may meet the next one after resolving it. An unknown workspace or room has no blocker, so
// an empty result does not prove that the room exists.
std::optional<std::string> room_deletion_blocker(const storage::Settings& settings,
                                                 const manager::ManagerSnapshot& manager, std::size_t workspace,
                                                 std::size_t room) {
    if (workspace >= settings.workspaces.size()) return std::nullopt;
    const storage::Workspace& w = settings.workspaces[workspace];
    if (room >= w.group_ids.size()) return std::nullopt;
    const std::uint64_t room_id = w.group_ids[room].value();
    const std::uint64_t workspace_id = w.id.value();

    for (const auto& m : manager.managers) {
        const auto* g = std::get_if<manager::GroupScope>(&m.scope.value);
        if (g && g->workspace_id == workspace_id && g->group_id == room_id)
            return "Remove or reassign this room's manager role first";
    }
    for (const auto& t : manager.templates)
        if (t.group_id == room_id) return "Remove or move this room's worker templates in Manager first";
    for (const auto& t : manager.tasks)
        if (t.group_id == room_id && !task_settled(t.state)) return "Resolve or reassign this room's managed tasks first";
    for (const auto& d : manager.deliveries) {
        // A delivery names an agent and no room, so its room is found through the target agent. If
        // the snapshot no longer lists that agent, the delivery does not block.
        if (d.workspace_id != workspace_id || !delivery_blocks_room(d.state)) continue;
        const bool target_in_room = std::any_of(manager.agents.begin(), manager.agents.end(), [&](const auto& a) {
            return a.id == d.target_agent_id && a.workspace_id == workspace_id && a.group_id == room_id;
        });
        if (target_in_room) return "Wait for this room's pending or uncertain manager deliveries";
    }
    for (const auto& l : manager.launches) {
        if (!launch_open_for_room(l.state)) continue;
        const auto* launch = std::get_if<manager::CommandEffect::LaunchWorker>(&l.effect.value);
        if (!launch) continue;
        // A launch is tied to a room only through its template, so the template list is searched
        // by id. Effects of other kinds were skipped above.
        const bool template_in_room = std::any_of(manager.templates.begin(), manager.templates.end(), [&](const auto& t) {
            return t.id == launch->template_id && t.group_id == room_id;
        });
        if (template_in_room) return "Wait for this room's reserved managed launch";
    }
    return std::nullopt;
}

void delete_room(WorkspaceEditor& editor, std::size_t workspace, std::size_t room) {
    // For a position that does not exist this count is 0 and the blocker below is empty, so such a
    // request falls through to the bounds check that reports it.
    if (count_room_agents(editor, workspace, room) > 0) {
        editor.status = "Move or stop every occupied or reserved agent before deleting this room.";
        return;
    }
    if (auto blocker = room_deletion_blocker(editor.settings, editor.manager, workspace, room)) {
        editor.status = *blocker;
        // Opens the manager's task page, where the blocker can be dealt with, and closes the pages
        // that are open over it.
        editor.window.central_view = core::pages::kManagerTasks;
        editor.window.settings_page_open = false;
        editor.window.connections_page_open = false;
        return;
    }
    if (workspace >= editor.settings.workspaces.size() ||
        room >= editor.settings.workspaces[workspace].group_ids.size()) {
        editor.status = "Room no longer exists";
        return;
    }
    storage::Settings copy = editor.settings;
    storage::Workspace& w = editor.settings.workspaces[workspace];
    const storage::GroupId room_id = w.group_ids[room];
    // Saved conversations of agents seated in this workspace move to the
    // neighbouring room; the others go with the room.
    const std::size_t neighbour = room == 0 ? 1 : 0;
    // Runs before the removal, while positions still mean the old order. Deleting room 0 of three
    // moves conversations to position 1 with that room's id; deleting room 2 moves them to
    // position 0. Position and id must change together. A lone room has no neighbour, so nothing
    // is moved.
    if (neighbour < w.group_ids.size()) {
        for (auto& c : editor.settings.conversations) {
            if (c.workspace != workspace || c.group != room) continue;
            if (!agent_seated_in_workspace(editor.desks, w.id, c.agent_id)) continue;
            c.group = neighbour;
            c.group_id = w.group_ids[neighbour].value();
        }
    }
    if (auto removed = storage::remove_workspace_room(editor.settings, workspace, room_id); !removed) {
        editor.settings = std::move(copy);
        editor.status = removed.error();
        return;
    }
    // On failure the restored copy also undoes the conversation moves above, as it was taken
    // before them.
    if (auto saved = save_or_refuse(editor, copy, "delete room", kRoomStorageUnavailable); !saved) {
        editor.status = saved.error();
        return;
    }
    // The workspace is looked up again by position and its first remaining room is passed on. This
    // comes after the save, so upkeep does not act on a deletion that was undone.
    if (editor.upkeep)
        editor.upkeep->room_deleted(editor.settings.workspaces[workspace].id, room_id,
                                    editor.settings.workspaces[workspace].group_ids.front());
    room_deleted(editor.window, editor.settings.workspaces[workspace], room_id, room);
    editor.window.room_popup.reset();
    editor.window.room_deletion.reset();
}

std::optional<RoomDeletionFacts> room_deletion_facts(const WorkspaceEditor& editor, std::size_t workspace,
                                                     std::size_t room) {
    if (workspace >= editor.settings.workspaces.size()) return std::nullopt;
    const storage::Workspace& w = editor.settings.workspaces[workspace];
    // Names and ids are parallel lists, and both are read below, so the position must fit both.
    if (room >= w.group_ids.size() || room >= w.groups.size()) return std::nullopt;
    RoomDeletionFacts facts;
    facts.room_name = w.groups[room];
    facts.occupants = count_room_agents(editor, workspace, room);
    // Saved terminals and conversations are matched by position, so these facts describe the
    // settings as they stand now. delete_room counts occupants and looks for blockers again by
    // itself.
    for (const auto& p : editor.settings.profiles)
        facts.saved_references += p.workspace == workspace && p.group == room ? 1 : 0;
    for (const auto& c : editor.settings.conversations)
        facts.saved_references += c.workspace == workspace && c.group == room ? 1 : 0;
    facts.blocker = room_deletion_blocker(editor.settings, editor.manager, workspace, room);
    facts.workspace = workspace;
    facts.room_id = w.group_ids[room];
    facts.last_room = w.group_ids.size() <= 1;
    return facts;
}

// A workspace's folder is where its agents start: a folder that does not exist is refused here.
Result<void> check_project_folder(std::string_view folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(std::filesystem::path(std::string(folder)), ec))
        return fail(fmt::format("Project folder is not an existing folder: {}", folder));
    return {};
}

Result<void> create_workspace(WorkspaceEditor& editor, std::string_view name, std::string_view folder) {
    const std::string_view trimmed = base::trim_unicode_white_space(name);
    const std::string_view directory = base::trim_unicode_white_space(folder);
    // The limit is in bytes after trimming: 34 characters of three bytes each make 102 and are
    // refused.
    if (trimmed.empty() || trimmed.size() > 100) return fail("Enter a workspace name up to 100 bytes");
    for (const auto& w : editor.settings.workspaces)
        if (base::equal_ignoring_ascii_case(w.name, trimmed)) return fail("A workspace with that name already exists");
    if (directory.empty()) return fail("Choose a project folder");
    VANTORIL_TRY(check_project_folder(directory));

    // Copied before any identity is drawn, so a rollback also undoes what drawing them changed in
    // the settings.
    storage::Settings copy = editor.settings;
    storage::Workspace w;
    w.id = storage::WorkspaceId{storage::take_next_identity(editor.settings)};
    w.name = std::string(trimmed);
    w.directory = std::string(directory);
    for (auto [room, seats] : {std::pair<const char*, std::uint64_t>{"Build", 4}, {"Review", 4}, {"Research", 6}}) {
        // Name, id and seat count are appended together, because the three lists are read by the
        // same room position.
        w.groups.emplace_back(room);
        w.group_ids.push_back(storage::GroupId{storage::take_next_identity(editor.settings)});
        w.seats.push_back(seats);
    }
    editor.settings.workspaces.push_back(std::move(w));
    if (auto valid = storage::validate_settings(editor.settings); !valid) {
        editor.settings = std::move(copy);
        return fail(fmt::format("Could not create workspace: {}", valid.error()));
    }
    VANTORIL_TRY(save_or_refuse(editor, copy, "create workspace", "Settings storage is unavailable."));
    editor.window.selected_workspace = editor.settings.workspaces.back().id;
    editor.window.selected_room = storage::kNoGroup;
    editor.window.selected_terminal.reset();
    editor.window.selected_agent.reset();
    return {};
}

Result<void> save_workspace_dialog(WorkspaceEditor& editor, std::size_t workspace, std::string_view name,
                                   std::string_view folder) {
    const std::string_view trimmed = base::trim_unicode_white_space(name);
    const std::string_view directory = base::trim_unicode_white_space(folder);
    if (workspace >= editor.settings.workspaces.size()) return fail("Workspace no longer exists");
    // The workspace's own entry is left out of the comparison; otherwise saving a new folder under
    // an unchanged name would be refused.
    bool unique = true;
    for (std::size_t i = 0; i < editor.settings.workspaces.size(); ++i)
        if (i != workspace && base::equal_ignoring_ascii_case(editor.settings.workspaces[i].name, trimmed))
            unique = false;
    if (trimmed.empty() || trimmed.size() > 100 || directory.empty() || !unique)
        return fail("Choose a unique workspace name (1\u2013100 bytes) and project folder");
    VANTORIL_TRY(check_project_folder(directory));
    storage::Settings copy = editor.settings;
    editor.settings.workspaces[workspace].name = std::string(trimmed);
    editor.settings.workspaces[workspace].directory = std::string(directory);
    // Without storage the edit is refused rather than kept in memory, so it never
    // looks saved; the dialog stays open with the drafts.
    return save_or_refuse(editor, copy, "save workspace", "Settings storage is unavailable.");
}

// Exited terminals and agents do not count here, while count_room_agents does count them: a
// workspace with only exited desks passes this check, yet the rooms holding them cannot be deleted
// singly. A pending start counts, as its process may still appear.
bool workspace_has_live_desk(const DeskLists& desks, storage::WorkspaceId workspace) {
    for (const auto& t : desks.terminals)
        if (t.workspace_id == workspace && !t.exited) return true;
    for (const auto& a : desks.agents)
        if (a.workspace_id == workspace && !a.exited) return true;
    for (const auto& p : desks.pending_starts)
        if (p.workspace_id == workspace) return true;
    return false;
}

Result<void> delete_workspace(WorkspaceEditor& editor, std::size_t workspace) {
    if (workspace < editor.settings.workspaces.size() &&
        manager_uses_workspace(editor.manager, editor.settings.workspaces[workspace].id.value()))
        return fail(
            FailureCode::manager_references_remain,
            "Remove manager roles/templates and resolve pending tasks, deliveries, or launches before deleting this "
            "workspace.");
    const bool exists = workspace < editor.settings.workspaces.size();
    // The id is read before the removal; afterwards the same position may hold the next workspace
    // or none.
    const storage::WorkspaceId removed = exists ? editor.settings.workspaces[workspace].id : storage::WorkspaceId{0};
    if (exists && workspace_has_live_desk(editor.desks, removed))
        return fail("Stop every process in this workspace before deleting it.");
    storage::Settings copy = editor.settings;
    VANTORIL_TRY(storage::remove_workspace(editor.settings, workspace));
    if (editor.storage_available) {
        if (auto saved = editor.write(editor.settings); !saved) {
            editor.settings = std::move(copy);
            return fail(fmt::format("Could not delete workspace: {}", saved.error()));
        }
    }
    WindowState& win = editor.window;
    win.selected_terminal = selection_after_workspace_removal(win.selected_terminal, editor.desks.terminals, removed);
    win.selected_agent = selection_after_workspace_removal(win.selected_agent, editor.desks.agents, removed);
    if (editor.upkeep) editor.upkeep->workspace_deleted(removed);
    workspace_deleted(win, removed, workspace, editor.settings);
    win.workspace_drafts_loaded.reset();
    // An open room prompt or popup of the deleted workspace would refer to a room that is gone;
    // those of other workspaces stay.
    if (win.room_deletion && win.room_deletion->workspace == removed) win.room_deletion.reset();
    if (win.room_popup && win.room_popup->workspace == removed) win.room_popup.reset();
    if (editor.launch_dialog_open) *editor.launch_dialog_open = false;
    return {};
}

// Unlike the other saves this one does not roll back: after a failed write the change stays in
// memory and the status line reports the error. Unavailable storage is passed over without a
// message.
void save_settings_reporting_failure(WorkspaceEditor& editor) {
    if (!editor.storage_available) return;
    if (auto saved = editor.write(editor.settings); !saved)
        editor.status = fmt::format("Could not save workspace: {}", saved.error());
}

}  // namespace vantoril::window
