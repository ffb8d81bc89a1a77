/*
 * Carries out one workspace command on the host and reports it as refused, applied or uncertain. A
 * short-lived Executor checks remote permission, operations without a dispatcher and the storage
 * gate, then picks a handler by the action's type. Handlers find the workspace, room or session by
 * id and compare the caller's expected revision where the action carries one before changing
 * anything. Settings are edited in place beside a copy that save can put back, while several
 * desk-owned changes go through persist_host_settings. Uncertain marks failures after which some
 * effect may remain, so it must not be read as "nothing happened".
 */
#include "commands/workspace_commands.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include <fmt/format.h>

#include "applications/connection_records.h"
#include "base/text.h"
#include "json/record.h"
#include "storage/settings_validation.h"
#include "storage/workspace_operations.h"
#include "collaboration/collaboration_graph.h"
#include "collaboration/collaboration_tool.h"
#include "commands/plan_task_commands.h"
#include "document_sync/prompt_bindings.h"
#include "manager/runtime/manager_runtime.h"
#include "providers/connection_grants.h"
#include "manager/runtime/manager_window_operations.h"
#include "commands/record_revisions.h"
#include "commands/saved_lookups.h"
#include "core/agent_session_lookups.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::window {
namespace {

using workspace_net::Action;
using workspace_net::ActionOperation;
using Outcome = WorkspaceCommandOutcome;

// Shared by run's early refusal and the fallback handler, so an operation reads the same whether
// host_only lists it or it merely has no handler of its own.
constexpr std::string_view kNoDispatcher = "Operation does not have an external dispatcher";
constexpr std::string_view kRoomNameControl = "Room names cannot contain control characters";
constexpr std::string_view kConnectionsMissing =
    "Application connections are not available in this build: the connection registry is not part of it";
constexpr std::string_view kPluginPanelsMissing =
    "Plugin panels are not available in this build: plugin processes are not part of it";
// Used where success means that the desk took the request (activity, input, resize, stop). It
// promises nothing about how the process behind the desk reacts.
constexpr std::string_view kTerminalAccepted =
    "Terminal operation accepted by the host; process output is observed separately";

// Which storage must accept writes before a handler runs. None means that run checks nothing, not
// that the handler needs no storage: a terminal's metadata change tests storage_available itself.
enum class Gate : std::uint8_t { None, Settings, Manager, SettingsAndManager };

// The sentence travels with the gate, so under SettingsAndManager the same refusal is given
// whichever of the two storages is missing.
struct GateRule {
    Gate gate;
    std::string_view refusal;
};

// The gate of each operation, in declaration order. Host-only operations have none here.
GateRule gate_of(ActionOperation op) {
    using O = ActionOperation;
    // Because of the default case, a newly added operation silently gets no gate. One that writes
    // settings or manager state needs a case here or a check in its handler.
    switch (op) {
    case O::AgentSpecialties:
    case O::AgentPlacement:
    case O::Collaboration:
    case O::AccountPolicy:
    case O::AgentStartup:
    case O::SavedAgent:
    case O::ForgetTerminalProfile:
    case O::DeleteWorkspace:
    case O::WorkspaceSettings: return {Gate::Settings, "Host settings storage is unavailable"};
    case O::AgentPresentation: return {Gate::Settings, "Host settings are not writable"};
    case O::RecoverFieldPlan:
    case O::LinkExistingPlan: return {Gate::SettingsAndManager, "Host storage is not writable"};
    case O::TaskField:
    case O::Plan: return {Gate::SettingsAndManager, "Host workspace storage is not writable"};
    case O::TemplateFromAgent: return {Gate::Manager, "Host manager storage is busy"};
    case O::StartTerminal:
    case O::StartAgent: return {Gate::Settings, "Host storage is unavailable"};
    case O::Room: return {Gate::Settings, "Host settings storage is not writable"};
    default: return {Gate::None, {}};
    }
}

// Asked before the gate, so these operations are refused with kNoDispatcher even while storage is
// unavailable, and no handler sees them.
bool host_only(ActionOperation op) {
    using O = ActionOperation;
    return op == O::ArchiveCompleted || op == O::PauseWorkspace || op == O::Delivery || op == O::CancelLaunch ||
           op == O::Connection || op == O::Message || op == O::Role || op == O::RoleRunning;
}

// Executes one command for one workspace id. It is built for a single run call:
// refused_before_writing_ describes the latest save of that command, and the references to the
// context and editor must outlive it.
class Executor {
public:
    Executor(CommandContext& context, std::uint64_t workspace_id)
        : c_(context), e_(context.editor), workspace_id_(workspace_id) {}

    // The order decides which refusal the caller reads: remote permission first, then missing
    // dispatcher, then storage, and last whatever the handler finds. Nothing is changed before the
    // handler is entered.
    Outcome run(CommandCaller caller, const Action& action) {
        const ActionOperation op = workspace_net::operation_of(action);
        // Applies to remote viewers alone, and before the operation is looked at, so with the
        // switch off a viewer gets this same answer for every action.
        if (caller == CommandCaller::RemoteViewer && !e_.settings.remote_administration)
            return Outcome::refused("Remote administration is switched off on this computer");
        if (host_only(op)) return Outcome::refused(std::string(kNoDispatcher));
        const GateRule rule = gate_of(op);
        // SettingsAndManager raises both flags. For Plan with writable settings but a busy
        // manager, the settings half passes, the manager half fails, and the caller reads "Host
        // workspace storage is not writable".
        const bool settings_gate = rule.gate == Gate::Settings || rule.gate == Gate::SettingsAndManager;
        const bool manager_gate = rule.gate == Gate::Manager || rule.gate == Gate::SettingsAndManager;
        if ((settings_gate && !e_.storage_available) || (manager_gate && !c_.manager_accepts_writes))
            return Outcome::refused(std::string(rule.refusal));
        // The variant's held type selects the handle overload. An exact non-template overload wins
        // over the template, so adding a handler for a new action type is enough to route it; the
        // caller is passed on because some handlers treat remote viewers differently.
        return std::visit([&](const auto& v) { return handle(caller, v); }, action.value);
    }

private:
    // The position of the addressed workspace.
    std::optional<std::size_t> workspace() const { return storage::workspace_position(e_.settings, storage::WorkspaceId{workspace_id_}); }

    // Compares the digest of the workspace as it stands now with the one the caller last saw, so
    // an edit based on an outdated view is refused. The position must come from workspace() in the
    // same command, since it indexes the list unchecked.
    bool digest_matches(std::size_t w, std::string_view expected) const {
        return workspace_json_digest_hex(e_.settings.workspaces[w]) == expected;
    }

    // Turns a stable room id into its present position. Groups, seats and frames are indexed by
    // position, so a position must not be kept across a change that adds or removes rooms.
    std::optional<std::size_t> room_of(std::size_t w, storage::GroupId group) const {
        return storage::room_position(e_.settings.workspaces[w], group);
    }

