/*
 * Draws a host's workspace document as forms and turns what the person does into
 * workspace_net::Action values, which the caller gets in a list; nothing is sent from here. The
 * full view and the Terminals section's launch part share the launch form and the list of saved
 * profiles. What has to outlive a frame, such as field texts, drafts and the status line, is kept
 * in RemoteWorkspaceViewState. A click on a profile fills the launch fields there and sets
 * `launch_open`, which unfolds the form the next time its header is drawn. Commands depend on a
 * gate: the link is up and the host allows administration.
 */
#include "features/remote_workspace/view/remote_workspace_view.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "core/keyed_state.h"
#include "features/remote_workspace/remote_workspace_document.h"
#include "commands/terminal_launch.h"
#include "terminal/view/terminal_view.h"
#include "ui/panel.h"
#include "ui/widgets.h"
#include "desks/view/remote_provider_controls.h"

namespace vantoril::window::view {
namespace {

// Has static lifetime because `member` hands out references to it for keys that are absent.
const json::Value kNull;

// The reference points into `object`, so it is good only while the document lives unchanged.
// Chained calls such as workspace, then name, rely on `find` returning null for a value that is
// not an object.
const json::Value& member(const json::Value& object, std::string_view key) {
    const json::Value* v = object.find(key);
    return v ? *v : kNull;
}

// ImGui edits a fixed buffer, so the text is copied in for the frame and copied back only when it
// was edited. The field holds at most 2047 bytes and the terminator.
void text_field(const char* id, std::string& value, float width, bool multiline = false) {
    char buffer[2048];
    const std::size_t n = std::min(value.size(), sizeof(buffer) - 1);
    value.copy(buffer, n);
    // std::string::copy writes no terminator, and ImGui reads the buffer up to one.
    buffer[n] = '\0';
    bool changed = false;
    if (multiline) {
        changed = ImGui::InputTextMultiline(id, buffer, sizeof(buffer), ImVec2(width, 54.0f));
    } else {
        ImGui::SetNextItemWidth(width);
        changed = ImGui::InputText(id, buffer, sizeof(buffer));
    }
    if (changed) value = buffer;
}

void draw_launch_on_host_form(RemoteWorkspaceViewState& state, const json::Value& document, bool gate,
                         std::vector<workspace_net::Action>& out) {
    const float width = std::min(ImGui::GetContentRegionAvail().x, 420.0f);
    // The host's providers as its Workspace document's record declares them; a document that does not read says why.
    const Result<workspace_net::WorkspaceDocument> read =
        workspace_net::read_document<workspace_net::WorkspaceDocument>(document);
    // A document that cannot be read costs just the provider buttons; the fields below stay usable
    // with what is typed by hand.
    if (read.ok())
        draw_host_provider_buttons(read.value().providers, state.launch_executable, state.launch_arguments);
    else
        draw_wrapped_label(read.error());
    draw_label("Name");
    text_field("##launch-name", state.launch_name, width);
    draw_label("Host executable");
    text_field("##launch-executable", state.launch_executable, width);
    draw_label("Arguments (JSON array of strings)");
    text_field("##launch-arguments", state.launch_arguments, width, true);
    ImGui::Checkbox("Save launch profile on host", &state.launch_save);
    const json::Value& workspace = member(document, "workspace");
    const json::Value& ids = member(workspace, "group_ids");
    const json::Value& names = member(workspace, "groups");
    // The two arrays go to the room list together, so the combo is left out unless both are there.
    if (ids.is_array() && names.is_array()) {
        ImGui::SetNextItemWidth(std::min(width - 60.0f, 260.0f));
        // The closed combo shows the room's number, not its name; 0 means that no room has been
        // chosen.
        if (ImGui::BeginCombo("Room##launch-room", std::to_string(state.launch_room).c_str())) {
            draw_host_room_list(ids, names, state.launch_room);
            ImGui::EndCombo();
        }
    }
    // Room 0 keeps the launch back even with the gate open, so a StartTerminal command carries a
    // chosen room.
    if (draw_button("Launch on host", gate && state.launch_room != 0)) {
        // Arguments that do not parse leave the form as typed and queue nothing; the reason goes
        // into the status text.
        auto args = parse_launch_arguments(state.launch_arguments);
        if (!args) {
            state.status = "Arguments must be a JSON array of strings: " + args.error();
            return;
        }
        workspace_net::Action::StartTerminal start;
        start.group = state.launch_room;
        start.name = state.launch_name;
        start.executable = state.launch_executable;
        start.args = std::move(*args);
        start.save = state.launch_save;
        // The command names the revision of the document the person was looking at, or an empty
        // string when the document has none.
        const json::Value& revision = member(document, "revision");
        start.expected_revision = revision.is_string() ? revision.as_string() : std::string();
        out.push_back(workspace_net::Action{std::move(start)});
    }
}

// A row of the host's saved terminal profiles: a click on the name fills the
// launch form; the forget cross and the startup marker at its right end.
// The row's right end: "×" (only with the gate open and a revision to
// expect) and the startup marker, which the host alone changes.
void draw_profile_row_controls(ui::Frame& frame, const HostTerminalProfile& p, bool gate, bool& forget,
                               bool& startup) {
    // The cross needs a revision because the forget command carries it; while disabled, the button
    // cannot report a click.
    ImGui::BeginDisabled(!gate || !p.revision);
    forget = ImGui::SmallButton("\u00d7");
    ImGui::EndDisabled();
    // ImGui does not count a disabled item as hovered by default; the flag keeps the explanation
    // readable when the cross cannot be clicked.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(kForgetHostProfileHover).c_str());
    ImGui::SameLine();
    // Drawn outside the disabled block, so the marker answers clicks with the gate closed too.
    // That is harmless, as its click leads to a status text and not to a command.
    const ui::Response marker = ui::draw_startup_toggle_icon(frame, p.profile.startup);
    if (marker.hovered)
        ImGui::SetTooltip("%s",
                          std::string(p.profile.startup ? kHostProfileStartsHover : kHostProfileStartHover).c_str());
    startup = marker.clicked;
}

void draw_host_terminal_profiles(ui::Frame& frame, RemoteWorkspaceViewState& state, const json::Value& document,
                                 bool gate, std::vector<workspace_net::Action>& out) {
    const std::vector<HostTerminalProfile> profiles = host_terminal_profiles(document);
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const HostTerminalProfile& p = profiles[i];
        // The index tells rows apart even when two profiles have the same name.
        ImGui::PushID(static_cast<int>(i));
        bool open_form = false;
        bool forget = false;
        bool startup = false;
        // The row's drawing just records what was clicked; the three flags are acted on after it
        // has ended.
        terminal::draw_hover_fade_row([&] {
            // Keeps 64 points at the right for the cross and the marker, but never makes the name
            // narrower than 40: 300 points available give 236, and 90 give 40.
            if (ImGui::Selectable(p.profile.name.c_str(), false, 0,
                                  ImVec2(std::max(ImGui::GetContentRegionAvail().x - 64.0f, 40.0f), 0.0f)))
                open_form = true;
            ImGui::SameLine();
            draw_profile_row_controls(frame, p, gate, forget, startup);
        });
        // Filling the form replaces whatever was typed in it. A profile without a room sets 0,
        // which blocks the launch until a room is chosen.
        if (open_form) {
            const HostLaunchForm form = host_launch_form(p.profile, document);
            state.launch_name = form.name;
            state.launch_executable = form.executable;
            state.launch_arguments = form.arguments;
            state.launch_room = form.room.value_or(0);
            state.launch_open = true;
        }
        if (startup) state.status = std::string(kHostStartupChangedOnHost);
        // The check of `revision` must come before it is dereferenced for the command.
        if (forget && gate && p.revision)
            out.push_back(workspace_net::Action{workspace_net::Action::ForgetTerminalProfile{p.profile.name, *p.revision}});
        ImGui::PopID();
    }
}

}  // namespace

