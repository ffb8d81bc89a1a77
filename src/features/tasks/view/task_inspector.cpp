/*
 * Draws the inspector of one task from a TaskInspectorModel, as a column of sections that ends
 * with the actions. Most sections only read the task; navigation and edits write to the
 * ManagerViewState, and changes to the task go through run_task_action to the host, with `status`
 * passed along for the outcome. The sections mostly flow with ImGui's cursor, but the actions
 * section sits at offsets computed by task_action_rows, so that function and the drawing code must
 * agree on the order and height of the rows. The plan, step and handoff rows outside the anonymous
 * namespace can be drawn by other views too.
 */
#include "features/tasks/view/task_inspector.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "collaboration/collaboration_graph.h"
#include "json/record.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/widgets.h"
#include "desks/view/agent_picker.h"
#include "manager/assignment_prompt.h"
#include "desks/view/agent_row_pieces.h"
#include "ui/panel.h"

namespace vantoril::window::view {
namespace {

using manager::ManagedTask;
using S = manager::ManagedTaskState;

constexpr ui::Color32 kBlue = ui::BRAND_STOPS[0];
constexpr ui::Color32 kPurple = ui::ACCENT_VIOLET;
constexpr ui::Color32 kIndigo = ui::BRAND_STOPS[1];
constexpr ui::Color32 kAmber = ui::WARN_AMBER;
constexpr ui::Color32 kRed = ui::ERROR_ROSE;
constexpr ui::Color32 kGrey = ui::TEXT_MUTED;
constexpr ui::Color32 kPillBase = ui::SURFACE_PRESSED;
constexpr ui::Color32 kGlowBase = ui::SURFACE_1;
// task_action_rows adds this gap without asking ImGui, so it has to stay equal to the spacing the
// theme really uses.
constexpr float kRowGap = 6.0f;  // the theme's vertical item spacing
// Used both to measure the action row and to draw the picker; the two must agree or the row wraps
// in the wrong place.
constexpr float kWorkerPickerWidth = 170.0f;

// Pushes a font for the enclosing block and pops it in the destructor, so early returns and loop
// turns stay balanced. If the lookup gives no font, nothing is pushed, nothing is popped, and the
// text keeps the current font.
class FontScope {
public:
    FontScope(ui::Frame& frame, ui::FontFamily family, float size) {
        font_ = frame.fonts().font(family, size);
        if (font_) ImGui::PushFont(font_);
    }
    ~FontScope() {
        if (font_) ImGui::PopFont();
    }

private:
    ImFont* font_ = nullptr;
};

void plain_label(std::string_view text, ui::Color32 c = ui::TEXT) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
    ImGui::PushTextWrapPos(0.0f);
    // Passing both ends lets a string_view without a terminator through, and percent signs in the
    // text are not read as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void small_label(ui::Frame& frame, std::string_view text, ui::Color32 c = kGrey) {
    FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
    plain_label(text, c);
}

// A section with 6 points of space above and below.
template <class F>
void plain_section(F&& content) {
    ui::add_vertical_space(kRowGap);
    // The group turns the whole content into one item for whatever is laid out after it.
    ImGui::BeginGroup();
    content();
    ImGui::EndGroup();
    ui::add_vertical_space(kRowGap);
}

// A frame lit in colour `c` around the content.
template <class F>
void glow_section(ui::Color32 c, F&& content) {
    ui::add_vertical_space(4.0f);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImDrawListSplitter split;
    // The frame belongs behind the content, but its height is known only once the content is
    // drawn. The content is therefore recorded in channel 1 and the frame afterwards in channel 0,
    // and Merge puts channel 0 underneath.
    split.Split(&painter, 2);
    split.SetCurrentChannel(&painter, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float right = start.x + std::max(ImGui::GetContentRegionAvail().x, 40.0f);
    ImGui::SetCursorScreenPos(ImVec2(start.x + 12.0f, start.y + 10.0f));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(right - 12.0f);
    content();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // After EndGroup the last item is the group, so this is the lowest point of the content plus
    // the same 10 points of padding as at the top.
    const float bottom = ImGui::GetItemRectMax().y + 10.0f;
    split.SetCurrentChannel(&painter, 0);
    const ImVec2 a(start.x, start.y), b(right, bottom);
    // The rings fade outward: i = 6 lies 19 points out at 16/7, about 2.3 percent, and i = 1 lies
    // 4 points out at 8 percent.
    for (int i = 6; i >= 1; --i) {
        const float grow = 1.0f + 3.0f * static_cast<float>(i);
        painter.AddRect(ImVec2(a.x - grow, a.y - grow), ImVec2(b.x + grow, b.y + grow),
                        col(ui::at_percent(c, 16.0f / static_cast<float>(i + 1))), 10.0f + grow, 0, 3.0f);
    }
    painter.AddRectFilled(a, b, col(ui::lerp_color_unmultiplied(kGlowBase, c, 0.08f)), 10.0f);
    painter.AddRect(a, b, col(ui::at_percent(c, 85)), 10.0f, 0, 1.4f);
    split.Merge(&painter);
    // The content ended inside the padding, so the cursor moves to the frame's bottom edge, and
    // the Dummy claims the frame's full width for the surrounding layout.
    ImGui::SetCursorScreenPos(ImVec2(start.x, bottom));
    ImGui::Dummy(ImVec2(right - start.x, 0.0f));
    ui::add_vertical_space(4.0f);
}

void multiline_field(const char* id, std::string& text, float height, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    // ImGui edits the string's own buffer. The size is capacity plus one for the terminator, and
    // when an edit needs more room the resize callback gets `text` through the last argument.
    ImGui::InputTextMultiline(id, text.data(), text.capacity() + 1, ImVec2(-1.0f, height),
                              ImGuiInputTextFlags_CallbackResize, ui::resize_string, &text);
    ImGui::EndDisabled();
}

bool button_with_hover(std::string_view label, bool enabled, std::string_view hover) {
    const bool clicked = draw_button(label, enabled);
    // The hover text explains why the button is off, so it is left out while the button works. It
    // refers to the item just drawn and must directly follow the button.
    if (!enabled) draw_hover_text_below_item(hover);
    return clicked;
}

void draw_header(ui::Frame& frame, const ManagedTask& task, ManagerViewState& view) {
    // This only clears the selection; `task` comes from the model, so the rest of the inspector is
    // still drawn this frame.
    if (ui::draw_text_action_button(frame, "\u2190 board", ui::ACCENT_CYAN, false, true).clicked)
        view.selected_task.reset();
    ImGui::SameLine();
    draw_glyph_pill(frame, state_pill(static_cast<std::uint8_t>(task.state)));
    ImGui::SameLine();
    FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour(kGrey), "%s", fmt::format("lane: {}", task_lane_name(task_lane(task.state))).c_str());
    ImGui::SameLine();
    ImGui::TextColored(colour(kGrey), "%s",
                       fmt::format("attempt {} \u00B7 revision {}", task.attempt, task.revision).c_str());
}

void draw_brief(ui::Frame& frame, const ManagedTask& task, const std::optional<std::string>& parent) {
    ui::draw_section_heading(frame, inspector_heading("brief"), kBlue);
    // A description held by reference shows its reference line and an excerpt instead of the
    // inline text. The acceptance criteria below make the same choice on their own, so one can be
    // inline while the other is not.
    if (!task.description_ref) {
        plain_label(task.description);
    } else {
        plain_label(instructions_reference_line(*task.description_ref));
        small_label(frame, task.description_ref->excerpt);
    }
    if (!task.acceptance_criteria_ref) small_label(frame, "Accept when: " + task.acceptance_criteria);
    else small_label(frame, acceptance_reference_line(*task.acceptance_criteria_ref));
    small_label(frame, inline_bytes_line(task));
    if (parent) small_label(frame, "Parent objective: " + *parent);
}

void draw_prerequisites(ui::Frame& frame, std::span<const PrerequisiteRow> rows, ManagerViewState& view) {
    ui::draw_section_heading(frame, inspector_heading("prerequisites"), kPurple);
    for (const PrerequisiteRow& row : rows) {
        ImGui::PushID(static_cast<int>(row.task_id));
        // A prerequisite that can't be found has no state to show and no task to open, so its row
        // is the amber text alone. The pushed id must be popped before `continue`, or it would
        // leak into the following rows.
        if (row.state == kMissingTaskState) {
            plain_label(missing_prerequisite_text(row), kAmber);
            ImGui::PopID();
            continue;
        }
        draw_glyph_pill(frame, state_pill(row.state));
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(row.title.c_str());
        if (auto note = prerequisite_note(row.state)) {
            ImGui::SameLine();
            ImGui::TextColored(colour(note->second), "%s", std::string(note->first).c_str());
        }
        ImGui::SameLine();
        // The new selection goes into the view only; the sections after this one still show the
        // current task in this frame.
        if (ImGui::SmallButton("Open")) view.selected_task = row.task_id;
        ImGui::PopID();
    }
}

void draw_result(ui::Frame& frame, const manager::TaskResult& result) {
    const ProvenanceLook look = provenance_look(result.provenance);
    ui::draw_section_heading(frame, inspector_heading(look.heading), look.color);
    draw_glyph_pill(frame, look.pill);
    plain_label(look.explanation);
    // Whether the claims were verified is shown apart from the provenance above, and each piece of
    // evidence below has its own pill again.
    draw_glyph_pill(frame, claims_pill(result.claims_verified));
    plain_label(result.summary);
    if (result.evidence.empty()) {
        small_label(frame, "No evidence references were supplied with this result.");
        return;
    }
    for (const manager::EvidenceReference& e : result.evidence) {
        draw_glyph_pill(frame, evidence_pill(e.verified));
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(e.label.c_str());
        ImGui::SameLine();
        // The scope ends with each turn of the loop, so the next pill and label start in the
        // normal font.
        FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
        // The text goes through "%s" because a percent sign in a reference would otherwise be
        // taken as a format.
        ImGui::TextColored(colour(kGrey), "%s", e.reference.c_str());
    }
}

void draw_last_review(ui::Frame& frame, const manager::ReviewRecord& review) {
    const ReviewLook look = review_look(review);
    ui::draw_section_heading(frame, inspector_heading("last review"), look.color);
    draw_glyph_pill(frame, look.pill);
    small_label(frame, look.by_line);
    if (look.rationale) plain_label(*look.rationale);
    else small_label(frame, "No rationale was recorded.");
}

// A cancellation record is shown in red whatever the task's state. A task in the Cancelled state
// without a record gets the amber notice instead, and any other task draws nothing, not even
// spacing.
void draw_cancellation(ui::Frame& frame, const ManagedTask& task) {
    if (task.cancellation) {
        const manager::CancellationRecord& c = *task.cancellation;
        glow_section(kRed, [&] {
            ui::draw_section_heading(frame, inspector_heading("cancellation"), kRed);
            plain_label(cancelled_by_line(c));
            plain_label(c.reason);
            small_label(frame, cancellation_times_line(c));
            if (c.delivery_id) small_label(frame, fmt::format("delivery {}", *c.delivery_id));
        });
    } else if (task.state == S::Cancelled) {
        glow_section(kAmber, [&] { plain_label(kLegacyCancellation, kAmber); });
    }
}

void draw_amendments(ui::Frame& frame, const ManagedTask& task) {
    ui::draw_section_heading(frame, inspector_heading("amendments"), kIndigo);
    for (std::size_t i = 0; i < task.amendment_history.size(); ++i) {
        const manager::TaskAmendmentRecord& a = task.amendment_history[i];
        ImGui::PushID(static_cast<int>(i));
        {
            // The block ends the small font before the pills, which follow on the same line.
            FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(colour(kGrey), "%s", amendment_revisions_line(a).c_str());
        }
        if (a.description_changed) {
            ImGui::SameLine();
            draw_glyph_pill(frame, {"\u2260", kAmber, "instructions"});
        }
        if (a.acceptance_criteria_changed) {
            ImGui::SameLine();
            draw_glyph_pill(frame, {"\u2260", kAmber, "acceptance"});
        }
        small_label(frame, a.reason);
        small_label(frame, amendment_digests_line(a));
        ImGui::PopID();
    }
}

// Draws the open amendment form at the offsets in `rows`, measured from `top`. The rows must have
// been computed with the form open and with the same staleness as the draft has here, since the
// notice and reload offsets are filled in only for a stale draft. Reload and save run at once
// instead of going through the caller's `chosen`.
void draw_task_amendment_form(const ManagedTask& task, ManagerViewState& view, ManagerViewHost& host,
                         const std::string& directory, std::optional<std::string>& status, ImVec2 top,
                         const TaskActionRows& rows) {
    AmendmentDraft& draft = amendment_draft(view, task);
    auto at = [&](float offset) { ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + offset)); };
    if (draft_stale(draft, task)) {
        at(rows.stale_notice);
        ImGui::TextColored(colour(kAmber), "%s", std::string(kStaleDraft).c_str());
        at(rows.reload);
        if (draw_button("Reload task and discard amendment"))
            run_task_action(TaskAction::ReloadDraft, view, task, directory, host, unix_seconds_now(), status);
    }
    at(rows.instructions_label);
    ImGui::TextUnformatted("Instructions");
    at(rows.instructions);
    // Instructions held by reference can't be edited here; the field is disabled, and the
    // acceptance field follows its own reference in the same way.
    multiline_field("##amend-instructions", draft.description, rows.field_height, !task.description_ref);
    at(rows.acceptance_label);
    ImGui::TextUnformatted("Acceptance criteria");
    at(rows.acceptance);
    multiline_field("##amend-acceptance", draft.acceptance_criteria, rows.field_height, !task.acceptance_criteria_ref);
    at(rows.save);
    // The shared rationale field is one of the inputs that decide whether saving is enabled, so
    // typing there can change this button.
    if (draw_button("Save amendment", task_action_buttons(task, view.rationale).save_amendment))
        run_task_action(TaskAction::SaveAmendment, view, task, directory, host, unix_seconds_now(), status);
}