    // Validates and writes; the settings go back to `copy` when either fails,
    // unless a failed write is to keep the change in memory. Nothing is written
    // while a demo runs.
    enum class OnFailedWrite : std::uint8_t { Restore, Keep };
    // The caller makes `copy` before its first edit and edits e_.settings itself. A restore moves
    // `copy` away and replaces the live settings, so after a failure neither `copy` nor a
    // reference or pointer into the old settings may be used.
    Result<void> save(storage::Settings& copy, OnFailedWrite on_failed_write = OnFailedWrite::Restore) {
        // Set before validation and cleared once it passes, so a caller can tell a refusal that
        // touched no file from a write that failed part way. The Room handler turns this into
        // refused or uncertain.
        refused_before_writing_ = true;
        if (auto valid = storage::validate_settings(e_.settings); !valid) {
            // Restored whatever on_failed_write says: Keep covers a failed write, not settings
            // that break the validation rules.
            e_.settings = std::move(copy);
            return valid;
        }
        refused_before_writing_ = false;
        // During a demo the change has been validated and stays in memory, and the caller sees
        // success. persist_host_settings differs here: it refuses while a demo runs.
        if (e_.demo_running) return {};
        if (auto saved = e_.write(e_.settings); !saved) {
            // With Keep the memory stays ahead of the file. That fits changes whose other half has
            // already happened outside the settings, such as a desk that has moved.
            if (on_failed_write == OnFailedWrite::Restore) e_.settings = std::move(copy);
            return saved;
        }
        return {};
    }

    // Fallback for action types without an overload of their own. It keeps the visit in run
    // compiling for the whole variant and answers with a refusal.
    template <class T>
    Outcome handle(CommandCaller, const T&) {
        return Outcome::refused(std::string(kNoDispatcher));
    }

    // Plan and task commands work in the workspace's folder.
    Outcome handle(CommandCaller, const Action::Plan& a) {
        // The position is looked up anew for each command, because workspaces may have been added
        // or removed since the caller saw the list. The plan runner gets both the folder and the
        // id and builds the outcome itself.
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace is no longer available");
        return run_plan_command(c_.effects.manager_runtime(), folder(*w), workspace_id_, a);
    }
    Outcome handle(CommandCaller, const Action::Manager& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        return run_manager_plan_command(c_.effects.manager_runtime(), folder(*w), workspace_id_, a);
    }
    Outcome handle(CommandCaller, const Action::LinkExistingPlan& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        return run_link_existing_plan(c_.effects.manager_runtime(), folder(*w), workspace_id_, a);
    }
    Outcome handle(CommandCaller, const Action::TaskField& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        return run_task_field(c_.effects.manager_runtime(), folder(*w), workspace_id_, a);
    }
    Outcome handle(CommandCaller, const Action::RecoverFieldPlan& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        return run_recover_field_plan(c_.effects.manager_runtime(), folder(*w), workspace_id_, a);
    }
    // Reads the current directory, so a folder changed through WorkspaceSettings applies from the
    // next command on. The position must be valid.
    std::filesystem::path folder(std::size_t w) const { return e_.settings.workspaces[w].directory; }

    Outcome handle(CommandCaller, const Action::DeleteWorkspace& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        if (!digest_matches(*w, a.expected_revision))
            return Outcome::refused("Workspace changed; refresh before deleting it");
        // delete_workspace makes its own checks and its own save, so no copy is kept here and its
        // error sentence is passed on unchanged.
        if (auto deleted = delete_workspace(e_, *w); !deleted) return Outcome::refused(deleted.error());
        return Outcome::applied("Host removed the workspace registration; its files remain on disk");
    }

    Outcome handle(CommandCaller caller, const Action::WorkspaceSettings& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        if (!digest_matches(*w, a.expected_revision))
            return Outcome::refused("Workspace settings changed; refresh before saving");
        // Both fields are trimmed before they are checked and stored, so a name of blanks alone
        // counts as empty and "Lab " clashes with an existing "Lab".
        const std::string_view name = base::trim_unicode_white_space(a.name);
        std::string_view directory = base::trim_unicode_white_space(a.directory);
        // A viewer's folder is kept as the host resolves it: no "..", no links.
        std::string resolved;
        // An empty folder skips this block and is refused below along with the name checks, so the
        // caller reads the general sentence and not a path error.
        if (caller == CommandCaller::RemoteViewer && !directory.empty()) {
            if (auto folder = check_project_folder(directory); !folder) return Outcome::refused(folder.error());
            std::error_code ec;
            // The error_code form reports a failure through ec instead of throwing. With no links
            // involved, "/work/a/../b" becomes "/work/b", and that resolved form is what gets
            // stored. A local caller's path is stored as typed, apart from the trimming.
            resolved = std::filesystem::canonical(std::filesystem::path(std::string(directory)), ec).string();
            if (ec) return Outcome::refused(fmt::format("Project folder is not an existing folder: {}", directory));
            // `directory` is a view, so it needs storage that lives until the settings are
            // written; that is why `resolved` is declared outside this block.
            directory = resolved;
        }
        bool unique = true;
        // The workspace itself is skipped, so saving with an unchanged name passes. Only ASCII
        // letters are folded: "Build" and "BUILD" clash, while names differing in the case of an
        // accented letter do not.
        for (std::size_t i = 0; i < e_.settings.workspaces.size(); ++i)
            if (i != *w && base::equal_ignoring_ascii_case(e_.settings.workspaces[i].name, name)) unique = false;
        // The limit counts bytes, not letters: in UTF-8, 60 two-byte letters make 120 bytes and
        // are refused.
        if (name.empty() || name.size() > 100 || directory.empty() || !unique)
            return Outcome::refused("Choose a unique workspace name and project folder");
        // The folder must exist, as for a new workspace: every desk of the
        // workspace starts its process there, and a missing one fails each start.
        if (auto folder = check_project_folder(directory); !folder) return Outcome::refused(folder.error());
        // Taken after the last check and before the first edit, so the refusals above have nothing
        // to undo and save has the exact former state.
        storage::Settings copy = e_.settings;
        e_.settings.workspaces[*w].name = std::string(name);
        e_.settings.workspaces[*w].directory = std::string(directory);
        if (auto saved = save(copy); !saved) return Outcome::refused(saved.error());
        return Outcome::applied("Host workspace settings saved");
    }

