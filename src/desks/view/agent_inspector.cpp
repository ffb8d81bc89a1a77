#include "desks/view/agent_inspector.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "base/text.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "desks/drawer_commands.h"
#include "core/inspector_card.h"
#include "core/room_agents.h"
#include "desks/permission_modes.h"
#include "desks/view/acp_session_section.h"
#include "desks/view/agent_desk.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/console_toolbar.h"
#include "desks/view/console_transcript.h"
#include "desks/view/conversation_drawer.h"
#include "desks/view/conversation_setup.h"
#include "desks/view/retire_confirmation.h"
#include "providers/provider_table.h"
#include "ui/containers.h"
#include "ui/fonts.h"
#include "ui/panel.h"
#include "ui/text_field.h"

namespace vantoril::window::view {
namespace {

void draw_muted(std::string_view text) { draw_wrapped_label(text, ui::TEXT_MUTED); }

}  // namespace

void draw_dismissible_error(std::string& text) {
    if (text.empty()) return;
    ImGui::PushID(&text);
    ImGui::PushStyleColor(ImGuiCol_Text, col(ui::ERROR_ROSE));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - 80.0f, 60.0f));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::SmallButton("Dismiss")) text.clear();
    ImGui::PopID();
}

DiagnosticsState diagnostics_state(bool error_reported, std::string_view stderr_text) {
    if (error_reported) return DiagnosticsState::ErrorReported;
    if (!base::is_blank(stderr_text)) return DiagnosticsState::OutputAvailable;
    return DiagnosticsState::NothingReceived;
}


std::string sign_in_note(std::string_view provider) {
    return std::string(provider) +
           " uses its provider-owned local sign-in. ACP agents execute their own tools; Vantoril does not claim client "
           "filesystem or terminal capabilities.";
}

namespace {

// The ACP note on sign-in and capabilities, one 11.5-point muted line.
void draw_sign_in_note(ui::Frame& frame, std::string_view provider) {
    flow_text(frame, sign_in_note(provider), 11.5f, ui::TEXT_MUTED);
}

// A turning arc and "Starting provider…" while the provider is launched.
void draw_starting_note(ui::Frame& frame) {
    const float size = ImGui::GetTextLineHeight();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float turn = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PathArcTo(ImVec2(at.x + size / 2, at.y + size / 2), size * 0.38f, turn, turn + 4.4f, 16);
    painter.PathStroke(col(ui::ACCENT_CYAN), 0, 2.0f);
    ImGui::Dummy(ImVec2(size, size));
    ImGui::SameLine();
    draw_label(kStartingProvider);
    frame.repaint().request_after(std::chrono::milliseconds(50));
}

// The ACP desk's "Mode" combo: a changed choice asks the session for that mode.
void draw_acp_mode_combo(AgentClient& client, ReportedSettings& settings, const std::string& current) {
    std::string selected = current;
    const std::vector<ModeChoice> choices = acp_mode_choices(client.modes(), selected);
    std::string preview = selected;
    for (const ModeChoice& m : choices)
        if (m.selected) preview = m.name;
    ImGui::SetNextItemWidth(std::min(ImGui::GetContentRegionAvail().x, 240.0f));
    if (ImGui::BeginCombo("Mode", preview.c_str())) {
        for (const ModeChoice& m : choices)
            if (ImGui::Selectable((m.name + "##" + m.id).c_str(), m.selected)) selected = m.id;
        ImGui::EndCombo();
    }
    if (selected != current)
        if (auto set = settings.send_session_setting("mode", selected); !set) settings.setting_error() = set.error();
}

// The catalogue's models as the Codex setup form lists them.
std::vector<agents::CodexModelChoice> catalogue_models(const ModelCatalogue& catalogue) {
    std::vector<agents::CodexModelChoice> models;
    for (const agents::SessionChoice& m : catalogue.models) models.push_back({m.id, m.name});
    return models;
}

}  // namespace

ui::Rect inspector_region(ui::Rect area, float lift) {
    const float margin = agent_desk_margin_x(area.width());
    const float left = area.left + margin;
    const float right = std::max(left + 200.0f, area.right - margin);
    const float top = agent_desk_layout(area, lift).card.bottom + agent_desk_inspector_gap(area.width());
    return {left, top, right, std::max(top + 160.0f, area.bottom - kInspectorBottomMargin)};
}