// The action row, wrapped where it meets the card's right edge; the number of
// lines it took.
std::size_t draw_task_action_buttons(const TaskInspectorModel& model, const ManagedTask& task,
                                     ManagerViewState& view, std::optional<TaskAction>& chosen) {
    const TaskActionButtons buttons = task_action_buttons(task, view.rationale);
    const ImGuiStyle& style = ImGui::GetStyle();
    auto button_width = [&](std::string_view label) {
        // A button is its text plus the frame padding on both sides: 80 points of text with a
        // padding of 4 makes 88.
        return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2 * style.FramePadding.x;
    };
    const std::string accept = std::string(accept_button_label(task));
    // The widths must have the same order and number as the items drawn below, because `next`
    // looks up the spots by position. A new button needs an entry here and a call to `next` before
    // it.
    std::vector<float> widths{kWorkerPickerWidth + style.ItemInnerSpacing.x + ImGui::CalcTextSize("Worker").x,
                              button_width("Assign / new attempt"), button_width(accept),
                              button_width("Request changes")};
    // Tested by the same flag as the drawing below; if the two differed, the later buttons would
    // use the wrong spots.
    if (buttons.reopen_shown) widths.push_back(button_width("Reopen task"));
    widths.push_back(button_width("Cancel task"));
    const std::vector<FlowSpot> spots = flow_spots(widths, style.ItemSpacing.x, ImGui::GetContentRegionAvail().x);
    std::size_t item = 0;
    // Called before each item but the first. ImGui starts a new line by itself, so only an item on
    // the same line as its predecessor needs SameLine.
    auto next = [&] {
        ++item;
        if (spots[item].line == spots[item - 1].line) ImGui::SameLine(0.0f, style.ItemSpacing.x);
    };
    // This is a reference into the view's state, where 0 stands for no worker. The picker works
    // with an optional, so the value is converted before the call and back after a change.
    std::uint64_t& worker = worker_choice(view, task.id);
    std::optional<std::uint64_t> choice = worker ? std::optional(worker) : std::nullopt;
    if (draw_agent_picker("Worker", choice, model.agents, task.group_id, kWorkerPickerWidth))
        worker = choice.value_or(0);
    next();
    // Clicks are only noted in `chosen`; the caller runs the action once the whole section is
    // drawn.
    if (button_with_hover("Assign / new attempt", buttons.assign, kAssignHover)) chosen = TaskAction::Assign;
    next();
    if (draw_button(accept, buttons.review)) chosen = TaskAction::Accept;
    next();
    if (draw_button("Request changes", buttons.review)) chosen = TaskAction::RequestChanges;
    if (buttons.reopen_shown) {
        next();
        if (button_with_hover("Reopen task", buttons.reopen, kReopenHover)) chosen = TaskAction::Reopen;
    }
    next();
    if (draw_button("Cancel task", buttons.cancel)) chosen = TaskAction::Cancel;
    return spots.back().line + 1;
}

