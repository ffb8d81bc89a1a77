/*
 * Turns the selected workspace into the editors' view input, draws through the campus::view
 * functions and converts a resulting command into a workspace action. The editors' state, the
 * scroll offset and one waiting canvas command outlive a frame; the view input is built anew for
 * each drawing call. draw and draw_desk_card run their command through the context,
 * draw_agent_card returns the action to its caller, and draw_editors stores the command until
 * canvas_clicked runs it. Each drawing method notes whether a route is being built before it
 * draws, because keep_frames_coming compares that with the state afterwards.
 */
#include "features/campus/view/collaboration_service.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "features/campus/view/collaboration_view.h"
#include "ui/frame.h"
#include "commands/record_revisions.h"
#include "commands/workspace_commands.h"
#include "storage/workspace_operations.h"
#include "workspace_net/remote_actions.h"

namespace vantoril::app {
namespace {

// The steady clock has an arbitrary starting point, so these values serve for differences and
// animation, not as a time of day. Changing the system clock does not move them.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::vector<campus::CollaborationCandidate> collaboration_candidates(const storage::Settings& settings,
                                                                     std::size_t workspace,
                                                                     const manager::ManagerSnapshot* manager,
                                                                     const DeskFacts* desks) {
    if (workspace >= settings.workspaces.size()) return {};
    // The index check above has to come first, since the workspace is taken out of the vector
    // here. Null desks give an empty list, which leaves saved profiles and manager records as the
    // sources.
    const std::vector<window::WorkspaceAgentRow> sessions =
        desks ? window::collect_workspace_agent_rows(desks->agents, settings.workspaces[workspace])
              : std::vector<window::WorkspaceAgentRow>{};
    return collaboration_candidates(settings, workspace, manager, sessions);
}

// Reads three sources in order of preference. Because add refuses an agent that is already listed,
// the first source to name an agent decides its name, room and row key: an agent with both a
// running desk and a saved profile is listed under its desk key.
std::vector<campus::CollaborationCandidate> collaboration_candidates(const storage::Settings& settings,
                                                                     std::size_t workspace,
                                                                     const manager::ManagerSnapshot* manager,
                                                                     std::span<const window::WorkspaceAgentRow> sessions) {
    std::vector<campus::CollaborationCandidate> rows;
    if (workspace >= settings.workspaces.size()) return rows;
    const storage::Workspace& ws = settings.workspaces[workspace];
    auto room_position = [&](storage::GroupId group) { return storage::room_position(ws, group); };
    // Each agent once: at its desk, else by its identity (kept, or known to the manager).
    auto add = [&](std::string name, std::uint64_t agent, campus::CampusRowKey row, std::size_t room) {
        // Agent id 0 gives no row. The position must fit both vectors, because the row takes the
        // room's name from groups and its id from group_ids.
        if (agent == 0 || room >= ws.groups.size() || room >= ws.group_ids.size()) return;
        for (const auto& r : rows)
            if (r.agent.value() == agent) return;
        rows.push_back({std::move(name), ws.groups[room], storage::AgentId{agent}, row, ws.group_ids[room]});
    };
    // A desk whose room is not found in this workspace is skipped; the agent can still be added
    // below from its profile or manager record.
    for (const window::WorkspaceAgentRow& d : sessions)
        if (auto room = room_position(d.room)) add(d.name, d.agent_id, campus::CampusRowKey::agent_desk(d.desk), *room);
    for (const storage::ConversationProfile& c : settings.conversations) {
        // The profiles are kept for the settings as a whole, so those of other workspaces are
        // filtered out here.
        if (c.workspace_id != ws.id.value()) continue;
        if (auto room = room_position(storage::GroupId{c.group_id})) add(c.name, c.agent_id, campus::CampusRowKey::agent(c.agent_id), *room);
    }
    if (manager)
        for (const manager::AgentRecord& a : manager->agents) {
            if (a.workspace_id != ws.id.value()) continue;
            if (auto room = room_position(storage::GroupId{a.group_id})) add(a.display_name, a.id, campus::CampusRowKey::agent(a.id), *room);
        }
    // Room order, keeping the order found within a room.
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        // Each row got its room id from a position that was found, so 0 is a mere fallback. With
        // rows A in room 1, B in room 0 and C in room 1 the result is B, A, C.
        return room_position(a.room).value_or(0) < room_position(b.room).value_or(0);
    });
    return rows;
}

