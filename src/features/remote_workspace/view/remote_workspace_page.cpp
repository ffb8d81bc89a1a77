/*
 * Draws one frame of a remote host's workspace and turns clicks into commands for that host.
 * draw_remote_workspace_window first settles focus requests, then draw takes one snapshot of the
 * link's documents and works from it for the rest of the frame. From that it picks the section,
 * asks the link for the documents the section needs, and draws the strip, the body and the status
 * band. Drawing code queues its commands in the frame's action list, which draw submits after the
 * body; parts that need a command's identity send at once through part_sender. session_ carries
 * choices, drafts, errors and jumps between frames, so most clicks show their effect in the next
 * frame.
 */
#include "features/remote_workspace/view/remote_workspace_page.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <functional>
#include <utility>
#include <variant>

#include "features/remote_workspace/remote_workspace_link.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "ui/panel.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "json/writer.h"
#include "features/remote_workspace/view/remote_workspace_strip.h"
#include "desks/view/card_controls.h"
#include "desks/view/remote_console.h"

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;

// Also sets the layout in draw_team: the campus and the controls stand side by side only in an
// area wider than twice this, that is above 800.
constexpr float kControlsWidth = 400.0f;
// The campus's memory keys of remote workspaces, apart from the local
// workspaces' (their ids).
constexpr std::uint64_t kRemoteCampusMemory = std::uint64_t{1} << 63;
// These sentences go to the page's error line in place of a command, so a refused gesture still
// gets an answer.
constexpr std::string_view kRoomAdministrationUnavailable = "Host room administration is unavailable";
constexpr std::string_view kAgentPlacementUnavailable = "Rebuild and reopen the host to move agents remotely.";
constexpr std::string_view kNotInRemoteView = "This is not available in a remote view yet.";

// A missing key and a value that is not a string both read as empty. The text is copied, so it
// outlives the document.
std::string document_text(const json::Value& document, std::string_view key) {
    const json::Value* v = document.find(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The name sits inside the nested "workspace" object. An empty result makes draw fall back to the
// title "Remote workspace".
std::string workspace_name(const json::Value& document) {
    const json::Value* workspace = document.find("workspace");
    if (!workspace || !workspace->is_object()) return {};
    return document_text(*workspace, "name");
}

// A titled card in the middle of the area with one sentence.
void draw_message_card(ui::Frame& frame, ui::Rect area, std::string_view title, std::string_view sentence) {
    // At most 520 wide, with 24 free on both sides: an area 1000 wide gives a card of 520 starting
    // 240 in, an area 400 wide gives one of 352 starting 24 in.
    const float width = std::min(area.width() - 48.0f, 520.0f);
    const float left = area.left + std::max(24.0f, (area.width() - width) * 0.5f);
    const float top = area.top + std::max(24.0f, area.height() * 0.3f);
    // The window reaches past the card by its shadow's room so that its edges are not cut.
    constexpr float kMargin = 16.0f, kHeight = 110.0f;
    // The window starts one margin outside the card, so its padding is that margin plus 14; the
    // text thus begins 14 inside the card's edge.
    window::view::PanelWindow panel("##remote-workspace-message",
                                    {left - kMargin, top - kMargin, left + width + kMargin, top + kHeight + kMargin},
                                    ImVec2(kMargin + 14.0f, kMargin + 14.0f));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The shadow is painted first and 3 lower, so that the card painted over it leaves just a dark
    // rim below.
    painter.AddRectFilled(ImVec2(left, top + 3.0f), ImVec2(left + width, top + kHeight + 3.0f),
                          window::view::col(ui::Color32{0, 0, 0, 90}), 11.0f);
    painter.AddRectFilled(ImVec2(left, top), ImVec2(left + width, top + kHeight),
                          window::view::col(ui::Color32::rgb(0x080809)), 11.0f);
    painter.AddRect(ImVec2(left, top), ImVec2(left + width, top + kHeight),
                    window::view::col(ui::Color32::rgb(0x202024)), 11.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(window::view::col(ui::Color32::rgb(0xF4F4F5))));
    window::view::draw_label(title);
    ImGui::PopStyleColor();
    ImGui::Spacing();
    window::view::draw_wrapped_label(sentence);
    (void)frame;
}

}  // namespace

// Translates a gesture on the campus into at most one command. The outcome holds a command, or a
// sentence for the error line, or neither when the gesture names a room the list does not have.
// The campus numbers rooms by position while the host knows them by group id, so group_ids must
// come from the same document the campus was drawn from.
RemoteCampusOutcome remote_campus_command(const campus::CampusRequest& request, const json::Value& document,
                                          std::span<const std::uint64_t> group_ids) {
    const bool administration = window::view::remote_administration_allowed(document);
    // The revision goes out with the room action and is that of the document the gesture was made
    // on; it is empty when the document carries none.
    const std::string revision = document_text(document, "revision");
    auto room_command = [&](workspace_net::RoomAction action) -> RemoteCampusOutcome {
        // The one administration check for the room arms below. Their index check runs before it,
        // so a room that is out of range gives no sentence at all, even without administration.
        if (!administration) return {std::nullopt, std::string(kRoomAdministrationUnavailable)};
        return {workspace_net::Action{workspace_net::Action::Room{revision, std::move(action)}}, {}};
    };
    return std::visit(
        [&](const auto& r) -> RemoteCampusOutcome {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, campus::SetRoomFrame>) {
                // With three group ids, rooms 0 to 2 are valid and room 3 ends here with an empty
                // outcome, which draw_team passes over without touching the error line.
                if (r.room >= group_ids.size()) return {};
                return room_command({workspace_net::RoomAction::Place{group_ids[r.room], {r.x, r.y, r.width, r.height}}});
            } else if constexpr (std::is_same_v<T, campus::RenameRoom>) {
                if (r.room >= group_ids.size()) return {};
                return room_command({workspace_net::RoomAction::Rename{group_ids[r.room], r.name}});
            } else if constexpr (std::is_same_v<T, campus::SetDeskCount>) {
                if (r.room >= group_ids.size()) return {};
                return room_command({workspace_net::RoomAction::Seats{group_ids[r.room], r.desks}});
            } else if constexpr (std::is_same_v<T, campus::ResetArrangement>) {
                return room_command({workspace_net::RoomAction::Tidy{}});
            } else if constexpr (std::is_same_v<T, campus::PlaceAgent>) {
                // Refused whatever the administration setting is; no command is built for moving
                // an agent.
                return {std::nullopt, std::string(kAgentPlacementUnavailable)};
            } else {
                // Takes in whichever request types have no arm above. A new type added to the
                // variant therefore compiles and answers with this sentence until it gets an arm
                // of its own.
                return {std::nullopt, std::string(kNotInRemoteView)};
            }
        },
        request);
}

namespace {

using document_sync::Document;
constexpr float kStatusBandHeight = 104.0f;
const ui::Color32 kErrorColour = ui::Color32::rgb(0xFF6A8A);

// Edits a string through ImGui, which writes into a fixed character buffer. The buffer is rebuilt
// on every call with at least 4096 bytes, or the text's length plus 1024 if that is more: a text
// of 5000 gets 6024 bytes and can grow by 1023 before the next call. A height above zero selects
// the multi-line field.
void text_field(const char* id, std::string& value, float width, float height = 0.0f) {
    std::vector<char> buffer(std::max<std::size_t>(value.size() + 1024, 4096), '\0');
    // copy writes no terminator; the zero fill of the buffer supplies it, and the last byte is
    // kept out of the copy for that purpose.
    value.copy(buffer.data(), std::min(value.size(), buffer.size() - 1));
    bool changed = false;
    if (height > 0.0f) {
        changed = ImGui::InputTextMultiline(id, buffer.data(), buffer.size(), ImVec2(width, height));
    } else {
        ImGui::SetNextItemWidth(width);
        changed = ImGui::InputText(id, buffer.data(), buffer.size());
    }
    // Assigning from the character pointer stops at the first zero, so the unused rest of the
    // buffer does not end up in the value.
    if (changed) value = buffer.data();
}

void heading(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(window::view::col(ui::Color32::rgb(0xF4F4F5))));
    window::view::draw_label(text);
    ImGui::PopStyleColor();
    ImGui::Separator();
}