float inspector_lift(ui::Rect area, float need, const std::function<DrawerLayout(ui::Rect)>& layout_of) {
    const float most = std::max(inspector_region(area).top - area.top - kInspectorLiftTopMargin, 0.0f);
    // The least lift that gives the card `need`, else the one that gives it
    // most: a taller region may give the transcript more lines, so the card
    // does not grow with every point.
    constexpr float kStep = 4.0f;
    float best = 0.0f, best_height = -1.0f;
    for (float lift = 0.0f;; lift = std::min(lift + kStep, most)) {
        const float height = layout_of(inspector_region(area, lift)).card.height();
        if (height + 0.5f >= need) return lift;
        if (height > best_height + 0.5f) {
            best = lift;
            best_height = height;
        }
        if (lift >= most) break;
    }
    return best;
}

float inspector_lift_of(ui::Rect area, const AgentSessionState& s, const ApprovalCard* card) {
    if (!card) return 0.0f;
    const bool details = s.question_form.details_open.count(card->request_id) > 0;
    const float need = approval_card_height(*card, inspector_region(area).width(), details,
                                            approval_error_row(*card, &s.question_form));
    return inspector_lift(area, need, [&](ui::Rect region) { return conversation_drawer_layout_of(region, s, card); });
}

void draw_handoff_note(AgentSessionState& s) {
    draw_wrapped_label(kHandoffReview, ui::TEXT_DIM);
    ui::draw_text_area("##switch-handoff", s.switch_handoff, "", 6.0f * ImGui::GetFontSize());
    if (draw_button(kCopyHandoff)) s.composer.draft = s.switch_handoff;
}

float draw_paused_notice(ui::Frame& frame, ui::Rect region, AgentSessionState& s) {
    ImGui::SetCursorScreenPos(ImVec2(region.left, region.top));
    ImGui::PushID("paused-notice");
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + region.width());
    ImFont* small = frame.fonts().font(ui::FontFamily::Proportional, kPausedNoticeTextSize);
    if (small) ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, col(ui::TEXT_DIM));
    ImGui::TextUnformatted(kAgentPaused.data(), kAgentPaused.data() + kAgentPaused.size());
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
    if (!s.switch_handoff.empty() && ImGui::CollapsingHeader(std::string(kSavedHandoff).c_str())) draw_handoff_note(s);
    // A local change: queued work goes to the agent again from the next frame.
    if (draw_button(kEnableQueuedWork)) s.dispatch_paused = false;
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::PopID();
    return ImGui::GetItemRectMax().y;
}

ui::Rect inspector_collaboration_row(ui::Rect region, float top) {
    return {region.left, top, region.right, top + kInspectorCollaborationHeight};
}

std::uint32_t inspector_name_flags(const IdentityCardRequests& requests, bool renaming) {
    const IdentityCardEffects name = identity_card_effects(requests, renaming);
    std::uint32_t flags = requests.name_focus_gained ? kInspectorNameFocused : 0u;
    if (name.commit_rename || name.cancel_rename) flags |= kInspectorRenameHidden;
    else if (name.start_rename) flags |= kInspectorRenameShown;
    return flags;
}

float account_switching_height(float space_left) {
    const float spacing = 8.0f;
    // At most half of what is left: the transcript keeps the other half.
    const float share = std::min(space_left - kTranscriptMinHeight - spacing, (space_left - spacing) * 0.5f);
    return std::clamp(share, kAccountSwitchingMinHeight, kAccountSwitchingHeight);
}

