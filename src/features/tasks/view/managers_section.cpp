/*
 * Draws the managers page and turns its clicks into requests. draw_managers_page opens a panel and
 * hands over to draw_managers_page_here, which paints the background and opens the scrolling child
 * where draw_managers_section_body sets out the rows. Role rows and the message form stand at
 * offsets computed from the font size, while the configuration block and the collapsible lists
 * follow the cursor. The snapshot is only read: choices and drafts are kept in the caller's
 * ManagerSectionState, and buttons build their requests from both and send them through
 * ManagerSectionActions, with `status` taking the error text.
 */
#include "features/tasks/view/managers_section.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/widgets.h"
#include "core/central_views.h"
#include "core/inspector_card.h"
#include "core/composer_control.h"
#include "core/manager_filters.h"
#include "features/tasks/delivery_queue_rows.h"
#include "features/tasks/view/delivery_queue_rows.h"
#include "desks/view/agent_picker.h"
#include "manager/manager_export.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

using manager::ManagerRecord;
constexpr float kGap = 6.0f;
constexpr float kSmall = 11.0f;
// Height kept for the wrapped note under the assignment row: two small lines and a gap, 2 * 11 + 6
// = 28 points.
constexpr float kNoteHeight = 2 * kSmall + kGap;
constexpr ui::Color32 kRowError = ui::Color32::rgb(0xFF8080);
constexpr ui::Color32 kOutcomeApplied = ui::Color32::rgb(0x00F5A0);
constexpr ui::Color32 kOutcomeFailed = ui::Color32::rgb(0xFF6A8A);

// Falls back to the current font when the small one cannot be had, and pops only what it pushed.
// The text is passed with its end pointer, so a string_view needs no terminator and a "%" prints
// as it is. A wrap position of 0 wraps at the window's right edge.
void small_text(ui::Frame& frame, std::string_view text, bool wrap = false) {
    ImFont* font = frame.fonts().font(ui::FontFamily::Proportional, kSmall);
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(ui::TEXT_MUTED));
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
}

void drag_u32(const char* id, std::uint32_t& value, PolicyBounds bounds, const char* format = "%u",
              float width = 70.0f) {
    // DragInt edits an int, so the value passes through a copy and is written back only on a
    // change: a stored value outside the bounds stays as it is until someone edits it. AlwaysClamp
    // holds typed numbers to the bounds as well as dragged ones.
    int v = static_cast<int>(value);
    ImGui::SetNextItemWidth(width);
    if (ImGui::DragInt(id, &v, 0.25f, static_cast<int>(bounds.low), static_cast<int>(bounds.high), format,
                       ImGuiSliderFlags_AlwaysClamp))
        value = clamp_to(v, bounds);
}

// The height of one framed row with its gap: 14 + 8 + 6 = 28 at font size 14. The page and form
// offsets below are built from it.
float step(float font) { return font + 8.0f + kGap; }

// A row's width, kept clear of the close tab an open inspector stands over
// the page's right edge.
float row_room() { return std::max(ImGui::GetContentRegionAvail().x - kCloseTabWidth, 1.0f); }

// The width a button of `label` takes with the gap before it.
float button_room(std::string_view label) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // As the gap before the button is counted in, the widths of several buttons on a row can
    // simply be added up.
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2 * style.FramePadding.x +
           style.ItemSpacing.x;
}

// The two choices give up width, down to kNarrowChoice each, so that the button
// stays on the row in a narrow window.
constexpr float kAssignScopeWidth = 160.0f;
constexpr float kAssignAgentWidth = 170.0f;
constexpr float kNarrowChoice = 80.0f;

}  // namespace

// Shares what the labels leave among five fields. With 700 available and 400 of labels each gets
// 60; with 1000 the share of 120 is held to 70, and with 500 the share of 20 is raised to 40, so
// the row then runs past the width.
float policy_row_drag_width(float available, float labels) {
    return std::clamp((available - labels) / 5, 40.0f, 70.0f);
}

// Full widths when there is room for both, otherwise each shrinks in proportion. A spare of 200
// against the 330 wanted gives about 97 and 103. A spare of 100 is first raised to 160, which
// gives 77.6 and 82.4, and the scope is then lifted to its minimum of 80.
AssignmentRowWidths assignment_row_widths(float available, float labels_and_button) {
    const float spare = available - labels_and_button;
    const float wanted = kAssignScopeWidth + kAssignAgentWidth;
    if (spare >= wanted) return {kAssignScopeWidth, kAssignAgentWidth};
    const float share = std::max(spare, 2 * kNarrowChoice) / wanted;
    return {std::max(kNarrowChoice, kAssignScopeWidth * share), std::max(kNarrowChoice, kAssignAgentWidth * share)};
}