void list_lines(const std::vector<window::RemoteListLine>& lines, std::string_view empty) {
    if (lines.empty()) window::view::draw_wrapped_label(empty);
    for (const window::RemoteListLine& line : lines) {
        ImGui::TextUnformatted(line.title.c_str());
        if (!line.detail.empty()) {
            ImGui::SameLine();
            // The host's text is passed as an argument and not as the format, because a percent
            // sign in it would otherwise be read as a conversion. The title above avoids the same
            // trap with TextUnformatted.
            ImGui::TextDisabled("%s", line.detail.c_str());
        }
    }
}

}  // namespace

// What one frame of the page works with.
struct RemoteWorkspacePage::Frame {
    // The three references borrow from draw's caller and from draw's own locals, so a Frame must
    // not be kept past the draw call that made it.
    ui::Frame& frame;
    const RemoteWorkspaceLink& link;
    const document_sync::RemoteDocumentsSnapshot& snapshot;
    // Null until the host's document has arrived. The bare pointers stay good for the frame
    // because draw holds the snapshot, and with it the documents, until it returns.
    const json::Value* workspace = nullptr;
    const json::Value* manager = nullptr;
    bool connected = false;
    // True when the link is connected and the host is known to allow administration; an unknown
    // setting counts as no.
    bool allowed = false;
    // Filled while the frame is drawn and submitted in one go after the body, so drawing code does
    // not wait on the link.
    std::vector<workspace_net::Action> actions;
};

// Finds the registered views that draw a given part, in the order their makers were listed; one
// view may serve several parts. The pointers are borrowed from views_, so they must not be kept
// across draws: a change of link rebuilds that list.
std::vector<window::RemoteSectionView*> RemoteWorkspacePage::views_of(window::RemotePart part) {
    std::vector<window::RemoteSectionView*> out;
    for (const auto& view : views_) {
        const std::vector<window::RemotePart> parts = view->parts();
        if (std::find(parts.begin(), parts.end(), part) != parts.end()) out.push_back(view.get());
    }
    return out;
}

// Carries out a jump to a section that a click or a focus request left in the session. The request
// is cleared as it is taken, so that it does not override a tab the user picks later. draw calls
// this at its start and again after a focus request.
void RemoteWorkspacePage::take_pending_section() {
    using window::RemoteSection;
    using window::RemoteViewKind;
    if (!session_.pending_section) return;
    const RemoteSection section = *session_.pending_section;
    session_.pending_section.reset();
    // Forgetting the last refresh makes the page ask at once for the documents of the section it
    // jumps to.
    session_.page_refresh.reset();
    switch (section) {
    case RemoteSection::Tasks: view_.selector = {RemoteViewKind::Tasks, 0}; break;
    case RemoteSection::Managers: view_.selector = {RemoteViewKind::Managers, 0}; break;
    case RemoteSection::Plans: view_.selector = {RemoteViewKind::Plans, 0}; break;
    case RemoteSection::Plugin:
        // Without a chosen plugin the view stays where it is, though the request is still used up.
        if (session_.selected_plugin) view_.selector = {RemoteViewKind::PluginPanel, *session_.selected_plugin};
        break;
    default:
        // The remaining sections live under the campus tab, so both the tab and the section inside
        // it have to be set.
        view_.selector = {RemoteViewKind::Campus, 0};
        session_.section = section;
        break;
    }
    // The terminal is handed over once and then cleared; if it stayed, the next jump here would
    // undo a choice made in the list since.
    if (section == RemoteSection::Terminals && session_.selected_terminal) {
        terminals_.selected = *session_.selected_terminal;
        session_.selected_terminal.reset();
    }
}

// The built-in Team section, drawn when no registered view claims that part. It reads the
// workspace document without a null check, so it must run only while the document is there; draw
// shows a waiting card otherwise.
void RemoteWorkspacePage::draw_team(Frame& f, ui::Rect area) {
    // The campus on the left, the host's terminals and launch form beside it.
    ui::Rect canvas = area;
    ui::Rect controls = area;
    // An area 1000 wide gives the campus 600 and the controls 400. At 800 or less the two are
    // stacked instead, with half the height each.
    if (area.width() > kControlsWidth * 2.0f) {
        canvas.right = area.right - kControlsWidth;
        controls.left = canvas.right;
    } else {
        canvas.bottom = area.top + area.height() * 0.5f;
        controls.top = canvas.bottom;
    }
    const json::Value& document = *f.workspace;
    const window::RemoteCampus campus = window::read_remote_campus(document);
    // The low 20 bits of the hashed workspace key are added to the remote base, so that campuses
    // of different remote workspaces keep their view memory apart, except where those bits happen
    // to agree.
    const std::size_t memory = kRemoteCampusMemory + (std::hash<std::string>{}(key_) & 0xFFFFF);
    const std::optional<campus::CampusRequest> request =
        draw_campus_ ? draw_campus_(f.frame, canvas, memory, campus) : std::nullopt;
    if (request) {
        // Exactly the group ids the campus was just drawn with, so the request's room positions
        // still match.
        RemoteCampusOutcome outcome = remote_campus_command(*request, document, campus.group_ids);
        if (outcome.command) f.actions.push_back(std::move(*outcome.command));
        else if (!outcome.status.empty()) session_.error_text = outcome.status;
    }

    window::view::PanelWindow panel("##remote-workspace-controls", controls, ImVec2(16.0f, 14.0f));
    ImGui::BeginChild("##remote-workspace-controls-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    ImGui::TextDisabled("%s", f.snapshot.state_text.c_str());
    for (workspace_net::Action& action :
         window::view::draw_remote_workspace_view(f.frame, controls_, document, f.connected))
        f.actions.push_back(std::move(action));
    if (ImGui::CollapsingHeader("Rooms")) {
        const json::Value* revision = document.find("revision");
        // The revision that the rooms listed below were read from; it accompanies both renaming
        // and creating.
        const std::string expected =
            revision && revision->is_string() ? std::string(revision->as_string()) : std::string();
        // Leaves 110 for the button beside the field and caps the field at 240: with 300 available
        // it is 190 wide, with 400 it is 240.
        const float width = std::min(ImGui::GetContentRegionAvail().x - 110.0f, 240.0f);
        // Ids and names are two parallel lists, and the shorter one ends the loop, so neither is
        // read past its end.
        for (std::size_t i = 0; i < campus.group_ids.size() && i < campus.room_names.size(); ++i) {
            const std::uint64_t room = campus.group_ids[i];
            // The widget identity follows the room's id and not its row, so typing stays with its
            // room when the host's order changes.
            ImGui::PushID(static_cast<int>(room));
            // The host's name fills the draft just once, when the room is first seen. try_emplace
            // leaves an existing draft alone, so a fresh document does not wipe what is being
            // typed.
            std::string& draft = room_names_.try_emplace(room, campus.room_names[i]).first->second;
            text_field("##room-name", draft, width);
            ImGui::SameLine();
            if (window::view::draw_button("Rename", f.allowed && !draft.empty() && draft != campus.room_names[i]))
                f.actions.push_back(workspace_net::Action{workspace_net::Action::Room{
                    expected, workspace_net::RoomAction{workspace_net::RoomAction::Rename{room, draft}}}});
            ImGui::PopID();
        }
        text_field("##new-room-name", new_room_name_, width);
        ImGui::SameLine();
        // An empty name makes no room; the typed name stays for another try.
        if (window::view::draw_button("Create room", f.allowed && !new_room_name_.empty())) {
            f.actions.push_back(workspace_net::Action{workspace_net::Action::Room{
                expected, workspace_net::RoomAction{workspace_net::RoomAction::Create{new_room_name_}}}});
        }
    }
    // Room below the last control, so that scrolled to the end it clears the page's lower edge.
    ImGui::Dummy(ImVec2(1.0f, 40.0f));
    ImGui::EndChild();
}

// Draws the host's live agents as a wrapping row of labels. A pick is kept in the session and
// shapes the documents asked for, the console and the inspector from the next frame on.
void RemoteWorkspacePage::draw_remote_agent_choices(Frame& f) {
    const std::vector<window::RemoteListLine> agents = window::remote_agent_lines(f.manager);
    // One row that wraps: an item that would pass the right edge starts the next line.
    constexpr float kGap = 18.0f;
    // In screen coordinates, like the item rectangle it is compared with below.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    for (std::size_t i = 0; i < agents.size(); ++i) {
        const window::RemoteListLine& agent = agents[i];
        const float width = ImGui::CalcTextSize(agent.title.c_str()).x;
        // Looks at the rectangle of the label drawn just before, so no other item may come between
        // the two. If that label ends at 300 and the next is 100 wide, the next needs 300 + 18 +
        // 100 = 418; it stays on the line when the right edge is at 418 or beyond.
        if (i > 0 && ImGui::GetItemRectMax().x + kGap + width <= right) ImGui::SameLine(0, kGap);
        ImGui::PushID(static_cast<int>(agent.id));
        // The width is given explicitly because a selectable of width zero would stretch across
        // the row and leave no room for the next label.
        if (ImGui::Selectable(agent.title.c_str(), session_.selected_agent == agent.id, 0, ImVec2(width, 0))) {
            session_.selected_agent = agent.id;
            session_.page_refresh.reset();
            // Set on a repeated pick of the same agent too, so that a closed inspector opens
            // again. draw_remote_workspace_body has already taken this frame's flag and sees the
            // new one in the next.
            inspect_asked_ = true;
        }
        ImGui::PopID();
    }
    if (agents.empty()) window::view::draw_wrapped_label("The host has no live agents in this workspace.");
}

