#include "desks/view/conversation_drawer.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "agents/claude/claude_records.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "desks/conversation_sessions.h"
#include "desks/drawer_commands.h"
#include "desks/permission_modes.h"
#include "desks/provider_task_rows.h"
#include "desks/view/agent_desk_approvals.h"
#include "desks/view/card_controls.h"
#include "desks/view/console_composer.h"
#include "ui/panel.h"
#include "desks/view/provider_task_panel.h"
#include "ui/usage_gauges.h"

namespace vantoril::window::view {
namespace {

// The provider's own tasks; none where it keeps none.
const std::vector<agents::ProviderTask>* provider_tasks_of(const AgentClient* client) {
    const BackgroundTasks* tasks = client ? client->as<BackgroundTasks>() : nullptr;
    return tasks ? &tasks->provider_tasks() : nullptr;
}

void paint_note(ui::Frame& frame, ui::Rect rect, std::string_view text, ui::Color32 color) {
    if (text.empty()) return;
    ui::Galley galley = layout_line(frame, text, 11.0f, color, rect.width());
    ui::paint_galley(*ImGui::GetWindowDrawList(), {rect.left + 2.0f, rect.top + 3.0f}, galley, frame.fonts());
}

void begin_row(ui::Rect rect) { ImGui::SetCursorScreenPos(ImVec2(rect.left, rect.top)); }

}  // namespace

float codex_drawer_height_limit(float available) {
    return std::min(std::max(available, 0.0f) * kCodexDrawerShare, kCodexDrawerMaxHeight);
}

bool drawer_compact(ui::Rect region, bool card_or_tasks) {
    return card_or_tasks || region.height() < kDrawerCompactBelow;
}

bool drawer_folded(ui::Rect region, bool card_or_tasks) {
    return card_or_tasks && region.height() < kDrawerCompactBelow;
}

float transcript_reading_height(ui::Rect region) {
    const int lines = drawer_compact(region) ? kReadingLinesShort : kReadingLines;
    return static_cast<float>(lines) * kTranscriptLineHeight + kTranscriptRowPadding;
}

float inspector_reading_least(ui::Rect) {
    return kInspectorHeadHeight + static_cast<float>(kReadingLinesShort) * kTranscriptLineHeight +
           kTranscriptRowPadding + kInspectorFlowGap;
}

float drawer_card_least(const ApprovalCard& card, float width, bool details, bool error_row) {
    // Its title, a few lines of its text (of open details more) and its buttons.
    return approval_card_least_height(card, width, details, error_row);
}

float inspector_reading_height(ui::Rect region) {
    return kInspectorHeadHeight + transcript_reading_height(region) + kInspectorFlowGap;
}

DrawerLayout conversation_drawer_layout(ui::Rect region, bool has_card, float task_height, float card_height,
                                        bool settings, float card_least, bool credits) {
    DrawerLayout l;
    const bool compact = drawer_compact(region, has_card || task_height > 0.0f);
    const bool folded = drawer_folded(region, has_card || task_height > 0.0f);
    float bottom = region.bottom;
    auto take = [&](float height) {
        const ui::Rect r{region.left, bottom - height, region.right, bottom};
        bottom = r.top;
        return r;
    };
    const float gauge = folded ? 0.0f : compact ? kDrawerGaugeCompactHeight : kDrawerGaugeHeight;
    l.credits = take(credits ? gauge : 0.0f);
    l.gauge = take(gauge);
    l.settings = take(settings && !folded ? (compact ? kDrawerSettingsCompactHeight : kDrawerSettingsHeight) : 0.0f);
    l.note = take(folded ? 0.0f : kDrawerNoteHeight);
    l.composer = take(compact ? kComposerCompactHeight : kComposerHeight);
    // The person's reading room first: the rows above the transcript and its
    // reading lines. The card and the task panel share what is left, the card
    // first served; a card given less than it needs scrolls within its place,
    // and the task panel keeps its smallest height while the card has room.
    float room = bottom - region.top - inspector_reading_height(region);
    const float room_least = bottom - region.top - inspector_reading_least(region);
    const float task_least =
        task_height > 0.0f ? (folded ? kDrawerCardScrollMin : kDrawerTaskMinHeight) + kDrawerGap : 0.0f;
    if (folded && has_card && task_height > 0.0f) {
        // Both in a short region share what the reading lines leave (the
        // toolbar scrolls out of view above them), each scrolling in its part.
        const float shared =
            std::max(bottom - region.top - transcript_reading_height(region) - kInspectorFlowGap - 2.0f * kDrawerGap,
                     2.0f * kDrawerSharedScrollMin);
        // The card keeps its least height (its title and buttons) while the
        // panel keeps a row; the panel's list scrolls.
        const float card_keeps = std::max(kDrawerSharedScrollMin, std::min(card_least, shared - kDrawerSharedScrollMin));
        card_height = std::max(std::min(card_height, std::max(shared / 2.0f, shared - task_height)), card_keeps);
        task_height = std::max(std::min(task_height, shared - card_height), kDrawerSharedScrollMin);
    } else {
        if (has_card) {
            const float keep = std::min(card_least, room_least - task_least - kDrawerGap);
            card_height =
                std::min(card_height, std::max({room - task_least - kDrawerGap, keep, kDrawerCardScrollMin}));
            room -= card_height + kDrawerGap;
        }
        if (task_height > 0.0f)
            task_height = std::max(std::min(task_height, room - kDrawerGap),
                                   has_card || folded ? kDrawerCardScrollMin : kDrawerTaskMinHeight);
    }
    if (has_card) {
        bottom -= kDrawerGap;
        l.card = take(card_height);
    } else {
        l.card = {region.left, bottom, region.right, bottom};
    }
    if (task_height > 0.0f) {
        bottom -= kDrawerGap;
        l.tasks = take(task_height);
    } else {
        l.tasks = {region.left, bottom, region.right, bottom};
    }
    l.drawer = {region.left, bottom, region.right, region.bottom};
    return l;
}

float conversation_drawer_task_height(ui::Rect region, const AgentSessionState& s) {
    if (running_provider_tasks(provider_tasks_of(s.client.get())).empty()) return 0.0f;
    return std::clamp(region.height() * 0.35f, 72.0f, 320.0f) + 44.0f;
}

DrawerLayout conversation_drawer_layout_of(ui::Rect region, const AgentSessionState& s, const ApprovalCard* card) {
    const bool details = card && s.question_form.details_open.count(card->request_id) > 0;
    const bool error_row = card && approval_error_row(*card, &s.question_form);
    float card_height = card ? approval_card_height(*card, region.width(), details, error_row) : kDrawerCardHeight;
    // Details the person opened keep their lines beyond it (they grow the card upwards).
    if (card && !details && s.client && s.client->as<TurnSettings>())
        card_height = std::min(card_height, std::max(codex_drawer_height_limit(region.height()),
                                                     drawer_card_least(*card, region.width(), false, error_row)));
    return conversation_drawer_layout(
        region, card != nullptr, conversation_drawer_task_height(region, s), card_height,
        s.client && (s.client->as<SetupForm>() || s.client->as<SessionSetup>()),
        card ? drawer_card_least(*card, region.width(), details, error_row) : kDrawerCardHeight,
        s.client && s.inspector.show_credits);
}

bool acp_drawer_shows_credits(providers::ProviderCli provider, bool codex, std::optional<double> latest_credits) {
    if (codex) return false;
    return provider == providers::ProviderCli::KiroCli || (latest_credits && std::isfinite(*latest_credits));
}

std::string acp_credits_text(std::optional<double> latest_credits) {
    if (latest_credits && std::isfinite(*latest_credits))
        return fmt::format("{:.2f} in latest usage report \u00b7 balance unavailable", *latest_credits);
    return "balance not exposed through this connection";
}

DrawerOutcome draw_conversation_drawer(ui::Frame& frame, ui::Rect region, AgentSessionState& s,
                                       const ApprovalCard* card, bool enabled) {
    DrawerOutcome out;
    AgentClient* client = s.client.get();
    const std::optional<ModelCatalogue> catalogue = model_catalogue_of(client);
    const SessionSetup* advertising = client ? client->as<SessionSetup>() : nullptr;
    const std::optional<agents::SettingsView> advertised =
        advertising ? std::optional(advertising->advertised_settings()) : std::nullopt;
    ReportedSettings* settings = client ? client->as<ReportedSettings>() : nullptr;
    const std::vector<agents::ProviderTask> tasks = running_provider_tasks(provider_tasks_of(client));
    const DrawerLayout l = conversation_drawer_layout_of(region, s, card);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddLine(ImVec2(l.drawer.left, l.drawer.top - 4.0f), ImVec2(l.drawer.right, l.drawer.top - 4.0f),
                    col(ui::LINE));

    if (!tasks.empty()) {
        begin_row(l.tasks);
        // The panel in a child of its place, so its frame keeps to the
        // drawer's width; given too little room it keeps its smallest height
        // and scrolls in its place, its scroll bar showing.
        const bool fits =
            l.tasks.height() + 0.5f >= std::min(conversation_drawer_task_height(region, s), kDrawerTaskMinHeight);
        ImGui::BeginChild("##tasks-place", ImVec2(l.tasks.width(), l.tasks.height()), false,
                          ImGuiWindowFlags_NoBackground |
                              (fits ? ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
                                    : ImGuiWindowFlags_AlwaysVerticalScrollbar));
        // The panel's frame is its list and kDrawerTaskChrome, with its margins above and below.
        const float list = (fits ? l.tasks.height() : kDrawerTaskMinHeight) - kDrawerTaskChrome - 8.0f;
        if (BackgroundTasks* own = client->as<BackgroundTasks>())
            (void)draw_provider_task_panel(frame, *own, tasks, s.inspector.tasks, std::max(list, 1.0f));
        ImGui::EndChild();
    }
    if (card) {
        // A question's form scrolls within the card, and open details down
        // to a few lines; below this its heading and buttons would overlap.
        const bool details = s.question_form.details_open.count(card->request_id) > 0;
        const float least =
            approval_card_least_height(*card, l.card.width(), details, approval_error_row(*card, &s.question_form));
        if (l.card.height() + 0.5f >= least) {
            out.answer = draw_agent_desk_approval(frame, l.card, *card, &s.question_form);
        } else {
            // Too little room: the card at its least height scrolls in its
            // place, its scroll bar showing, so no button lies under another;
            // it stays scrolled to its buttons until the pointer is over it.
            begin_row(l.card);
            ImGui::BeginChild(("##card-scroll-" + card->request_id).c_str(), ImVec2(l.card.width(), l.card.height()),
                              false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysVerticalScrollbar);
            // The card's own width, so its buttons wrap as they would unscrolled;
            // the bar lies over its right padding.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ui::Rect whole{at.x, at.y, at.x + l.card.width(), at.y + least};
            out.answer = draw_agent_desk_approval(frame, whole, *card, &s.question_form);
            ImGui::SetCursorScreenPos(at);
            ImGui::Dummy(ImVec2(whole.width(), least));
            // Its first frames (the content size is known from the second) and
            // every frame without the pointer.
            int& shown = *ImGui::GetStateStorage()->GetIntRef(ImGui::GetID("##frames-shown"), 0);
            if (shown < 3 || !ImGui::IsWindowHovered()) ImGui::SetScrollY(ImGui::GetScrollMaxY());
            if (shown < 3) ++shown;
            ImGui::EndChild();
        }
    }

    const bool pending = s.pending_instruction.has_value();
    const bool can_send = enabled && !pending;
    const bool running = conversation_turn_running(s);
    std::optional<std::string> submitted =
        draw_structured_composer(frame, l.composer, s.console, s.composer, s.composer_input, can_send, running,
                                 client ? client->awaiting_label() : std::nullopt);

    if (l.note.height() <= 0.0f) {
        // A folded drawer has no note line.
    } else if (pending) paint_note(frame, l.note, kWaitingToSave, ui::TEXT_MUTED);
    else if (const PromptQueue* queue = client ? client->as<PromptQueue>() : nullptr;
             queue && queue->takes_turn_messages())
        paint_note(frame, l.note, kClaudeWorking, ui::TEXT_MUTED);
    else if (!s.inspector.setting_result.empty()) paint_note(frame, l.note, s.inspector.setting_result, ui::ERROR_ROSE);

    // A folded drawer draws neither its settings row nor its gauge.
    if (l.settings.height() > 0.0f) {
        begin_row(l.settings);
        ImGui::PushID("drawer-settings");
        ImGui::BeginGroup();
        ImGui::PushClipRect(ImVec2(l.settings.left, l.settings.top), ImVec2(l.settings.right, l.settings.bottom), true);
        const PickerCaptionsHidden compact(drawer_compact(region, card || !tasks.empty()));
        if (catalogue) {
            const std::uint8_t mode = shown_permission_mode(s.codex_permissions, s.allow_edits);
            out.codex = draw_codex_settings_footer(frame, *catalogue, mode, enabled, l.settings.width());
        } else if (advertised && settings) {
            const bool busy = client->busy() || client->turn_running();
            apply_acp_setting_changes(
                s, draw_model_effort_controls(frame, *advertised, busy, &settings->permission_policy(), true,
                                              l.settings.width()));
            if (std::string& error = settings->setting_error(); !error.empty()) {
                ImGui::SameLine();
                if (ImGui::SmallButton("Dismiss setting error")) error.clear();
            }
        }
        ImGui::PopClipRect();
        ImGui::EndGroup();
        ImGui::PopID();
    }

    // The gauge's value ends at the drawer's right edge, inside the desk.
    begin_row(l.gauge);
    if (client && l.gauge.height() > 0.0f) {
        ImGui::BeginChild("##drawer-gauge", ImVec2(l.gauge.width(), l.gauge.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse);
        const AgentUsage usage = client->usage();
        if (usage.context_percent) draw_context_percent_gauge(static_cast<float>(*usage.context_percent));
        else draw_context_usage_gauge(usage.context_used, usage.context_window);
        ImGui::EndChild();
        if (!catalogue && s.inspector.show_credits && l.credits.height() > 0.0f) {
            begin_row(l.credits);
            ImGui::BeginChild("##drawer-credits", ImVec2(l.credits.width(), l.credits.height()), false,
                              ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                  ImGuiWindowFlags_NoScrollWithMouse);
            draw_optional_gauge_row("Credits", std::nullopt, acp_credits_text(usage.latest_credits));
            ImGui::EndChild();
        }
    }

    // A submitted text is handled once, in the frame the composer returned it.
    if (submitted && !pending) {
        // The first message creates the conversation the setup form describes;
        // it goes out once the conversation exists.
        if (conversation_awaits_setup(s))
            if (Result<void> created = create_conversation_for_message(s); !created) {
                s.setup_error = created.error();
                return out;
            }
        if (catalogue) handle_codex_drawer_text(s, *submitted);
        else handle_acp_drawer_text(s, *submitted);
    }
    return out;
}

}  // namespace vantoril::window::view
