/*
 * Lays out and draws the manager's tasks tab: a header, a gauge when headroom is low, orphan plan
 * rows, and below them either the filtered card board or the inspector of the selected task.
 * Layout functions work out positions from the font size and a few flags, and the drawing code
 * places its widgets by them. `draw_tasks_tab_here` gathers one frame's inputs in `PageInputs` and
 * passes them on. The view state carries filters, selection, sorted rows and measured row heights
 * across frames; a scroll correction based on those heights has to be set before the board's child
 * window opens. Changes go through the host, and its refusals into `status`.
 */
#include "features/tasks/view/task_board.h"

#include "core/agent_rows.h"
#include "core/keyed_state.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "ui/containers.h"
#include "ui/frame.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/widgets.h"
#include "core/manager_filters.h"
#include "desks/view/agent_row_pieces.h"
#include "features/tasks/view/create_task_form.h"
#include "ui/panel.h"
#include "features/tasks/view/task_card.h"
#include "features/tasks/view/task_cancellation.h"
#include "features/tasks/orphan_plan_rows.h"
#include "manager/manager_reports.h"
#include "plans/plans_refresher.h"

namespace vantoril::window::view {
namespace {

using manager::ManagedTask;

// The search and room widths are used both to draw the controls and to predict their wrapping in
// `filter_widths`; a control drawn at another width would throw off the rows below it.
constexpr float kSearchWidth = 180.0f;
constexpr float kRoomWidth = 140.0f;
constexpr float kAgentWidth = 170.0f;  // the agent picker's width
constexpr float kChipSpacing = 8.0f;

// How many lines items of these widths take when they wrap at `width`.
std::size_t wrapped_lines(std::span<const float> widths, float width) {
    // Starts at one, so even an empty list takes a line and callers may subtract one. An item
    // wider than the line stays on its own line without opening a blank one before it. With widths
    // 180, 140 and 100 at 340, the second ends at 328, the third would end at 436, and the result
    // is 2.
    std::size_t lines = 1;
    float x = 0.0f;
    for (float w : widths) {
        if (x > 0.0f && x + kChipSpacing + w > width) {
            ++lines;
            x = 0.0f;
        }
        x += (x > 0.0f ? kChipSpacing : 0.0f) + w;
    }
    return lines;
}

// Starts the next item on this line when it fits, else on the next.
void same_line_if_fits(float next_width, float line_left, float right) {
    // Moves to where the item would start on this line and measures from there; `NewLine` undoes
    // the move when it does not fit. The second test keeps an item that is already at the line's
    // start from leaving an empty line above it.
    ImGui::SameLine(0.0f, kChipSpacing);
    if (ImGui::GetCursorScreenPos().x + next_width > right && ImGui::GetCursorScreenPos().x > line_left + 1.0f)
        ImGui::NewLine();
}

float label_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// In the order the controls are drawn, because `draw_board` picks entries 1 to 4 by position. A
// combo's label stands to the right of its box, hence the inner spacing, while the button has
// frame padding on both sides.
std::array<float, 5> filter_widths() {
    const float inner = ImGui::GetStyle().ItemInnerSpacing.x;
    return {kSearchWidth, kRoomWidth + inner + label_width("Room"), kAgentWidth + inner + label_width("Owner"),
            kAgentWidth + inner + label_width("Reviewer"),
            label_width("Clear") + 2 * ImGui::GetStyle().FramePadding.x};
}

std::string room_label(const storage::Workspace& w, std::optional<std::uint64_t> room) {
    // Ids and names are parallel lists, so the loop stops at the end of the shorter one.
    if (room)
        for (std::size_t i = 0; i < w.group_ids.size() && i < w.groups.size(); ++i)
            if (w.group_ids[i].value() == *room) return w.groups[i];
    return "All rooms";
}

// One frame's inputs, held mostly as references and spans into the model and into locals of
// `draw_tasks_tab_here`; it must not outlive that call.
struct PageInputs {
    const storage::Workspace& workspace;
    std::span<const ManagedTask> tasks;
    const RecordIndex& index;
    std::span<const manager::AgentRecord> agents;
    const ChipCounts& counts;
    bool enabled;
    std::uint64_t layout_stamp;
    std::uint8_t layout_flag;
    // Empty when the caller has no revision to give; the workspace's counts are then taken again
    // on every frame.
    std::optional<std::uint64_t> revision;
    bool state_unread;
};

void draw_heading(ui::Frame& frame, ui::Rect r, const SectionHeading& heading, std::size_t count,
                  std::span<const std::size_t> filtered, std::span<const ManagedTask> tasks, bool filter_active) {
    const BoardSectionTexts& texts = board_section_texts(heading.section);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The heading's region, with its `LINE` rule along the bottom.
    ImGui::SetCursorScreenPos(ImVec2(r.left, r.top));
    ui::show_with_bottom_divider(frame, [&] { ImGui::Dummy(ImVec2(r.width(), kHeadingHeight - 8.0f)); });
    painter.AddRectFilled(ImVec2(r.left, r.top), ImVec2(r.left + 2.0f, r.top + kHeadingHeight), col(texts.accent));
    float x = r.left + 10.0f;
    // Each call moves `x` past the text it painted plus 8, so the pieces line up from left to
    // right in the order of the calls.
    auto text = [&](std::string_view s, ui::Color32 c) {
        const ui::Galley g = layout_line(frame, s, 14.0f, c);
        ui::paint_galley(painter, {x, r.top + (kHeadingHeight - g.size.y) / 2}, g, frame.fonts());
        x += g.size.x + 8.0f;
    };
    text(texts.title, ui::TEXT);
    text(std::to_string(count), texts.accent);
    if (heading.section == BoardSection::EverythingElse) {
        using S = manager::ManagedTaskState;
        // Splits this mixed section's total by state and leaves out states without tasks: two
        // failed and one done add two pieces, ending in 2 and 1. It counts over the whole filtered
        // list, where tasks of other sections are passed over by their state.
        for (S s : {S::Failed, S::Cancelled, S::Blocked, S::Todo, S::Done}) {
            std::size_t n = 0;
            for (std::size_t p : filtered) n += tasks[p].state == s;
            if (n == 0) continue;
            const TaskStatePresentation& p = task_state_presentation(s);
            text(fmt::format("{} {} {}", p.glyph, p.label, n), p.color);
        }
    }
    // Painted below the heading in a strip of `kEmptyTextHeight`; `draw_board` moves down by the
    // same height for an empty heading, so the two must stay in step.
    if (heading.empty) {
        const ui::Galley g =
            layout_line(frame, filter_active ? texts.empty_filtered : texts.empty, 13.0f, ui::TEXT_MUTED);
        ui::paint_galley(painter, {r.left + 10.0f, r.top + kHeadingHeight + (kEmptyTextHeight - g.size.y) / 2}, g,
                         frame.fonts());
    }
}

// One orphan's row, wrapping its buttons onto the next line when the width
// runs out; the button pressed, if any: true for "Re-link". The caller asks the
// host after the last row, since the host's answer changes the list drawn.
std::optional<bool> draw_orphan_plan_row(const manager::FieldMoveOrphan& orphan, const PageInputs& in,
                                         float left, float right) {
    const float padding = 2 * ImGui::GetStyle().FramePadding.x;
    std::optional<bool> clicked;
    const std::string label = orphan_plan_label(orphan);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(kOrphanLabelColor)), "%s", label.c_str());
    const bool relinkable = orphan_plan_relinkable(orphan, in.tasks, in.index);
    same_line_if_fits(label_width(kOrphanRelink) + padding, left, right);
    if (draw_button(kOrphanRelink, relinkable)) clicked = true;
    // A disabled button gives no answer to a click, so the reason is shown on hover.
    if (!relinkable) draw_hover_text_below_item(kOrphanRelinkRefused);
    same_line_if_fits(label_width(kOrphanRemove) + padding, left, right);
    if (draw_button(kOrphanRemove)) clicked = false;
    return clicked;
}

