/*
 * Draws the Team section of a remote workspace: the campus canvas with its collaboration editors,
 * and a column of controls for accounts and rooms. Each frame starts from the host's document,
 * which is parsed when its handle changes, and derives the room lists afresh for both halves.
 * Within the canvas the editors run first, because they fill the overlay that the campus then
 * draws. What the user asks for either becomes an action queued on the frame or is held as state,
 * such as an open room window or a pending deletion, that later drawing picks up.
 */
#include "features/campus/view/remote_team_section.h"

#include <imgui.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/campus/campus.h"
#include "features/campus/collaboration_editors.h"
#include "features/campus/remote_team.h"
#include "features/campus/view/campus_view.h"
#include "features/campus/view/collaboration_service.h"
#include "features/campus/view/collaboration_view.h"
#include "ui/text_field.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace vantoril::campus::view {
namespace {

constexpr float kTeamControlsWidth = 400.0f;
// The campus's memory keys of remote workspaces, apart from the local
// workspaces' (their ids).
constexpr std::uint64_t kTeamCampusMemory = std::uint64_t{1} << 63;
// The width is fixed, since it serves as both the smallest and the largest; the top is measured
// down from the main viewport's upper edge.
constexpr float kRoomWindowWidth = 560.0f, kRoomWindowTop = 96.0f;
constexpr std::string_view kRoomDeleteQuestion =
    "Delete this room on the host? Occupied rooms and rooms with manager blockers cannot be deleted.";

// The question, then "Confirm delete room" (enabled only when the viewer may
// administer), which queues the deletion against the held revision, and
// "Keep room". Either clears the pending deletion; the host decides.
void draw_remote_room_delete_confirmation(std::optional<RemoteRoomDeletion>& pending, bool can_administer,
                                          std::vector<workspace_net::Action>& actions) {
    if (!pending) return;
    window::view::draw_wrapped_label(kRoomDeleteQuestion, ui::Color32::rgb(0xF4F4F5));
    if (window::view::draw_button("Confirm delete room", can_administer)) {
        // The action reads the pending deletion, so it has to be built before the reset.
        actions.push_back(remote_delete_room_action(*pending));
        pending.reset();
    }
    ImGui::SameLine();
    if (window::view::draw_button("Keep room")) pending.reset();
}

// ImGui edits a plain char buffer, so the text is copied in and comes back only when it changed.
// The buffer leaves room to type: a 10-character value gets 512 bytes, a 300-character one 556. It
// starts zero-filled, which supplies the terminator.
void team_text_field(const char* id, std::string& value, float width) {
    std::vector<char> buffer(std::max<std::size_t>(value.size() + 256, 512), '\0');
    value.copy(buffer.data(), std::min(value.size(), buffer.size() - 1));
    ImGui::SetNextItemWidth(width);
    if (ImGui::InputText(id, buffer.data(), buffer.size())) value = buffer.data();
}

// The "Host provider account" entries: the default (no account), then the host's accounts.
void draw_host_account_choices(std::optional<std::uint64_t>& chosen, const std::vector<RemoteAccountChoice>& accounts) {
    for (const RemoteAccountChoice& choice : accounts) {
        // The pushed id keeps entries with equal labels apart; the default entry, which has no id,
        // uses -1.
        ImGui::PushID(choice.id ? static_cast<int>(*choice.id) : -1);
        // Two empty optionals compare equal, so the default entry shows as selected while no
        // account is chosen.
        if (ImGui::Selectable(choice.label.c_str(), chosen == choice.id)) chosen = choice.id;
        ImGui::PopID();
    }
}

void team_heading(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(window::view::col(ui::Color32::rgb(0xF4F4F5))));
    window::view::draw_label(text);
    // The colour is popped before the separator, so only the text is tinted.
    ImGui::PopStyleColor();
    ImGui::Separator();
}

// The Workspace document as the Team section reads it, once per handle.
class TeamDocumentReading {
public:
    // Returns null when there is no document or it could not be read. A failed document is not
    // parsed again: the error is reported once, on the call that brings the new handle, and null
    // is returned until the handle changes. The pointer stays good until a call with another
    // handle. `failed` may be null.
    const workspace_net::WorkspaceDocument* read(std::shared_ptr<const json::Value> document, std::string* failed) {
        if (document != handle_) {
            handle_ = std::move(document);
            // The old record goes before the new one is parsed, so a failed read can't leave the
            // previous document's data on show.
            record_.reset();
            if (handle_) {
                Result<workspace_net::WorkspaceDocument> got = read_remote_team_document(*handle_);
                if (got.ok()) record_ = std::move(got).value();
                else if (failed) *failed = got.error();
            }
        }
        return record_ ? &*record_ : nullptr;
    }
    // The JSON behind the current handle. It can be there even when the record is not, because a
    // failed read keeps the handle.
    const json::Value* raw() const { return handle_.get(); }

private:
    // Holding the handle keeps the document alive, so a new document can't turn up at the same
    // address and pass for the old one.
    std::shared_ptr<const json::Value> handle_;
    std::optional<workspace_net::WorkspaceDocument> record_;
};