// The plan row, the inspector's last: each text moves to a plan, or back.
void draw_task_field_plan_row(const ManagedTask& task, std::optional<TaskAction>& chosen) {
    // The label is chosen from the task's present state, while the action sent is the same in both
    // directions.
    if (draw_button(field_plan_button(task, manager::TaskField::Description))) chosen = TaskAction::MoveInstructions;
    ImGui::SameLine();
    if (draw_button(field_plan_button(task, manager::TaskField::AcceptanceCriteria))) chosen = TaskAction::MoveAcceptance;
}

// Lays out the rationale field, the amendment form, the action buttons and the plan row from one
// origin. The heights depend on whether the form is open, whether its draft is stale and how many
// lines the buttons take, so task_action_rows is asked again as each of these becomes known.
void draw_task_actions_section(ui::Frame& frame, const TaskInspectorModel& model, const ManagedTask& task,
                               ManagerViewState& view, ManagerViewHost& host, std::optional<std::string>& status) {
    const std::string directory = model.workspace ? model.workspace->directory : std::string();
    ImGui::PushID(static_cast<int>(task.id));
    ui::draw_section_heading(frame, inspector_heading("actions"), kBlue);
    // Taken after the heading, this is the zero point of all offsets from task_action_rows.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    auto at = [&](float offset) { ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + offset)); };
    ui::draw_text_field("##inspector-rationale", view.rationale, "Review / cancellation rationale");
    // The offset of the "Amend task" header doesn't depend on the two flags, so it can be asked
    // for before the header tells whether it is open.
    at(task_action_rows(ImGui::GetFontSize(), false, false).amend);
    const bool open = ImGui::CollapsingHeader("Amend task");
    const AmendmentDraft* draft = nullptr;
    // The draft is looked up only for an open form; a closed one has a null draft and counts as
    // not stale.
    if (open) draft = &amendment_draft(view, task);
    const TaskActionRows rows = task_action_rows(ImGui::GetFontSize(), open, draft && draft_stale(*draft, task));
    if (open) draw_task_amendment_form(task, view, host, directory, status, top, rows);

    const std::uint64_t now = unix_seconds_now();
    std::optional<TaskAction> chosen;
    at(rows.actions);
    const std::size_t lines = draw_task_action_buttons(model, task, view, chosen);
    // The number of button lines is known only after drawing them. With two lines the plan row
    // moves down by one more row, so it doesn't overlap the second.
    at(task_action_rows(ImGui::GetFontSize(), open, draft && draft_stale(*draft, task), lines).plan);
    draw_task_field_plan_row(task, chosen);
    ImGui::PopID();
    // The action waits until the widgets are drawn and the id is popped, so a change by the host
    // can't affect a half-drawn section.
    if (chosen) run_task_action(*chosen, view, task, directory, host, now, status);
}

}  // namespace