// One row per orphan field-move plan of the workspace, in list order.
void draw_orphan_plan_rows(std::span<const manager::FieldMoveOrphan> orphans, const PageInputs& in,
                           ManagerViewHost& host, std::optional<std::string>& status) {
    // Holds pointers into the caller's list, which therefore must not change until the clicked
    // orphan has been handled at the end.
    const std::vector<const manager::FieldMoveOrphan*> shown =
        workspace_orphan_plans(orphans, in.workspace.id.value());
    if (shown.empty()) return;
    const float left = ImGui::GetCursorScreenPos().x;
    const float right = left + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    std::optional<std::pair<const manager::FieldMoveOrphan*, bool>> clicked;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The buttons have the same labels in every row; the row's number keeps their ImGui ids
        // apart.
        ImGui::PushID(static_cast<int>(i));
        if (const std::optional<bool> relink = draw_orphan_plan_row(*shown[i], in, left, right))
            clicked = std::pair(shown[i], *relink);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(1, kBoardGap));
    if (clicked) recover_orphan_plan(host, in.workspace, *clicked->first, clicked->second, status);
}

// Needs `view.selected_task` to be set. A task that is missing from the index, whose position lies
// past the end of the list, or that belongs to another workspace is treated as gone, and only the
// way back to the board is offered.
void draw_detail(ui::Frame& frame, ManagerViewState& view, const PageInputs& in, ManagerViewHost& host,
                 std::optional<std::string>& status, const TasksTabModel& model) {
    const auto it = in.index.find(*view.selected_task);
    const ManagedTask* task = it == in.index.end() || it->second >= in.tasks.size() ? nullptr : &in.tasks[it->second];
    if (!task || task->workspace_id != in.workspace.id.value()) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ui::WARN_AMBER)), "%s",
                           "That task is no longer in this workspace.");
        if (draw_button("Back to board")) view.selected_task.reset();
        return;
    }
    // Copies: the inspector's requests act on the manager after this frame.
    const ManagedTask shown = *task;
    // These rows and the linked plans below are locals that the inspector's model is given, so
    // they are declared before it and live until it has been drawn.
    const std::vector<PrerequisiteRow> prerequisites = prerequisite_rows(shown, in.tasks, in.index);
    std::vector<plans::LinkedPlanRow> linked;
    if (model.plans) linked = plans::linked_plan_rows(shown, *model.plans, model.manager->plans);
    TaskInspectorModel inspector;
    inspector.inspected.task = &shown;
    inspector.inspected.linked_plans = linked;
    inspector.inspected.plans_loading = model.plans_loading;
    inspector.inspected.journal = manager::find_task_journal(*model.manager, shown.id, shown.attempt);
    // Journals of other attempts go to the earlier ones: for a task at attempt 3, those of
    // attempts 1 and 2 are listed here, while the journal of attempt 3 was looked up above.
    for (const manager::TaskStepJournal& j : model.manager->task_step_journals)
        if (j.task_id == shown.id && j.attempt != shown.attempt) inspector.inspected.earlier.push_back(&j);
    inspector.inspected.summary = manager::task_step_summary(*model.manager, shown.id);
    // Gives the inspector a place to write to when the caller takes no plan requests; whatever
    // lands here is dropped at the end of the frame.
    std::optional<std::string> no_plan;
    inspector.inspected.plan_to_open = model.plan_to_open ? model.plan_to_open : &no_plan;
    if (shown.parent_task_id)
        if (const auto p = in.index.find(*shown.parent_task_id); p != in.index.end() && p->second < in.tasks.size())
            inspector.parent_objective = in.tasks[p->second].title;
    inspector.prerequisites = prerequisites;
    inspector.agents = in.agents;
    inspector.workspace = &in.workspace;
    inspector.draw_progress = model.draw_progress;
    inspector.draw_linked_plans = model.draw_linked_plans;
    for (const manager::HandoffReceipt& handoff : model.manager->handoffs.receipts)
        if (handoff.task_id == shown.id) inspector.handoffs.push_back(&handoff);
    ui::paint_accent_card_frame(frame, task_state_presentation(shown.state).color,
                                [&] { draw_task_inspector(frame, inspector, view, host, status); });
}