// Plain text and button versions of the parts, used by draw_section for a part that no registered
// view draws. Parts without a case here draw nothing.
void RemoteWorkspacePage::draw_plain_part(Frame& f, window::RemotePart part) {
    using window::RemotePart;
    switch (part) {
    case RemotePart::Tasks:
        heading("Tasks");
        list_lines(window::remote_task_lines(f.manager), "The host has no tasks in this workspace.");
        break;
    case RemotePart::Managers:
        heading("Managers");
        list_lines(window::remote_manager_lines(f.manager), "No agent manages work in this workspace.");
        break;
    case RemotePart::Plans:
        heading("Plans");
        list_lines(window::remote_plan_lines(f.snapshot.find(Document{Document::Plans{}}), f.manager),
                   "The host has no plans in this workspace.");
        break;
    case RemotePart::Plugin: {
        if (!session_.selected_plugin) {
            window::view::draw_wrapped_label("Choose a plugin tab in the navigation strip.");
            break;
        }
        const Document selector{Document::Plugin{*session_.selected_plugin}};
        const window::RemotePluginPanel panel_state =
            window::read_remote_plugin_panel(f.snapshot.find(selector), f.snapshot.refusal(selector));
        std::string title = panel_state.title;
        // Until the panel's document has arrived, the heading uses the plugin's name from the
        // workspace's tabs in place of the title read above.
        if (!f.snapshot.find(selector))
            for (const window::RemotePluginTab& tab : window::remote_plugin_tabs(view_.documents))
                if (tab.id == *session_.selected_plugin) title = tab.name;
        heading(title);
        // A failure or refusal comes first, then the waiting sentence; a panel that did arrive is
        // shown as its formatted JSON.
        if (!panel_state.error.empty()) window::view::draw_wrapped_label(panel_state.error, kErrorColour);
        else if (!panel_state.view) window::view::draw_wrapped_label(window::kPluginViewAwaited);
        else window::view::draw_wrapped_label(json::write_pretty(*panel_state.view));
        if (!f.allowed)
            window::view::draw_wrapped_label("Plugin actions need workspace administration enabled on the host.");
        break;
    }
    case RemotePart::Console: {
        // With no agent chosen there is no conversation to read and nobody to write to.
        if (!session_.selected_agent) break;
        const std::uint64_t agent = *session_.selected_agent;
        const Document selector{Document::Conversation{agent}};
        const json::Value* conversation = f.snapshot.find(selector);
        // The button appears as soon as the conversation reports older messages, but it can be
        // pressed only while connected over a live link.
        if (window::remote_conversation_has_older(conversation) &&
            window::view::draw_button("Load older messages", f.connected && f.link.viewer)) {
            const Result<void> asked = document_sync::request_older_history(f.link.viewer, selector);
            if (!asked.ok()) session_.error_text = asked.error();
        }
        // Gives the shared handle where find gives a bare pointer, because the readers below take
        // the document in that form. Null while the document is not held.
        auto handle = [&](const Document& wanted) -> std::shared_ptr<const json::Value> {
            auto held = f.snapshot.documents.find(encode_document_selector_json(wanted));
            return held == f.snapshot.documents.end() ? nullptr : held->second;
        };
        // Each agent has a reader of its own in the map, made on first use and kept until the link
        // changes. A document that cannot be read reports through the error line.
        const std::vector<window::RemoteApprovalCard> approvals = window::remote_approval_cards(
            approvals_[agent].read(handle(Document{Document::Approvals{agent}}), &session_.error_text));
        constexpr float kCardHeight = 86.0f;
        // Room for at most two and a half cards: one request takes 92, two take 184, three or more
        // 230. The rest are reached by scrolling.
        const float approvals_height =
            approvals.empty() ? 0.0f : std::min<float>(static_cast<float>(approvals.size()), 2.5f) * (kCardHeight + 6.0f);
        const float composer_height = 96.0f + approvals_height;
        // The transcript gets what the composer and the cards leave over, but at least 60. With
        // 500 available and two requests, 96 + 184 are set aside and 220 remain.
        ImGui::BeginChild("##remote-transcript", ImVec2(0, std::max(60.0f, ImGui::GetContentRegionAvail().y - composer_height)),
                          true);
        if (!conversation) {
            // A refusal replaces the loading line, which would otherwise stand there for a
            // document that is not coming.
            const std::string* refusal = f.snapshot.refusal(selector);
            window::view::draw_wrapped_label(refusal ? *refusal : std::string("Loading the conversation\u2026"));
        }
        for (const auto& [who, text] : window::remote_transcript_rows(conversation)) {
            if (!who.empty()) ImGui::TextDisabled("%s", who.c_str());
            window::view::draw_wrapped_label(text, ui::Color32::rgb(0xE4E4E7));
        }
        // Follows new messages only while the view is within 4 of the end, so a reader who
        // scrolled up is not pulled back down. It must come after the rows, since it scrolls to
        // the current end of the content.
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
        // One draft per agent, so switching agents keeps unsent text with the agent it was meant
        // for.
        std::string& composer = session_.composers[agent];
        text_field("##remote-composer", composer, ImGui::GetContentRegionAvail().x - 90.0f, 56.0f);
        ImGui::SameLine();
        if (window::view::draw_button("Send", f.allowed && !composer.empty())) {
            // The action is built from the host's Manager document as well as the text. If that
            // fails, nothing is queued, the reason goes to the error line and the draft stays as
            // typed.
            auto message = window::remote_message_action(
                manager_.read(handle(Document{Document::Manager{}}), &session_.error_text), agent, composer);
            if (message.ok()) f.actions.push_back(std::move(message).value());
            else session_.error_text = message.error();
        }
        if (!approvals.empty()) {
            // One card per waiting request, with a button for each decision the host takes.
            const workspace_net::ProviderDocument* provider =
                providers_[agent].read(handle(Document{Document::Provider{agent}}), &session_.error_text);
            ImGui::BeginChild("##remote-approvals", ImVec2(0, approvals_height), false, ImGuiWindowFlags_NoBackground);
            for (std::size_t i = 0; i < approvals.size(); ++i) {
                const window::RemoteApprovalCard& card = approvals[i];
                // The cards share one child name, so the index is what tells their windows and
                // buttons apart.
                ImGui::PushID(static_cast<int>(i));
                ImGui::BeginChild("##remote-approval", ImVec2(0, kCardHeight), true);
                ImGui::PushStyleColor(ImGuiCol_Text,
                                      ImGui::ColorConvertU32ToFloat4(window::view::col(ui::Color32::rgb(0xF4F4F5))));
                window::view::draw_label(card.title);
                ImGui::PopStyleColor();
                if (!card.detail.empty()) ImGui::TextDisabled("%s", card.detail.c_str());
                // While an earlier answer to this request is still under way its buttons are off,
                // which keeps a second click from answering twice.
                const bool answering = window::remote_approval_answer_pending(session_, agent, card.request);
                window::view::draw_request_answer_controls(card, f.allowed && !answering, provider, agent, f.actions,
                                                           session_.error_text);
                ImGui::EndChild();
                ImGui::PopID();
            }
            ImGui::EndChild();
        }
        break;
    }
    case RemotePart::Connections: {
        heading("Host connections");
        const json::Value* connections = f.snapshot.find(Document{Document::Connections{}});
        // A null document means that it has not arrived yet; a host without connections sends one
        // that yields no lines and gets the other sentence.
        if (!connections) window::view::draw_wrapped_label("Loading the host's connections\u2026");
        else list_lines(window::remote_connection_lines(connections), "The host has no application connections.");
        break;
    }
    default: break;
    }
}