    Outcome handle(CommandCaller, const Action::Room& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace is no longer available");
        // Covers the whole workspace and not just the addressed room, so a change to another room
        // also makes the caller refresh. Positions and seat counts are thus judged on the state
        // the caller saw.
        if (!digest_matches(*w, a.expected_revision))
            return Outcome::refused("Workspace configuration changed; refresh before changing rooms");
        using RA = workspace_net::RoomAction;
        std::optional<storage::GroupId> group;
        std::visit(
            [&](const auto& v) {
                // Collects the room id from whichever alternatives have a `group` member; the
                // others leave `group` empty. The branches below that dereference `room` or
                // `group` rely on their alternative having one.
                if constexpr (requires { v.group; }) group = storage::GroupId{v.group};
            },
            a.action.value);
        std::optional<std::size_t> room;
        if (group) {
            room = room_of(*w, *group);
            if (!room) return Outcome::refused("Room no longer exists");
        }
        if (const auto* create = std::get_if<RA::Create>(&a.action.value)) {
            if (campus::has_control_character(create->name, false))
                return Outcome::refused(std::string(kRoomNameControl));
            // create_room saves by the window's own rule, so this branch returns before the copy
            // and the shared save further down.
            if (auto created = create_room(e_, *w, create->name); !created) return Outcome::refused(created.error());
            return Outcome::applied("Host room created");
        }
        if (std::holds_alternative<RA::Delete>(a.action.value)) {
            // Checked here although room_deletion_facts has the same conditions, because the
            // caller needs the reason as an outcome and delete_room reports through the status
            // line. Exited terminals and agents still count, so they must be removed or moved
            // first.
            if (count_room_agents(e_, *w, *room) > 0)
                return Outcome::refused("Move or stop occupied and reserved agents before deleting the room");
            if (auto blocker = room_deletion_blocker(e_.settings, e_.manager, *w, *room))
                return Outcome::refused(*blocker);
            // delete_room returns nothing, so success is read from the result: if the room id can
            // still be found, the deletion was refused and the status line holds the reason. The
            // lookup uses the id because after a deletion the old position may belong to the next
            // room.
            delete_room(e_, *w, *room);
            if (room_of(*w, *group)) return Outcome::refused(e_.status);
            return Outcome::applied("Host room deleted");
        }
        // Create and Delete have returned by now. The remaining branches edit the live settings
        // and share the save at the end, which needs this copy.
        storage::Settings copy = e_.settings;
        storage::Workspace& ws = e_.settings.workspaces[*w];
        if (const auto* rename = std::get_if<RA::Rename>(&a.action.value)) {
            // Trimmed first, so blanks at either end count neither toward the 100 bytes nor in the
            // comparison with other rooms.
            const std::string_view name = base::trim_unicode_white_space(rename->name);
            if (campus::has_control_character(name, false)) return Outcome::refused(std::string(kRoomNameControl));
            bool unique = true;
            // The room being renamed is skipped, so changing just the case of its own name, "lab"
            // to "Lab", is allowed.
            for (std::size_t i = 0; i < ws.groups.size(); ++i)
                if (i != *room && base::equal_ignoring_ascii_case(ws.groups[i], name)) unique = false;
            if (name.empty() || name.size() > 100 || !unique)
                return Outcome::refused("Choose a unique room name (1\u2013100 bytes)");
            ws.groups[*room] = std::string(name);
        } else if (const auto* seats = std::get_if<RA::Seats>(&a.action.value)) {
            // The present occupants are passed along with the wanted count, so the operation can
            // hold the count against the desks in use. It works on the live settings, hence the
            // restore when it refuses.
            auto set = storage::set_room_desk_count(e_.settings, *w, *group, seats->count,
                                                    count_room_agents(e_, *w, *room));
            if (!set) {
                e_.settings = std::move(copy);
                return Outcome::refused(set.error());
            }
        } else if (const auto* place = std::get_if<RA::Place>(&a.action.value)) {
            const auto& f = place->frame;
            // isfinite turns away NaN and infinities before the size test. A frame of {0, 0, 12,
            // 8} passes; {0, 0, 0, 8} is refused because the third value must be above zero, and
            // 100001 in any place is out of range. Nothing has been edited yet, so the refusal
            // needs no restore.
            const bool in_range = std::all_of(f.begin(), f.end(),
                                              [](float v) { return std::isfinite(v) && std::fabs(v) <= 100000.0f; });
            if (!in_range || !(f[2] > 0.0f) || !(f[3] > 0.0f)) return Outcome::refused("Invalid room frame");
            // Frames are kept by room position.
            ws.room_frames[*room] = f;
        } else {
            // The remaining room action drops the stored frames of the whole workspace, not of a
            // single room.
            ws.room_frames.clear();
        }
        // Settings that fail validation are reported as refused. A failed write is reported as
        // uncertain, because memory is put back but the state of the file is not known.
        if (auto saved = save(copy); !saved) {
            // Settings refused before writing changed nothing; a failed write may have.
            return refused_before_writing_ ? Outcome::refused(saved.error()) : Outcome::uncertain(saved.error());
        }
        return Outcome::applied("Host room configuration saved");
    }

    Outcome handle(CommandCaller caller, const Action::StartTerminal& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        // Comes before the room lookup, so a caller with an outdated view is told to catch up even
        // if the room has also gone.
        if (!digest_matches(*w, a.expected_revision)) return Outcome::refused("Workspace configuration changed");
        auto room = room_of(*w, storage::GroupId{a.group});
        if (!room) return Outcome::refused("Room no longer exists");
        // Holds positions, which stay right because nothing changes the workspace list or its
        // rooms between the lookups above and the launch.
        TerminalLaunchRequest request{*w, *room, a.name, a.executable, a.args, a.save};
        if (caller == CommandCaller::RemoteViewer) {
            // A viewer names a provider; this computer chooses the program.
            auto located = c_.effects.located_provider_cli(a.executable);
            // For a viewer the executable field serves purely as a lookup key. Both the program
            // and its leading arguments are replaced by the located ones, so located arguments {x}
            // with viewer arguments {y} give {x, y}.
            if (!located)
                return Outcome::refused("A remote viewer may start only a provider CLI that this computer located");
            request.executable = located->executable;
            request.args = located->args;
            request.args.insert(request.args.end(), a.args.begin(), a.args.end());
        }
        // Success means that the launch was queued. A process that later fails to start does not
        // change this outcome, as the text tells the caller.
        if (auto launched = c_.effects.launch_terminal(request); !launched) return Outcome::refused(launched.error());
        return Outcome::applied("Host terminal launch queued; process creation and errors are observed separately");
    }

    Outcome handle(CommandCaller, const Action::ForgetTerminalProfile& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        auto& profiles = e_.settings.profiles;
        // The revision here is that of the saved profile and not of the workspace, so unrelated
        // workspace edits do not block forgetting it. The check runs before the copy, since a
        // refusal has nothing to undo.
        if (!saved_terminal_profile_unchanged(profiles, *w, a.name, a.expected_profile))
            return Outcome::refused("Saved terminal settings changed");
        storage::Settings copy = e_.settings;
        // Profiles refer to a workspace by position, not by id, so the position found in this
        // command is compared. The name must match too, as a workspace can hold several profiles.
        std::erase_if(profiles, [&](const storage::LaunchProfile& p) { return p.workspace == *w && p.name == a.name; });
        if (auto saved = save(copy); !saved) return Outcome::refused(saved.error());
        return Outcome::applied("Host forgot saved terminal settings; running processes are unchanged");
    }