class RemoteTeamSection final : public window::RemoteSectionView {
public:
    explicit RemoteTeamSection(RemoteHostControls host_controls) : host_controls_(std::move(host_controls)) {}

    std::vector<window::RemotePart> parts() const override { return {window::RemotePart::Team}; }

    void draw(window::RemotePart part, window::RemoteSectionFrame& f) override {
        if (part != window::RemotePart::Team) return;
        const workspace_net::WorkspaceDocument* document =
            workspace_.read(f.handle(document_sync::Document{document_sync::Document::Workspace{}}), &f.session.error_text);
        if (!document) return;
        ui::Rect canvas = f.area;
        ui::Rect controls = f.area;
        // Side by side only above 800 points: an area 1000 wide gives the canvas 600 and the
        // controls 400. At 800 or less the two are stacked, each with half the height.
        if (f.area.width() > kTeamControlsWidth * 2.0f) {
            canvas.right = f.area.right - kTeamControlsWidth;
            controls.left = canvas.right;
        } else {
            canvas.bottom = f.area.top + f.area.height() * 0.5f;
            controls.top = canvas.bottom;
        }
        // Read once for both halves, so a room index means the same room in each.
        const RemoteCampusRooms rooms = read_remote_campus_rooms(*document);
        draw_campus(f, canvas, *document, rooms);
        draw_controls(f, controls, *document, rooms);
    }

private:
    void draw_campus(window::RemoteSectionFrame& f, ui::Rect canvas, const workspace_net::WorkspaceDocument& document,
                     const RemoteCampusRooms& rooms) {
        // The collaboration editors first: they set the overlay the campus draws.
        CollaborationViewInput input;
        input.key = "remote:" + std::string(f.workspace_key);
        // Without a workspace in the document the graph stays as constructed.
        if (document.workspace) input.graph = document.workspace->collaboration;
        input.revision = document.revision;
        input.candidates = collect_remote_collaboration_candidates(document);
        input.can_edit = f.allowed;
        CampusCollaborationOverlay links;
        build_campus_collaboration_overlay(links, input.graph, input.candidates);
        f.frame.begin_widgets();
        if (const std::optional<CollaborationCommand> command = draw_collaboration_editors(f.frame, canvas, editors_, input, links))
            f.actions.push_back(app::collaboration_action(*command));
        links.key = input.key;

        CampusViewInput campus;
        // Twenty bits of the key's hash under the top bit, so the result can't equal a local id
        // below 2^63.
        campus.workspace = kTeamCampusMemory + (std::hash<std::string_view>{}(f.workspace_key) & 0xFFFFF);
        campus.room_names = rooms.room_names;
        campus.seats = rooms.seats;
        // This and the graph below are passed by pointer, so both must outlive the draw call.
        campus.room_frames = &rooms.room_frames;
        campus.rosters = rooms.rosters;
        campus.overlay = campus_overlay_from(links);
        campus.collaboration = &input.graph;
        if (const json::Value* raw = workspace_.raw())
            campus.providers = remote_team_providers(*raw, f.connected, document.administration);
        // The rooms fit the canvas above an open LINK DETAILS panel.
        ui::Rect rooms_canvas = canvas;
        // With a canvas from 100 to 700 and the panel's top at 420, the rooms end at 420. A top
        // above the canvas is clamped to 100, leaving no height rather than a negative one.
        if (links.details_top) rooms_canvas.bottom = std::clamp(*links.details_top, canvas.top, canvas.bottom);
        CampusViewOutput out = draw_campus_view(f.frame, rooms_canvas, campus);
        // The editors have already run this frame, so a pick or a clicked link waits in them for
        // the next one.
        if (out.canvas_pick) hand_agent_to_route_picker(editors_, *out.canvas_pick);
        // The index counts into the overlay built this frame, so it has to be resolved now.
        if (out.link_clicked && *out.link_clicked < links.links.size())
            request_link_details(editors_, input.key, links.links[*out.link_clicked].link);
        // An edit request opens the window here, before the request is moved from below, and the
        // window is drawn in this same frame. The room is an index into this frame's lists.
        if (out.request)
            if (const auto* edit = std::get_if<EditRoom>(&*out.request))
                room_window_ = open_remote_room_window(rooms, edit->room);
        // The room window comes after the canvas: its request wins the frame.
        std::optional<CampusRequest> request = draw_remote_room_window(room_window_, rooms);
        if (!request) request = std::move(out.request);
        if (!request) return;
        // The pending deletion is lent to the context, the one way it gets filled. The controls
        // are drawn afterwards, so their question can appear in the same frame.
        RemoteTeamContext context{document, rooms, f.allowed, f.session, room_delete_, f.actions};
        apply_remote_campus_request(*request, context);
    }