// The common gate for this page's workspace commands, both those queued for the end of the frame
// and those sent at once. It checks link and permission again whatever the buttons showed; lacking
// either gives the same host-offline refusal. Success gives the command's identity.
Result<std::string> RemoteWorkspacePage::send_command(document_sync::ViewerLink* viewer, bool allowed,
                                                      const workspace_net::Action& action) {
    if (!viewer || !allowed) return fail(std::string(document_sync::kHostOffline));
    return document_sync::submit_remote_workspace_command(viewer, action);
}

// Makes the sender for views that need a command's identity or refusal immediately. It captures
// the page, the link's pointer and this frame's permission by value, so it should be made anew for
// each frame and not be stored.
std::function<Result<std::string>(const workspace_net::Action&)> RemoteWorkspacePage::part_sender(
    document_sync::ViewerLink* viewer, bool allowed) {
    return [this, viewer, allowed](const workspace_net::Action& action) {
        Result<std::string> id = send_command(viewer, allowed, action);
        // Handed the whole result, refusals included, before the caller sees it, so the session
        // learns of commands that do not pass through the queue.
        window::remember_command_section(session_, id);
        return id;
    };
}

// Draws one section in one of three ways. Team fills the area with windows of its own and returns
// before the shared panel is opened; Terminals has a fixed layout; the others are a list of parts,
// each drawn by its registered views or, without any, by draw_plain_part.
void RemoteWorkspacePage::draw_section(Frame& f, ui::Rect area, window::RemoteSection section) {
    using window::RemotePart;
    using window::RemoteSection;
    if (section == RemoteSection::Team) {
        const std::vector<window::RemoteSectionView*> team = views_of(RemotePart::Team);
        if (team.empty()) return draw_team(f, area);
        // The part's frame offers two ways to send: the action list, submitted after the body, and
        // the sender, which submits at once and returns the identity.
        window::RemoteSectionFrame part_frame{f.frame, area, f.snapshot, f.link.viewer, key_, f.workspace,
                                              f.manager, f.connected, f.allowed, session_, f.actions,
                                              part_sender(f.link.viewer, f.allowed)};
        for (window::RemoteSectionView* view : team) view->draw(RemotePart::Team, part_frame);
        return;
    }
    window::view::PanelWindow panel("##remote-workspace-section", area, ImVec2(20.0f, 16.0f));
    if (section == RemoteSection::Terminals) {
        switch (section) {
    case RemoteSection::Terminals: {
        heading("Terminals");
        terminals_shown_ = true;
        if (f.workspace)
            window::view::draw_remote_terminal_launch(f.frame, launch_, *f.workspace, session_.terminal_room,
                                                      f.connected, session_.error_text, f.actions);
        window::view::RemoteTerminalsInput input;
        input.workspace = f.workspace;
        // The scroll offset belongs to the document's key, so the same terminal at another offset
        // is a separate document and reads as null until it arrives. The lambdas here borrow the
        // frame, which is enough as they are used during the draw call below.
        input.terminal_document = [&f](std::uint64_t terminal, std::uint64_t scroll) {
            auto it = f.snapshot.documents.find(
                encode_document_selector_json(Document{Document::Terminal{terminal, scroll}}));
            return it == f.snapshot.documents.end() ? nullptr : it->second;
        };
        input.receipt = [&f](std::string_view id) -> std::optional<document_sync::ReceiptState> {
            auto it = f.snapshot.commands.find(std::string(id));
            if (it == f.snapshot.commands.end()) return std::nullopt;
            // A refusal without a receipt is reported as Refused, a receipt gives its own outcome,
            // and other entries read like an unknown command: no state yet.
            switch (it->second.kind) {
            case document_sync::RemoteCommandEntry::Kind::Refusal: return document_sync::ReceiptState::Refused;
            case document_sync::RemoteCommandEntry::Kind::Receipt: return it->second.outcome;
            default: return std::nullopt;
            }
        };
        input.submit = part_sender(f.link.viewer, f.allowed);
        input.connected = f.connected;
        input.administration = f.allowed;
        input.viewer = f.link.viewer;
        input.host_workspace = window::remote_workspace_id(f.workspace);
        const window::view::RemoteTerminalsOutcome outcome =
            window::view::draw_remote_terminals_section(f.frame, terminals_, input, f.actions);
        // Copied only when there is one, so a frame without an error does not erase an earlier
        // message.
        if (outcome.error) session_.error_text = *outcome.error;
        // The section wants fresh documents, so the refresh timing is dropped and the next draw
        // asks at once.
        if (outcome.refresh) session_.page_refresh.reset();
        break;
    }
        default: break;
        }
        return;
    }
    // The other sections get their headings from the parts they draw.
    if (section == RemoteSection::Conversation) heading("Conversation");
    window::RemoteSectionFrame part_frame{f.frame, area, f.snapshot, f.link.viewer, key_, f.workspace,
                                          f.manager, f.connected, f.allowed, session_, f.actions,
                                          part_sender(f.link.viewer, f.allowed)};
    for (const RemotePart part : window::remote_section_parts(section)) {
        // The row of agents stands between the conversation's history and the agent's card.
        if (part == RemotePart::AgentCard) {
            draw_remote_agent_choices(f);
            // The agent's card stands in the inspector beside the section.
            continue;
        }
        const std::vector<window::RemoteSectionView*> views = views_of(part);
        // With no registered view the plain drawing stands in, and the loop over the views below
        // has nothing to do.
        if (views.empty()) draw_plain_part(f, part);
        // The card and its settings scroll in their own region, over no part of the console.
        std::optional<window::view::RemoteCardRegion> region;
        if (part == RemotePart::AgentCard && !views.empty()) region.emplace("##remote-agent-card-region");
        for (window::RemoteSectionView* view : views) view->draw(part, part_frame);
    }
}