    Outcome handle(CommandCaller, const Action::Terminal& a) {
        using TA = workspace_net::TerminalAction;
        const auto& desks = e_.desks.terminals;
        std::optional<std::size_t> desk;
        auto w = workspace();
        // With no workspace the loop does not run and `desk` stays empty. Matching the workspace
        // id as well as the terminal id keeps a command from reaching a desk of another workspace.
        for (std::size_t i = 0; w && i < desks.size(); ++i)
            if (desks[i].terminal_id == a.terminal && desks[i].workspace_id.value() == workspace_id_) desk = i;
        if (!desk) {
            // The plugins' terminals, through the desks or the plugins' own host.
            const bool desks_run = c_.effects.has_plugin_terminal(workspace_id_, a.terminal);
            // Asked only if the desks do not run the terminal, and only with hooks present. After
            // the refusal below, either desks_run is true or hooks is not null, which is what
            // makes the call through c_.hooks valid.
            const bool plugins_run = !desks_run && c_.hooks && c_.hooks->runs_plugin_terminal(workspace_id_, a.terminal);
            if (!desks_run && !plugins_run)
                return Outcome::refused("Terminal is outside this workspace or no longer active");
            const auto* input = std::get_if<TA::Input>(&a.action.value);
            if (!input)
                return Outcome::refused("Plugin terminals accept input only; the plugin's view decides when they run");
            // A failure is uncertain here, unlike for a desk's own input further down, where a
            // failure is known to have written nothing.
            if (auto r = desks_run ? c_.effects.plugin_terminal_input(workspace_id_, a.terminal, input->bytes)
                                   : c_.hooks->write_plugin_terminal(workspace_id_, a.terminal, input->bytes);
                !r)
                return Outcome::uncertain(r.error());
            return Outcome::applied("Input delivered to the plugin terminal");
        }
        const TerminalDeskFacts& facts = desks[*desk];
        return std::visit(
            [&](const auto& v) -> Outcome {
                using V = std::decay_t<decltype(v)>;
                // Restart, remove, activity and input report a failure as refused, whereas resize
                // and stop report it as uncertain, since part of the request may have taken
                // effect.
                if constexpr (std::is_same_v<V, TA::Restart>) {
                    if (auto r = c_.effects.restart_terminal_desk(facts.desk); !r) return Outcome::refused(r.error());
                    return Outcome::applied("Host terminal restarted with its saved launch configuration");
                } else if constexpr (std::is_same_v<V, TA::Remove>) {
                    if (auto r = c_.effects.remove_terminal_desk(facts.desk); !r) return Outcome::refused(r.error());
                    return Outcome::applied("Stopped terminal removed from host campus");
                } else if constexpr (std::is_same_v<V, TA::Activity>) {
                    // The compare-and-set runs on the host's copy; the desk takes its result.
                    std::string activity = facts.activity;
                    // Works on a local copy, so a mismatch between v.expected and the current
                    // activity leaves the desk untouched. The desk is told the new text only after
                    // the comparison has succeeded.
                    if (auto r = document_sync::set_terminal_activity(activity, v.expected, v.value); !r)
                        return Outcome::refused(r.error());
                    if (auto r = c_.effects.set_terminal_activity(facts.desk, std::move(activity)); !r)
                        return Outcome::refused(r.error());
                    return Outcome::applied(std::string(kTerminalAccepted));
                } else if constexpr (std::is_same_v<V, TA::Input>) {
                    // A desk's input is queued whole or not at all: a failure wrote nothing.
                    if (auto r = c_.effects.write_terminal_input(facts.desk, v.bytes); !r)
                        return Outcome::refused(r.error());
                    return Outcome::applied(std::string(kTerminalAccepted));
                } else if constexpr (std::is_same_v<V, TA::Resize>) {
                    // Sizes outside the limits are pulled to the nearest bound and not refused, so
                    // a request for zero rows becomes kMinTerminalRows.
                    const auto rows = std::clamp(v.rows, kMinTerminalRows, kMaxTerminalRows);
                    const auto cols = std::clamp(v.cols, kMinTerminalCols, kMaxTerminalCols);
                    if (auto r = c_.effects.resize_terminal(facts.desk, rows, cols); !r)
                        return Outcome::uncertain(r.error());
                    return Outcome::applied(std::string(kTerminalAccepted));
                } else if constexpr (std::is_same_v<V, TA::Stop>) {
                    if (auto r = c_.effects.stop_terminal(facts.desk); !r) return Outcome::uncertain(r.error());
                    return Outcome::applied(std::string(kTerminalAccepted));
                } else {
                    // Metadata is the alternative left over. `w` can be dereferenced because a
                    // desk was found, and the search finds one only when the workspace exists.
                    return metadata(*w, facts, v);
                }
            },
            a.action.value);
    }

    Outcome metadata(std::size_t w, const TerminalDeskFacts& facts, const workspace_net::TerminalAction::Metadata& m) {
        // Terminal actions pass run without a settings gate, since input or stop must work without
        // storage. This one also edits the saved terminal, so it checks for itself.
        if (!e_.storage_available) return Outcome::refused("Host settings storage is unavailable");
        // Compares the desk's own name and room instead of the workspace digest, so edits
        // elsewhere in the workspace do not get in the way. A desk whose room has gone fails here
        // as well.
        if (facts.name != m.expected_name || !room_of(w, facts.room_id) || facts.room_id != storage::GroupId{m.expected_group})
            return Outcome::refused("Terminal name or room changed; refresh before editing");
        auto destination = room_of(w, storage::GroupId{m.group});
        if (!destination) return Outcome::refused("Destination room no longer exists");
        const bool moves = storage::GroupId{m.group} != facts.room_id;
        // The moving terminal still counts in its old room, so it needs a free desk in the new
        // one: with 3 seats, 2 occupants let it in and 3 refuse it. Without a move the check is
        // skipped, so a terminal in a full room can still be renamed.
        if (moves && count_room_agents(e_, w, *destination) >= e_.settings.workspaces[w].seats[*destination])
            return Outcome::refused("Add a desk before moving this terminal");
        const std::string name(base::trim_unicode_white_space(m.name));
        // A copy: the rename changes the desk's own name.
        const std::string old_name = facts.name;
        // The rename comes before the move, because the saved terminal is looked up below by its
        // new name.
        if (auto renamed = c_.effects.rename_terminal(facts.desk, old_name, name); !renamed) {
            // The failure's code, not its wording, says that the write failed.
            if (renamed.code() == FailureCode::save_failed) return Outcome::uncertain(renamed.error());
            return Outcome::refused(renamed.error());
        }
        if (moves) {
            if (auto moved = c_.effects.move_terminal(facts.desk, storage::GroupId{m.group}); !moved)
                return Outcome::refused(moved.error());
            storage::Settings copy = e_.settings;
            // A terminal that was not saved has no record here. Then just the desk moves, and the
            // save below writes the settings without a change from this block.
            if (storage::LaunchProfile* saved = find_record_named_like_workspace_entry(e_.settings.profiles, w, name)) {
                // The saved terminal stores its room as a position, while the desk uses the room
                // id; this is why `destination` is written here and m.group is passed to the desk.
                saved->group = *destination;
                saved->campus_place.reset();  // a place in the room it left
            }
            // The desk has moved: its saved terminal keeps the new room even when the write fails.
            if (auto saved = save(copy, OnFailedWrite::Keep); !saved) return Outcome::uncertain(saved.error());
        }
        return Outcome::applied("Host updated terminal name and room");
    }

    // Whether the manager registers the agent in this workspace, and in this room when given.
    bool registered(storage::AgentId agent, std::optional<storage::GroupId> room_id = std::nullopt) const {
        // Without a room id, registration in the workspace is enough. With one, the record must
        // name that very room, which the placement checks rely on.
        for (const auto& r : e_.manager.agents)
            if (r.id == agent.value() && r.workspace_id == workspace_id_ && (!room_id || r.group_id == room_id->value()))
                return true;
        return false;
    }