    void draw_controls(window::RemoteSectionFrame& f, ui::Rect area, const workspace_net::WorkspaceDocument& document,
                       const RemoteCampusRooms& rooms) {
        window::view::PanelWindow panel("##remote-workspace-controls", area, ImVec2(16.0f, 14.0f));
        ImGui::BeginChild("##remote-workspace-controls-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
        ImGui::PushID("remote-team");
        ImGui::TextDisabled("%s", f.snapshot.state_text.c_str());
        // Leaves 110 points for the button beside a field: 368 available gives 240, 300 gives 190.
        const float width = std::min(ImGui::GetContentRegionAvail().x - 110.0f, 240.0f);
        team_heading("Team");
        window::view::draw_label("Host provider account");
        const std::vector<RemoteAccountChoice> accounts = remote_account_choices(document);
        ImGui::SetNextItemWidth(width);
        const std::string shown = format_account_fallback_label(f.session.host_account, kDefaultProviderAccount);
        if (ImGui::BeginCombo("##host-provider-account", shown.c_str())) {
            draw_host_account_choices(f.session.host_account, accounts);
            ImGui::EndCombo();
        }
        team_text_field("##new-room-name", new_room_name_, width);
        ImGui::SameLine();
        // An empty name makes no room; the typed name stays, so a second click asks again.
        if (window::view::draw_button("Create room", f.allowed && !new_room_name_.empty()))
            f.actions.push_back(remote_create_room_action(document, new_room_name_));
        // A room's deletion waits below the creation row for its answer.
        draw_remote_room_delete_confirmation(room_delete_, f.allowed, f.actions);
        ImGui::Separator();
        // The host's controls are drawn outside this ID scope, so their widget ids don't depend on
        // it; the scope is opened again after them.
        ImGui::PopID();
        if (host_controls_) host_controls_(f);
        ImGui::PushID("remote-team");
        if (ImGui::CollapsingHeader("Rooms")) {
            for (std::size_t i = 0; i < rooms.group_ids.size(); ++i) {
                const std::uint64_t room = rooms.group_ids[i];
                ImGui::PushID(static_cast<int>(room));
                // The draft is seeded with the host's name the first time only, so typed text
                // survives later frames.
                std::string& draft = room_names_.try_emplace(room, rooms.room_names[i]).first->second;
                team_text_field("##room-name", draft, width);
                ImGui::SameLine();
                // The comparison is with the name in the document: after renaming "Lab" to "Lab 2"
                // the button stays enabled until a document carries "Lab 2".
                if (window::view::draw_button("Rename", f.allowed && !draft.empty() && draft != rooms.room_names[i]))
                    f.actions.push_back(remote_rename_room_action(document, room, draft));
                ImGui::PopID();
            }
        }
        // Drafts of rooms the host no longer has go.
        std::erase_if(room_names_, [&](const auto& entry) {
            return std::find(rooms.group_ids.begin(), rooms.group_ids.end(), entry.first) == rooms.group_ids.end();
        });
        ImGui::PopID();
        // Room below the last control, so that scrolled to the end it clears the page's lower edge.
        ImGui::Dummy(ImVec2(1.0f, 40.0f));
        // ImGui wants this call whatever BeginChild returned.
        ImGui::EndChild();
    }

    RemoteHostControls host_controls_;
    TeamDocumentReading workspace_;
    CollaborationEditors editors_;
    std::optional<RemoteRoomDeletion> room_delete_;
    std::map<std::uint64_t, std::string> room_names_;  // rename drafts, by room id
    std::string new_room_name_;
    // Holds the room's id and the name being typed, and is empty while the window is closed.
    std::optional<RemoteRoomWindow> room_window_;
};

}  // namespace