void draw_board(ui::Frame& frame, ManagerViewState& view, const PageInputs& in, ManagerViewHost& host,
                std::optional<std::string>& status, ImVec2 origin) {
    const float font = ImGui::GetFontSize();
    const float left = origin.x;
    const float right = left + std::max(ImGui::GetContentRegionAvail().x, 1.0f);

    // Status chips.
    const std::vector<StatusChip> chips = status_chips(in.counts, view.status_filter);
    std::vector<float> chip_widths;
    for (const StatusChip& chip : chips) chip_widths.push_back(layout_line(frame, chip.text, 11.5f, ui::TEXT).size.x + 4);
    const std::array<float, 5> filters = filter_widths();
    // Computed for a closed form, because whether it is open is known only once its header has
    // been drawn. The rows down to that header are the same in both cases.
    const BoardTopRows closed = board_top_rows(font, false, wrapped_lines(chip_widths, right - left));
    // `board_top_rows` counts a single line of filters, so each further wrapped line pushes
    // everything below by one step: filters on three lines add two steps.
    const float filter_extra = (wrapped_lines(filters, right - left) - 1) * (font + 8.0f + kBoardGap);
    place(left, origin.y + closed.chips);
    for (std::size_t i = 0; i < chips.size(); ++i) {
        if (i > 0) same_line_if_fits(chip_widths[i], left, right);
        ImGui::PushID(static_cast<int>(i));
        if (ui::draw_text_action_button(frame, chips[i].text, chips[i].color, chips[i].active, true).clicked)
            view.status_filter = chips[i].filter;
        ImGui::PopID();
    }

    // Filters.
    place(left, origin.y + closed.filters);
    ui::draw_text_field("##task-search", view.search_text, "Search title", kSearchWidth);
    same_line_if_fits(filters[1], left, right);
    ImGui::SetNextItemWidth(kRoomWidth);
    if (ImGui::BeginCombo("Room", room_label(in.workspace, view.room_filter).c_str())) {
        if (ImGui::Selectable("All rooms", !view.room_filter)) view.room_filter.reset();
        for (std::size_t i = 0; i < in.workspace.group_ids.size() && i < in.workspace.groups.size(); ++i) {
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(in.workspace.groups[i].c_str(), view.room_filter == in.workspace.group_ids[i].value()))
                view.room_filter = in.workspace.group_ids[i].value();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    same_line_if_fits(filters[2], left, right);
    draw_agent_choice("Owner", view.owner_filter, in.agents);
    same_line_if_fits(filters[3], left, right);
    draw_agent_choice("Reviewer", view.reviewer_filter, in.agents);
    same_line_if_fits(filters[4], left, right);
    if (ImGui::SmallButton("Clear")) {
        view.room_filter.reset();
        view.owner_filter = 0;
        view.reviewer_filter = 0;
        view.plan_task_filter.reset();
        view.status_filter = {};
        view.search_text.clear();
    }

    // "New task".
    place(left, origin.y + closed.new_task + filter_extra);
    const bool form_open = ImGui::CollapsingHeader("New task");
    // Computed again now that the form's state is known; only an open form sets the form rows and
    // moves the rationale down.
    const BoardTopRows rows = board_top_rows(font, form_open, wrapped_lines(chip_widths, right - left));
    if (form_open) {
        place(left, origin.y + rows.form_room + filter_extra);
        draw_create_task_form(frame, view, in.tasks, in.index, in.workspace, in.agents, host, status, font,
                              origin.y + rows.form_room + filter_extra, in.enabled);
    }
    // The computed row is a lower limit. When the form ended further down than predicted, the
    // cursor wins and the field does not overlap it.
    place(left, std::max(ImGui::GetCursorScreenPos().y, origin.y + rows.rationale + filter_extra));
    ui::draw_text_field("##rationale", view.rationale, "Review / cancellation rationale (required to cancel or reopen)");
    // This line is not part of `BoardTopRows`. From here on the content follows the cursor, and
    // the grid's top is read from the cursor after it.
    if (view.plan_task_filter) {
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ui::ACCENT_CYAN)), "%s",
                           fmt::format("Filtered to task {} from Plans", *view.plan_task_filter).c_str());
        same_line_if_fits(label_width("Show all tasks") + 2 * ImGui::GetStyle().FramePadding.x, left, right);
        if (draw_button("Show all tasks")) view.plan_task_filter.reset();
    }

    // The filtered, sorted tasks in rows; built again only when the tasks,
    // the filters or the grid changed.
    const CardGrid grid = card_grid(ImGui::GetContentRegionAvail().x);
    refresh_board_rows(view, in.tasks, in.workspace.id.value(),
                       board_rows_key(view, in.revision, in.workspace.id.value(), grid, in.layout_stamp, in.layout_flag), grid,
                       in.layout_stamp, in.layout_flag);
    const std::vector<std::size_t>& filtered = view.board_rows.filtered;
    const std::vector<BoardRow>& board_rows = view.board_rows.rows;
    const bool filter_active = board_filter_active(view);
    if (filtered.empty()) {
        ImGui::Dummy(ImVec2(1, 12));
        draw_wrapped_label(empty_board_text(in.counts.total, in.state_unread));
    }
    RowLayoutCache& cache = view.layout;
    // A section can run over several rows, so its count is summed over all rows and not only over
    // the visible ones drawn below.
    std::array<std::size_t, kBoardSections> section_counts{};
    for (const BoardRow& r : board_rows) section_counts[static_cast<std::size_t>(r.section)] += r.tasks.size();

    const float grid_top = ImGui::GetCursorScreenPos().y;
    const float scroll = ImGui::GetScrollY();
    const float visible = ImGui::GetWindowHeight();
    // From the top of the scroll content, which the orphan plan rows above
    // `origin` belong to as well.
    cache.board_offset = grid_top - ImGui::GetCurrentWindow()->DC.CursorStartPos.y;
    // Turns the window's visible span into grid coordinates: with a scroll of 1000, a window
    // height of 600 and a grid 380 below the content's top, the span is 620 to 1220.
    const VisibleRows shown =
        visible_board_rows(cache, scroll - cache.board_offset, scroll + visible - cache.board_offset);
    const float frame_seconds = ImGui::GetIO().DeltaTime;
    bool again = false;
    std::set<std::uint64_t> laid_out;
    if (shown.range) {
        // The range includes its last row. Rows are placed by their cached tops and not by the
        // cursor, since the rows before the first one are not drawn.
        for (std::size_t k = shown.range->first; k <= shown.range->second; ++k) {
            float y = grid_top + cache.row_tops[k];
            const float row_top = y;
            for (const SectionHeading& h : row_headings(board_rows, k)) {
                draw_heading(frame, {left, y, left + grid.width, y + kHeadingHeight}, h,
                             section_counts[static_cast<std::size_t>(h.section)], filtered, in.tasks, filter_active);
                // Headings come before the cards and count towards the row's height, so a row that
                // opens a section is taller than the next row of the same section.
                y += kHeadingHeight + (h.empty ? kEmptyTextHeight : 0.0f);
            }
            for (std::size_t i = 0; i < board_rows[k].tasks.size(); ++i) {
                const ManagedTask& t = in.tasks[board_rows[k].tasks[i]];
                const float x = left + (grid.card_width + kCardGap) * static_cast<float>(i);
                const PrerequisiteFacts facts = prerequisite_facts(t, in.tasks, in.index);
                const CardResponse card =
                    draw_board_card(frame, view, t, {x, y, x + grid.card_width, y + kCardHeight}, facts, frame_seconds);
                // Remembers which cards were drawn this frame, for the pruning of highlights after
                // the loop.
                laid_out.insert(t.id);
                if (card.clicked) view.selected_task = t.id;
                // A highlight still more than 0.001 away from its target needs another frame to go
                // on moving.
                again = again || std::abs(card.value - card.target) > 0.001f;
            }
            // The call stands to the left of `||` on purpose: with the operands swapped, a
            // highlight in motion would skip it and the row's height would not be recorded.
            again = record_row_height(cache, k, y + kCardHeight - row_top) || again;
        }
    }
    // A card gone from view is forgotten once its highlight has faded.
    prune_collapsed_item_sizes(view.card_highlight, laid_out);
    if (view.scroll_to_plan_task) {
        if (view.plan_task_filter)
            for (std::size_t k = 0; k < board_rows.size(); ++k)
                for (std::size_t p : board_rows[k].tasks)
                    if (in.tasks[p].id == *view.plan_task_filter) {
                        // Row `k` ends where the next one starts, so the list of tops has one
                        // entry more than there are rows. With a grid top of 100 and row tops of
                        // 300 and 500 the centre is 500 on screen; the window's position is then
                        // taken off, as ImGui wants a position within the window, and 0.5 puts it
                        // in the middle.
                        const float centre = grid_top + (cache.row_tops[k] + cache.row_tops[k + 1]) / 2;
                        ImGui::SetScrollFromPosY(centre - ImGui::GetWindowPos().y, 0.5f);
                    }
        // Cleared whether or not the task was found, so the request moves the scroll once and does
        // not hold it against the user.
        view.scroll_to_plan_task = false;
    }
    // Goes back to the grid's top and reserves its whole height, the last entry of the tops.
    // Without this the scroll range would cover only the drawn rows, and the sections below would
    // overlap the cards.
    place(left, grid_top);
    ImGui::Dummy(ImVec2(grid.width, std::max(cache.row_tops.back(), 1.0f)));
    // No later row carries the headings of these sections, so they are drawn with ordinary widgets
    // below the grid, outside the cached row heights.
    for (BoardSection s : trailing_empty_sections(board_rows)) {
        const BoardSectionTexts& texts = board_section_texts(s);
        ImGui::Dummy(ImVec2(1, 6));
        ImGui::Indent(10.0f);
        draw_label(texts.title);
        ImGui::SameLine();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ui::TEXT_MUTED)), "0");
        ImGui::Unindent(10.0f);
        draw_wrapped_label(filter_active ? texts.empty_filtered : texts.empty);
    }
    if (draw_button("Archive completed tasks and deliveries"))
        if (auto archived = host.archive_completed(in.workspace.id.value()); !archived) status = archived.error();

    // Saved after drawing for a later frame: when row tops have changed, `draw_tasks_tab_here`
    // works out from them the scroll that keeps this row in place.
    cache.anchor = shown.anchor;
    cache.anchor_offset = shown.anchor_offset;
    cache.board_offset_known = true;
    // Asks for another frame only while a highlight is moving or a recorded height calls for it,
    // so a settled board requests no repaint here.
    if (again) frame.repaint().request_now();
}