InspectorOutcome inspector_panel(ui::Frame& frame, ui::Rect area, AgentSession& session, const IdentityCardInputs& card,
                                 const ApprovalCard* approval, MediaPreviewSlot& media, bool account_switching,
                                 const InspectorInputs& inputs) {
    InspectorOutcome result;
    AgentSessionState& s = *session.state;
    const float lift = inspector_lift_of(area, s, approval);
    const ui::Rect region = inspector_region(area, lift);
    AgentClient* client = s.client.get();
    const std::optional<ModelCatalogue> catalogue = model_catalogue_of(client);
    const SessionSetup* advertising = client ? client->as<SessionSetup>() : nullptr;
    const std::optional<agents::SettingsView> advertised =
        advertising ? std::optional(advertising->advertised_settings()) : std::nullopt;
    ReportedSettings* settings = client ? client->as<ReportedSettings>() : nullptr;
    const bool has_provider = client != nullptr;
    const bool stopped = conversation_stopped(s);
    // A status the provider reports, not one of a catalogue the client keeps,
    // can outgrow its region: its hover text shows it whole.
    const bool status_on_hover = !catalogue;

    // While the provider is still being launched only that is shown: its
    // environment and the starting note, no identity card yet.
    if (client && client->starting()) {
        ImGui::SetCursorScreenPos(ImVec2(region.left, region.top));
        ImGui::BeginGroup();
        ImGui::PushTextWrapPos(region.right);
        if (const std::string environment = inspector_environment_label(s); !environment.empty()) draw_muted(environment);
        draw_starting_note(frame);
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        return result;
    }

    // The identity card at the desk's card place; a provider that could not
    // start leaves only its error.
    if (has_provider) {
        IdentityCardView view = card.view ? *card.view : IdentityCardView{};
        const AgentEnvironment environment = agent_runtime_environment(s);
        view.environment_label = environment.name;
        view.environment_detail = environment.detail;
        IdentityCardInputs in = card;
        in.view = &view;
        const ui::Rect place = agent_desk_layout(area, lift).identity;
        ImGui::SetCursorScreenPos(ImVec2(place.left, place.top));
        ImGui::BeginDisabled(s.inspector.retire_confirming);
        draw_identity_card(frame, kIdentityCardId, in, place.width());
        ImGui::EndDisabled();
        if (IdentityCardRequests* asked = card.requests) {
            // The panel answers these two; the desk view takes the name's.
            if (std::exchange(asked->retire_requested, 0)) s.inspector.retire_confirming = true;
            if (std::exchange(asked->interrupt_requested, 0))
                if (auto stopped_turn = client->interrupt(); !stopped_turn) s.setup_error = stopped_turn.error();
            result.flags = inspector_name_flags(*asked, inputs.renaming);
        }
    }
    // The retire confirmation stands in for the rest of the panel until it is answered.
    if (has_provider && s.inspector.retire_confirming) {
        ImGui::SetCursorScreenPos(ImVec2(region.left, region.top));
        ui::WidthScope width(region.width());
        const int answer = confirm_retire_agent(frame, card.view ? card.view->agent_name : std::string());
        width.end();
        if (answer != kRetireUndecided) s.inspector.retire_confirming = false;
        if (answer == kRetireConfirmed) {
            mark_session_retired(session);
            result.retired = true;
        }
        return result;
    }

    s.inspector.show_credits =
        client && acp_drawer_shows_credits(session.facts.provider, catalogue.has_value(), client->usage().latest_credits);
    // The drawer's place first: the transcript fills what lies above it.
    const DrawerLayout drawer = conversation_drawer_layout_of(region, s, approval);
    std::optional<ProviderSessionAction> action;
    // A paused agent says so above everything else.
    const float flow_top =
        s.dispatch_paused ? draw_paused_notice(frame, region, s) + ImGui::GetStyle().ItemSpacing.y : region.top;
    ImGui::SetCursorScreenPos(ImVec2(region.left, flow_top));
    const float flow_height = has_provider ? std::max(drawer.drawer.top - flow_top - 10.0f, 40.0f)
                                           : std::max(region.bottom - flow_top, 40.0f);
    // What does not fit above the drawer scrolls, so every control stays reachable.
    ImGui::BeginChild("##inspector-flow", ImVec2(region.width(), flow_height), false, ImGuiWindowFlags_NoBackground);
    if (catalogue && !s.setup_error.empty()) draw_muted(client->as<SetupForm>()->location_label());
    draw_dismissible_error(s.setup_error);
    if (has_provider) {
        // Under the card: the agent's collaboration section, then its manager role.
        // Kept under the card, not inside it behind a divider: inside, the card
        // grows by the section's height and at 960x600 the transcript beside an
        // approval or task card keeps less than its three reading lines.
        if (inputs.collaboration && inputs.workspace) {
            const ui::Rect row = inspector_collaboration_row(region, ImGui::GetCursorScreenPos().y);
            if (std::optional<workspace_net::Action> command = inputs.collaboration(row, *inputs.workspace))
                s.pending_command = std::move(*command);
            ImGui::SetCursorScreenPos(ImVec2(row.left, row.top));
            ImGui::Dummy(ImVec2(row.width(), row.height()));
        }
        if (inputs.manager_scope == 1 || inputs.manager_scope == 2)
            draw_muted(agent_role_text(static_cast<AgentRole>(inputs.manager_scope)));
        const std::string stderr_text = client->read_stderr();
        std::string& provider_error = client->last_error();
        const DiagnosticsState diagnostics = diagnostics_state(!provider_error.empty(), stderr_text);

        if (draw_console_toolbar(frame, agent_status_label(session), s.console, diagnostics,
                                 s.inspector.diagnostics_open, status_on_hover))
            s.inspector.diagnostics_open = !s.inspector.diagnostics_open;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddLine(at, ImVec2(at.x + region.width(), at.y), col(ui::LINE));
        ImGui::Dummy(ImVec2(0, 2));
        if (account_switching && ImGui::CollapsingHeader(std::string(kAccountSwitching).c_str())) {
            const ImVec2 top = ImGui::GetCursorScreenPos();
            const float height = account_switching_height(ImGui::GetContentRegionAvail().y);
            result.account_switching = ui::Rect{top.x, top.y, top.x + region.width(), top.y + height};
            ImGui::Dummy(ImVec2(region.width(), height));
        }
        if (catalogue && s.inspector.diagnostics_open)
            draw_provider_diagnostics(frame, diagnostics, stderr_text);
        draw_dismissible_error(provider_error);

        if (catalogue) {
            seed_setup_form(s);
            InspectorState& form = s.inspector;
            action = draw_codex_setup_form(client->ready(), client->turn_running(), client->conversation_open(),
                                           s.resume_target.has_value(), stopped, s.coordination,
                                           catalogue_models(*catalogue), form.setup_model, form.setup_allow_edits,
                                           form.setup_coordination);
        } else {
            // Claude Code has no create step: its session starts with the first prompt.
            action = draw_acp_setup_form(
                client->ready(), client->turn_running(),
                client->conversation_open() ||
                    providers::provider_info(session.facts.provider).launch.names_conversation_at_launch,
                s.resume_target.has_value(), stopped);
            if (s.inspector.diagnostics_open) draw_provider_diagnostics(frame, diagnostics, stderr_text);
            // Claude Code advertises no settings view but takes its permission modes.
            if (settings && advertised && !advertised->modes.empty())
                draw_acp_mode_combo(*client, *settings, advertised->current_mode);
            else if (settings && !advertised && !client->modes().empty())
                draw_acp_mode_combo(*client, *settings, settings->current_mode());
            if (advertised && client->session_id() &&
                ImGui::CollapsingHeader("Additional provider settings and session details")) {
                std::optional<std::string> refused;
                draw_acp_session_controls(frame, *client, *advertised, refused);
                if (refused) s.setup_error = *refused;
            } else if (!client->session_id() && !stopped && !s.resume_target) {
                draw_sign_in_note(frame, provider_display_name(session.facts.provider));
            }
        }
        if (client->history_trimmed()) {
            if (catalogue) draw_label(kHistoryTrimmed);
            else flow_text(frame, kHistoryTrimmed, 11.0f, ui::TEXT_MUTED);
        }
        // A transcript with rows keeps its reading lines (or all its rows when
        // fewer): taller rows above it scroll, the flow held at its end while
        // the pointer is elsewhere. An empty one is drawn only where it has its
        // smallest height.
        const float avail = ImGui::GetContentRegionAvail().y;
        const float rows = s.console.row_tops.empty() ? 0.0f : s.console.row_tops.back() + 8.0f;
        const float reading = std::min(transcript_reading_height(region), std::max(rows, kTranscriptMinHeight));
        if (!s.console.rows.empty() && avail < reading) {
            draw_console_transcript(s.console, frame, reading);
            if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)) ImGui::SetScrollHereY(1.0f);
        } else if (avail >= kTranscriptMinHeight) {
            draw_console_transcript(s.console, frame, avail);
        }
    }
    ImGui::EndChild();
    if (!has_provider) return result;

    const DrawerOutcome outcome =
        draw_conversation_drawer(frame, region, s, approval, composer_can_send(s));
    if (outcome.codex) apply_codex_footer_choice(s, outcome.codex->model, outcome.codex->effort, outcome.codex->mode);

    update_media_preview(media, s.console, client->project_dir(), frame);

    if (action)
        if (auto done = apply_provider_session_action(session, *action); !done) s.setup_error = done.error();
    result.answer = outcome.answer;
    return result;
}

}  // namespace vantoril::window::view