namespace {

void draw_manager_assignment_row(const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                                 const std::vector<manager::AgentRecord>& agents, ManagerSectionState& section,
                                 ManagerSectionActions& host, std::optional<std::string>& status) {
    constexpr const char* kAssign = "Assign / replace manager";
    const ImGuiStyle& style = ImGui::GetStyle();
    const float available = row_room();
    // ImGui sets a combo's label to the right of its box, ItemInnerSpacing away, so both labels
    // take width from the row.
    const float labels =
        ImGui::CalcTextSize("Manager scope").x + ImGui::CalcTextSize("Manager agent").x + 2 * style.ItemInnerSpacing.x;
    // Two item gaps, one for each SameLine between the three controls.
    const float button = ImGui::CalcTextSize(kAssign).x + 2 * style.FramePadding.x + 2 * style.ItemSpacing.x;
    // Too narrow for the labels beside the narrowest choices: the labels give
    // way (each shows over its choice on hover) so the button stays whole.
    const bool labelled = available >= labels + button + 2 * kNarrowChoice;
    // When the labels are dropped their width goes back to the two choices, so the same widths
    // function serves both layouts.
    const AssignmentRowWidths widths = assignment_row_widths(available, (labelled ? labels : 0.0f) + button);
    ImGui::SetNextItemWidth(widths.scope);
    const std::string scope_text = scope_closed_text(workspace, section.scope_room);
    const bool scope_open = ImGui::BeginCombo(labelled ? "Manager scope" : "##Manager scope", scope_text.c_str());
    // Asked before the entries are drawn, because IsItemHovered speaks of the last item submitted.
    if (!labelled && ImGui::IsItemHovered()) ImGui::SetTooltip("Manager scope");
    if (scope_open) {
        // No room chosen stands for the whole workspace.
        if (ImGui::Selectable(std::string(kWholeWorkspace).c_str(), !section.scope_room)) section.scope_room.reset();
        // Ids and names are parallel lists, so the loop stops at the shorter one: three ids with
        // two names give two entries.
        for (std::size_t i = 0; i < workspace.group_ids.size() && i < workspace.groups.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(workspace.groups[i].c_str(), section.scope_room == workspace.group_ids[i].value()))
                section.scope_room = workspace.group_ids[i].value();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    // Drawn after the scope combo, so a room picked in this frame already applies to the agents
    // offered here.
    draw_agent_picker(labelled ? "Manager agent" : "##Manager agent", section.agent_choice, agents, section.scope_room,
                      widths.agent);
    if (!labelled && ImGui::IsItemHovered()) ImGui::SetTooltip("Manager agent");
    ImGui::SameLine();
    if (draw_button(kAssign)) send_section_request(host, assign_role_action(state, workspace.id.value(), section), status);
}

// A click of a row's control goes to the section's host; a refusal is its sentence.
std::function<WorkspaceCommandOutcome(const workspace_net::Action&)> host_executor(ManagerSectionActions& host) {
    // The host is captured by reference, so the returned function may not outlive it; the message
    // form uses it up within one call. A failed request becomes a refusal whose text the delivery
    // row copies to `status`, while a success carries an empty text that is not shown.
    return [&host](const workspace_net::Action& action) {
        if (auto done = host.run_panel_host_action(action); !done)
            return WorkspaceCommandOutcome::refused(done.error());
        return WorkspaceCommandOutcome::applied({});
    };
}

// One worker launch of the queue: its label, its error, and its cancel while queued.
void draw_queued_launch_row(const manager::LaunchIntent& launch, ManagerSectionActions& host,
                            std::optional<std::string>& status) {
    const LaunchRow row = queued_launch_row(launch);
    // The launch id keeps the cancel buttons apart, as they share one label.
    ImGui::PushID(static_cast<int>(row.id));
    ImGui::AlignTextToFramePadding();
    draw_label(row.label);
    if (row.error) {
        ImGui::SameLine();
        ImGui::TextColored(colour(kRowError), "%s", row.error->c_str());
    }
    // The row carries a cancel action only when the launch can still be cancelled, so its absence
    // leaves out the button altogether.
    if (row.cancel) {
        ImGui::SameLine();
        if (draw_button(kCancelQueuedLaunch)) send_section_request(host, *row.cancel, status);
    }
    ImGui::PopID();
}

// The "Launch template" entries: the workspace's templates in stored order.
bool draw_template_choices(std::optional<std::uint64_t>& chosen, std::span<const manager::WorkerTemplate> templates,
                           std::uint64_t workspace_id) {
    // Becomes true only when a different template is picked: clicking the one already chosen
    // leaves `chosen` as it was and reports no change.
    bool changed = false;
    for (const manager::WorkerTemplate& t : templates) {
        if (t.workspace_id != workspace_id) continue;
        ImGui::PushID(static_cast<int>(t.id));
        if (ImGui::Selectable(t.name.c_str(), chosen == t.id) && chosen != t.id) {
            chosen = t.id;
            changed = true;
        }
        ImGui::PopID();
    }
    return changed;
}

void draw_worker_templates_section(ui::Frame& frame, ManagerSectionActions& host,
                                   const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                                   const std::vector<manager::AgentRecord>& agents, ManagerSectionState& section,
                                   std::optional<std::string>& status) {
    draw_wrapped_label(kTemplatesIntro, ui::TEXT_MUTED);
    ui::draw_text_field("##template-name", section.template_name, "", 260.0f);
    // No room is given here, unlike in the assignment row, so the picker is not tied to the chosen
    // scope.
    draw_agent_picker("Template source", section.template_agent, agents, std::nullopt);
    // The button can be pressed with nothing chosen or typed: a missing agent goes out as id 0 and
    // the name as it stands, and the host's answer decides. Its error becomes the status; a
    // success leaves the status alone.
    if (draw_button("Save template from agent"))
        if (auto done = host.create_template_from_session(section.template_agent.value_or(0),
                                                        std::string(section.template_name));
            !done)
            status = done.error();
    // Set only by templates of this workspace, so the line saying there are none also shows when
    // other workspaces have some.
    bool any = false;
    for (const manager::WorkerTemplate& t : state.templates)
        if (t.workspace_id == workspace.id.value()) {
            any = true;
            draw_label(template_row(t));
        }
    if (!any) small_text(frame, "No worker templates in this workspace yet.");
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("Launch template", launch_template_closed_text(state, section.launch_template).c_str())) {
        draw_template_choices(section.launch_template, state.templates, workspace.id.value());
        ImGui::EndCombo();
    }
    ui::draw_text_field("##worker-name", section.worker_name, "Agent name", 260.0f);
    // There are two stages: with no usable template chosen the button is not drawn at all, and
    // with one chosen it is drawn but disabled for as long as launch_worker_action yields no
    // action.
    if (!state.templates.empty() && chosen_launch_template(state, workspace.id.value(), section.launch_template)) {
        const std::optional<workspace_net::Action> launch = launch_worker_action(state, workspace.id.value(), section);
        // The second test of `launch` guards the dereference, so that it does not rest on how
        // draw_button treats a disabled button.
        if (draw_button("Launch agent", launch.has_value()) && launch) send_section_request(host, *launch, status);
    }
}

void draw_launch_queue_and_outcomes(ui::Frame& frame, ManagerSectionActions& host,
                                    const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                                    std::optional<std::string>& status) {
    bool any = false;
    for (const manager::LaunchIntent* launch : manager::collect_workspace_launches(state, workspace.id.value())) {
        any = true;
        draw_queued_launch_row(*launch, host, status);
    }
    if (!any) small_text(frame, "No worker launches in this workspace.");
    // The message goes in as an argument of "%s", so a percent sign in it is printed and not read
    // as a format.
    for (const manager::CommandOutcome* o : listed_outcomes(state, workspace.id.value()))
        ImGui::TextColored(colour(o->success ? kOutcomeApplied : kOutcomeFailed), "%s", o->message.c_str());
    for (std::string_view help : listed_help_requests(state)) draw_label(help);
}

void draw_lists(ui::Frame& frame, ManagerSectionActions& host, const manager::ManagerSnapshot& state,
                const storage::Workspace& workspace, const std::vector<manager::AgentRecord>& agents,
                std::string_view origin, ManagerSectionState& section, std::optional<std::string>& status) {
    // The body of a closed header is not run, so its fields, pickers and lists are neither built
    // nor drawn. For the message form that includes the composer control, which gets no call while
    // the header is closed.
    if (ImGui::CollapsingHeader("Worker templates"))
        draw_worker_templates_section(frame, host, state, workspace, agents, section, status);
    if (ImGui::CollapsingHeader("Messages and queued deliveries")) draw_manager_message_form(frame, host, state, workspace, origin, agents, section, status);
    if (ImGui::CollapsingHeader("Launch queue and outcomes")) draw_launch_queue_and_outcomes(frame, host, state, workspace, status);
}

}  // namespace