// Draws the content first to learn its size, then the tinted background beneath it in the lower
// channel. Content of 40 by 14 points gives a pill of 54 by 20, with 7 points of padding at the
// sides and 3 above and below.
void draw_glyph_pill(ui::Frame& frame, const GlyphPill& pill) {
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImDrawListSplitter split;
    split.Split(&painter, 2);
    split.SetCurrentChannel(&painter, 1);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(start.x + 7.0f, start.y + 3.0f));
    draw_pill_content(frame, pill.glyph, pill.color, pill.text);
    const ImVec2 end(ImGui::GetItemRectMax().x + 7.0f, ImGui::GetItemRectMax().y + 3.0f);
    split.SetCurrentChannel(&painter, 0);
    painter.AddRectFilled(start, end, col(ui::lerp_color_unmultiplied(kPillBase, pill.color, 0.22f)), 3.0f);
    split.Merge(&painter);
    // Going back to the start and placing one Dummy makes the whole pill the last item, so a
    // following SameLine continues to the right of its padding.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(end.x - start.x, end.y - start.y));
}

void draw_task_step_summary_row(ui::Frame& frame, const manager::TaskStepSummary& counts, bool all_done,
                                ui::Color32 bar) {
    (void)frame;
    auto icon = [](int kind, ui::Color32 c) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const float y = p.y + (ImGui::GetTextLineHeight() - 12.0f) / 2;
        ui::paint_small_status_icon(*ImGui::GetWindowDrawList(), {p.x, y, p.x + 12.0f, y + 12.0f}, kind, c);
        ImGui::Dummy(ImVec2(12.0f, ImGui::GetTextLineHeight()));
        ImGui::SameLine();
    };
    // A finished list gets icon 2; any other gets icon 1, the one also used for the "in progress"
    // count.
    icon(all_done ? 2 : 1, bar);
    ImGui::TextColored(colour(ui::TEXT), "%s", fmt::format("{} of {} steps done", counts.done, counts.total).c_str());
    const struct {
        std::size_t n;
        int kind;
        ui::Color32 c;
        const char* word;
    } extras[] = {{counts.in_progress, 1, ui::ACCENT_CYAN, "in progress"},
                  {counts.failed, 3, kRed, "failed"},
                  {counts.skipped, 4, ui::Color32::rgb(0xB7B7C1), "skipped"}};
    for (const auto& e : extras) {
        // Empty counts are left out: 2 in progress, 0 failed and 1 skipped adds only "2 in
        // progress" and "1 skipped".
        if (e.n == 0) continue;
        ImGui::SameLine();
        icon(e.kind, e.c);
        ImGui::TextColored(colour(ui::Color32::rgb(0xD4D4DA)), "%s", fmt::format("{} {}", e.n, e.word).c_str());
    }
}