    // An agent of this workspace: a manager record, a saved agent or a desk of it.
    // Roles and links take any of these, not only manager records: the campus
    // offers them on every desk's card, kept agents and desks the manager
    // holds no record of included.
    bool workspace_member(storage::AgentId agent) const {
        // The cheapest proof is tried first, then saved agents, then desks. Closed desks do not
        // count, so an agent known through nothing but a closed desk is no member.
        if (registered(agent)) return true;
        for (const auto& c : e_.settings.conversations)
            if (c.agent_id == agent.value() && c.workspace_id == workspace_id_) return true;
        auto w = workspace();
        for (const auto& d : e_.desks.agents)
            if (d.agent_id == agent.value() && w && d.workspace_id.value() == workspace_id_ && !d.closed) return true;
        return false;
    }

    // The kept agent of this workspace at exactly this revision.
    storage::ConversationProfile* kept_agent_at(std::uint64_t agent, std::string_view revision) {
        // Gives null when the agent is not kept here or its profile has changed. The pointer leads
        // into the live settings, so it ends with any change to the list and with a restore in
        // save.
        return find_conversation_profile_at_revision(e_.settings.conversations, workspace_id_, agent, revision);
    }

    Outcome handle(CommandCaller, const Action::AgentSpecialties& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        if (!digest_matches(*w, a.expected_revision))
            return Outcome::refused("Workspace changed; refresh before changing roles");
        storage::Settings copy = e_.settings;
        const storage::AgentId agent{a.agent};
        // Membership is worked out here and passed in as a flag. The message at the end says what
        // this does not do: it records roles in the collaboration graph and grants nothing.
        if (auto set = campus::set_agent_specialties(e_.settings.workspaces[*w].collaboration, agent, a.roles,
                                                     workspace_member(agent));
            !set)
            return Outcome::refused(set.error());
        if (auto saved = save(copy); !saved) return Outcome::refused(saved.error());
        return Outcome::applied("Agent roles saved; permissions unchanged");
    }

    // A whole new graph: checked against the stored one with the workspace's
    // agent records as members; agent-written labels it dropped lose their author.
    Outcome handle(CommandCaller, const Action::Collaboration& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        if (!digest_matches(*w, a.expected_revision))
            return Outcome::refused("Workspace changed; reload the collaboration graph before saving");
        storage::Workspace& ws = e_.settings.workspaces[*w];
        // The stored graph is passed along so that the new one can be judged against it.
        // Validation comes before the copy and the assignment, so a refused graph leaves the
        // workspace as it was.
        if (auto valid = campus::validate_collaboration_graph(a.graph, &ws.collaboration,
                                                              [&](storage::AgentId id) { return workspace_member(id); });
            !valid)
            return Outcome::refused(valid.error());
        // A new or moved position needs its agent registered in that room.
        for (const auto& [agent, placed] : a.graph.positions) {
            const auto current = ws.collaboration.positions.find(agent);
            // A position equal to the stored one is let through without a lookup. Otherwise an
            // agent that has since changed rooms would block an unrelated edit, such as a new
            // link, until its old position was removed.
            if (current != ws.collaboration.positions.end() && current->second == placed) continue;
            if (!room_of(*w, placed.group) || !registered(agent, placed.group))
                return Outcome::refused("Agent moved to another room; refresh before placing it");
        }
        storage::Settings copy = e_.settings;
        ws.collaboration = a.graph;
        // Must follow the assignment: it compares the author entries with the labels that the new
        // graph still has.
        campus::prune_label_authors(ws.collaboration, ws.label_authors);
        if (auto saved = save(copy); !saved) return Outcome::refused(saved.error());
        return Outcome::applied("Specialties and collaboration links saved; permissions unchanged");
    }

    Outcome handle(CommandCaller, const Action::AgentPlacement& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        if (!digest_matches(*w, a.expected_revision))
            return Outcome::refused("Workspace changed; refresh before placing the agent");
        // Needs both halves: the room must still exist in this workspace, and the manager must
        // register the agent in exactly that room. A kept agent without a manager record gives
        // false.
        const bool in_room = room_of(*w, storage::GroupId{a.group}).has_value() && registered(storage::AgentId{a.agent}, storage::GroupId{a.group});
        storage::Settings copy = e_.settings;
        if (auto set = campus::set_agent_placement(e_.settings.workspaces[*w].collaboration, storage::AgentId{a.agent},
                                                   {storage::GroupId{a.group}, a.x, a.y}, in_room);
            !set)
            return Outcome::refused(set.error());
        if (auto saved = save(copy); !saved) return Outcome::refused(saved.error());
        return Outcome::applied("Agent position saved");
    }

    Outcome handle(CommandCaller, const Action::AgentStartup& a) {
        storage::ConversationProfile* kept = kept_agent_at(a.agent, a.expected_profile);
        if (!kept) return Outcome::refused("Saved agent changed; refresh before toggling startup");
        // The copy is made while `kept` still points into e_.settings, so the next line edits the
        // live profile and the copy retains the old preference.
        storage::Settings copy = e_.settings;
        kept->runtime.startup_disabled = !a.enabled;
        if (auto saved = save(copy); !saved) return Outcome::refused(saved.error());
        // Done after the save, so a failed save leaves the queue alone. Switching startup back on
        // adds nothing to the queue here; it changes the stored preference.
        if (!a.enabled) c_.effects.drop_from_startup_queue(storage::AgentId{a.agent});
        return Outcome::applied("Startup preference saved; the current session is unchanged");
    }

    Outcome handle(CommandCaller, const Action::SavedAgent& a) {
        const storage::ConversationProfile* kept = kept_agent_at(a.agent, a.expected_profile);
        if (!kept) return Outcome::refused("Saved agent changed or is outside this workspace");
        if (!a.remove) {
            // A value copy, because resume_kept_agent also receives the editor. If it changes the
            // conversation list, a reference to `kept` could dangle in the middle of the call.
            const storage::ConversationProfile copy = *kept;
            auto opened = c_.effects.resume_kept_agent(e_, copy);
            if (!opened) return Outcome::refused(opened.error());
            return Outcome::applied("Host opened saved agent " + std::to_string(*opened) +
                                    "; observe resume readiness");
        }
        // An open session blocks the removal even after it has exited; it must have been closed.
        // The search covers every workspace, matching the erase below, which goes by the agent id
        // alone.
        for (const auto& session : e_.desks.agents)
            if (session.agent_id == a.agent && !session.closed)
                return Outcome::refused("Retire this agent before removing its startup entry");
        c_.effects.forget_kept_agent(storage::AgentId{a.agent});
        storage::Settings copy = e_.settings;
        std::erase_if(e_.settings.conversations,
                      [&](const storage::ConversationProfile& c) { return c.agent_id == a.agent; });
        if (auto saved = save(copy, OnFailedWrite::Keep); !saved) return Outcome::uncertain(saved.error());
        return Outcome::applied("Host removed the inactive startup entry; provider history remains");
    }