// The storage's error, then "Saving manager state…" while a save runs, on
// one line of `width`: the error is cut to the room that the save's label
// leaves it, and shows whole on hover.
void draw_tasks_tab_header(ui::Frame& frame, const ManagerViewHeader& header, float width) {
    const float font = ImGui::GetFontSize();
    const float gap = 14.0f;
    const float saving_width = header.saving ? ImGui::CalcTextSize(kSavingManagerState.data(),
                                                                   kSavingManagerState.data() +
                                                                       kSavingManagerState.size()).x
                                             : 0.0f;
    if (header.storage_error) {
        // With a width of 500 and a save label of 120, the error gets 500 - 134 = 366. It keeps at
        // least 40 however narrow the tab is.
        const float room = std::max(width - (header.saving ? saving_width + gap : 0.0f), 40.0f);
        const ui::Galley line = layout_line(frame, *header.storage_error, font, kStorageErrorColor, room);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y}, line, frame.fonts());
        // The error is painted straight into the draw list, which creates no item. This gives it
        // one, so that the hover test and `SameLine` refer to the error's line.
        ImGui::Dummy(ImVec2(std::max(line.size.x, 1.0f), std::max(line.size.y, font)));
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(font * 36.0f);
            ImGui::TextUnformatted(header.storage_error->c_str());
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        if (header.saving) ImGui::SameLine(0.0f, gap);
    }
    // Copied into a string because `%s` needs a terminating zero, which a string view does not
    // promise.
    if (header.saving) ImGui::TextDisabled("%s", std::string(kSavingManagerState).c_str());
}

}  // namespace