void draw_manager_message_form(ui::Frame& frame, ManagerSectionActions& host, const manager::ManagerSnapshot& state,
                               const storage::Workspace& workspace, std::string_view origin,
                               std::span<const manager::AgentRecord> agents, ManagerSectionState& section,
                               std::optional<std::string>& status) {
    // Each part is put at its own offset from where the form begins, so the height a widget really
    // takes does not shift the ones below it.
    const MessageFormRows rows = message_form_rows(ImGui::GetFontSize());
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 120.0f);
    auto at = [&](float offset) { ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + offset)); };
    small_text(frame, fmt::format("Origin {}", origin));
    at(rows.recipient);
    draw_agent_picker("Recipient", section.message_agent, agents, std::nullopt);
    at(rows.text);
    // The area leaves the dictation control its corner, so the control takes the pointer.
    const float control = std::clamp(rows.text_height, 18.0f, 30.0f) + 6.0f;
    // At font size 14 the area is 3 * 14 + 8 = 50 high, so the control gets 30 + 6 = 36 points,
    // and the area ends that much short of the right edge.
    ui::draw_text_area("##manager-message-text", section.message_text, "", rows.text_height,
                       ImGui::GetContentRegionAvail().x - control);
    // The active state and the rectangle belong to the last item, so they are read before anything
    // else is submitted. The rectangle handed to the control is then widened by `control` to take
    // in the corner left free.
    const bool focused = ImGui::IsItemActive();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const bool can_queue = section.message_agent.has_value();
    // The control in the composer's corner (dictation); a finished dictation may queue the message.
    const core::ComposerControlOutcome dictated = core::draw_composer_control(
        frame, {section.message_text, workspace.id.value(), workspace.id.value(), true, focused,
                ui::Rect{min.x, min.y, max.x + control, max.y}, workspace.id.value(),
                fmt::format("manager-message-{}", workspace.id.value())});
    at(rows.queue);
    // A finished dictation meets the same conditions as the button: a recipient and some text. The
    // text is tested only here, after the control has had message_text in hand, so that it is
    // judged as it now stands.
    if (draw_button(kQueueMessage, can_queue && !section.message_text.empty()) ||
        (dictated.send && can_queue && !section.message_text.empty()))
        queue_section_message(section, host, status);
    at(rows.rationale);
    ui::draw_text_field("##cancellation-rationale", section.cancellation_rationale, kCancellationRationaleHint,
                        std::min(width, 520.0f));
    const std::vector<const manager::Delivery*> listed = listed_deliveries(state, workspace.id.value());
    // One executor serves all rows of this frame.
    const auto execute = host_executor(host);
    float y = rows.first_delivery;
    for (const manager::Delivery* d : listed) {
        at(y);
        ImGui::PushID(static_cast<int>(d->id));
        // The rationale field was drawn above, so the rows are built with the text as typed in
        // this very frame.
        draw_delivery_queue_row(delivery_queue_row(*d, workspace.id.value(), state, section.cancellation_rationale), execute,
                                status);
        ImGui::PopID();
        y += rows.delivery_step;
    }
    // The form ends with an item in either case, the empty line or a Dummy of no size, so that the
    // moved cursor counts towards the window's content and the next header follows from here.
    at(y);
    if (listed.empty()) small_text(frame, empty_deliveries_line(state, workspace.id.value()));
    else ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