    // The agent session of this incarnation in this workspace; with `live`, one that has not exited.
    // The session's list position as one of the lookups found it.
    std::optional<std::size_t> position_of(const AgentDeskFacts* found) const {
        // Turns a lookup's pointer into an index by subtracting the list's start, so `found` must
        // point into this very list: a pointer to the third entry gives 2. A null pointer becomes
        // an empty result.
        if (!found) return std::nullopt;
        return static_cast<std::size_t>(found - e_.desks.agents.data());
    }

    // The generation ties a command to one incarnation of the agent, so one meant for an earlier
    // session does not hit its successor. Callers that then act by agent id alone depend on this
    // check having been made first.
    std::optional<std::size_t> session_of(std::uint64_t agent, std::uint64_t generation, bool live) const {
        if (!workspace()) return std::nullopt;
        const storage::WorkspaceId w{workspace_id_};
        if (live) return position_of(find_running_agent_session_in_workspace(e_.desks.agents, agent, generation, w));
        return position_of(find_agent_session_for_workspace_change(e_.desks.agents, agent, generation, w));
    }

    Outcome handle(CommandCaller, const Action::StartAgent& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace no longer exists");
        if (!digest_matches(*w, a.expected_revision)) return Outcome::refused("Workspace configuration changed");
        auto room = room_of(*w, storage::GroupId{a.group});
        if (!room) return Outcome::refused("Room no longer exists");
        // Without an account the choice is left to the start itself. A given one must match in
        // both id and provider, so an account of another provider is refused before anything is
        // started.
        if (a.account) {
            const bool known = std::any_of(e_.settings.accounts.begin(), e_.settings.accounts.end(),
                                           [&](const storage::ProviderAccount& acc) {
                                               return acc.id == *a.account && acc.provider == a.provider;
                                           });
            if (!known) return Outcome::refused("Selected host provider account is unavailable");
        }
        auto started = c_.effects.start_structured_agent(e_, a.provider, *w, *room, a.account);
        if (!started) return Outcome::refused(started.error());
        return Outcome::applied("Host created agent " + std::to_string(*started) +
                                "; provider startup and readiness are observed separately");
    }

    Outcome handle(CommandCaller, const Action::ResumeHistory& a) {
        for (const auto& entry : e_.settings.session_history) {
            // A record is found by its digest, so an entry that has changed since the caller saw
            // it no longer matches and ends in the refusal after the loop.
            if (entry.workspace_id != workspace_id_ || provider_session_json_digest_hex(entry) != a.record) continue;
            // Copied because the call may change the history list through the editor. The loop
            // returns right afterwards in either case, so its iterator is not used again.
            const storage::ProviderSessionRecord copy = entry;
            auto opened = c_.effects.open_history_agent(e_, copy);
            if (!opened) return Outcome::refused(opened.error());
            return Outcome::applied("Host opened agent " + std::to_string(*opened) +
                                    " for the selected provider session; resume readiness is observed separately");
        }
        return Outcome::refused("Saved session changed or is outside this workspace");
    }

    Outcome handle(CommandCaller, const Action::AgentPresentation& a) {
        // With an unknown workspace the session is empty too. That is why workspace() can be
        // dereferenced after the check below.
        auto session = workspace() ? position_agent_session_in_workspace(e_.desks.agents, a.agent, a.generation,
                                                                        storage::WorkspaceId{workspace_id_})
                                   : std::nullopt;
        if (!session) return Outcome::refused("Agent incarnation changed");
        const std::size_t w = *workspace();
        const AgentDeskFacts& facts = e_.desks.agents[*session];
        const bool room_as_expected = room_of(w, facts.room_id) && facts.room_id == storage::GroupId{a.expected_group};
        if (facts.name != a.expected_name || !room_as_expected)
            return Outcome::refused("Agent name or room changed; refresh before editing");
        auto destination = room_of(w, storage::GroupId{a.group});
        if (!destination) return Outcome::refused("Destination room no longer exists");
        const bool moves = storage::GroupId{a.group} != facts.room_id;
        // An agent that holds the workspace's manager role is not counted among a room's occupants
        // and cannot be moved into another room. For others the target needs a free seat: 4
        // occupants with 4 seats refuse the move.
        if (moves && (holds_workspace_manager_role(e_.manager, e_.settings.workspaces[w].id.value(), a.agent) ||
                      count_room_agents(e_, w, *destination) >= e_.settings.workspaces[w].seats[*destination]))
            return Outcome::refused("Agent cannot move to this room under current room capacity or manager role");
        // A copy: the rename changes the desk's own name.
        const std::string old_name = facts.name;
        if (auto renamed =
                c_.effects.rename_agent(e_, storage::AgentId{a.agent}, old_name, std::string(base::trim_unicode_white_space(a.name)));
            !renamed) {
            // The failure's code, not its wording, says that the write failed.
            if (renamed.code() == FailureCode::save_failed) return Outcome::uncertain(renamed.error());
            return Outcome::refused(renamed.error());
        }
        if (moves) {
            if (auto moved = c_.effects.move_agent(storage::AgentId{a.agent}, storage::GroupId{a.group}); !moved)
                return Outcome::refused(moved.error());
            // Runs just for a move. A plain rename relies on rename_agent, which reports a failed
            // write itself through save_failed. A failure here is returned as it stands, so the
            // caller learns that the move was not stored.
            if (Outcome persisted = persist_host_settings(e_); persisted.kind != OutcomeClass::Applied) return persisted;
        }
        return Outcome::applied("Host updated agent name and room");
    }

    Outcome handle(CommandCaller, const Action::SwitchAccount& a) {
        // The index itself is not needed; finding it proves that this generation still runs. The
        // same holds for the handlers below that look up a session and then address the agent by
        // id.
        auto session = session_of(a.agent, a.generation, true);
        if (!session) return Outcome::refused("Agent incarnation changed");
        if (auto switched = c_.effects.switch_account(e_, storage::AgentId{a.agent}, a.account); !switched)
            return Outcome::refused(switched.error());
        return Outcome::applied(
            "Host account switch initiated through the original-session resume path; observe readiness before sending "
            "work");
    }

    Outcome handle(CommandCaller, const Action::EnableQueuedWork& a) {
        auto session = session_of(a.agent, a.generation, true);
        if (!session) return Outcome::refused("Agent incarnation changed");
        c_.effects.enable_queued_work(storage::AgentId{a.agent});
        return Outcome::applied("Host enabled queued work for this agent");
    }

    Outcome handle(CommandCaller, const Action::ProviderMaintenance& a) {
        auto session = session_of(a.agent, a.generation, true);
        if (!session) return Outcome::refused("Agent incarnation changed");
        // One action covers two steps that the caller sends separately: without `restart` it
        // updates the provider's CLI, and with it the agent restarts. The update alone does not
        // restart the running session.
        if (!a.restart) {
            if (auto started = c_.effects.update_provider_cli(storage::AgentId{a.agent}); !started)
                return Outcome::refused(started.error());
            return Outcome::applied("Provider update started in the agent's execution environment");
        }
        if (auto restarted = c_.effects.restart_agent(e_, storage::AgentId{a.agent}); !restarted)
            return Outcome::refused(restarted.error());
        return Outcome::applied("Provider restarting and resuming the saved conversation");
    }