// Places the header, the gauge and the board from top to bottom. Without a gauge its rectangle has
// no height, and the board follows the header after a single gap. The board keeps a height of at
// least 1 in a tab that is too short, since `BeginChild` takes a size of zero to mean the
// remaining space.
TasksTabLayout tasks_tab_layout(ui::Rect area, float row_height, bool gauge_shown) {
    const float left = area.left + kPageMarginX, right = std::max(area.right - kPageMarginX, left + 1.0f);
    const float top = area.top + kPageMarginY, bottom = std::max(area.bottom - kPageMarginY, top + 1.0f);
    TasksTabLayout l;
    l.header = {left, top, right, top + row_height};
    if (gauge_shown) {
        l.gauge = {left, l.header.bottom + kBoardGap, right, l.header.bottom + kBoardGap + 2 * row_height};
        l.board = {left, l.gauge.bottom + kBoardGap, right, std::max(bottom, l.gauge.bottom + kBoardGap + 1.0f)};
    } else {
        l.gauge = {left, l.header.bottom, right, l.header.bottom};
        l.board = {left, l.header.bottom + kBoardGap, right, std::max(bottom, l.header.bottom + kBoardGap + 1.0f)};
    }
    return l;
}

// Also asked from outside by code that needs the header's place; it has to get the same model as
// the drawing, or the two layouts differ.
bool tasks_tab_shows_gauge(const TasksTabModel& model) {
    return snapshot_gauge_text(model.gauge_bytes, model.gauge_limit, model.gauge_pending).headroom_low;
}