// At font size 14: pause 20, assignment 48, note 76, first_role 104. A role block is 7 to its row,
// 28 for the row, then 11 + 6 for the budget line, 52 in all. `lists` is the place with no roles,
// 110; the body adds each role's block and event lines to that.
ManagersPageRows managers_page_rows(float font) {
    ManagersPageRows r;
    r.intro = 0;
    r.pause = font + kGap;
    r.assignment = r.pause + step(font);
    r.note = r.assignment + step(font);
    r.first_role = r.note + kNoteHeight;
    r.role_row = 1.0f + kGap;
    r.role_block = r.role_row + step(font) + kSmall + kGap;
    r.lists = r.first_role + kGap;
    r.header_step = step(font);
    return r;
}

// At font size 14: recipient 17, text 45 with a height of 50, queue 101, rationale 129 and
// first_delivery 157. Deliveries follow 28 apart, so the third stands at 213.
MessageFormRows message_form_rows(float font) {
    MessageFormRows r;
    r.recipient = kSmall + kGap;
    r.text = r.recipient + step(font);
    r.text_height = 3 * font + 8.0f;
    r.queue = r.text + r.text_height + kGap;
    r.rationale = r.queue + step(font);
    r.first_delivery = r.rationale + step(font);
    r.delivery_step = step(font);
    return r;
}