// Campus sections get the area as it is; the other views are laid out on a scrolled page that may
// be larger than the area.
void RemoteWorkspacePage::draw_remote_workspace_center(Frame& f, ui::Rect area, window::RemoteSection section) {
    if (!remote_view_shows_page(view_.selector)) return draw_remote_workspace_view(f, area, section);
    draw_remote_page_scroll_area(area, [&](ui::Rect page) { draw_remote_workspace_view(f, page, section); });
}

// Adds the row of section labels under the campus tab and draws the section in what is left. The
// section was fixed earlier in draw, so a click on a label changes the session now and the picture
// in the next frame.
void RemoteWorkspacePage::draw_remote_workspace_view(Frame& f, ui::Rect area, window::RemoteSection section) {
    using window::RemoteSection;
    ui::Rect body = area;
    // The campus tab's own sections.
    if (view_.selector.kind == window::RemoteViewKind::Campus) {
        ui::Rect bar = body;
        // The row takes 34 off the top, and the section starts exactly where it ends.
        bar.bottom = body.top + 34.0f;
        body.top = bar.bottom;
        window::view::PanelWindow sections("##remote-workspace-sections", bar, ImVec2(16.0f, 6.0f));
        const std::pair<RemoteSection, const char*> entries[] = {
            {RemoteSection::Team, "Team"},
            {RemoteSection::Conversation, "Conversation"},
            {RemoteSection::Terminals, "Terminals"},
            {RemoteSection::Connections, "Host connections"},
            {RemoteSection::WorkspaceSettings, "Host settings"}};
        for (const auto& [s, label] : entries) {
            if (ImGui::Selectable(label, session_.section == s, 0, ImVec2(ImGui::CalcTextSize(label).x, 0))) {
                session_.section = s;
                session_.page_refresh.reset();
                // Entering Conversation with no agent chosen picks the first live one, so the
                // console has something to show; an existing choice is kept.
                if (s == RemoteSection::Conversation && !session_.selected_agent) {
                    const auto agents = window::remote_agent_lines(f.manager);
                    if (!agents.empty()) session_.selected_agent = agents.front().id;
                }
            }
            ImGui::SameLine(0, 22.0f);
        }
    }
    draw_section(f, body, section);
}

// Divides the body between the page on one side and the chosen agent's inspector on the other,
// then the page between the section and the notification strip. The inspector's split is settled
// first because the other areas are cut from what it leaves.
void RemoteWorkspacePage::draw_remote_workspace_body(Frame& f, ui::Rect body, window::RemoteSection section,
                                                     RemoteWindowFocus& state) {
    // A pick of the agent, here or in another section, opens its inspector again.
    const bool asked = std::exchange(inspect_asked_, false) || session_.open_provider_state;
    std::optional<window::InspectorSplit> split;
    // Has to run in each frame, also when it answers no: it is what records a change of the chosen
    // agent in the window's focus state.
    if (remote_inspector_shown(state, session_.selected_agent, asked)) {
        split = remote_inspector_split(body, state.inspector_width);
    }
    const ui::Rect page = split ? split->page : body;
    // Without the window's strip (a page drawn alone) the view takes the whole body.
    const RemoteBodyAreas areas = update_strip_ ? remote_body_areas(page) : RemoteBodyAreas{page, {}};
    // The strip is drawn before the section. Its clicks leave a pending section, which
    // take_pending_section picks up at the start of the next draw.
    if (update_strip_) update_notification_strip(f, areas.strip);
    draw_remote_workspace_center(f, areas.center, section);
    if (!split) return;
    const ui::Rect panel = split->inspector;
    // The same margins that the inspector's window uses as padding, so the rectangle given to the
    // views matches where their widgets land.
    const ui::Rect inner{panel.left + kRemoteInspectorMarginX, panel.top + kRemoteInspectorMarginY,
                         panel.right - kRemoteInspectorMarginX, panel.bottom - kRemoteInspectorMarginY};
    window::RemoteSectionFrame part_frame{f.frame, inner, f.snapshot, f.link.viewer, key_, f.workspace,
                                          f.manager, f.connected, f.allowed, session_, f.actions,
                                          part_sender(f.link.viewer, f.allowed)};
    // The views run as a callback so that they draw inside the panel's scrolling region. They
    // borrow part_frame, which outlives the call.
    draw_remote_inspector_panel(f.frame, panel, state, [&] {
        for (window::RemoteSectionView* view : views_of(window::RemotePart::AgentCard))
            view->draw(window::RemotePart::AgentCard, part_frame);
    });
}

// Gathers the notices from the Notifications, Approvals and Manager documents, has the strip drawn
// from them and then applies its clicks. The caller must have checked that update_strip_ is set.
// What is dismissed or expanded is kept in strip_ between frames.
void RemoteWorkspacePage::update_notification_strip(Frame& f, ui::Rect place) {
    using document_sync::Document;
    auto handle = [&](const Document& wanted) -> std::shared_ptr<const json::Value> {
        auto held = f.snapshot.documents.find(encode_document_selector_json(wanted));
        return held == f.snapshot.documents.end() ? nullptr : held->second;
    };
    const workspace_net::NotificationsDocument* notifications =
        notifications_.read(handle(Document{Document::Notifications{}}), &session_.error_text);
    const std::uint64_t workspace_id = window::remote_workspace_id(f.workspace);
    // The callback reads the Approvals of an agent on demand; draw asks the link for those of the
    // agents that the Notifications name as waiting.
    const std::vector<window::Notice> requests = window::remote_request_notices(
        notifications,
        [&](std::uint64_t agent) {
            return approvals_[agent].read(handle(Document{Document::Approvals{agent}}), &session_.error_text);
        },
        workspace_id, session_);
    const std::vector<window::Notice> notices = window::gather_remote_strip_notices(
        strip_, requests, manager_.read(handle(Document{Document::Manager{}}), &session_.error_text), workspace_id);

    RemoteStripModel model;
    if (f.workspace) {
        // Adds one for a terminal that has not exited and zero for one that has; the agents are
        // counted the same way. Without a workspace both counts keep their starting value.
        for (const window::RemoteTerminalRow& t : window::remote_terminal_rows(*f.workspace))
            model.running_terminals += !t.exited;
        for (const window::RemoteAgentRow& a : window::remote_agent_rows(*f.workspace))
            model.live_agents += !a.exited;
    }
    model.need_input = static_cast<std::size_t>(std::count_if(
        notices.begin(), notices.end(), [](const window::Notice& n) { return window::notice_awaits_answer(n.kind); }));
    model.notices = notices;
    model.expanded = strip_.expanded;
    // The clicks refer to cards by their position in this frame's notices, so they must be applied
    // to this same list before it is gathered again. Positions past its end are ignored.
    const RemoteStripClicks acts = update_strip_(f.frame, place, model);

    if (acts.toggle) strip_.expanded = !strip_.expanded;
    // Remembered by key and not by position, since positions shift as notices come and go.
    if (acts.dismiss && *acts.dismiss < notices.size()) strip_.notices.dismiss(notices[*acts.dismiss].key);
    // The pair holds the card's position and the chosen answer. The answer may produce no command,
    // in which case nothing is queued.
    if (acts.answer && acts.answer->first < notices.size())
        if (auto answer = window::remote_strip_answer(notices[acts.answer->first], acts.answer->second))
            f.actions.push_back(std::move(*answer));
    // "Open" and a card's body show the asking agent's conversation and inspector, or the task.
    for (const std::optional<std::size_t> opened : {acts.open_source, acts.card_body}) {
        // Both clicks lead to the same place, so opening by button or by card body needs no
        // separate handling.
        if (!opened || *opened >= notices.size()) continue;
        const window::Notice& notice = notices[*opened];
        // A request leads to the agent that asks: it becomes the chosen agent, its inspector is
        // asked for, and the Conversation section opens in the next frame.
        if (const auto* request = std::get_if<window::RequestNoticeSource>(&notice.source)) {
            session_.selected_agent = request->agent.agent_id;
            inspect_asked_ = true;
            session_.pending_section = window::RemoteSection::Conversation;
        } else if (const auto* task = std::get_if<window::TaskNoticeSource>(&notice.source)) {
            session_.open_task = task->task_id;
            session_.pending_section = window::RemoteSection::Tasks;
        }
        session_.page_refresh.reset();
    }
}