// Offsets are counted from the board's origin. With two lines of chips the filters start at 2
// steps, "New task" at 3 and, with the form closed, the rationale at 4. No chip lines count as
// one. The form's rows keep their defaults while it is closed and must not be used then.
BoardTopRows board_top_rows(float font_size, bool form_open, std::size_t chip_lines) {
    const float step = font_size + 8.0f + kBoardGap;
    const float multiline = 2 * font_size + 8.0f + kBoardGap;
    BoardTopRows r;
    r.chips = 0;
    r.filters = static_cast<float>(std::max<std::size_t>(chip_lines, 1)) * step;
    r.new_task = r.filters + step;
    if (form_open) {
        r.form_room = r.new_task + step;
        r.form_title = r.form_room + step;
        r.form_instructions = r.form_title + step;
        r.form_acceptance = r.form_instructions + multiline;
        r.form_sizes = r.form_acceptance + multiline;
        r.form_hierarchy = r.form_sizes + font_size + kBoardGap;
        r.form_create = r.form_hierarchy + step;
        r.rationale = r.form_create + step;
    } else {
        r.rationale = r.new_task + step;
    }
    r.after_rationale = r.rationale + step;
    return r;
}

// Adds up the window's rows first and centres the finished height afterwards. Without dependents
// their row is left out, and their list takes space only when `listed` is set. On a screen 1000
// wide the window starts 220 from its left edge; a screen smaller than the window pins it to the
// left or top edge, where it runs over the other side.
CancelWindowSpots cancel_window_spots(ui::Rect screen, float font_size, std::size_t dependents, bool listed) {
    constexpr float kWidth = 560.0f, kPadding = 14.0f;
    const float row = font_size + 8.0f;
    const float title_bar = row;
    CancelWindowSpots s;
    // Offsets from the window's top first; the window is centred after.
    const float content = title_bar + kPadding;
    const float reason_top = content + 2 * (font_size + kBoardGap);
    const float reason_height = 4 * font_size + 8.0f;
    float y = reason_top + reason_height + kBoardGap;
    if (dependents > 0) {
        y += row + kBoardGap;
        if (listed) {
            // The list grows with its entries up to 160, so many dependents cannot push the
            // buttons ever further down.
            s.dependents_height = std::min(160.0f, static_cast<float>(dependents) * (font_size + kBoardGap));
            y += s.dependents_height + kBoardGap;
        }
    }
    y += font_size + kBoardGap;
    const float height = y + row + kBoardGap + kPadding;
    const float left = screen.left + std::max((screen.width() - kWidth) / 2, 0.0f);
    const float top = screen.top + std::max((screen.height() - height) / 2, 0.0f);
    s.window = {left, top, left + kWidth, top + height};
    s.content_left = left + kPadding;
    s.reason = {s.content_left, top + reason_top, left + kWidth - kPadding, top + reason_top + reason_height};
    s.buttons_top = top + y;
    return s;
}