ui::Rect managers_page_content(ui::Rect area) {
    return {area.left + kPageMarginX, area.top + kPageMarginY, std::max(area.right - kPageMarginX, area.left + 1),
            std::max(area.bottom - kPageMarginY, area.top + 1)};
}

namespace {

void draw_manager_mode_choices(manager::ManagerMode& mode) {
    using M = manager::ManagerMode;
    const std::pair<M, const char*> modes[] = {
        {M::OnDemand, "On demand"}, {M::UntilComplete, "Until complete"}, {M::AlwaysAvailable, "Always available"}};
    // A click writes straight to the caller's mode, which is the working policy's when the editor
    // calls this.
    for (const auto& [m, label] : modes)
        if (ImGui::Selectable(label, mode == m)) mode = m;
}

// "None", then the tasks of the managers' workspace in stored order.
void draw_objective_task_choices(std::optional<std::uint64_t>& objective, std::span<const manager::ManagedTask> tasks,
                                 std::uint64_t workspace_id) {
    if (ImGui::Selectable("None", !objective)) objective.reset();
    for (const manager::ManagedTask& t : tasks) {
        if (t.workspace_id != workspace_id) continue;
        // The id and not the title tells the entries apart, so tasks with equal titles still work
        // as separate choices.
        ImGui::PushID(static_cast<int>(t.id));
        if (ImGui::Selectable(t.title.c_str(), objective == t.id)) objective = t.id;
        ImGui::PopID();
    }
}

}  // namespace