    Outcome handle(CommandCaller, const Action::RetireAgent& a) {
        // Asks with `live` false, because the session to retire has normally exited and the
        // running lookup would miss it. One that is found but still runs is refused in the next
        // step.
        auto session = session_of(a.agent, a.generation, false);
        if (!session) return Outcome::refused("Agent incarnation changed");
        if (!e_.desks.agents[*session].exited) return Outcome::refused("Stop the agent before removing it from the campus");
        if (auto retired = c_.effects.retire_agent(e_, storage::AgentId{a.agent}); !retired) return Outcome::refused(retired.error());
        if (Outcome persisted = persist_host_settings(e_); persisted.kind != OutcomeClass::Applied) return persisted;
        return Outcome::applied("Stopped host agent retired; provider conversation history is retained");
    }

    Outcome handle(CommandCaller, const Action::AgentControl& a) {
        auto session = session_of(a.agent, a.generation, true);
        if (!session) return Outcome::refused("Agent incarnation is no longer active");
        // The failure code decides the outcome: `uncertain` is passed on as such, other codes
        // become refused. Treating them alike would tell the caller that an interrupt did not go
        // out when it may have.
        if (a.interrupt) {
            // A request that went out may have reached the provider; a session not ready received nothing.
            if (auto sent = c_.effects.interrupt_agent(storage::AgentId{a.agent}); !sent)
                return sent.code() == FailureCode::uncertain ? Outcome::uncertain(sent.error())
                                                             : Outcome::refused(sent.error());
            return Outcome::applied("Provider interrupt request sent; completion is observed separately");
        }
        if (auto stopped = c_.effects.stop_agent(storage::AgentId{a.agent}); !stopped) return Outcome::refused(stopped.error());
        return Outcome::applied("Host stopped this provider session; prior external effects are not undone");
    }

    Outcome handle(CommandCaller, const Action::ProviderSession& a) {
        if (auto changed = provider_document_changed(a.agent, a.expected_revision,
                                                     "Provider session changed; refresh before acting"))
            return *changed;
        auto session = session_of(a.agent, a.generation, false);
        if (!session) return Outcome::refused("Agent incarnation changed");
        const std::optional<std::string> revision = c_.effects.provider_revision(storage::AgentId{a.agent});
        // The first check reads missing provider state as an empty revision, so a command that
        // expects "" passes it. It is stopped here, where missing state gets its own refusal.
        if (!revision) return Outcome::refused("Provider state unavailable");
        if (*revision != a.expected_revision) return Outcome::refused("Provider session changed; refresh before acting");
        // Refused, not uncertain: a setup request the provider's outgoing queue
        // does not take is never written, so nothing of it reached the provider.
        if (auto done = c_.effects.provider_session_action(storage::AgentId{a.agent}, a.action); !done)
            return Outcome::refused(done.error());
        return Outcome::applied("Host applied the provider session action; observe readiness before sending work");
    }

    // The agent's provider document is that of its newest session in this
    // workspace; the viewer's revision is compared with it before the session
    // of the command's generation is looked up. Without any session the
    // lookup that follows says so. The revision is the one the document
    // builder writes into the document, read without encoding the document;
    // a desk without provider state has a document whose revision is empty.
    std::optional<Outcome> provider_document_changed(std::uint64_t agent, std::string_view expected,
                                                     std::string_view changed) {
        // The list is walked to its end and the last open match wins, so a later session replaces
        // an earlier one. The generation is left out on purpose of the comparison: the document
        // belongs to the newest session, whichever one the command names.
        std::optional<std::size_t> current;
        const auto& agents = e_.desks.agents;
        for (std::size_t i = 0; i < agents.size(); ++i)
            if (agents[i].agent_id == agent && agents[i].workspace_id.value() == workspace_id_ && !agents[i].closed) current = i;
        // An empty result means "no objection", not success. The caller must still look up the
        // session, and that lookup gives the refusal.
        if (!current) return std::nullopt;
        const std::optional<std::string> revision = c_.effects.provider_revision(storage::AgentId{agent});
        if (revision.value_or(std::string()) != expected) return Outcome::refused(std::string(changed));
        return std::nullopt;
    }

    Outcome handle(CommandCaller, const Action::AccountPolicy& a) {
        if (auto changed = provider_document_changed(a.agent, a.expected_revision,
                                                     "Account state changed; refresh before updating its policy"))
            return *changed;
        auto session = workspace() ? position_of(find_agent_session_for_policy_update(
                                         e_.desks.agents, a.agent, a.generation, storage::WorkspaceId{workspace_id_}))
                                   : std::nullopt;
        if (!session) return Outcome::refused("Agent incarnation changed");
        const providers::ProviderCli provider = e_.desks.agents[*session].provider;
        if (a.automatic && provider != providers::ProviderCli::Codex)
            return Outcome::refused("Automatic quota switching is only supported for Codex");
        std::set<std::uint64_t> seen;
        // An empty selection is valid. For {7, 7} with account 7 configured, the first insert
        // succeeds and the second reports a duplicate, so the list is refused. A list of 33 is
        // refused whatever its ids are.
        bool valid = a.eligible.size() <= 32;
        for (std::uint64_t id : a.eligible) {
            const bool configured = std::any_of(e_.settings.accounts.begin(), e_.settings.accounts.end(),
                                                [&](const storage::ProviderAccount& acc) {
                                                    return acc.id == id && acc.provider == provider;
                                                });
            valid = valid && configured && seen.insert(id).second;
        }
        if (!valid) return Outcome::refused("Select distinct configured accounts for this provider");
        const storage::AccountSwitch* current = c_.effects.account_switch(storage::AgentId{a.agent});
        if (!current) return Outcome::refused("Provider state unavailable");
        // Starts from the current policy, so fields not set below keep their values. The list of
        // attempted accounts also survives unless the caller asks for a reset.
        storage::AccountSwitch policy = *current;
        policy.automatic = a.automatic;
        policy.allow_paid = a.allow_paid;
        policy.eligible = a.eligible;
        if (a.reset_attempts) policy.attempted.clear();
        if (auto set = c_.effects.set_account_switch(storage::AgentId{a.agent}, policy); !set) return Outcome::refused(set.error());
        if (Outcome persisted = persist_host_settings(e_); persisted.kind != OutcomeClass::Applied) return persisted;
        return Outcome::applied("Host updated this agent's account-switch policy");
    }