void draw_step_state_chip(ui::Frame& frame, manager::TaskStepState state) {
    const StepStateLook look = step_state_look(state);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float y = p.y + (ImGui::GetTextLineHeight() - 12.0f) / 2;
    ui::paint_small_status_icon(*ImGui::GetWindowDrawList(), {p.x, y, p.x + 12.0f, y + 12.0f}, look.icon, look.color);
    ImGui::Dummy(ImVec2(12.0f, ImGui::GetTextLineHeight()));
    ImGui::SameLine();
    FontScope font(frame, ui::FontFamily::Monospace, 10.0f);
    // The word is copied into a string because "%s" needs a terminator, which a view doesn't
    // promise.
    ImGui::TextColored(colour(ui::TEXT), "%s", std::string(look.word).c_str());
}

void draw_task_step_row(ui::Frame& frame, std::size_t position, const manager::TaskStep& step) {
    {
        FontScope font(frame, ui::FontFamily::Monospace, 11.0f);
        // Positions count from zero but are shown from one: position 2 reads "3.".
        ImGui::TextColored(colour(kGrey), "%s", fmt::format("{}.", position + 1).c_str());
    }
    ImGui::SameLine();
    draw_step_state_chip(frame, step.state);
    ImGui::SameLine();
    ImGui::TextUnformatted(step.label.c_str());
}