// Edits `policy` in place and sends nothing: in the configuration block this is the section's
// working policy, which leaves the page only with "Save policy".
void draw_manager_policy_editor(ui::Frame& frame, manager::ManagerPolicy& policy,
                                std::span<const manager::ManagedTask> tasks,
                                std::span<const manager::WorkerTemplate> templates, std::uint64_t workspace_id) {
    (void)frame;
    const float font = ImGui::GetFontSize();
    // ImGui writes into the string's own buffer, whose size is the capacity plus the terminator.
    // CallbackResize with ui::resize_string lets the string grow as text is typed; without it the
    // input would stop at the present capacity.
    ImGui::InputTextMultiline("##manager-instructions", policy.instructions.data(), policy.instructions.capacity() + 1,
                              ImVec2(ImGui::CalcItemWidth(), 6 * font + 8.0f), ImGuiInputTextFlags_CallbackResize,
                              ui::resize_string, &policy.instructions);
    // The multi-line input has no hint of its own, so one is painted over it while it is empty and
    // not being edited.
    if (policy.instructions.empty() && !ImGui::IsItemActive()) {
        const ImVec2 at = ImGui::GetItemRectMin();
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + pad.x, at.y + pad.y), col(ui::TEXT_MUTED),
                                            "Manager instructions / objective");
    }
    ImGui::SetNextItemWidth(200.0f);
    // mode_name's result is copied into a string because BeginCombo needs a terminated one.
    if (ImGui::BeginCombo("Operation", std::string(mode_name(policy.mode)).c_str())) {
        draw_manager_mode_choices(policy.mode);
        ImGui::EndCombo();
    }
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("Objective task", objective_closed_text(policy, tasks).c_str())) {
        draw_objective_task_choices(policy.objective_task_id, tasks, workspace_id);
        ImGui::EndCombo();
    }
    // The five drag values narrow together, so that the row keeps to the width.
    const char* const labels[] = {"Workers", "Run turns", "Turns/min", "Daily turns", "Peer hops"};
    // These labels are only measured here and are written out again below, so a changed wording
    // has to be changed in both places. Five labels and five fields make ten items on the row,
    // hence nine gaps.
    float label_width = 0;
    for (const char* label : labels) label_width += ImGui::CalcTextSize(label).x;
    const float drag = policy_row_drag_width(ImGui::GetContentRegionAvail().x,
                                             label_width + 9 * ImGui::GetStyle().ItemSpacing.x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Workers");
    ImGui::SameLine();
    drag_u32("##workers", policy.max_active_workers, kWorkerBounds, "%u", drag);
    ImGui::SameLine();
    ImGui::TextUnformatted("Run turns");
    ImGui::SameLine();
    drag_u32("##run-turns", policy.max_turns_per_run, kRunTurnBounds, "%u", drag);
    ImGui::SameLine();
    ImGui::TextUnformatted("Turns/min");
    ImGui::SameLine();
    drag_u32("##turns-minute", policy.max_turns_per_minute, kTurnsPerMinuteBounds, "%u", drag);
    ImGui::SameLine();
    ImGui::TextUnformatted("Daily turns");
    ImGui::SameLine();
    drag_u32("##daily-turns", policy.daily_turn_allowance, kDailyTurnBounds, "%u", drag);
    ImGui::SameLine();
    ImGui::TextUnformatted("Peer hops");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(kPeerHopsHover).c_str());
    ImGui::SameLine();
    // The policy keeps the hops in a uint8_t while drag_u32 takes a uint32_t, so the value goes
    // through a copy that is written back in each frame. The upper bound must stay within 255, as
    // the cast would turn 256 into 0.
    std::uint32_t hops = policy.max_peer_hops;
    drag_u32("##peer-hops", hops, kPeerHopBounds, "%u", drag);
    policy.max_peer_hops = static_cast<std::uint8_t>(hops);
    bool scheduled = policy.schedule_minutes.has_value();
    // The checkbox works on a copy, and whether schedule_minutes holds a value is what counts as
    // switched on. The optional is tested again below, so the minutes field comes or goes in the
    // same frame and is never dereferenced empty.
    if (ImGui::Checkbox("Scheduled checks while Vantoril is open", &scheduled)) set_scheduled_checks(policy, scheduled);
    if (policy.schedule_minutes) {
        ImGui::SameLine();
        drag_u32("##schedule", *policy.schedule_minutes, kScheduleBounds, "%u minutes");
    }
    ImGui::TextUnformatted("Allowed worker launch templates:");
    for (const manager::WorkerTemplate& t : templates) {
        if (t.workspace_id != workspace_id) continue;
        // The policy is touched only when the box is clicked, through set_template_allowed, with
        // the new state of this one template.
        bool allowed = template_allowed(policy, t.id);
        ImGui::PushID(static_cast<int>(t.id));
        if (ImGui::Checkbox(t.name.c_str(), &allowed)) set_template_allowed(policy, t.id, allowed);
        ImGui::PopID();
    }
}

void draw_manager_configuration_block(ui::Frame& frame, ManagerSectionState& section,
                                      const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                                      ManagerSectionActions& host, std::optional<std::string>& status) {
    ImGui::PushID("manager-configuration");
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // At least 40 points wide, however narrow the page.
    const float right = start.x + std::max(ImGui::GetContentRegionAvail().x, 40.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 6.0f, start.y + 6.0f));
    // The contents are inset by 6 points on both sides, hence 12 off the item width. The pushed
    // width also sizes the instructions box, which asks for CalcItemWidth.
    ImGui::PushItemWidth(right - start.x - 12.0f);
    ImGui::BeginGroup();
    {
        // The bold face at the body size, so that the rows below keep their places.
        const float size = ImGui::GetFontSize();
        ImFont* bold = frame.fonts().font(ui::FontFamily::ProportionalBold, size);
        // The current font is pushed when there is no bold one, so that the PopFont below has its
        // match either way.
        ImGui::PushFont(bold ? bold : ImGui::GetFont());
        const float scale = ImGui::GetCurrentWindow()->FontWindowScale;
        // Brings the bold face to the body size whatever size it was loaded at: with a window
        // scale of 1, a face of 28 and a body of 14 give a scale of 0.5. The old scale must be put
        // back afterwards, or the rest of the window would be drawn at this one.
        ImGui::SetWindowFontScale(scale * size / ImGui::GetFontSize());
        ImGui::TextUnformatted("Manager configuration");
        ImGui::SetWindowFontScale(scale);
        ImGui::PopFont();
    }
    draw_manager_policy_editor(frame, section.working_policy, state.tasks, state.templates, workspace.id.value());
    if (draw_button("Save policy")) save_manager_policy(section, state, host, status);
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    // The group's rectangle gives the height only now, so the frame is drawn last. As a mere
    // outline it can lie on top of the contents and needs no split channels.
    const ImVec2 end(right - 1.0f, ImGui::GetItemRectMax().y + 6.0f);
    ImGui::GetWindowDrawList()->AddRect(start, end, ImGui::GetColorU32(ImGuiCol_Border), 4.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x, end.y + kGap));
    ImGui::Dummy(ImVec2(1.0f, 1.0f));
    ImGui::PopID();
}