// Only a boolean true grants it; a missing field, null or the string "true" counts as no.
bool remote_administration_allowed(const json::Value& document) {
    const json::Value& allowed = member(document, "administration");
    return allowed.is_bool() && allowed.as_bool();
}

// Returns the commands of this frame in the order their controls are drawn. The caller has to pass
// them on at once, since the next call starts with an empty list.
std::vector<workspace_net::Action> draw_remote_workspace_view(ui::Frame& frame, RemoteWorkspaceViewState& state,
                                                              const json::Value& document, bool connected) {
    std::vector<workspace_net::Action> out;
    const bool administration = remote_administration_allowed(document);
    const bool gate = connected && administration;
    ImGui::PushID("remote-workspace-view");
    const json::Value& name = member(member(document, "workspace"), "name");
    ImGui::TextUnformatted(name.is_string() ? std::string(name.as_string()).c_str() : "Remote workspace");
    // Drawn before the forms that set it, so a new message appears one frame later. This view does
    // not clear it; it stays until another replaces it.
    if (!state.status.empty()) draw_wrapped_label(state.status);

    // Forces the header open for one frame and drops the request, so that the person can fold it
    // again. The profile list comes further down, so a click there takes effect in the next frame.
    if (state.launch_open) ImGui::SetNextItemOpen(true);
    state.launch_open = false;
    if (ImGui::CollapsingHeader("Launch on host")) {
        ImGui::PushID("launch");
        draw_launch_on_host_form(state, document, gate, out);
        ImGui::PopID();
    }

    // The host's agents, each with its provider settings.
    for (const RemoteAgentRow& agent : remote_agent_rows(document)) {
        // An identifier made from the agent's number, not its position, keeps a section open for
        // the same agent when the rows change order.
        ImGui::PushID(("agent-" + std::to_string(agent.agent)).c_str());
        ImGui::Separator();
        ImGui::Text("%s", agent.name.c_str());
        ImGui::SameLine();
        ImGui::TextDisabled("%s", agent.provider.c_str());
        if (agent.provider_document && ImGui::CollapsingHeader("Provider settings")) {
            const Result<workspace_net::ProviderDocument> read =
                workspace_net::read_document<workspace_net::ProviderDocument>(*agent.provider_document);
            // `continue` skips the PopID at the end of the loop, so this path needs its own to
            // keep ImGui's identifier stack balanced.
            if (!read.ok()) {
                draw_wrapped_label(read.error());
                ImGui::PopID();
                continue;
            }
            const workspace_net::ProviderDocument& doc = read.value();
            // The conversation setup first, as the agent's own desk shows it.
            const std::optional<workspace_net::ProviderSessionAction> setup =
                agent.provider == "Codex"
                    ? draw_remote_codex_session_setup(gate, doc,
                                                      remote_codex_setup_draft(state.codex_setups, agent.agent, document))
                    : draw_remote_acp_session_setup(gate, doc);
            if (setup) {
                // The agent's generation and the desk's revision tie the command to the state that
                // was on screen; a desk without a revision sends an empty string.
                out.push_back(workspace_net::Action{workspace_net::Action::ProviderSession{
                    agent.agent, agent.generation, doc.desk.revision.value_or(""), *setup}});
            }
            // The Codex controls can yield several changes in one frame, each its own command; the
            // other providers' settings yield at most one.
            if (agent.provider == "Codex") {
                for (const RemoteSettingChange& change : draw_remote_codex_controls(frame, gate, doc))
                    out.push_back(provider_setting_command(doc, agent.agent, agent.generation, change));
            } else {
                std::optional<RemoteSettingChange> change;
                draw_remote_provider_settings(frame, gate, doc, change, agent.agent);
                if (change) out.push_back(provider_setting_command(doc, agent.agent, agent.generation, *change));
            }
        }
        ImGui::PopID();
    }

    const std::vector<RoomChoice> rooms = workspace_room_choices(document);
    const std::vector<RemoteTerminalRow> terminals = remote_terminal_rows(document);
    for (const RemoteTerminalRow& row : terminals) {
        ImGui::PushID(static_cast<int>(row.terminal));
        // Stands as the label when no room of the document has the terminal's room id.
        std::string room_name = "Room";
        for (const RoomChoice& r : rooms)
            if (r.id == row.room) room_name = r.label;
        ImGui::Separator();
        ImGui::Text("%s", row.name.c_str());
        ImGui::SameLine();
        ImGui::TextDisabled("%s", room_name.c_str());
        // The draft starts from the host's name and room when the terminal is first seen, and
        // later frames find it again, so typing is not overwritten by each redraw. The editor also
        // gets the host's current values beside it.
        TerminalMetadataDraft& draft = window::get_or_create(state.terminal_drafts, row.terminal, [&] {
            return TerminalMetadataDraft::from_terminal(row.name, row.room);
        });
        if (ImGui::CollapsingHeader("Terminal name and room"))
            draw_terminal_metadata_editor(draft, row.name, row.room, row.terminal, document, connected,
                                          administration, out);
        ImGui::PopID();
    }
    // The host's saved terminal profiles, when it has any.
    if (!host_terminal_profiles(document).empty() && ImGui::CollapsingHeader("Saved agents")) {
        ImGui::PushID("saved-agents");
        draw_host_terminal_profiles(frame, state, document, gate, out);
        ImGui::PopID();
    }
    // Drafts of terminals the host no longer shows go.
    std::erase_if(state.terminal_drafts, [&](const auto& entry) {
        return std::none_of(terminals.begin(), terminals.end(),
                            [&](const RemoteTerminalRow& r) { return r.terminal == entry.first; });
    });
    ImGui::PopID();
    return out;
}

