#include "features/plugins/view/remote_plugin_section.h"

#include <imgui.h>

#include "ui/frame.h"
#include "ui/panel.h"

namespace vantoril::plugins::view {
namespace {

const json::Value* remote_plugin_member(const json::Value* document, std::string_view key) {
    return document && document->is_object() ? document->find(key) : nullptr;
}

}  // namespace

RemotePluginDocument read_remote_plugin_document(const json::Value* document, const std::string* refusal) {
    RemotePluginDocument out;
    if (!document) {
        if (refusal) out.error = *refusal;
        return out;
    }
    if (const json::Value* name = remote_plugin_member(document, "name"); name && name->is_string())
        out.name = std::string(name->as_string());
    if (const json::Value* error = remote_plugin_member(document, "error"); error && error->is_string())
        out.error = std::string(error->as_string());
    const json::Value* busy = remote_plugin_member(document, "busy");
    out.busy = busy && busy->is_bool() && busy->as_bool();
    if (const json::Value* revision = remote_plugin_member(document, "revision");
        revision && revision->kind() == json::Kind::Unsigned)
        out.revision = revision->as_u64();
    if (const json::Value* view = remote_plugin_member(document, "view"); view && !view->is_null())
        if (auto read = read_plugin_panel_view_from_value(*view); read.ok()) out.view = std::move(read).value();
    return out;
}

bool follow_remote_plugin_revision(RemotePluginPanelState& state, std::uint64_t plugin,
                                   const RemotePluginDocument& document) {
    if (state.plugin != plugin) state = RemotePluginPanelState{plugin, std::nullopt, {}, false};
    if (!document.view || document.revision == state.revision) return false;
    reseed_plugin_form_values(*document.view, state.values, !state.reset);
    state.reset = false;
    state.revision = document.revision;
    return true;
}

bool remote_plugin_offers_retry(bool document_present, const RemotePluginDocument& document) {
    if (!document_present) return !document.error.empty();
    return !document.error.empty() && !document.view && !document.busy;
}

workspace_net::Action remote_plugin_panel_action(std::uint64_t plugin, const PanelRequest& request) {
    workspace_net::Action::PluginPanel command;
    command.plugin = plugin;
    command.action = request.action.value_or(std::string());
    for (const auto& [name, value] : request.form) command.form.emplace(name, json::Value(value));
    return workspace_net::Action{std::move(command)};
}

void RemotePluginSection::draw(window::RemotePart part, window::RemoteSectionFrame& f) {
    if (part != window::RemotePart::Plugin) return;
    if (!f.session.selected_plugin) {
        window::view::draw_wrapped_label(kRemotePluginChooseTab);
        return;
    }
    const std::uint64_t plugin = *f.session.selected_plugin;
    const document_sync::Document selector{document_sync::Document::Plugin{plugin}};
    const RemotePluginDocument document = read_remote_plugin_document(f.find(selector), f.snapshot.refusal(selector));
    follow_remote_plugin_revision(state_, plugin, document);

    // The host's terminals of the panel open in the Terminals section.
    std::optional<std::uint64_t> open_terminal;
    const TerminalDrawer terminals = [&](ui::Frame& frame, const TerminalBlock& block, float) {
        if (auto id = draw_remote_terminal_node(frame, block)) open_terminal = id;
    };
    PanelDrawState draw_state;
    draw_state.label = document.name;
    draw_state.error = document.error;
    draw_state.view = document.view ? &*document.view : nullptr;
    draw_state.busy = document.busy;
    // Without administration the controls still answer a click, so that the
    // refusal of the command shows as the view's error; the note under the
    // panel says why.
    const bool writable = f.connected;
    // A panel that is not open, or whose plugin stopped without a view, is started again on the host.
    bool retry = false;
    draw_state.offer_retry = remote_plugin_offers_retry(f.find(selector) != nullptr, document);
    draw_state.retry = &retry;
    const std::string id = "remote-plugin-panel" + std::to_string(plugin);
    ImGui::PushID(id.c_str());
    // The note's line is kept free below the panel.
    const float note = f.allowed ? 0.0f : ImGui::GetTextLineHeightWithSpacing() * 2.0f;
    ImGui::BeginChild("##remote-plugin-panel-scroll", ImVec2(0, -note), false, ImGuiWindowFlags_NoBackground);
    // Not connected: the controls are drawn, and none of them acts.
    if (!writable) ImGui::BeginDisabled();
    const std::optional<PanelRequest> request = draw_plugin_panel(f.frame, draw_state, state_.values, terminals);
    if (!writable) ImGui::EndDisabled();
    ImGui::Dummy(ImVec2(1.0f, 40.0f));
    ImGui::EndChild();
    if (!f.allowed) window::view::draw_wrapped_label(kRemotePluginNeedsAdministration);
    ImGui::PopID();

    if (retry && writable) {
        f.actions.push_back(remote_plugin_panel_action(plugin, PanelRequest{}));
        state_.reset = true;
        f.refresh_now();
    }
    if (request && writable && !document.busy) {
        f.actions.push_back(remote_plugin_panel_action(plugin, *request));
        state_.reset = true;
        f.refresh_now();
    }
    if (open_terminal) {
        f.session.selected_terminal = *open_terminal;
        f.go_to(window::RemoteSection::Terminals);
    }
}

}  // namespace vantoril::plugins::view
