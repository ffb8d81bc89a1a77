/*
 * Draws the account's workspace discovery with Dear ImGui, afresh on each frame from a snapshot
 * the caller passes in, and turns the same snapshot into plain entries for other views. Nothing is
 * kept here between frames. In the discovery section a click changes nothing by itself: it comes
 * back in DiscoveryActions for the caller to carry out. The rows for viewing remote workspaces
 * differ, since their button calls the network object at once. Each ImGui push must meet its pop
 * in the same function, or the style or ID leaks into whatever is drawn next.
 */
#include "features/accounts/view/discovery_view.h"

#include <imgui.h>

#include "account/discovery_texts.h"
#include "features/accounts/view/card_text.h"

namespace vantoril::account::view {
namespace {

const ImVec4 kGreen{0x5A / 255.0f, 0xBE / 255.0f, 0x87 / 255.0f, 1.0f};

// Draws by pointer range, so the text needs no terminating null and a percent sign in a device or
// workspace name is not read as a format.
void text(std::string_view t) { ImGui::TextUnformatted(t.data(), t.data() + t.size()); }

void weak(std::string_view t) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    sentence(t);
    ImGui::PopStyleColor();
}

// Yields three of the four badges; LastKnown never comes from here. Offline leaves the switch and
// shares the final return with any value outside the enumerators.
PresenceBadge badge_of(DevicePresence p) {
    switch (p) {
    case DevicePresence::Online: return PresenceBadge::Online;
    case DevicePresence::Revoked: return PresenceBadge::Revoked;
    case DevicePresence::Offline: break;
    }
    return PresenceBadge::Offline;
}

}  // namespace

void draw_presence_badge(PresenceBadge badge) {
    switch (badge) {
    case PresenceBadge::Online: ImGui::TextColored(kGreen, "Online"); break;
    case PresenceBadge::Offline: ImGui::TextDisabled("Offline"); break;
    case PresenceBadge::LastKnown: ImGui::TextColored(kAmber, "Last known"); break;
    case PresenceBadge::Revoked: ImGui::TextColored(kRed, "Revoked"); break;
    }
}

void draw_device_row(const CachedDevice& device) {
    strong(device.display_name);
    ImGui::SameLine();
    draw_presence_badge(badge_of(device.presence));
    ImGui::Indent();
    if (device.workspaces.empty()) weak("No active workspaces listed.");
    for (const CachedWorkspace& w : device.workspaces) {
        // Scopes IDs by row key, as two workspaces may have the same display name.
        ImGui::PushID(w.row_key.c_str());
        text("• " + w.display_name);
        ImGui::SameLine();
        draw_presence_badge(badge_of(w.presence));
        ImGui::PopID();
    }
    ImGui::Unindent();
}

// Writes `action` only while it is empty, so a choice already made is kept. The action carries the
// generation of the view the user clicked on. While the handle is busy both buttons stay visible
// but cannot be pressed.
void draw_discovery_buttons(const DiscoveryView& handle, std::optional<DiscoveryAction>& action) {
    ImGui::BeginDisabled(handle.busy);
    bool first = true;
    if (handle.refresh_offered) {
        if (ImGui::Button("Refresh") && !action) action = DiscoveryAction{DiscoveryActionKind::Refresh, handle.generation};
        first = false;
    }
    if (handle.retry_offered) {
        // Without Refresh, SameLine would pull Retry up beside whatever was drawn before the
        // buttons.
        if (!first) ImGui::SameLine();
        if (ImGui::Button("Retry") && !action) action = DiscoveryAction{DiscoveryActionKind::Retry, handle.generation};
    }
    ImGui::EndDisabled();
}

void draw_remote_workspace_row(const CachedDevice& device, const CachedWorkspace& workspace,
                               RemoteViewerNetwork& network, const DiscoveryView& handle) {
    // Every row's button has the same label, "Open view", so the row key is what tells them apart
    // to ImGui.
    ImGui::PushID(workspace.row_key.c_str());
    text(device.display_name + " · " + workspace.display_name);
    ImGui::SameLine();
    const bool enabled = network.has_host_link() && handle.status == DiscoveryStatus::Ready &&
                         workspace.presence == DevicePresence::Online;
    ImGui::BeginDisabled(!enabled);
    // A disabled button never reports a click, so the network is called only when all three
    // conditions above hold.
    if (ImGui::Button("Open view")) network.open_remote_workspace_viewer(workspace.row_key, workspace.display_name);
    ImGui::EndDisabled();
    ImGui::PopID();
}