void draw_previous_attempt_step_row(ui::Frame& frame, std::size_t position, const manager::TaskStep& step) {
    draw_task_step_row(frame, position, step);
}

void draw_task_spec_status_row(ui::Frame& frame, const plans::LinkedPlanRow& row, bool loading,
                               std::optional<std::string>& plan_to_open) {
    ImGui::PushID(row.link.name.c_str());
    draw_glyph_pill(frame, spec_status_pill(row.drift, loading));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(fmt::format("spec: {}", row.link.name).c_str());
    ImGui::SameLine();
    {
        FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
        ImGui::TextColored(colour(kGrey), "%s",
                           fmt::format("pinned {}", short_revision(row.link.pinned_content_revision)).c_str());
    }
    ImGui::SameLine();
    // The click only leaves the plan's name in `plan_to_open`; acting on it is up to the caller.
    if (draw_button("Open plan")) plan_to_open = row.link.name;
    ImGui::PopID();
}

void draw_task_plan_link_row(ui::Frame& frame, const plans::LinkedPlanRow& row, bool loading,
                             std::optional<std::string>& plan_to_open) {
    ImGui::PushID(row.link.name.c_str());
    // The role is pushed besides the name, so that two links to the same plan under different
    // roles keep separate buttons.
    ImGui::PushID(static_cast<int>(row.link.role));
    draw_glyph_pill(frame, plan_link_status_pill(row, loading));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(fmt::format("{} \u00B7 {} \u00B7 {}", row.link.name, plan_link_role_name(row.link.role),
                                       plan_link_requirement_name(row.link.requirement))
                               .c_str());
    ImGui::SameLine();
    {
        FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
        ImGui::TextColored(colour(kGrey), "%s",
                           fmt::format("pins {} / metadata {}", short_revision(row.link.pinned_content_revision),
                                       row.link.pinned_metadata_revision)
                               .c_str());
    }
    ImGui::SameLine();
    if (draw_button("Open plan")) plan_to_open = row.link.name;
    ImGui::PopID();
    ImGui::PopID();
}

