/*
 * Draws the discovery part of the account page in ImGui's immediate mode, from a model the caller
 * fills anew or keeps between frames. Nothing here changes that model: a click is noted in the
 * returned DiscoveryActions, and the caller has to act on it for the next frame to look different.
 * The local share switches come first, then the refresh line, then the cached directory, with this
 * computer ahead of the other hosts.
 */
#include "account/view/discovery_view.h"

#include <imgui.h>

#include <algorithm>

namespace vantoril::account::view {
namespace {

const ImVec4 kRed{0xEB / 255.0f, 0x6E / 255.0f, 0x69 / 255.0f, 1.0f};
const ImVec4 kOnline{0x5C / 255.0f, 0xD6 / 255.0f, 0x8A / 255.0f, 1.0f};

// The end pointer is passed because a string_view need not end in a null byte.
void strong(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

// SameLine ties the badge to the item drawn just before, so call this directly after the name.
void presence_badge(DirectoryPresence p) {
    ImGui::SameLine();
    switch (p) {
    case DirectoryPresence::Online: ImGui::TextColored(kOnline, "online"); break;
    case DirectoryPresence::Offline: ImGui::TextDisabled("offline"); break;
    case DirectoryPresence::Revoked: ImGui::TextColored(kRed, "revoked"); break;
    }
}

}  // namespace

void draw_device_row(const CachedDevice& device) {
    strong(device.display_name);
    presence_badge(device.presence);
    ImGui::Indent();
    if (device.workspaces.empty()) ImGui::TextDisabled("No active workspaces listed.");
    for (const CachedWorkspace& w : device.workspaces) {
        // The row key, not the display name, sets the ID scope, so workspaces of equal name stay
        // distinct.
        ImGui::PushID(w.row_key.c_str());
        ImGui::Text("• %s", w.display_name.c_str());
        presence_badge(w.presence);
        ImGui::PopID();
    }
    ImGui::Unindent();
}

DiscoveryActions draw_discovery_section(const DiscoveryModel& model) {
    DiscoveryActions out;
    ImGui::PushID("workspace-discovery");
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 6));
    strong("Share with your other devices");
    if (model.local.empty()) ImGui::TextDisabled("No local workspaces yet.");
    for (const LocalShareChoice& w : model.local) {
        ImGui::PushID(static_cast<int>(w.id));
        // Checkbox flips this copy. If the caller ignores toggle_share, the next frame shows the
        // old state again.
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
    ImGui::Dummy(ImVec2(0, 6));
    // The pointer is used unchecked, so the caller must set status before drawing.
    const DiscoveryWorker::Status& s = *model.status;
    ImGui::BeginDisabled(s.busy);
    if (ImGui::Button("Refresh")) out.refresh = true;
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (s.busy) ImGui::TextUnformatted("Synchronizing…");
    else if (s.last && s.last->failure)
        ImGui::TextColored(kRed, "Workspace discovery stopped: %s", std::string(run_outcome_text(*s.last->failure)).c_str());
    else if (s.last) ImGui::TextUnformatted("Discovery is up to date.");
    // This early return has to pop the section's ID itself to keep ImGui's ID stack balanced.
    if (!s.directory) {
        ImGui::PopID();
        return out;
    }
    const auto& devices = s.directory->devices;
    auto self = std::find_if(devices.begin(), devices.end(), [](const CachedDevice& d) { return d.is_this_computer; });
    if (self != devices.end()) {
        ImGui::Dummy(ImVec2(0, 6));
        strong("This computer");
        draw_device_row(*self);
    }
    bool others = false;
    for (const CachedDevice& d : devices) {
        // Hosts without workspaces are left out here, while this computer is listed above even
        // with none.
        if (d.is_this_computer || d.workspaces.empty()) continue;
        // The heading waits for the first host that qualifies; the same flag later selects the
        // closing line.
        if (!others) {
            ImGui::Dummy(ImVec2(0, 6));
            strong("Other workspace hosts");
            others = true;
        }
        ImGui::PushID(d.row_key.c_str());
        draw_device_row(d);
        ImGui::PopID();
    }
    if (!others) ImGui::TextUnformatted("No other workspace hosts were found for this account.");
    ImGui::PopID();
    return out;
}

}  // namespace vantoril::account::view