// Every workspace of the other devices has its row; "Open view" is enabled
// for the online ones (the sidebar keeps the others apart).
void draw_remote_workspace_list(const DiscoveryView& handle, RemoteViewerNetwork* network) {
    // A null network is allowed and draws nothing, just like one without a gateway.
    if (!network || !network->has_gateway()) return;
    strong("View a remote workspace");
    sentence("Rooms, agent status, tasks and manager roles are available for viewing.");
    for (const CachedDevice& d : handle.devices) {
        if (d.is_this_computer) continue;
        ImGui::PushID(d.row_key.c_str());
        for (const CachedWorkspace& w : d.workspaces) draw_remote_workspace_row(d, w, *network, handle);
        ImGui::PopID();
    }
}

// An empty `active_key` marks no entry active, even one whose row key is empty too. Anything but
// Online, Revoked included, counts as not online.
std::vector<RemoteWorkspaceEntry> remote_workspace_entries(const DiscoveryView& handle, std::string_view active_key) {
    std::vector<RemoteWorkspaceEntry> out;
    for (const CachedDevice& d : handle.devices) {
        if (d.is_this_computer) continue;
        for (const CachedWorkspace& w : d.workspaces)
            out.push_back({w.row_key, w.display_name, w.display_name + " \u00b7 " + d.display_name,
                           w.presence == DevicePresence::Online, !active_key.empty() && w.row_key == active_key});
    }
    return out;
}

std::string remote_workspace_hover(bool online) {
    return std::string("Remote device registration \u00b7 ") + (online ? "Online" : "Offline");
}

// `model.handle` must not be null; it is dereferenced without a check.
DiscoveryActions draw_discovery_section(const DiscoveryModel& model) {
    DiscoveryActions out;
    const DiscoveryView& h = *model.handle;
    ImGui::PushID("workspace-discovery");
    separator();
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::SetWindowFontScale(1.15f);
    text("Workspaces on your devices");
    // The font scale belongs to the window and has no push or pop, so it is set back by hand.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    sentence("Find active workspaces from your other computers using the same account.");
    space();
    sentence("Workspace discovery is always enabled while signed in.");
    weak("This computer reconnects automatically while the app is running. Sleeping or offline computers cannot be "
         "reached until they reconnect.");
    space();

    const DiscoveryStatusText status = discovery_status_text(h.status, h.discovery_on);
    if (status.spinner) {
        draw_spinner_line(status.sentence);
    } else {
        strong(status.heading);
        sentence(status.sentence);
    }
    if (h.directory_present) weak(directory_age_text(model.now, h.directory_confirmed_at));
    if (const std::string_view detail = discovery_detail_text(h.last_outcome); !detail.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, kRed);
        sentence(detail);
        ImGui::PopStyleColor();
    }
    out.repaint_soon = h.busy;

    // Publishing is per workspace and off until the user turns it on.
    space();
    strong("Share with your other devices");
    if (model.local.empty()) weak("No local workspaces yet.");
    for (const LocalShareChoice& w : model.local) {
        ImGui::PushID(static_cast<int>(w.id));
        // The checkbox flips this copy, not the model. The caller gets only the id, and the next
        // frame shows whatever the model then says.
        bool shared = w.shared;
        // A box that shows on the dark page, so the switch is seen while off.
        ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.16f, 0.17f, 0.21f, 1.0f));
        ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0.45f, 0.47f, 0.55f, 1.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        if (ImGui::Checkbox(w.name.c_str(), &shared)) out.toggle_share = w.id;
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(2);
        ImGui::PopID();
    }

    // Devices already known are listed whatever the status. With none, only these three statuses
    // open the lists, whose fallback sentences then show.
    const bool listing = !h.devices.empty() || h.status == DiscoveryStatus::Ready ||
                         h.status == DiscoveryStatus::Degraded || h.status == DiscoveryStatus::Unavailable;
    if (listing) {
        separator();
        strong("This computer");
        bool self = false;
        for (const CachedDevice& d : h.devices) {
            if (!d.is_this_computer) continue;
            self = true;
            ImGui::PushID(d.row_key.c_str());
            draw_device_row(d);
            ImGui::PopID();
        }
        // When the directory has no entry for this computer, its name comes from the handle
        // instead.
        if (!self) {
            text(h.display_name);
            sentence("No active workspaces are currently listed from this computer.");
        }
        space();
        strong("Other workspace hosts");
        bool others = false;
        for (const CachedDevice& d : h.devices) {
            // Hosts without workspaces are left out, so if Ready comes with one other device and
            // its list is empty, `others` stays false and the "up to date" sentence appears.
            if (d.is_this_computer || d.workspaces.empty()) continue;
            others = true;
            ImGui::PushID(d.row_key.c_str());
            draw_device_row(d);
            ImGui::PopID();
        }
        if (!others)
            sentence(h.status == DiscoveryStatus::Ready
                         ? "Discovery is up to date. No other workspace hosts were found for this account."
                         : "No other devices are available in the current directory view.");
    }
    if (h.refresh_offered || h.retry_offered) {
        space();
        draw_discovery_buttons(h, out.action);
    }
    separator();
    ImGui::PopID();
    return out;
}

}  // namespace vantoril::account::view