// Turns an index into a lasting id: with ids {7, 9}, room 1 opens the window for 9. The window
// then follows that room even if the list shifts. An index out of range opens nothing.
std::optional<RemoteRoomWindow> open_remote_room_window(const RemoteCampusRooms& rooms, std::uint64_t room) {
    if (room >= rooms.group_ids.size() || room >= rooms.room_names.size()) return std::nullopt;
    return RemoteRoomWindow{rooms.group_ids[room], rooms.room_names[room]};
}

// Here `room` is the index in the current lists, not the host's id. Resetting the arrangement is
// the one request that carries no room.
std::optional<CampusRequest> room_window_request(window::RoomPopupRequest pressed, std::uint64_t room,
                                                 const std::string& name) {
    using window::RoomPopupRequest;
    switch (pressed) {
    case RoomPopupRequest::Rename: return RenameRoom{name, room};
    case RoomPopupRequest::OpenManager: return AssignRoomManager{room};
    case RoomPopupRequest::ResetArrangement: return ResetArrangement{};
    case RoomPopupRequest::DeleteRoom: return DeleteRoom{room};
    case RoomPopupRequest::None: break;
    }
    return std::nullopt;
}

// Finds the open room again by id in each frame, and closes the window without a request once the
// host no longer lists it.
std::optional<CampusRequest> draw_remote_room_window(std::optional<RemoteRoomWindow>& open,
                                                     const RemoteCampusRooms& rooms) {
    if (!open) return std::nullopt;
    const auto found = std::find(rooms.group_ids.begin(), rooms.group_ids.end(), open->group);
    const std::size_t at = static_cast<std::size_t>(found - rooms.group_ids.begin());
    if (found == rooms.group_ids.end() || at >= rooms.room_names.size()) {
        open.reset();
        return std::nullopt;
    }
    // The room's agents: its desks but the host's terminals.
    std::size_t agents = 0;
    // The count stays 0 when the room has no roster, and a row without an entry is not counted.
    if (at < rooms.rosters.size())
        for (const CampusAgentRow& row : rooms.rosters[at])
            if (auto entry = rooms.entries.find(row.key); entry != rooms.entries.end() && entry->second.agent) ++agents;
    // The local room window's body in the shell's layer, which a feature may
    // not include: the same texts and order here, under another window name,
    // since both may be open.
    window::RoomPopupRequest pressed = window::RoomPopupRequest::None;
    bool close = false;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Placed only on appearing, so the user can drag it afterwards. The pivot centres it across
    // and hangs it from its top edge.
    ImGui::SetNextWindowPos(ImVec2(viewport->GetCenter().x, viewport->Pos.y + kRoomWindowTop), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(kRoomWindowWidth, 0.0f), ImVec2(kRoomWindowWidth, 10000.0f));
    bool shown = true;
    // ImGui takes the window's identity from the part after ###, so a changed room name doesn't
    // make it a new window.
    const std::string title = "Room \u00b7 " + rooms.room_names[at] + "###remote-room-rename";
    if (ImGui::Begin(title.c_str(), &shown,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoScrollbar)) {
        window::view::draw_label(std::to_string(agents) + " agents");
        window::view::draw_label("Room name");
        // Focus goes to the next widget, so this precedes the field; doing it in every frame would
        // pull focus back from the buttons.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        const ui::TextFieldResponse field = ui::draw_text_field("##room-name-edit", open->name_edit);
        if (field.escaped) close = true;
        if (field.entered) pressed = window::RoomPopupRequest::Rename;
        // The line is continued after each button so that Close ends up in the same row.
        auto button = [&](std::string_view text, window::RoomPopupRequest r) {
            if (window::view::draw_button(text)) pressed = r;
            ImGui::SameLine();
        };
        button("Save name", window::RoomPopupRequest::Rename);
        button("Manager", window::RoomPopupRequest::OpenManager);
        button("Reset arrangement", window::RoomPopupRequest::ResetArrangement);
        button("Delete room\u2026", window::RoomPopupRequest::DeleteRoom);
        if (window::view::draw_button("Close")) close = true;
    }
    ImGui::End();
    // Built before the window is reset, since it reads the edited name.
    std::optional<CampusRequest> request = room_window_request(pressed, at, open->name_edit);
    // Any request closes the window, as do Escape, Close and the title bar's cross. Those three
    // alone send nothing, and the typed name is dropped.
    if (request || close || !shown) open.reset();
    return request;
}

std::unique_ptr<window::RemoteSectionView> make_remote_team_section(RemoteHostControls host_controls) {
    return std::make_unique<RemoteTeamSection>(std::move(host_controls));
}

}  // namespace vantoril::campus::view