    Outcome handle(CommandCaller, const Action::TemplateFromAgent& a) {
        if (auto changed = provider_document_changed(a.agent, a.expected_revision,
                                                     "Provider configuration changed; refresh before saving its template"))
            return *changed;
        auto session = session_of(a.agent, a.generation, true);
        if (!session) return Outcome::refused("Agent incarnation changed");
        // The gate already asked whether the manager accepts writes, but the runtime is a pointer
        // that can still be null, so it is checked before use.
        manager::runtime::ManagerRuntime* runtime = c_.effects.manager_runtime();
        if (!runtime) return Outcome::refused("Host manager storage is busy");
        const AgentDeskFacts& facts = e_.desks.agents[*session];
        const std::size_t w = *workspace();
        const manager::AgentRecord* record = nullptr;
        // Reads the records of the runtime that will store the template, not those of the editor's
        // snapshot.
        for (const manager::AgentRecord& r : runtime->state.agents)
            if (r.id == a.agent && r.workspace_id == workspace_id_) record = &r;
        if (!record) return Outcome::refused("Agent not registered");
        manager::runtime::TemplateSource source;
        source.workspace_id = workspace_id_;
        // A desk whose room is no longer in the workspace gives group id 0, so the template can
        // still be created without that room.
        source.group_id = room_of(w, facts.room_id) ? facts.room_id.value() : 0;
        source.name = a.name;
        source.model = c_.effects.agent_model(storage::AgentId{a.agent});
        // The source is put together from three places: the provider from the manager's record,
        // the model from the running agent and the edit permission from the desk.
        source.provider = record->provider;
        source.allow_edits = facts.edits_allowed;
        auto created = manager::runtime::create_template_from_agent(*runtime, source);
        if (!created) return Outcome::refused(created.error());
        return Outcome::applied("Host worker template " + std::to_string(*created) +
                                " created from the selected agent");
    }

    Outcome handle(CommandCaller, const Action::TaskControl& a) {
        auto session = session_of(a.agent, a.generation, true);
        if (!session) return Outcome::refused("Agent incarnation is no longer active");
        // The effect builds the full outcome for task control, and likewise for approvals and
        // provider settings below, because it alone knows how far the request got.
        return c_.effects.control_provider_task(storage::AgentId{a.agent}, a.task, a.background);
    }

    Outcome handle(CommandCaller, const Action::Approval& a) {
        auto session = session_of(a.agent, a.generation, true);
        if (!session) return Outcome::refused("Agent incarnation changed");
        return c_.effects.answer_provider_request(storage::AgentId{a.agent}, a.request, a.binding, a.choice);
    }

    Outcome handle(CommandCaller, const Action::ProviderSetting& a) {
        if (auto changed = provider_document_changed(a.agent, a.expected_revision,
                                                     "Provider configuration changed; refresh before changing it"))
            return *changed;
        auto session = workspace() ? position_of(find_running_agent_session_for_provider_setting(
                                         e_.desks.agents, a.agent, a.generation, storage::WorkspaceId{workspace_id_}))
                                   : std::nullopt;
        if (!session) return Outcome::refused("Provider incarnation changed");
        return c_.effects.apply_provider_setting(storage::AgentId{a.agent}, a);
    }

    Outcome handle(CommandCaller, const Action::RegisterConnection& a) {
        // Without hooks there is no registry to store the connection in, so this is answered
        // before the metadata is read.
        if (!c_.hooks) return Outcome::refused(std::string(kConnectionsMissing));
        auto config = applications::read_connection_config_from_value(a.config);
        if (!config) return Outcome::refused("Invalid connection metadata");
        // The metadata carries its own workspace id, which must agree with the one the command
        // addresses. Otherwise a command for one workspace could register a connection in another.
        if (config->workspace_id != workspace_id_) return Outcome::refused("Connection metadata is outside this workspace");
        // Looks at the denied agents as well as the allowed ones, against the manager's records,
        // so neither list may name an agent of another workspace.
        if (providers::grant_names_foreign_agent(config->allowed_agents, config->denied_agents, workspace_id_,
                                                 std::span<const manager::AgentRecord>(e_.manager.agents)))
            return Outcome::refused("Connection agent grant is outside this workspace");
        if (auto added = c_.hooks->register_connection(*config); !added) return Outcome::refused(added.error());
        return Outcome::applied("Host registered disconnected connection metadata; persistence and lifecycle outcomes "
                                "appear in the connection view");
    }

    Outcome handle(CommandCaller, const Action::PluginPanel& a) {
        auto w = workspace();
        if (!w) return Outcome::refused("Workspace is no longer available");
        const auto& plugins = e_.settings.workspaces[*w].plugins;
        // A plugin that is disabled or has no panel is treated like an unknown one, with the same
        // refusal.
        auto plugin = std::find_if(plugins.begin(), plugins.end(), [&](const storage::WorkspacePlugin& p) {
            return p.id == a.plugin && p.panel && p.enabled;
        });
        if (plugin == plugins.end()) return Outcome::refused("This plugin has no workspace tab");
        // An empty command means that no process stands behind the tab, so there is nothing that
        // could take the action. This is told apart from missing hooks, which is checked
        // afterwards.
        if (plugin->server.command.empty())
            return Outcome::refused("A web page tab takes no actions from a remote viewer");
        if (!c_.hooks) return Outcome::refused(std::string(kPluginPanelsMissing));
        // A panel's form holds texts: what its fields show and send back.
        std::map<std::string, std::string> form;
        // The whole form is converted before anything is sent, so one value that is not a string
        // refuses the action without the plugin having seen part of it.
        for (const auto& [name, value] : a.form) {
            if (!value.is_string()) return Outcome::refused("Plugin form values must be texts");
            form.emplace(name, std::string(value.as_string()));
        }
        auto sent = c_.hooks->run_plugin_panel(workspace_id_, *plugin, folder(*w), a.action, form);
        if (!sent) return Outcome::refused(sent.error());
        // The text that the plugin panel returns becomes the text of the outcome.
        return Outcome::applied(std::move(sent).value());
    }

    CommandContext& c_;
    WorkspaceEditor& e_;
    std::uint64_t workspace_id_;
    // Written by save and read by the Room handler. It has a meaning only right after a failed
    // save.
    bool refused_before_writing_ = false;
};

}  // namespace

// Gives forms such as Refused("Room no longer exists"). The text is quoted, so quotation marks
// inside it cannot be mistaken for its end.
std::string display_form(const WorkspaceCommandOutcome& outcome) {
    const char* name = outcome.kind == OutcomeClass::Refused     ? "Refused"
                       : outcome.kind == OutcomeClass::Uncertain ? "Uncertain"
                                                                 : "Applied";
    return std::string(name) + "(" + json::debug_quoted(outcome.text) + ")";
}

// Used after changes already made on a desk or session, so it holds no copy and restores nothing:
// a failed write is uncertain and the change stays in memory. On success the text is empty,
// because callers look at the kind and then give their own sentence.
WorkspaceCommandOutcome persist_host_settings(WorkspaceEditor& editor) {
    if (!editor.storage_available || editor.demo_running)
        return WorkspaceCommandOutcome::refused("Host settings persistence is unavailable");
    // Must come before the write: it brings the agent records in the settings up to date, and
    // without it the file would receive the state from before the change. A null upkeep skips the
    // step.
    if (editor.upkeep) editor.upkeep->refresh_agent_records(editor.settings);
    if (auto saved = editor.write(editor.settings); !saved) return WorkspaceCommandOutcome::uncertain(saved.error());
    return WorkspaceCommandOutcome::applied({});
}

WorkspaceCommandOutcome execute_workspace_command(CommandContext& context, CommandCaller caller,
                                                  std::uint64_t workspace_id, const workspace_net::Action& action) {
    // A fresh Executor for each call, so no state of one command reaches the next; what lasts is
    // in the context and its editor.
    return Executor(context, workspace_id).run(caller, action);
}

}  // namespace vantoril::window
