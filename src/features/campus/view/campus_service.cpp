/*
 * Builds the canvas rows from settings, desk facts and the manager snapshot, and turns the user's
 * requests back into changes. A draw runs in a fixed order: link overlay, rows and terminal
 * places, canvas, then the desk card, which needs the desk rectangles the canvas returns. The
 * request goes back to the caller, and applying it looks rooms and desks up again before acting on
 * them. Between draws the service holds the open card's row and workspace, a pending fit and the
 * terminal places, while the rows are rebuilt.
 */
#include "features/campus/view/campus_service.h"
#include "features/campus/view/campus_feature.h"

#include <algorithm>

#include "base/text.h"

#include <imgui.h>

#include "features/campus/view/collaboration_service.h"
#include "features/campus/view/campus_view.h"
#include "commands/record_revisions.h"
#include "commands/saved_lookups.h"
#include "storage/workspace_operations.h"
#include "workspace_net/remote_actions.h"
#include "core/room_agents.h"
#include "providers/provider_table.h"
#include "ui/frame.h"
#include "commands/workspace_commands.h"
#include "commands/workspace_dialogs.h"
#include "ui/input_events.h"

namespace vantoril::app {
namespace {

using window::kRoomStorageUnavailable;

// The provider kinds of the desk wheel follow the provider catalogue's order.
providers::ProviderCli provider_kind_of_wheel(std::uint8_t provider) {
    // An index outside the catalogue falls back to OpenCode, so the launch goes on with a valid
    // provider.
    const std::optional<providers::ProviderCli> cli = providers::provider_cli_from_index(provider);
    return cli.value_or(providers::ProviderCli::OpenCode);
}

// Callers use the index found here for `groups` too, so `groups` and `group_ids` must keep the
// same order and length. A group that is no longer listed gives nullopt.
std::optional<std::size_t> room_of_group(const storage::Workspace& w, storage::GroupId group) {
    for (std::size_t i = 0; i < w.group_ids.size(); ++i)
        if (w.group_ids[i] == group) return i;
    return std::nullopt;
}

void select_started_agent(const CampusContext& app, std::uint64_t agent_id) {
    // The facts are read again because those the request began with were taken before the agent
    // started. If the agent has no desk in them, the selection stays as it was.
    const DeskFacts after = app.desks->facts();
    for (const window::AgentDeskFacts& a : after.agents)
        if (a.agent_id == agent_id) window::select_agent_desk(*app.window, a.desk);
}

// A room change on a copy of the settings: saved by the window's rule, put
// back when the save fails ("Could not <action>: <error>").
template <class Change>
void change_rooms(const CampusContext& app, std::string_view action, Change change) {
    // Refused before `change` runs, so there is nothing to put back. A demo run passes, as it does
    // not need the storage.
    if (!app.storage_writable && !app.demo_running) {
        *app.status = std::string(kRoomStorageUnavailable);
        return;
    }
    storage::Settings& settings = *app.settings;
    // The change is made on the live settings, and the copy is only the way back.
    storage::Settings copy = settings;
    change(settings);
    if (app.demo_running) return;  // a demo's changes stay in memory
    // With no save function the change stays in memory and nothing is reported.
    if (const window::SaveSettings& save = app.save) {
        if (auto saved = save(settings); !saved) {
            // The whole settings are replaced here, so references into them taken before the call,
            // such as one to a workspace, must not be used after it.
            settings = std::move(copy);
            *app.status = "Could not " + std::string(action) + ": " + saved.error();
        }
    }
}

}  // namespace

// Makes the rows for the terminals of one room. A workspace or room index out of range gives an
// empty list, not an error.
std::vector<campus::CampusAgentRow> build_terminal_campus_figures(const storage::Settings& settings,
                                                                  std::size_t workspace, std::size_t room,
                                                                  std::span<const window::TerminalDeskFacts> terminals) {
    std::vector<campus::CampusAgentRow> out;
    if (workspace >= settings.workspaces.size()) return out;
    const storage::Workspace& w = settings.workspaces[workspace];
    if (room >= w.groups.size()) return out;
    for (const window::TerminalDeskFacts& t : terminals) {
        // Both the workspace and the room must match. The room id is resolved to one index, so a
        // caller that goes through the rooms in turn gets a terminal in one of them at most.
        if (t.workspace_id != w.id || storage::room_position(w, t.room_id) != room) continue;
        campus::CampusAgentRow row;
        // Keyed by the desk, not its place in the list, so that the figure
        // keeps its key when an earlier desk is closed.
        row.key = campus::CampusRowKey::terminal_desk(t.desk);
        row.name = t.name;
        row.state = t.exited ? campus::CampusAgentState::Offline : campus::CampusAgentState::Terminal;
        row.status_text = t.exited ? "Exited" : "Running";
        row.detail_text = t.exited ? "Exited" : "Terminal running \u00B7 activity unavailable";
        // The CLI it runs, or "Terminal", in the user's campus colour for that name.
        row.provider = t.provider ? std::string(window::provider_display_name(*t.provider)) : std::string("Terminal");
        // The user's colours are looked up by the display name set above. If that name changed, a
        // colour chosen under the old one would no longer be found.
        const auto chosen = settings.campus_provider_colors.find(row.provider);
        row.color = chosen != settings.campus_provider_colors.end()
                        ? Color32{chosen->second[0], chosen->second[1], chosen->second[2], 255}
                        : window::provider_accent_color(row.provider);
        row.room_name = w.groups[room];
        out.push_back(std::move(row));
    }
    return out;
}

// Takes the places from saved terminals, matched by name. Two running terminals of the same name
// thus get the same place, each under its own desk key.
std::map<campus::CampusRowKey, campus::TerminalDeskPlaces::Place> saved_terminal_places(
    const storage::Settings& settings, std::size_t workspace, const DeskFacts& desks) {
    std::map<campus::CampusRowKey, campus::TerminalDeskPlaces::Place> out;
    if (workspace >= settings.workspaces.size()) return out;
    const storage::Workspace& w = settings.workspaces[workspace];
    for (const window::TerminalDeskFacts& t : desks.terminals) {
        if (t.workspace_id != w.id) continue;
        const storage::LaunchProfile* saved = window::find_launch_profile_by_name(settings, workspace, t.name);
        // A place counts only in the group it was saved for. A terminal that now sits in another
        // room gets no entry, since the position belongs to the other room.
        if (!saved || !saved->campus_place || saved->campus_place->group != t.room_id) continue;
        if (const std::optional<std::size_t> room = room_of_group(w, t.room_id))
            out[campus::CampusRowKey::terminal_desk(t.desk)] = {
                *room, campus::pack_position(saved->campus_place->x, saved->campus_place->y)};
    }
    return out;
}

// Collects the rows of a workspace by room index, along with the candidates, which tie a row's key
// to its agent and group. Placing an agent later goes through these candidates, so a row without
// one can be shown but not placed.
CampusRows build_campus_rows(const storage::Settings& settings, std::size_t workspace, const DeskFacts& desks,
                             const manager::ManagerSnapshot& manager) {
    CampusRows out;
    if (workspace >= settings.workspaces.size()) return out;
    const storage::Workspace& w = settings.workspaces[workspace];
    const std::size_t rooms = w.groups.size();
    // Sized before anything is added, so the lists line up with `groups` by index and an empty
    // room still has its own empty list.
    out.rooms.resize(rooms);

    // This pass assigns whole lists, so it has to come before the passes that append agents; run
    // later, it would wipe them out.
    for (std::size_t room = 0; room < rooms; ++room)
        out.rooms[room] = build_terminal_campus_figures(settings, workspace, room, desks.terminals);
    for (std::size_t room = 0; room < rooms; ++room) {
        for (const window::RoomAgentSummary& s :
             window::collect_room_agent_summaries(desks.agents, manager, settings, workspace, room)) {
            // The summary names its desk, and the model, context and limit values come from that
            // desk's facts. A summary whose desk is not among them is skipped.
            const auto at = window::desk_position(desks.agents, s.desk);
            if (!at) continue;
            const window::AgentDeskFacts& facts = desks.agents[*at];
            campus::CampusAgentRow row;
            row.key = campus::CampusRowKey::agent_desk(s.desk);
            row.name = s.name;
            row.state = campus::campus_agent_state_of(s.status);
            // The word the desk's header and the team list show.
            if (s.status_word != campus::campus_agent_state_label(row.state)) row.status_text = s.status_word;
            row.detail_text = s.activity;
            row.color = s.provider_color;
            row.needs_account_switch = s.status == window::DeskStatus::AccountLimit;
            row.role = static_cast<std::uint8_t>(s.role);
            row.model = facts.model_label;
            row.provider = std::string(window::provider_short_name(facts.provider));
            row.effort = facts.effort_label;
            // Without a protocol session the field keeps its default, so the row does not present
            // an edit permission that has no session behind it.
            if (facts.has_protocol_session) row.allow_edits = facts.edits_allowed;
            row.agent_id = facts.agent_id;
            row.room_name = s.room;
            row.tasks = s.task_lines;
            row.more_tasks = s.further_tasks;
            row.context_used = facts.context_used;
            row.context_window = facts.context_window;
            row.context_percent = facts.context_percent;
            row.latest_credits = facts.latest_credits;
            row.rate_limits = facts.rate_limits;
            row.provider_limited = facts.provider_limited;
            // An agent id of 0 means that the desk has no agent to refer to. It still gets a row,
            // but a drop on it finds no candidate and changes nothing.
            if (facts.agent_id != 0) out.candidates.push_back({row.key, storage::AgentId{facts.agent_id}, w.group_ids[room]});
            out.rooms[room].push_back(std::move(row));
        }
    }
    // Kept agents that do not run sit at their desks, offline.
    for (const storage::ConversationProfile& kept : settings.conversations) {
        if (kept.workspace_id != w.id.value()) continue;
        // Without this check a running agent would get two rows, one keyed by desk and one by
        // agent. A closed desk does not count as running, so its kept agent shows as offline.
        const bool running = std::any_of(desks.agents.begin(), desks.agents.end(), [&](const window::AgentDeskFacts& a) {
            return a.agent_id == kept.agent_id && !a.closed;
        });
        if (running) continue;
        // A kept agent whose group is gone has no room to sit in and is left out.
        const std::optional<std::size_t> room = room_of_group(w, storage::GroupId{kept.group_id});
        if (!room) continue;
        campus::CampusAgentRow row;
        // There is no desk to key by, so the agent's id is used. Opening a row of this kind
        // resumes the agent instead of selecting a desk.
        row.key = campus::CampusRowKey::agent(kept.agent_id);
        row.name = kept.name;
        row.state = campus::CampusAgentState::Offline;
        row.color = window::campus_provider_color(settings, kept.provider);
        row.provider = std::string(window::provider_short_name(kept.provider));
        row.agent_id = kept.agent_id;
        row.room_name = w.groups[*room];
        out.candidates.push_back({row.key, storage::AgentId{kept.agent_id}, storage::GroupId{kept.group_id}});
        out.rooms[*room].push_back(std::move(row));
    }
    // Terminals, running agents, then kept ones; each kind by name, not in
    // the order the desks started.
    auto kind = [](const campus::CampusAgentRow& r) {
        return r.key.kind == campus::CampusRowKind::TerminalDesk ? 0 : r.key.kind == campus::CampusRowKind::AgentDesk ? 1 : 2;
    };
    // Sorted once, after the three sources have been added. The sort is stable, so rows of one
    // kind with equal names keep the order in which they were added.
    for (auto& room : out.rooms)
        std::stable_sort(room.begin(), room.end(), [&](const campus::CampusAgentRow& a, const campus::CampusAgentRow& b) {
            // The kind decides before the name: a terminal called "zsh" (0) stands before a
            // running agent called "Ada" (1), and a kept agent (2) after both.
            if (kind(a) != kind(b)) return kind(a) < kind(b);
            return base::name_order_less(a.name, b.name);
        });
    return out;
}

std::optional<campus::CampusRequest> CampusService::draw(ui::Frame& frame, ui::Rect area,
                                                         const CampusPageContext& context) {
    // The pointers are read without further tests below, so a missing one or a workspace out of
    // range ends the draw here with no request.
    if (!context.settings || !context.desks || !context.manager || context.workspace >= context.settings->workspaces.size())
        return std::nullopt;
    const storage::Settings& settings = *context.settings;
    const storage::Workspace& w = settings.workspaces[context.workspace];
    // An open card belongs to a desk of the workspace it was opened in, so a switch closes it. The
    // comparison has to come before the stored id is updated.
    if (card_workspace_ != w.id) card_row_.reset();
    card_workspace_ = w.id;
    // The board counts only together with its context. A non-null `collaboration` therefore means
    // that the context may be read further down.
    CampusCollaboration* collaboration = context.collaboration_context ? context.collaboration : nullptr;

    // The editors' windows first: the canvas lies behind every window.
    campus::CampusCollaborationOverlay links;
    if (collaboration) {
        links = collaboration->draw_editors(frame, area, *context.collaboration_context);
    } else {
        // Without a board the saved links are still shown, built straight from the workspace's
        // records.
        campus::build_campus_collaboration_overlay(
            links, w.collaboration, collaboration_candidates(settings, context.workspace, context.manager, context.desks));
    }
    CampusRows rows = build_campus_rows(settings, context.workspace, *context.desks, *context.manager);
    campus::view::CampusViewInput input;
    input.workspace = w.id.value();
    input.room_names = w.groups;
    input.seats = w.seats;
    input.room_frames = &w.room_frames;
    // The rosters move into `input` here, so code after this line must read them there and not
    // from `rows`.
    input.rosters = std::move(rows.rooms);
    input.overlay = campus::campus_overlay_from(links);
    // Needs the rosters and the overlay already in `input`, and has to run before the canvas draws
    // them.
    terminal_places_.offer(w.id.value(), input.rosters, saved_terminal_places(settings, context.workspace, *context.desks),
                           input.overlay);
    input.selection = context.selection;
    input.collaboration = &w.collaboration;
    input.reduced_motion = settings.campus_reduced_motion;
    for (const window::LocatedProvider& p : context.located)
        input.providers.emplace_back(static_cast<std::uint8_t>(p.cli), p.executable.has_value());
    // A fit asked for (by the demo or the menu) reaches the canvas in the frame it draws.
    if (pending_fit_) {
        // Posted before the canvas is drawn, then cleared, so one request leads to one fit and the
        // user can move the view afterwards.
        campus::view::post_campus_fit_request(frame, pending_fit_->value());
        pending_fit_.reset();
    }
    // The rooms fit the canvas above an open LINK DETAILS panel.
    ui::Rect canvas = area;
    // The clamp keeps the canvas inside the area. With an area from 100 to 700, a panel top at 40
    // gives a bottom of 100, an empty canvas and not an inverted one.
    if (links.details_top) canvas.bottom = std::clamp(*links.details_top, area.top, area.bottom);
    campus::view::CampusViewOutput out = campus::view::draw_campus_view(frame, canvas, input);
    // A terminal desk's new place is kept here for this run, and goes on to
    // its saved terminal; an agent's goes to its record.
    if (out.request)
        if (const auto* placed = std::get_if<campus::PlaceAgent>(&*out.request))
            (void)terminal_places_.take(w.id.value(), *placed);
    // Link clicks and the desk card need the board, so without one the draw ends here and still
    // hands on the request.
    if (!collaboration) return std::move(out.request);

    std::optional<storage::Link> clicked;
    // The click is an index into this frame's link list. One past the end counts as no click, and
    // the link itself is copied out.
    if (out.link_clicked && *out.link_clicked < links.links.size()) clicked = links.links[*out.link_clicked].link;
    // Called in frames without a click as well; the pick and the link then say that nothing was
    // hit.
    collaboration->canvas_clicked(frame, out.canvas_pick, clicked, links.key.value_or(std::string()),
                                  *context.collaboration_context);

    // A right click on an agent's desk opens its collaboration card under the desk.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const ui::Vec2 pointer{mouse.x, mouse.y};
    // Escape closes the card's links popup first, then the card.
    if (ImGui::IsKeyPressed(ui::key::ESCAPE, false) && !links.route_receive && !collaboration->links_popup_open())
        card_row_.reset();
    // The old card closes first. A new one opens only if the pointer is on a desk that has an
    // entry in the overlay's rows, so a right click on another desk just closes the card.
    if (ImGui::IsMouseClicked(1) && out.hovered) {
        card_row_.reset();
        for (const auto& [row, rect] : out.geometry.desks)
            if (rect.contains(pointer) && links.row_ids.count(row)) card_row_ = row;
    }
    if (card_row_) {
        // The rectangle is looked up afresh in each frame, so the card follows its desk as the
        // canvas moves. When the desk is no longer drawn, the card closes.
        auto desk = out.geometry.desks.find(*card_row_);
        if (desk == out.geometry.desks.end()) {
            card_row_.reset();
        } else {
            // Its popups stay inside the canvas, clear of the notification strip below it.
            CampusCollaborationContext card = *context.collaboration_context;
            // Set on a copy, because the caller's context also serves the editors and keeps its
            // own limit.
            card.popup_bottom = area.bottom;
            draw_collaboration_card(frame, area, desk->second, *collaboration, card);
        }
    }
    return std::move(out.request);
}

// Places the card 6 below the desk, or 6 above it when there is no room below. In an area 700
// high, a desk from 600 to 650 would put the card at 656 to 720, so it goes to 600 - 6 - 64 = 530.
DeskCardPlace campus_desk_card_place(ui::Rect area, ui::Rect desk) {
    constexpr float kPad = 10.0f, kRowWidth = 368.0f, kRowHeight = 34.0f, kHeight = 64.0f;
    // 368 + 2 * 10 + 40 = 428; the row inside takes 368 of it, after the padding.
    const float width = kRowWidth + 2 * kPad + 40.0f;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. In an area 300 wide the card starts at the left edge and runs past the right one.
    // In one from 0 to 1000, a desk at 800 puts it at 572.
    const float left = std::clamp(desk.left, area.left, std::max(area.left, area.right - width));
    float top = desk.bottom + 6.0f;
    if (top + kHeight > area.bottom) top = std::max(area.top, desk.top - 6.0f - kHeight);
    const ui::Rect card{left, top, left + width, top + kHeight};
    return {card, {card.left + kPad, card.top + kPad, card.left + kPad + kRowWidth, card.top + kPad + kRowHeight}};
}

// Reads `card_row_` without testing it, so it may be called only while a card is open.
void CampusService::draw_collaboration_card(ui::Frame& frame, ui::Rect area, ui::Rect desk,
                                            CampusCollaboration& collaboration,
                                            const CampusCollaborationContext& context) {
    const DeskCardPlace place = campus_desk_card_place(area, desk);
    // Position and size apply to the next window begun, so they have to be set before Begin.
    ImGui::SetNextWindowPos(ImVec2(place.card.left, place.card.top));
    ImGui::SetNextWindowSize(ImVec2(place.card.width(), place.card.height()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 10.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.02f, 0.02f, 0.02f, 0.94f));
    ImGui::Begin("##campus-desk-collaboration", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollWithMouse);
    // Begin has already used these styles for the card's window, so they are popped here and the
    // contents get the normal ones. The counts must match the pushes: one colour, two variables.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    collaboration.draw_desk_card(frame, place.row, *card_row_, context);
    // ImGui wants End after Begin whatever Begin returned, so there is no early way out in
    // between.
    ImGui::End();
}

std::unique_ptr<CampusPage> make_campus_page() { return std::make_unique<CampusService>(); }

void draw_campus_appearance(ui::Frame& frame, const CampusContext& app) {
    storage::Settings& settings = *app.settings;
    // The section edits the live settings and returns true when there is something to save, so
    // other frames write nothing.
    if (!campus::view::draw_campus_appearance_section(settings, &frame.fonts())) return;
    // A failed save is reported, but the new appearance stays in memory; unlike a room change, it
    // is not put back.
    if (const window::SaveSettings& save = app.save)
        if (auto saved = save(settings); !saved) *app.status = saved.error();
}

// Applies one request from the canvas to the workspace selected now. Requests name rooms by index
// and desks by row key, and both are checked against the current lists, so one that has lost its
// target usually ends without a change.
void apply_campus_request(const CampusContext& app, const campus::CampusRequest& request) {
    storage::Settings& settings = *app.settings;
    window::WindowState& win = *app.window;
    const std::size_t ws = window::selected_workspace_index(win, settings);
    if (ws >= settings.workspaces.size()) return;
    const storage::WorkspaceId workspace_id = settings.workspaces[ws].id;
    // Every request ends key capture, but for a room change refused for want of storage.
    const bool room_change = std::holds_alternative<campus::SetRoomFrame>(request) ||
                             std::holds_alternative<campus::RenameRoom>(request) ||
                             std::holds_alternative<campus::ResetArrangement>(request);
    if (!room_change || app.storage_writable || app.demo_running) win.terminal_typing_active = false;
    // One reading serves the whole request. The editors made below work over it, so it has to
    // outlive them.
    const DeskFacts desks = app.desks->facts();
    // Turns a room index into the group id that the window and the commands use; an index past the
    // list gives nullopt.
    auto group_of = [&](std::uint64_t room) -> std::optional<storage::GroupId> {
        const storage::Workspace& w = settings.workspaces[ws];
        if (room >= w.group_ids.size()) return std::nullopt;
        return w.group_ids[room];
    };

    // The request types have different fields, so `if constexpr` is needed for the lambda to
    // compile for each of them. A new type without a branch here would compile too, and do
    // nothing.
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, campus::PlaceAgent>) {
                const auto group = group_of(r.room);
                if (!group) return;
                // Terminals and agents are stored differently: a terminal's place goes to the
                // saved terminal of its name, an agent's through a workspace command by agent id.
                if (const auto desk = r.row_id.desk(campus::CampusRowKind::TerminalDesk)) {
                    // Dropped in the room it sits in: kept with its saved terminal, if it has one.
                    const auto t = std::find_if(desks.terminals.begin(), desks.terminals.end(),
                                                [&](const window::TerminalDeskFacts& f) { return f.desk == *desk; });
                    // The terminal must still sit in the room the request names. A drop changes
                    // the place within a room and does not move the desk to another.
                    if (t == desks.terminals.end() || t->workspace_id != workspace_id || t->room_id != *group) return;
                    const auto [x, y] = campus::unpack_position(r.position);
                    window::WorkspaceEditor editor = app.editor(desks);
                    if (auto placed = window::place_saved_terminal(editor, ws, t->name, {*group, x, y}); !placed)
                        *app.status = placed.error();
                    return;
                }
                // The candidates give the agent's id for a running desk and for a kept agent
                // alike, so both are placed by the same code. The group is compared too, so a drop
                // is ignored if the agent has changed rooms.
                const CampusRows rows = build_campus_rows(settings, ws, desks, *app.manager);
                auto it = std::find_if(rows.candidates.begin(), rows.candidates.end(), [&](const campus::CampusCandidate& c) {
                    return c.row == r.row_id && c.room == *group;
                });
                if (it == rows.candidates.end()) return;
                const auto [x, y] = campus::unpack_position(r.position);
                window::WorkspaceEditor editor = app.editor(desks);
                window::CommandContext commands{editor, app.desks->command_effects(editor),
                                                app.manager_saving_allowed};
                // The action carries a digest of the workspace as it stands now, so nothing should
                // change the workspace between here and the command.
                const storage::Workspace& w = settings.workspaces[ws];
                const workspace_net::Action action{workspace_net::Action::AgentPlacement{
                    it->agent.value(), group->value(), x, y, window::workspace_json_digest_hex(w)}};
                const window::WorkspaceCommandOutcome outcome =
                    window::execute_workspace_command(commands, window::CommandCaller::LocalWindow, w.id.value(), action);
                // An outcome other than Applied goes to the status line; success leaves that line
                // as it was.
                if (outcome.kind != window::OutcomeClass::Applied) *app.status = window::display_form(outcome);
            } else if constexpr (std::is_same_v<T, campus::AssignWorkspaceManager>) {
                // Cleared so that the managers page does not keep the room scope an earlier room
                // request has set.
                win.manager_view_selection.clear();
                win.central_view = core::pages::kManagers;
            } else if constexpr (std::is_same_v<T, campus::SwitchAccount>) {
                // This only brings the desk to the front, if it still exists; no account is
                // changed here.
                if (auto desk = r.row_id.desk(campus::CampusRowKind::AgentDesk); desk && window::desk_position(desks.agents, *desk))
                    window::select_agent_desk(win, *desk);
            } else if constexpr (std::is_same_v<T, campus::OpenAgent>) {
                // The row's kind decides: a desk is selected if it still exists, while a kept
                // agent has no desk and has to be resumed.
                if (auto desk = r.row_id.desk(campus::CampusRowKind::TerminalDesk)) {
                    if (window::desk_position(desks.terminals, *desk)) window::select_terminal_desk(win, *desk);
                } else if (auto agent_desk = r.row_id.desk(campus::CampusRowKind::AgentDesk)) {
                    if (window::desk_position(desks.agents, *agent_desk)) window::select_agent_desk(win, *agent_desk);
                } else if (r.row_id.kind == campus::CampusRowKind::Agent) {
                    // A kept agent of this workspace that does not run: it is resumed.
                    auto kept = std::find_if(settings.conversations.begin(), settings.conversations.end(),
                                             [&](const storage::ConversationProfile& c) {
                                                 return c.agent_id == r.row_id.id && c.workspace_id == workspace_id.value();
                                             });
                    if (kept == settings.conversations.end()) return;
                    // Copied because `kept` points into the settings' list, and resuming works
                    // through an editor that may change it.
                    const storage::ConversationProfile profile = *kept;
                    window::WorkspaceEditor editor = app.editor(desks);
                    app.select_opened_agent(app.desks->command_effects(editor).resume_kept_agent(editor, profile));
                }
            } else if constexpr (std::is_same_v<T, campus::OpenLaunchDialog>) {
                // A room index that is no longer valid falls back to no group, and the dialog
                // opens all the same.
                window::select_room(win, workspace_id, group_of(r.room).value_or(storage::kNoGroup));
                app.open_launch_dialog();
                // Cleared once more after the calls above, so that key capture is off whatever
                // they did to it.
                win.terminal_typing_active = false;
            } else if constexpr (std::is_same_v<T, campus::LaunchProvider>) {
                window::select_room(win, workspace_id, group_of(r.room).value_or(storage::kNoGroup));
                window::WorkspaceEditor editor = app.editor(desks);
                const providers::ProviderCli provider = provider_kind_of_wheel(r.provider);
                const std::optional<std::uint64_t> account =
                    app.new_agent_account ? app.new_agent_account(provider) : std::nullopt;
                auto started = app.desks->start_structured_agent(editor, provider, ws,
                                                                 static_cast<std::size_t>(r.room), account);
                // A failed start goes to the same function that handles resumed agents, which
                // reports it. A successful one is selected further down, by its agent id.
                if (!started) return app.select_opened_agent(started);
                app.desks->hold_for_conversation_setup(*started);
                select_started_agent(app, *started);
            } else if constexpr (std::is_same_v<T, campus::SetRoomFrame>) {
                // Used only as a bounds check; the frame itself is stored by room index, not by
                // group id.
                if (!group_of(r.room)) return;
                change_rooms(app, "move room", [&](storage::Settings& s) {
                    s.workspaces[ws].room_frames[r.room] = storage::RoomFrame{r.x, r.y, r.width, r.height};
                });
            } else if constexpr (std::is_same_v<T, campus::SetDeskCount>) {
                if (!group_of(r.room)) return;
                window::WorkspaceEditor editor = app.editor(desks);
                if (auto set = window::set_desk_count(editor, ws, static_cast<std::size_t>(r.room), r.desks); !set)
                    *app.status = set.error();
            } else if constexpr (std::is_same_v<T, campus::EditRoom>) {
                if (const auto group = group_of(r.room)) window::open_room_window(win, settings, workspace_id, *group);
            } else if constexpr (std::is_same_v<T, campus::AssignRoomManager>) {
                const auto group = group_of(r.room);
                if (!group) return;
                win.manager_view_selection.clear();
                // Set after the clear, which would otherwise wipe it; it limits the managers page
                // to this room.
                win.manager_view_selection.room_scope = group->value();
                win.central_view = core::pages::kManagers;
            } else if constexpr (std::is_same_v<T, campus::DeleteRoom>) {
                // Nothing is deleted here: the room is only noted in the window state. It is named
                // by ids, so the note still means the same room if the indexes shift.
                if (const auto group = group_of(r.room)) win.room_deletion = window::RoomKey{workspace_id, *group};
            } else if constexpr (std::is_same_v<T, campus::ResetArrangement>) {
                // Repeats the refusal of change_rooms, because this branch does not go through it:
                // the reset is handed the save function and deals with saving itself.
                if (!app.storage_writable && !app.demo_running) {
                    *app.status = std::string(kRoomStorageUnavailable);
                    return;
                }
                // A demo run passes an empty save function, which keeps the reset in memory.
                const window::SaveSettings save = app.demo_running ? window::SaveSettings{} : app.save;
                if (auto reset = window::reset_room_arrangement(settings, ws, save); !reset)
                    *app.status = reset.error();
            } else if constexpr (std::is_same_v<T, campus::RenameRoom>) {
                // The rename goes through the room window: open it, fill in the name, apply
                // Rename. It thus takes the same path as a name entered there.
                if (const auto group = group_of(r.room)) window::open_room_window(win, settings, workspace_id, *group);
                if (win.room_popup) {
                    win.room_popup->name_edit = r.name;
                    window::WorkspaceEditor editor = app.editor(desks);
                    window::CommandContext commands{editor, app.desks->command_effects(editor),
                                                    app.manager_saving_allowed};
                    window::apply_room_window_request(commands, window::RoomPopupRequest::Rename);
                    // Closed within the same request, so the window does not stay open after a
                    // rename made on the canvas.
                    win.room_popup.reset();
                }
            }
        },
        request);
}

}  // namespace vantoril::app
