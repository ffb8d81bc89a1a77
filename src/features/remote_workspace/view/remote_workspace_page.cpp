#include "features/remote_workspace/view/remote_workspace_page.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "features/remote_workspace/remote_workspace_link.h"
#include "ui/chrome.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "ui/panel.h"
#include "features/remote_workspace/view/remote_workspace_strip.h"

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;

constexpr float kControlsWidth = 400.0f;
// The campus's memory keys of remote workspaces, apart from the local
// workspaces' (their ids).
constexpr std::uint64_t kRemoteCampusMemory = std::uint64_t{1} << 63;
constexpr std::string_view kRoomAdministrationUnavailable = "Host room administration is unavailable";
constexpr std::string_view kAgentPlacementUnavailable = "Rebuild and reopen the host to move agents remotely.";
constexpr std::string_view kNotInRemoteView = "This is not available in a remote view yet.";

std::string document_text(const json::Value& document, std::string_view key) {
    const json::Value* v = document.find(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

std::string workspace_name(const json::Value& document) {
    const json::Value* workspace = document.find("workspace");
    if (!workspace || !workspace->is_object()) return {};
    return document_text(*workspace, "name");
}

std::string_view view_title(const window::RemoteViewSelector& selector) {
    switch (selector.kind) {
    case window::RemoteViewKind::Tasks: return "Tasks";
    case window::RemoteViewKind::Managers: return "Managers";
    case window::RemoteViewKind::Plans: return "Plans";
    case window::RemoteViewKind::PluginPanel: return "Plugin";
    default: return "Remote workspace";
    }
}

// A titled card in the middle of the area with one sentence.
void draw_message_card(ui::Frame& frame, ui::Rect area, std::string_view title, std::string_view sentence) {
    const float width = std::min(area.width() - 48.0f, 520.0f);
    const float left = area.left + std::max(24.0f, (area.width() - width) * 0.5f);
    const float top = area.top + std::max(24.0f, area.height() * 0.3f);
    // The window reaches past the card by its shadow's room so that its edges are not cut.
    constexpr float kMargin = 16.0f, kHeight = 110.0f;
    window::view::PanelWindow panel("##remote-workspace-message",
                                    {left - kMargin, top - kMargin, left + width + kMargin, top + kHeight + kMargin},
                                    ImVec2(kMargin + 14.0f, kMargin + 14.0f));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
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

RemoteCampusOutcome remote_campus_command(const campus::CampusRequest& request, const json::Value& document,
                                          std::span<const std::uint64_t> group_ids) {
    const bool administration = window::view::remote_administration_allowed(document);
    const std::string revision = document_text(document, "revision");
    auto room_command = [&](workspace_net::RoomAction action) -> RemoteCampusOutcome {
        if (!administration) return {std::nullopt, std::string(kRoomAdministrationUnavailable)};
        return {workspace_net::Action{workspace_net::Action::Room{revision, std::move(action)}}, {}};
    };
    return std::visit(
        [&](const auto& r) -> RemoteCampusOutcome {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, campus::SetRoomFrame>) {
                if (r.room >= group_ids.size()) return {};
                return room_command({workspace_net::RoomAction::Place{group_ids[r.room], {r.x, r.y, r.width, r.height}}});
            } else if constexpr (std::is_same_v<T, campus::RenameRoom>) {
                if (r.room >= group_ids.size()) return {};
                return room_command({workspace_net::RoomAction::Rename{group_ids[r.room], r.name}});
            } else if constexpr (std::is_same_v<T, campus::ResetArrangement>) {
                return room_command({workspace_net::RoomAction::Tidy{}});
            } else if constexpr (std::is_same_v<T, campus::PlaceAgent>) {
                return {std::nullopt, std::string(kAgentPlacementUnavailable)};
            } else {
                return {std::nullopt, std::string(kNotInRemoteView)};
            }
        },
        request);
}

void RemoteWorkspacePage::send(const RemoteWorkspaceLink& link, const workspace_net::Action& action) {
    if (!link.send || !link.send(window::write_remote_command_message(++next_command_, action)))
        controls_.status = "The host link is busy; try again";
}

void RemoteWorkspacePage::draw_campus(ui::Frame& frame, ui::Rect area, const json::Value& document,
                                      const RemoteWorkspaceLink& link) {
    const bool connected = link.label.starts_with("Connected");
    // The campus on the left, the host's terminals and launch form beside it.
    ui::Rect canvas = area;
    ui::Rect controls = area;
    if (area.width() > kControlsWidth * 2.0f) {
        canvas.right = area.right - kControlsWidth;
        controls.left = canvas.right;
    } else {
        canvas.bottom = area.top + area.height() * 0.5f;
        controls.top = canvas.bottom;
    }
    const window::RemoteCampus campus = window::read_remote_campus(document);
    const std::size_t memory = kRemoteCampusMemory + (std::hash<std::string>{}(key_) & 0xFFFFF);
    const std::optional<campus::CampusRequest> request =
        draw_campus_ ? draw_campus_(frame, canvas, memory, campus) : std::nullopt;
    if (request) {
        RemoteCampusOutcome outcome = remote_campus_command(*request, document, campus.group_ids);
        if (outcome.command) send(link, *outcome.command);
        else if (!outcome.status.empty()) controls_.status = outcome.status;
    }

    window::view::PanelWindow panel("##remote-workspace-controls", controls, ImVec2(16.0f, 14.0f));
    ImGui::BeginChild("##remote-workspace-controls-scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    if (!link.label.empty()) ImGui::TextDisabled("%s", link.label.c_str());
    for (const workspace_net::Action& action :
         window::view::draw_remote_workspace_view(frame, controls_, document, connected))
        send(link, action);
    ImGui::EndChild();
}

bool RemoteWorkspacePage::draw(ui::Frame& frame, ui::Rect strip, ui::Rect central, ui::WindowControl& window,
                               const RemoteWorkspaceLink& link) {
    if (key_ != link.key) {
        key_ = link.key;
        view_ = {};
        controls_ = {};
    }
    if (link.mirror) {
        view_.documents = link.mirror->documents();
        for (const window::RemoteReceiptMessage& receipt : link.mirror->take_receipts())
            controls_.status = window::display_form(receipt.outcome);
    }
    const json::Value* document = window::remote_workspace_document(view_.documents);
    if (document) view_.name = workspace_name(*document);
    if (view_.name.empty()) view_.name = "Remote workspace";
    // A cleared instant asks the host for the documents again.
    if (link.send && window::take_remote_refresh(view_, window::RemoteClock::now()))
        (void)link.send(window::write_remote_document_request_message());

    const window::view::RemoteStripActions strip_acts =
        window::view::draw_remote_workspace_strip(frame, strip, view_, link.tabs, window.maximized());
    if (strip_acts.start_move) window.begin_move();
    if (strip_acts.window_command == ui::ViewportCommand::Maximise) window.maximize();
    if (strip_acts.window_command == ui::ViewportCommand::LeaveMaximised) window.restore();

    if (!document) {
        draw_message_card(frame, central, "Waiting for the host's workspace\u2026",
                          link.label.empty() ? std::string_view("Connecting") : std::string_view(link.label));
        frame.repaint().request_after(250ms);
    } else if (view_.selector.kind == window::RemoteViewKind::Campus) {
        draw_campus(frame, central, *document, link);
    } else {
        draw_message_card(frame, central, view_title(view_.selector), window::remote_view_unavailable_text(view_.selector));
    }
    return strip_acts.close_view;
}

void draw_open_remote_workspace(RemoteWorkspacePage& page, PeerService& peer, ui::Frame& frame, ui::Rect strip,
                                ui::Rect central, ui::WindowControl& window, std::span<const window::NamedTab> tabs) {
    RemoteWorkspaceLink link{peer.active_mirror(), peer.active_key(), peer.active_label(),
                             [&peer](std::string message) { return peer.send_to_active(std::move(message)); }, tabs};
    if (page.draw(frame, strip, central, window, link)) peer.close_active();
}

}  // namespace vantoril::app