campus::CollaborationViewInput collaboration_view_input(const storage::Settings& settings, std::size_t workspace,
                                                        const manager::ManagerSnapshot* manager,
                                                        const DeskFacts* desks, bool can_edit) {
    campus::CollaborationViewInput input;
    // An index out of range yields a default input, without key, graph or candidates.
    if (workspace >= settings.workspaces.size()) return input;
    const storage::Workspace& ws = settings.workspaces[workspace];
    // Workspace id 7 gives "local:7". The editors compare this key with the one they stored to
    // tell whether an open panel or route belongs to the workspace being drawn.
    input.key = "local:" + std::to_string(ws.id.value());
    input.graph = ws.collaboration;
    // The digest is taken from the same workspace object as the graph, so the revision matches the
    // graph the editors start from.
    input.revision = window::workspace_json_digest_hex(ws);
    input.candidates = collaboration_candidates(settings, workspace, manager, desks);
    input.can_edit = can_edit;
    input.authors = ws.label_authors;
    return input;
}

// Copies the expected revision along with the change. std::get throws if the variant holds neither
// of the two kinds, so a new command kind needs its own branch here.
workspace_net::Action collaboration_action(const campus::CollaborationCommand& command) {
    workspace_net::Action action;
    if (const auto* graph = std::get_if<campus::GraphCommand>(&command)) {
        action.value = workspace_net::Action::Collaboration{graph->expected_revision, graph->graph};
    } else {
        const auto& roles = std::get<campus::SpecialtiesCommand>(command);
        action.value = workspace_net::Action::AgentSpecialties{roles.agent.value(), roles.roles, roles.expected_revision};
    }
    return action;
}

void CollaborationService::keep_frames_coming(ui::Frame& frame, bool routing) const {
    // A pending card change or a running route keeps the frames coming.
    const bool moving = editors_.builder.has_value() ||
                        std::any_of(editors_.cards.begin(), editors_.cards.end(),
                                    [](const auto& c) { return c.second.pending.has_value(); });
    // The cards map is searched whole, so a change pending on a card that is not being drawn also
    // counts. At 100 ms this is about ten frames a second, which also turns the card's waiting
    // arc.
    if (moving) frame.repaint().request_after(std::chrono::milliseconds(100));
    // This frame still drew the route's banner and preview: the next one shows it gone.
    if (routing && !editors_.builder) frame.repaint().request_now();
}

void CollaborationService::run(ui::Frame& frame, const std::optional<campus::CollaborationCommand>& command,
                               const CampusCollaborationContext& context) {
    if (!command || !context.execute) return;
    // The command changes what this frame has already drawn.
    frame.repaint().request_now();
    // The optional holds a value here because of the check at the top; a context without an
    // executor drops the command.
    const window::WorkspaceCommandOutcome outcome = context.execute(collaboration_action(*command));
    // An applied command leaves the status text as it was; other outcomes replace it when the
    // context supplies a place for it.
    if (outcome.kind != window::OutcomeClass::Applied && context.status) *context.status = window::display_form(outcome);
}

void CollaborationService::draw(ui::Frame& frame, ui::Rect central, const CampusCollaborationContext& context) {
    if (!context.settings || context.workspace >= context.settings->workspaces.size()) return;
    frame.begin_widgets();
    // Sampled before drawing, as the board may end the route during this very call.
    const bool routing = editors_.builder.has_value();
    const campus::CollaborationViewInput input = collaboration_view_input(
        *context.settings, context.workspace, context.manager, context.desks, context.can_edit);
    // The board receives pointers to the local input and to the scroll offset. The input has to
    // live until drawing returns, and the offset is updated through its pointer.
    campus::view::BoardInput board{&input, seconds_now(), &scroll_};
    const std::optional<campus::CollaborationCommand> command =
        campus::view::draw_collaboration_board(frame, central, editors_, board);
    keep_frames_coming(frame, routing);
    // Executing comes after the drawing, so the frame shows one state of the workspace throughout.
    run(frame, command, context);
}