// The same profile list and launch form for the Terminals section, but with the list above the
// form, so a clicked profile unfolds the form in the same frame.
void draw_remote_terminal_launch(ui::Frame& frame, RemoteWorkspaceViewState& state, const json::Value& document,
                                 std::optional<std::uint64_t> room, bool connected, std::string& error,
                                 std::vector<workspace_net::Action>& out) {
    const bool gate = connected && remote_administration_allowed(document);
    ImGui::PushID("remote-terminal-launch");
    // `room` is a default for an empty choice: a room already picked stays, while a profile that
    // set 0 gets this one in the next frame.
    if (room && state.launch_room == 0) state.launch_room = *room;
    if (ImGui::CollapsingHeader("Saved agents")) {
        ImGui::PushID("saved-agents");
        draw_host_terminal_profiles(frame, state, document, gate, out);
        ImGui::PopID();
    }
    if (state.launch_open) ImGui::SetNextItemOpen(true);
    state.launch_open = false;
    if (ImGui::CollapsingHeader("Launch terminal")) {
        ImGui::PushID("launch");
        draw_launch_on_host_form(state, document, gate, out);
        ImGui::PopID();
    }
    // Moves the message out, so it is handed over once; without a new one, the caller's `error`
    // keeps its text.
    if (!state.status.empty()) error = std::exchange(state.status, std::string());
    ImGui::PopID();
}

}  // namespace vantoril::window::view