TasksTabActions draw_tasks_tab(ui::Frame& frame, ui::Rect area, const TasksTabModel& model, ManagerViewState& view,
                               ManagerViewHost& host, std::optional<std::string>& status) {
    frame.begin_widgets();
    TasksTabActions actions;
    {
        PanelWindow panel("##tasks-tab", area);
        actions = draw_tasks_tab_here(frame, area, model, view, host, status);
    }
    // Drawn after the panel's scope has closed, so it does not become part of the panel, and
    // centred on the model's screen and not on the tab's area.
    if (model.workspace && model.manager)
        draw_task_cancellation_window(frame, model.screen, view, model.manager->tasks, model.workspace->id.value(),
                                      model.enabled, host, status);
    return actions;
}

// Draws into the window that is current and leaves the cancellation window to the caller, which
// has to draw it itself when it does not come through `draw_tasks_tab`.
TasksTabActions draw_tasks_tab_here(ui::Frame& frame, ui::Rect area, const TasksTabModel& model,
                                    ManagerViewState& view, ManagerViewHost& host, std::optional<std::string>& status) {
    TasksTabActions actions;
    const float font = ImGui::GetFontSize();
    const bool gauge_shown = tasks_tab_shows_gauge(model);
    const TasksTabLayout layout = tasks_tab_layout(area, font + 8.0f, gauge_shown);
    {
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom),
                                                  col(ui::SURFACE_1));
        const float link_width =
            model.local_board_link ? layout_line(frame, kLocalBoardLink, 11.5f, ui::TEXT).size.x + 4.0f : 0.0f;
        place(layout.header.left, layout.header.top);
        draw_tasks_tab_header(frame, model.header, std::max(layout.header.width() - link_width - 14.0f, 40.0f));
        // The person's own task list of the workspace, apart from the manager's.
        if (model.local_board_link) {
            place(layout.header.right - link_width, layout.header.top);
            if (ui::draw_text_action_button(frame, kLocalBoardLink, ui::ACCENT_CYAN, false, true).clicked)
                actions.open_local_board = true;
        }
        if (gauge_shown) {
            place(layout.gauge.left, layout.gauge.top);
            ImGui::PushItemWidth(layout.gauge.width());
            draw_manager_snapshot_gauge(frame, model.gauge_bytes, model.gauge_limit, model.gauge_pending);
            ImGui::PopItemWidth();
        }
        // The header, the link and the gauge are already drawn, so a storage error still shows
        // when there is no workspace or manager state. The child window is not open yet and needs
        // no closing here.
        if (!model.workspace || !model.manager) return actions;

        const storage::Workspace& workspace = *model.workspace;
        const std::vector<ManagedTask>& tasks = model.manager->tasks;
        // An index is built only when the model brings none. It lives in this local, so the
        // reference below stays good for the rest of the call.
        const RecordIndex built = model.task_index ? RecordIndex{} : index_tasks(tasks);
        const RecordIndex& index = model.task_index ? *model.task_index : built;
        // The key pairs the revision with the workspace, so switching workspaces counts again even
        // at the same revision.
        if (!model.revision || view.counts_key != std::pair(*model.revision, workspace.id.value())) {
            view.counts = count_workspace_tasks(tasks, workspace.id.value());
            if (model.revision) view.counts_key = std::pair(*model.revision, workspace.id.value());
        }
        const ChipCounts& counts = view.counts;
        const std::vector<manager::AgentRecord> agents = clone_agent_records_for_workspace(*model.manager, workspace);

        // Keep the view on the anchor row while rows above it change height.
        if (!view.selected_task && view.layout.row_tops_changed) {
            // Taken back before the correction, so one change of heights moves the scroll once.
            // The new scroll applies to the next window begun and therefore comes before
            // `BeginChild`; -1 leaves the horizontal scroll alone.
            view.layout.row_tops_changed = false;
            if (auto offset = anchored_scroll_offset(view.layout)) ImGui::SetNextWindowScroll(ImVec2(-1.0f, *offset));
        }
        place(layout.board.left, layout.board.top);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::BeginChild("##task-board", ImVec2(layout.board.width(), layout.board.height()), false,
                          ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoBackground);
        // Popped as soon as the child has begun, so the zero padding applies to this child and not
        // to windows opened inside it.
        ImGui::PopStyleVar();
        // A row's measured height holds while the plans it was laid out with do.
        const std::uint64_t layout_stamp = model.plans ? model.plans->generation : 0;
        const std::uint8_t layout_flag = model.plans_loading ? 1 : 0;
        const PageInputs in{workspace,     tasks,        index,       agents,         counts,
                            model.enabled, layout_stamp, layout_flag, model.revision, model.state_unread};
        // The orphan rows go inert with the rest of the page while the
        // manager storage refuses writes or the viewer may not administer.
        ImGui::BeginDisabled(!model.enabled);
        draw_orphan_plan_rows(model.orphans, in, host, status);
        ImGui::EndDisabled();
        // Read after the orphan rows, so the board's fixed offsets start below them however many
        // there are.
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // The inspector's buttons stay enabled while the storage refuses
        // writes: the host's refusal says why.
        if (view.selected_task) {
            draw_detail(frame, view, in, host, status, model);
        } else {
            ImGui::BeginDisabled(!model.enabled);
            draw_board(frame, view, in, host, status, origin);
            ImGui::EndDisabled();
        }
        // ImGui wants this for every `BeginChild`, whatever that returned, so no path between the
        // two may leave early.
        ImGui::EndChild();
    }
    return actions;
}

}  // namespace vantoril::window::view