// Places items from left to right and starts a new line when one would pass `room`. Widths 100, 80
// and 60 with spacing 8 and room 200: the second starts 108 points after the first and ends at
// 188; the third would end at 256, so it opens the next line at 0. The first item never wraps,
// even when it is wider than the room, and no widths give no spots.
std::vector<FlowSpot> flow_spots(std::span<const float> widths, float spacing, float room) {
    std::vector<FlowSpot> spots;
    FlowSpot at;
    for (const float w : widths) {
        if (!spots.empty()) {
            at.left += spacing;
            if (at.left + w > room) at = {at.line + 1, 0.0f};
        }
        spots.push_back(at);
        at.left += w;
    }
    return spots;
}

// Computes the offsets of the actions section's rows by arithmetic alone, without drawing. At font
// size 14 a row steps by 28 and a label by 20; with the form closed and one line of buttons, the
// header is at 28, the buttons at 56, the plan row at 84 and the bottom at 106.
TaskActionRows task_action_rows(float font_size, bool amend_open, bool stale, std::size_t action_lines) {
    const float frame = font_size + 8.0f;
    const float step = frame + kRowGap;
    const float label = font_size + kRowGap;
    TaskActionRows r;
    // Room for four lines of text plus 8 points for the field's frame, so 64 at font size 14.
    r.field_height = 4 * font_size + 8.0f;
    r.rationale = 0;
    r.amend = step;
    float y = r.amend + step;
    if (amend_open) {
        // The notice and the reload button push the form down by a label and a row, 48 points at
        // font size 14.
        if (stale) {
            r.stale_notice = y;
            r.reload = y + label;
            y = r.reload + step;
        }
        r.instructions_label = y;
        r.instructions = y + label;
        r.acceptance_label = r.instructions + r.field_height + kRowGap;
        r.acceptance = r.acceptance_label + label;
        r.save = r.acceptance + r.field_height + kRowGap;
        // With the form open and not stale, font size 14 puts the save button at 236 and the
        // action buttons at 264.
        y = r.save + step;
    }
    r.actions = y;
    // A count of zero is treated as one line, so the plan row never lands on the action buttons'
    // row.
    r.plan = r.actions + static_cast<float>(std::max<std::size_t>(action_lines, 1)) * step;
    r.bottom = r.plan + frame;
    return r;
}