campus::CampusCollaborationOverlay CollaborationService::draw_editors(ui::Frame& frame, ui::Rect central,
                                                                      const CampusCollaborationContext& context) {
    campus::CampusCollaborationOverlay overlay;
    if (!context.settings || context.workspace >= context.settings->workspaces.size()) return overlay;
    frame.begin_widgets();
    const bool routing = editors_.builder.has_value();
    const campus::CollaborationViewInput input = collaboration_view_input(
        *context.settings, context.workspace, context.manager, context.desks, context.can_edit);
    // The overlay is filled from the graph before the editors run, because they take it by
    // reference and add their own part to it.
    campus::build_campus_collaboration_overlay(overlay, input.graph, input.candidates);
    // Assigned in each call, also with an empty result, so a command that canvas_clicked did not
    // fetch is replaced by the next frame's.
    canvas_command_ = campus::view::draw_collaboration_editors(frame, central, editors_, input, overlay);
    overlay.key = input.key;
    keep_frames_coming(frame, routing);
    return overlay;
}

void CollaborationService::canvas_clicked(ui::Frame& frame, std::optional<campus::CampusRowKey> pick,
                                          const std::optional<storage::Link>& link, const std::string& key,
                                          const CampusCollaborationContext& context) {
    if (pick) campus::hand_agent_to_route_picker(editors_, *pick);
    if (link) campus::request_link_details(editors_, key, *link);
    if (pick || link) frame.repaint().request_now();
    // Runs even when nothing was clicked, since the waiting command comes from the editors and not
    // from the click. Emptying the slot before executing keeps a second call from running the same
    // command again.
    run(frame, std::exchange(canvas_command_, std::nullopt), context);
}

void CollaborationService::draw_desk_card(ui::Frame& frame, ui::Rect row, campus::CampusRowKey desk,
                                          const CampusCollaborationContext& context) {
    if (!context.settings || context.workspace >= context.settings->workspaces.size()) return;
    frame.begin_widgets();
    const bool routing = editors_.builder.has_value();
    campus::CollaborationViewInput input = collaboration_view_input(
        *context.settings, context.workspace, context.manager, context.desks, context.can_edit);
    // The result points into input.candidates, so that vector must stay unchanged until the
    // agent's id has been copied below. A desk without a candidate draws nothing.
    const campus::CollaborationCandidate* candidate = campus::candidate_of_row(input, desk);
    if (!candidate) return;
    input.subject = candidate->agent;
    input.popup_bottom = context.popup_bottom;
    const std::optional<campus::CollaborationCommand> command =
        campus::view::draw_agent_card_collaboration(frame, row, editors_, input, seconds_now());
    keep_frames_coming(frame, routing);
    run(frame, command, context);
}

std::optional<workspace_net::Action> CollaborationService::draw_agent_card(ui::Frame& frame, ui::Rect row,
                                                                           const window::InspectedWorkspace& inspected,
                                                                           const CampusCollaborationContext& context) {
    if (!context.settings || context.workspace >= context.settings->workspaces.size()) return std::nullopt;
    const bool routing = editors_.builder.has_value();
    // From the desk's copy of the workspace: the command carries that copy's revision.
    campus::CollaborationViewInput input;
    input.key = inspected.key;
    input.graph = inspected.workspace.collaboration;
    input.revision = inspected.revision;
    // The names and rooms come from the settings, with the inspected copy's agents as the running
    // desks. The index check at the top guards this lookup; graph, revision and key come from the
    // inspected copy.
    input.candidates = collaboration_candidates(*context.settings, context.workspace, context.manager, inspected.agents);
    // Here the right to edit follows the inspected storage, not context.can_edit.
    input.can_edit = inspected.storage_writable;
    input.authors = inspected.workspace.label_authors;
    input.subject = storage::AgentId{inspected.agent_id};
    input.popup_bottom = context.popup_bottom;
    const std::optional<campus::CollaborationCommand> command =
        campus::view::draw_agent_card_collaboration(frame, row, editors_, input, seconds_now());
    keep_frames_coming(frame, routing);
    if (!command) return std::nullopt;
    // The command changes what this frame has already drawn.
    frame.repaint().request_now();
    return collaboration_action(*command);
}

// True while either a route or the link details are open for this key; editors open for another
// workspace do not count.
bool CollaborationService::campus_editing(const std::string& key) const {
    // The destination picker is a step of the route builder.
    return campus::collaboration_editor_is_open_for(editors_, key) || campus::link_details_is_open_for(editors_, key);
}

std::unique_ptr<CampusCollaboration> make_campus_collaboration() { return std::make_unique<CollaborationService>(); }

}  // namespace vantoril::app