// Runs one frame of the page and returns true when the user asked to close the view. The order
// matters: the state is reset for a new link first, then jumps and focus requests are settled,
// then the section is chosen and its documents requested, and only then is anything drawn.
// Commands go out after the body, and receipts are read last.
bool RemoteWorkspacePage::draw(ui::Frame& frame, ui::Rect strip, ui::Rect central, ui::WindowControl& window,
                               const RemoteWorkspaceLink& link, RemoteWindowFocus& state) {
    using window::RemoteSection;
    // Another workspace, or a new link for this one: the page starts over.
    if (key_ != link.key || serial_ != link.serial) {
        key_ = link.key;
        serial_ = link.serial;
        // Choices, drafts and readers hold ids and documents of the previous host, and the same id
        // could name a different agent or room on the new one, so all of it is dropped.
        view_ = {};
        controls_ = {};
        session_ = {};
        terminals_ = {};
        launch_ = {};
        workspace_handle_.reset();
        workspace_shown_ = false;
        room_names_.clear();
        new_room_name_.clear();
        manager_ = {};
        providers_.clear();
        approvals_.clear();
        notifications_ = {};
        strip_ = {};
        views_.clear();
        // The views are made afresh as well, so their own state starts over with the link. A maker
        // that is empty or returns null adds no view.
        for (const window::RemoteSectionMaker& make : makers_)
            if (auto view = make ? make() : nullptr) views_.push_back(std::move(view));
    }
    // After the reset, which would wipe a jump, and before the section is chosen, so that last
    // frame's click takes effect now.
    take_pending_section();
    // One snapshot serves the whole frame, so parts drawn at different moments agree with each
    // other. Without a link it is an empty one.
    const document_sync::RemoteDocumentsSnapshot snapshot =
        link.viewer ? link.viewer->snapshot() : document_sync::RemoteDocumentsSnapshot{};
    const std::string workspace_key = encode_document_selector_json(Document{Document::Workspace{}});
    auto held = snapshot.documents.find(workspace_key);
    const std::shared_ptr<const json::Value> workspace =
        held == snapshot.documents.end() ? nullptr : held->second;
    // Compares handles and not contents: the document is copied into the view only when the link
    // holds a different one. If it goes away, the copy is dropped too.
    if (workspace != workspace_handle_) {
        if (workspace && !workspace_handle_ && !workspace_shown_) {
            workspace_shown_ = true;
            std::fputs("Workspace viewer: showing the host's workspace\n", stderr);
        }
        workspace_handle_ = workspace;
        view_.documents.clear();
        if (workspace)
            view_.documents[window::encode_document_selector_json(window::Document{window::DocumentSurface::Workspace})] =
                *workspace;
    }
    // Updated only while the document is there, so the title keeps the last known name after it is
    // gone.
    if (workspace) view_.name = workspace_name(*workspace);
    if (view_.name.empty()) view_.name = "Remote workspace";

    Frame f{frame, link, snapshot};
    f.workspace = workspace.get();
    f.manager = snapshot.find(Document{Document::Manager{}});

    // Decided from the link's state, not from the wording of its label (whose
    // connected forms all begin with "Connected").
    f.connected = snapshot.connected();
    const std::optional<bool> administration = window::remote_administration(f.workspace);
    // The setting has three states. Unknown blocks commands just like off, but the status band
    // explains it only when the host has said off.
    f.allowed = f.connected && administration == true;
    // A focus request the host took shows the agent's conversation or the terminal.
    if (const std::optional<std::uint8_t> focus = std::exchange(state.pending_focus, std::nullopt)) {
        // The agent id was left by take_team_pick_into. Without one the current choice stays, but
        // its inspector and conversation are still brought up.
        if (*focus == kRemoteFocusAgent) {
            if (focus_agent_) session_.selected_agent = focus_agent_;
            inspect_asked_ = true;
            session_.open_provider_state = true;
            session_.pending_section = RemoteSection::Conversation;
        } else if (*focus == kRemoteFocusTerminal) {
            if (focus_terminal_) session_.selected_terminal = focus_terminal_;
            session_.pending_section = RemoteSection::Terminals;
        }
        // Taken a second time so that the focus request already decides the section of this frame.
        take_pending_section();
    }
    // Picks that change the view were turned into focus requests before draw; the ones left here
    // change the host. A pick made without permission is dropped, not kept for later.
    if (const std::optional<TeamPick> pick = std::exchange(team_pick_, std::nullopt))
        if (auto action = team_pick_command(*pick, f.allowed)) f.actions.push_back(std::move(*action));
    // Must come before the section and its documents are worked out, since both are derived from
    // the session.
    if (view_.selector.kind == window::RemoteViewKind::PluginPanel) session_.selected_plugin = view_.selector.plugin;
    const RemoteSection section = window::shown_section(view_.selector, session_);
    std::vector<Document> shown = window::remote_documents_to_request(section, session_);
    // The sidebar shows the host's history or file changes whatever the section.
    std::vector<window::RemotePart> parts = window::remote_section_parts(section);
    parts.push_back(window::RemotePart::SidebarHistory);
    // Registered views may need documents beyond the section's own. Those already listed are
    // skipped, so that several views can share one document without asking for it twice.
    for (const window::RemotePart part : parts)
        for (window::RemoteSectionView* view : views_of(part))
            for (Document& d : view->documents(part, session_))
                if (std::find(shown.begin(), shown.end(), d) == shown.end()) shown.push_back(std::move(d));

    // The strip's cards: the Approvals of every agent the host says is waiting.
    const auto notifications_held =
        snapshot.documents.find(encode_document_selector_json(Document{Document::Notifications{}}));
    const workspace_net::NotificationsDocument* notifications = notifications_.read(
        notifications_held == snapshot.documents.end() ? nullptr : notifications_held->second, &session_.error_text);
    // This works in two steps: the Notifications must have arrived before the waiting agents are
    // known, and their Approvals are asked for after that.
    for (const std::uint64_t agent : window::remote_agents_waiting(notifications))
        if (Document d{Document::Approvals{agent}}; std::find(shown.begin(), shown.end(), d) == shown.end())
            shown.push_back(std::move(d));

    // The list of documents above was built before this, so a newly chosen terminal or scroll
    // offset counts from the next frame.
    if (const auto wanted = terminals_.wanted_document())
        session_.terminal = Document::Terminal{wanted->first, wanted->second};
    else
        session_.terminal.reset();
    // "Refresh" and a tab click ask for the documents at once.
    if (window::take_remote_refresh(view_, window::RemoteClock::now())) session_.page_refresh.reset();
    if (link.viewer)
        window::refresh_remote_documents(session_.page_refresh, window::RemoteClock::now(), f.connected, shown,
                                         [&](const Document& d) { return document_sync::request_remote_document(link.viewer, d); },
                                         &session_.page_refused);

    const window::view::RemoteStripActions strip_acts =
        window::view::draw_remote_workspace_strip(frame, strip, view_, link.tabs, window.maximized());
    if (strip_acts.start_move) window.begin_move();
    if (strip_acts.window_command == ui::ViewportCommand::Maximise) window.maximize();
    if (strip_acts.window_command == ui::ViewportCommand::LeaveMaximised) window.restore();
    // Left as a pending section: this frame goes on with the section already chosen, whose
    // documents were just requested.
    if (strip_acts.section) session_.pending_section = *strip_acts.section;

    // The window over the central area, its title in a row of its own; the
    // view's panels are its children.
    const std::string title = "Remote \u00b7 " + view_.name;
    ImGui::SetNextWindowPos(ImVec2(central.left, central.top));
    // Held at 1 or more because ImGui takes a size of zero as a wish to fit the window to its
    // contents.
    ImGui::SetNextWindowSize(ImVec2(std::max(central.width(), 1.0f), std::max(central.height(), 1.0f)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    // ImGui takes the window's identity from the part starting at ###, so a workspace that changes
    // its name keeps the same window.
    ImGui::Begin((title + "###remote-workspace").c_str(), nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoBackground);
    // The three style values matter to Begin alone; popping them here keeps them from the panels
    // drawn inside.
    ImGui::PopStyleVar(3);
    // Dialogs and menus stay above it, as above the page it stands for.
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    const float title_bottom = std::min(central.top + window::kRemoteWindowTitleHeight, central.bottom);
    {
        ImDrawList& painter = *ImGui::GetWindowDrawList();
        painter.AddRectFilled(ImVec2(central.left, central.top), ImVec2(central.right, title_bottom),
                              window::view::col(ui::Color32::rgb(0x0C0C0E)));
        painter.AddLine(ImVec2(central.left, title_bottom - 0.5f), ImVec2(central.right, title_bottom - 0.5f),
                        window::view::col(ui::LINE));
        const ui::Galley galley = window::view::layout_line(frame, title, 13.0f, ui::TEXT_DIM, central.width() - 32.0f);
        ui::paint_galley(painter, {central.left + 16.0f, (central.top + title_bottom - galley.size.y) * 0.5f}, galley,
                         frame.fonts());
    }
    // At least 1 high even when the title row takes up the whole central area, so the layout below
    // does not get an inverted rectangle.
    const ui::Rect inside{central.left, title_bottom, central.right, std::max(title_bottom + 1.0f, central.bottom)};
    window::view::PanelNesting nested;

    ui::Rect body = inside;
    ui::Rect band = inside;
    // The title row comes out of the status band: the sections keep their height.
    body.bottom = std::max(inside.top + 80.0f, inside.bottom - (kStatusBandHeight - window::kRemoteWindowTitleHeight));
    band.top = body.bottom + 4.0f;
    // Cleared in each frame and set again by the Terminals section when it is drawn.
    // route_keyboard reads it later to decide whether a terminal may hold the keyboard.
    terminals_shown_ = false;
    // Sections are drawn only with a workspace in hand; draw_team relies on this and dereferences
    // the document.
    if (!workspace) {
        draw_message_card(frame, body, "Waiting for the host's workspace\u2026",
                          snapshot.state_text.empty() ? std::string_view("Connecting") : std::string_view(snapshot.state_text));
    } else {
        // Set before the body because commands sent while it is drawn are remembered together with
        // the session's current section.
        session_.drawing_section = section;
        draw_remote_workspace_body(f, body, section, state);
    }

    // After the body, so that the commands queued by the strip and the sections of this frame are
    // all in the list. The sender repeats the link and permission checks.
    window::submit_remote_actions(session_, std::move(f.actions), [&](const workspace_net::Action& action) {
        return send_command(link.viewer, f.allowed, action);
    });
    // Works on the snapshot from the start of the frame, so the receipt of a command submitted
    // just above can show up in a later frame at the earliest.
    window::process_remote_receipts(session_, snapshot.commands);

    {
        window::view::PanelWindow status("##remote-workspace-status", band, ImVec2(16.0f, 10.0f));
        // The link's state stays in view above the lines that scroll.
        window::view::draw_label("Remote \u00b7 " + snapshot.state_text);
        ImGui::BeginChild("##remote-workspace-status-lines", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
        if (administration == false) window::view::draw_wrapped_label(window::kAdministrationOff);
        // The section says itself why the host refused its plugin panel or conversation.
        std::vector<Document> listed = shown;
        std::erase_if(listed, [](const Document& d) {
            return std::holds_alternative<Document::Plugin>(d.value) || d.is_conversation();
        });
        for (const window::RemoteStatusLine& line : window::remote_status_lines(snapshot, session_, listed))
            window::view::draw_wrapped_label(line.text, line.error ? kErrorColour : ui::Color32::rgb(0xA0A0AA));
        // As in the transcript: the lines follow the newest one only while the view is already at
        // the end.
        if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 4.0f) ImGui::SetScrollHereY(1.0f);
        ImGui::EndChild();
    }
    ImGui::End();
    // Documents and receipts arrive without any input event, and the page sees them only through
    // its snapshot, so it asks to be drawn again at least every tenth of a second.
    frame.repaint().request_after(100ms);
    return strip_acts.close_view;
}

// Draws the history part in the sidebar, apart from draw: it takes its own snapshot, keeps its own
// action list and submits it before returning, but shares the session and the views with the page.
void RemoteWorkspacePage::draw_sidebar_history(ui::Frame& frame, document_sync::ViewerLink* viewer,
                                               const std::string& key, float width) {
    // The session and the views belong to the workspace that draw last set up. For another key
    // nothing is drawn until draw has started the page over for it.
    if (key.empty() || key != key_) return;
    const document_sync::RemoteDocumentsSnapshot snapshot =
        viewer ? viewer->snapshot() : document_sync::RemoteDocumentsSnapshot{};
    const json::Value* workspace = snapshot.find(Document{Document::Workspace{}});
    const bool connected = snapshot.connected();
    const bool allowed = connected && window::remote_administration(workspace) == true;
    std::vector<workspace_net::Action> actions;
    // A resumed conversation opens in the Conversation section, whose lines show its receipt.
    const window::RemoteSection drawing = std::exchange(session_.drawing_section, window::RemoteSection::Conversation);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect area{at.x, at.y, at.x + width, at.y + std::max(ImGui::GetContentRegionAvail().y, 1.0f)};
    window::RemoteSectionFrame part{frame, area, snapshot, viewer, key_, workspace,
                                    snapshot.find(Document{Document::Manager{}}), connected, allowed, session_,
                                    actions, part_sender(viewer, allowed)};
    // Keeps the identities of these widgets apart from those of the same views elsewhere.
    ImGui::PushID("remote-sidebar-history");
    for (window::RemoteSectionView* view : views_of(window::RemotePart::SidebarHistory))
        view->draw(window::RemotePart::SidebarHistory, part);
    ImGui::PopID();
    window::submit_remote_actions(session_, std::move(actions), [&](const workspace_net::Action& action) {
        return send_command(viewer, allowed, action);
    });
    // Put back only after the submission, so that commands sent from the sidebar are still handled
    // under the section set above.
    session_.drawing_section = drawing;
}

// Offers the frame's input first to the session's key handler, if one is set, and then to the
// focused terminal. It relies on terminals_shown_ from the latest draw.
void RemoteWorkspacePage::route_keyboard(ui::Frame& frame) {
    if (session_.route_keys) session_.route_keys(frame);
    // A screen that is not shown keeps no keyboard.
    if (!terminals_shown_) {
        // Cleared for all terminals, so that one which had the focus when the section was left
        // does not take the keys again when it comes back.
        for (auto& [id, state] : terminals_.terminals) state.focus = false;
        return;
    }
    if (auto routed = terminals_.route_keyboard(frame.input()); !routed) session_.error_text = routed.error();
}

// Decides whether the inspector shows and records the agent it was decided for. Say agent 7 is
// inspected and the user closes the panel: it stays closed while 7 remains chosen, opens when 8 is
// chosen, and opens for 7 again when that is picked anew. Without a chosen agent it is closed.
bool remote_inspector_shown(RemoteWindowFocus& state, std::optional<std::uint64_t> selected, bool requested) {
    if (selected != state.inspected_agent || requested) {
        state.inspected_agent = selected;
        state.inspector_open = selected.has_value();
    }
    return state.inspector_open && selected;
}

void paint_remote_inspector_background(ImDrawList& painter, ui::Rect panel) {
    const ui::Color32 top = ui::lerp_color_unmultiplied(kRemoteInspectorTop, ui::ACCENT_VIOLET, 0.06f);
    ui::paint_four_corner_gradient_rect(painter, panel, top, top, kRemoteInspectorBottom, kRemoteInspectorBottom);
    ui::paint_four_corner_gradient_rect(painter, {panel.left, panel.top, panel.left + 2.0f, panel.bottom},
                                        ui::LINE_STRONG, ui::LINE_STRONG, ui::LINE, ui::LINE);
}

// Draws the inspector around the given content and handles closing and resizing. Both change the
// focus state only, so they show in the next frame's split.
void draw_remote_inspector_panel(ui::Frame& frame, ui::Rect panel, RemoteWindowFocus& state,
                                 const std::function<void()>& content) {
    {
        window::view::PanelWindow window("##remote-agent-inspector", panel,
                                         ImVec2(kRemoteInspectorMarginX, kRemoteInspectorMarginY));
        paint_remote_inspector_background(*ImGui::GetWindowDrawList(), panel);
        ImGui::BeginChild("##remote-agent-inspector-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
        if (content) content();
        ImGui::EndChild();
    }
    // Drawn after the block above has ended the panel's window, so the tab does not scroll with
    // the content. Closing leaves the inspected agent recorded, which is what keeps the panel shut
    // until another pick.
    if (window::view::draw_inspector_close_tab(frame, "remote-inspector-close", {panel.left, panel.top}))
        state.inspector_open = false;
    // The panel lies to the right of its edge, so a move to the left is negative and widens it:
    // from 400, a move of -30 gives 430. The result is held at the minimum width.
    const float moved = window::view::drag_inspector_edge(frame, panel);
    // From the width drawn, which a narrow body may hold below the one kept.
    if (moved != 0.0f) state.inspector_width = std::max(panel.width() - moved, window::kChatInspectorMinWidth);
}

// Caps the kept width at half the body, unless half is less than the minimum, in which case the
// cap is the minimum. With a body of 1200, a kept width of 700 is drawn as 600, provided the
// minimum is not above that. The kept width itself is not changed, so it returns when the window
// grows.
window::InspectorSplit remote_inspector_split(ui::Rect body, float width) {
    const float half = std::max(body.width() * 0.5f, window::kChatInspectorMinWidth);
    return window::split_for_inspector(body, std::min(width, half), window::kChatInspectorMinWidth);
}

// The view field can hold either a lasting view or a one-time request to focus the agent or the
// terminal. A request is moved to pending_focus and the view before it is put back; a lasting view
// is noted as the one to go back to. The pending request stays until draw takes it, so a later
// call can still return it.
std::optional<std::uint8_t> take_remote_focus_request(RemoteWindowFocus& focus) {
    if (focus.remote_view == kRemoteFocusAgent || focus.remote_view == kRemoteFocusTerminal) {
        focus.pending_focus = focus.remote_view;
        focus.focus_timer.reset();
        focus.remote_view = focus.previous_view;
    } else {
        focus.previous_view = focus.remote_view;
    }
    return focus.pending_focus;
}

// Builds a command for the two kinds of pick that change something on the host, with the profile
// the pick was made against. The other kinds only move the view and give nothing, as does any pick
// without administration.
std::optional<workspace_net::Action> team_pick_command(const RemoteWorkspacePage::TeamPick& pick, bool administration) {
    using Kind = RemoteWorkspacePage::TeamPick::Kind;
    using workspace_net::Action;
    if (!administration) return std::nullopt;
    if (pick.kind == Kind::KeptAgent) return Action{Action::SavedAgent{pick.id, pick.expected_profile, false}};
    if (pick.kind == Kind::KeptStartup) return Action{Action::AgentStartup{pick.id, pick.expected_profile, pick.enabled}};
    return std::nullopt;
}

// Turns a pick of a live agent or a terminal into a focus request. The two kinds that change the
// host are left in place for draw, which makes commands of them. It must run before
// take_remote_focus_request, so that the request is taken up in the same frame.
void RemoteWorkspacePage::take_team_pick_into(RemoteWindowFocus& focus) {
    if (!team_pick_ || team_pick_->kind == TeamPick::Kind::KeptAgent || team_pick_->kind == TeamPick::Kind::KeptStartup)
        return;
    if (team_pick_->kind == TeamPick::Kind::Agent) {
        focus_agent_ = team_pick_->id;
        focus.remote_view = kRemoteFocusAgent;
    } else {
        focus_terminal_ = team_pick_->id;
        focus.remote_view = kRemoteFocusTerminal;
    }
    team_pick_.reset();
}

// Cuts the notification strip off the bottom of the page. On a low page it gets at most half the
// height, so the section above keeps the other half.
RemoteBodyAreas remote_body_areas(ui::Rect page) {
    const float strip = std::min(kRemoteStripHeight, page.height() * 0.5f);
    return {{page.left, page.top, page.right, page.bottom - strip},
            {page.left, page.bottom - strip, page.right, page.bottom}};
}

bool remote_view_shows_page(const window::RemoteViewSelector& selector) {
    return selector.kind != window::RemoteViewKind::Campus;
}

// Lays content out on a page that is at least a minimum size each way and scrolls when the area is
// smaller.
void draw_remote_page_scroll_area(ui::Rect area, const std::function<void(ui::Rect)>& content) {
    ImGui::SetCursorScreenPos(ImVec2(area.left, area.top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##remote-workspace-page-scroll",
                      ImVec2(std::max(area.width(), 1.0f), std::max(area.height(), 1.0f)), false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    // The zero padding is meant for this child alone; windows opened by the content get their
    // usual padding back.
    ImGui::PopStyleVar();
    // The cursor's place moves with the scrolling: the page is laid out from it.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = std::max(area.width(), kRemotePageMinScrolled);
    const float height = std::max(area.height(), kRemotePageMinScrolled);
    if (content) content({origin.x, origin.y, origin.x + width, origin.y + height});
    // The content may leave the cursor anywhere or draw in windows of its own. Placing an empty
    // item of the full page size at the origin gives the region its scroll range regardless.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, height));
    ImGui::EndChild();
}

// Joins the page to the service's active link for one frame. The focus state is kept per workspace
// key, and both focus steps must come before draw, which consumes their result.
void draw_remote_workspace_window(RemoteWorkspacePage& page, PeerService& peer, ui::Frame& frame, ui::Rect strip,
                                  ui::Rect central, ui::WindowControl& window, std::span<const window::NamedTab> tabs) {
    RemoteWorkspaceLink link{peer.active_viewer(), peer.active_serial(), peer.active_key(), tabs};
    RemoteWindowFocus& focus = page.focus_state(link.key);
    page.take_team_pick_into(focus);
    take_remote_focus_request(focus);
    // The link is closed only after draw has returned, because the page uses the viewer's pointer
    // throughout the frame.
    if (page.draw(frame, strip, central, window, link, focus)) peer.close_active();
}

}  // namespace vantoril::app