// Prepares the card's texts apart from the drawing. The link line is set only when the handoff has
// a rule, and the next stage only when it has a successor: successor 42 reads "Next-stage task
// 42".
HandoffCardText handoff_card_text(const manager::HandoffReceipt& handoff) {
    HandoffCardText text;
    text.heading = "Handoff \u00b7 " + std::string(json::display_name(handoff.state));
    if (handoff.rule)
        text.link = campus::format_collaboration_link_summary(handoff.rule->link) + " \u00b7 " +
                    campus::format_rule_trigger_label(*handoff.rule);
    text.summary = handoff.detail;
    if (handoff.successor) text.next_stage = "Next-stage task " + std::to_string(*handoff.successor);
    return text;
}

void draw_handoff_card(ui::Frame& frame, const manager::HandoffReceipt& handoff) {
    const HandoffCardText text = handoff_card_text(handoff);
    {
        // The bold font keeps the current size and ends with the block, before the smaller lines.
        FontScope bold(frame, ui::FontFamily::ProportionalBold, ImGui::GetFontSize());
        plain_label(text.heading);
    }
    if (text.link) small_label(frame, *text.link);
    if (!text.summary.empty()) plain_label(text.summary, kGrey);
    if (text.next_stage) small_label(frame, *text.next_stage);
}

// Draws the sections in order, skipping those for which the task or the model has nothing. The
// progress and linked-plan sections are callbacks supplied by the model, and either may be unset.
// Without an inspected task nothing is drawn.
void draw_task_inspector(ui::Frame& frame, const TaskInspectorModel& model, ManagerViewState& view,
                         ManagerViewHost& host, std::optional<std::string>& status) {
    if (!model.inspected.task) return;
    const ManagedTask& task = *model.inspected.task;
    if (manager::is_legacy_launch_task(task)) plain_section([&] { plain_label(kLegacyLaunchNotice); });
    draw_header(frame, task, view);
    {
        const ui::Galley title = layout_line(frame, task.title, 18.0f, ui::TEXT,
                                             std::max(ImGui::GetContentRegionAvail().x, 40.0f));
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ui::paint_galley(*ImGui::GetWindowDrawList(), {p.x, p.y}, title, frame.fonts());
        // Painting the galley doesn't move ImGui's cursor, so the Dummy reserves the title's
        // space; without it the next section would be drawn over the title.
        ImGui::Dummy(ImVec2(title.size.x, title.size.y));
    }
    if (model.draw_progress) plain_section([&] { model.draw_progress(frame, model.inspected); });
    plain_section([&] { draw_brief(frame, task, model.parent_objective); });
    if (!model.prerequisites.empty()) plain_section([&] { draw_prerequisites(frame, model.prerequisites, view); });
    if (model.draw_linked_plans) plain_section([&] { model.draw_linked_plans(frame, model.inspected); });
    if (task.result) plain_section([&] { draw_result(frame, *task.result); });
    if (task.last_review) plain_section([&] { draw_last_review(frame, *task.last_review); });
    for (const manager::HandoffReceipt* handoff : model.handoffs)
        plain_section([&] { draw_handoff_card(frame, *handoff); });
    // Not wrapped in plain_section, because it brings its own spacing and may draw nothing at all.
    draw_cancellation(frame, task);
    if (!task.prior_cancellations.empty())
        plain_section([&] {
            ui::draw_section_heading(frame, inspector_heading("earlier cancellations"), kGrey);
            for (const manager::CancellationRecord& c : task.prior_cancellations)
                small_label(frame, earlier_cancellation_line(c));
        });
    if (!task.amendment_history.empty()) plain_section([&] { draw_amendments(frame, task); });
    ui::add_vertical_space(kRowGap);
    draw_task_actions_section(frame, model, task, view, host, status);
}

}  // namespace vantoril::window::view