void draw_managers_section_body(ui::Frame& frame, ManagerSectionActions& host, const manager::ManagerSnapshot& state,
                                const storage::Workspace& workspace, std::string_view origin_label,
                                ManagerSectionState& section, std::optional<std::string>& status,
                                std::optional<std::uint64_t>& console_request, const ManagerViewHeader* header) {
    const float font = ImGui::GetFontSize();
    const ManagersPageRows rows = managers_page_rows(font);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    auto at = [&](float offset) { ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + offset)); };
    // Built afresh on each call from the snapshot, and shared by the assignment row and the lists
    // at the bottom.
    const std::vector<manager::AgentRecord> agents = clone_agent_records_for_workspace_id(state, workspace.id.value());
    ImGui::TextUnformatted(kManagersIntro.data(), kManagersIntro.data() + kManagersIntro.size());
    at(rows.pause);
    if (draw_button("Pause all workspace dispatch"))
        send_section_request(host, pause_all_action(state, workspace.id.value()), status);
    // The storage's error, then "Saving manager state…" while a save runs,
    // beside the first button, so that no row moves while a save runs. The error
    // is cut to the room the saving label leaves; the whole of it on hover.
    const bool saving = header && header->saving;
    if (header && header->storage_error) {
        ImGui::SameLine(0.0f, 14.0f);
        // The 14 points are the gap that SameLine puts before the saving label, so cutting the
        // error by this much keeps both on the row.
        const float saving_width =
            saving ? ImGui::CalcTextSize(kSavingManagerState.data(), kSavingManagerState.data() + kSavingManagerState.size()).x + 14.0f
                   : 0.0f;
        const float width = std::max(ImGui::GetContentRegionAvail().x - saving_width, 40.0f);
        const float height = ImGui::GetFrameHeight();
        const ui::Galley line = layout_line(frame, *header->storage_error, font, kStorageErrorColor, width);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y + (height - line.size.y) * 0.5f}, line,
                         frame.fonts());
        // The painted line is no item of its own; the Dummy gives it the area that the hover test
        // asks about.
        ImGui::Dummy(ImVec2(line.size.x, height));
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            // Long errors wrap at 36 times the font size, 504 points at size 14.
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 36.0f);
            ImGui::TextUnformatted(header->storage_error->c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    if (saving) {
        ImGui::SameLine(0.0f, 14.0f);
        ImGui::AlignTextToFramePadding();
        ImGui::TextDisabled("%s", std::string(kSavingManagerState).c_str());
    }
    at(rows.assignment);
    draw_manager_assignment_row(state, workspace, agents, section, host, status);
    at(rows.note);
    small_text(frame, kManagersNote, true);
    float y = rows.first_role;
    // `role` and `state` are read again after a button's request has gone out, for the budget line
    // and the events, so the host must leave this snapshot in place until the page is drawn.
    for (const ManagerRecord* role : workspace_managers(state, workspace.id.value())) {
        ImGui::PushID(static_cast<int>(role->agent_id));
        at(y);
        ImGui::Separator();
        at(y + rows.role_row);
        // The header gives way to the role's four buttons: cut, whole on hover.
        const std::string header = role_header(*role, state, workspace);
        const std::string running = std::string(role_running_label(*role));
        // The pause or resume label depends on the role, so it is measured as it stands and not
        // assumed.
        const float buttons = button_room("Console") + button_room("Configure") + button_room(running) +
                              button_room("Remove role");
        ImGui::AlignTextToFramePadding();
        const ImVec2 header_at = ImGui::GetCursorScreenPos();
        // The header keeps at least 40 points, so in a very narrow window the buttons move past
        // the edge sooner than the role loses its name altogether.
        const ui::Galley header_line = layout_line(frame, header, ImGui::GetFontSize(), ui::ACCENT_CYAN,
                                                   std::max(row_room() - buttons, 40.0f));
        ui::paint_galley(*ImGui::GetWindowDrawList(), {header_at.x, header_at.y + ImGui::GetStyle().FramePadding.y},
                         header_line, frame.fonts());
        ImGui::Dummy(ImVec2(header_line.size.x, ImGui::GetFrameHeight()));
        if (header_line.elided && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", header.c_str());
        ImGui::SameLine();
        // Written only on a click, so the caller has to clear the request once it has dealt with
        // it.
        if (draw_button("Console")) console_request = role->agent_id;
        ImGui::SameLine();
        if (draw_button("Configure")) configure_role(section, *role);
        ImGui::SameLine();
        if (draw_button(role_running_label(*role))) send_section_request(host, role_running_action(*role), status);
        ImGui::SameLine();
        if (draw_button("Remove role")) send_section_request(host, remove_role_action(*role), status);
        // The budget line stands 7 + 28 = 35 points into the block at font size 14, and its own 11
        // + 6 complete the 52 of role_block.
        at(y + rows.role_row + step(font));
        small_text(frame, role_budget_line(*role));
        y += rows.role_block;
        for (const std::string& summary : role_event_summaries(state, role->agent_id)) {
            at(y);
            ImGui::TextUnformatted(summary.c_str());
            // Event lines come on top of the fixed block, 14 + 6 = 20 points each at font size 14:
            // a role with two of them takes 52 + 40 = 92, and the next role starts after that.
            y += font + kGap;
        }
        ImGui::PopID();
    }
    at(y + kGap);
    // Stands between the roles and the lists only while a role is being configured. Its height
    // varies, so the lists after it follow the cursor and have no offset of their own.
    if (section.configure_target)
        draw_manager_configuration_block(frame, section, state, workspace, host, status);
    draw_lists(frame, host, state, workspace, agents, origin_label, section, status);
}

void draw_managers_page(ui::Frame& frame, ui::Rect area, ManagerSectionActions& host,
                        const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                        ManagerSectionState& section, std::optional<std::string>& status,
                        std::optional<std::uint64_t>& console_request, const ManagerViewHeader& header) {
    frame.begin_widgets();
    // The panel is a named local that lives until the function returns, so the whole page is drawn
    // inside it.
    PanelWindow panel("##managers-page", area);
    // The origin names the workspace by its id, such as "local:7" for workspace 7, and is shown
    // above the message form.
    draw_managers_page_here(frame, area, host, state, workspace, fmt::format("local:{}", workspace.id.value()), section, status,
                            console_request, &header);
}

void draw_managers_page_here(ui::Frame& frame, ui::Rect area, ManagerSectionActions& host,
                             const manager::ManagerSnapshot& state, const storage::Workspace& workspace,
                             std::string_view origin_label, ManagerSectionState& section,
                             std::optional<std::string>& status, std::optional<std::uint64_t>& console_request,
                             const ManagerViewHeader* header, bool enabled) {
    // Draws into whatever window is current, so a caller that does not come through
    // draw_managers_page must have begun its widgets and opened a window first.
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom),
                                              col(ui::SURFACE_1));
    const ui::Rect content = managers_page_content(area);
    ImGui::SetCursorScreenPos(ImVec2(content.left, content.top));
    // The zero padding is meant for the child alone, which reads it in BeginChild. It is popped
    // before the body is drawn, so combos and tooltips opened there keep their usual padding.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##managers-section", ImVec2(content.width(), content.height()), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    // Left enabled while the manager storage refuses writes: the refusal says why.
    ImGui::BeginDisabled(!enabled);
    // With `enabled` false the whole body is drawn greyed out and takes no clicks. EndDisabled
    // comes before EndChild, as the disabled scope was opened inside the child.
    draw_managers_section_body(frame, host, state, workspace, origin_label, section, status, console_request, header);
    ImGui::EndDisabled();
    ImGui::EndChild();
}

}  // namespace vantoril::window::view
