/*
 * Draws the plans page with Dear ImGui and returns what the user asked for as a list of actions,
 * for the caller to run after drawing. draw_plans_page_contents lays out the area, then draws the
 * header, the plan list with its divider, and the editor, which shows the selected draft or else
 * the loaded plan as read-only text. Block heights come from contents measured in the previous
 * frame and kept in the page state, so a change of size settles one frame later. Typed text, the
 * copied-folder notice and the list width go straight into that state; saving, deleting and
 * lifecycle changes travel as actions.
 */
#include "features/plans/view/plans_page_view.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/text.h"
#include "core/inspector_card.h"
#include "plans/plan_files.h"
#include "plans/plans_index.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/widgets.h"
#include "ui/painters.h"
#include "ui/panel.h"

namespace vantoril::plans::view {
namespace {

using window::view::col;
using window::view::draw_button;
using window::view::PanelWindow;

constexpr ui::Color32 kAmber = ui::Color32::rgb(0xFFB20A);
constexpr ui::Color32 kRed = ui::Color32::rgb(0xFF8080);
constexpr ui::Color32 kGreen = ui::Color32::rgb(0x00F5A0);
constexpr ui::Color32 kGrey = ui::TEXT_MUTED;
constexpr ui::Color32 kCyan = ui::ACCENT_CYAN;
constexpr ui::Color32 kStrong = ui::Color32::rgb(0xF4F4F5);
constexpr ui::Color32 kInvalidated = ui::Color32::rgb(0xFF6A8A);
constexpr float kListWidth = 280.0f;
// A draft of exactly this many bytes can still be saved; one byte more disables Save and turns the
// size label red.
constexpr std::size_t kPageLimitBytes = kPlanFileLimit;

// Goes through the packed form that `col` gives to the four floats that ImGui::TextColored takes.
ImVec4 colour(ui::Color32 c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// Holds a font for the enclosing block: pushed on construction, popped on destruction. A scope
// opened inside a Begin/End pair has to close before the End call, because ImGui expects its
// stacks balanced there. Some callers add inner braces for this, or to give the widgets that
// follow the earlier font again.
class FontScope {
public:
    FontScope(ui::Frame& frame, ui::FontFamily family, float size) {
        // With no font for this family and size nothing is pushed, and text keeps the font already
        // current.
        if (ImFont* f = frame.fonts().font(family, size)) {
            ImGui::PushFont(f);
            pushed_ = true;
        }
    }
    ~FontScope() {
        if (pushed_) ImGui::PopFont();
    }

private:
    // Tells the destructor whether there is a push to undo; a PopFont without its push would break
    // ImGui's font stack.
    bool pushed_ = false;
};

// The text goes in as a pointer pair, so it needs no terminating null, and a percent sign in a
// plan is shown as it stands instead of being read as a format. A wrap position of 0 means the
// right edge of the window's content.
void wrapped(std::string_view text, ui::Color32 c) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour(c));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void small(ui::Frame& frame, std::string_view text, ui::Color32 c = kGrey, float size = 11.0f) {
    FontScope font(frame, ui::FontFamily::Proportional, size);
    wrapped(text, c);
}

void hover_note(std::string_view text) { window::view::draw_hover_text_below_item(text); }

// The next item on this line when `width` still fits there, else on the next
// line, so that a narrow column wraps its rows instead of cutting them.
void same_line_if_fits(float width) {
    // SameLine has to come first, since the room left is known only once the cursor stands after
    // the previous item. With 60 left and a width of 80, NewLine then moves the item to the start
    // of the next line.
    ImGui::SameLine();
    if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
}

// A button is as wide as its label plus the frame padding on both sides: a label of 50 with a
// padding of 4 gives 58. The label is measured in the current font, so call this under the font
// the button will be drawn with.
float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + 2 * ImGui::GetStyle().FramePadding.x;
}

void same_line_for_button(std::string_view label) { same_line_if_fits(button_width(label)); }

// The notice card: fill #080809, 1-pixel #202024 stroke, radius 11, margin 12,
// 2 above and below, a soft shadow 3 below it; drawn behind its contents once their size is known. It
// stands where the cursor stood, up to the window's right edge, and leaves
// the cursor at that left edge below it.
class Card {
public:
    // Contents drawn while the Card lives go to channel 1; the destructor paints shadow, fill and
    // stroke into channel 0, which the merge puts behind them. ImGui does not nest such splits in
    // one draw list, so a Card must end before another begins in the same window. Callers give
    // each its own block for that.
    explicit Card(const char* id) : list_(*ImGui::GetWindowDrawList()) {
        ImGui::PushID(id);
        const float left = ImGui::GetCursorScreenPos().x;
        ImGui::Dummy(ImVec2(1, 2));
        // The Dummy sends the cursor back to the start of the line, so the left edge is set again
        // for a card that began further right.
        ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
        list_.ChannelsSplit(2);
        list_.ChannelsSetCurrent(1);
        start_ = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(start_.x + 12, start_.y + 12));
        ImGui::BeginGroup();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - 24.0f, 40.0f));
    }
    ~Card() {
        ImGui::PopTextWrapPos();
        ImGui::EndGroup();
        // EndGroup makes the whole group the last item, so this is the lower right corner of the
        // card's contents. Contents ending at x 300 in a window whose content region ends at 500
        // give a card up to 500, since 312 is less.
        const ImVec2 max = ImGui::GetItemRectMax();
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        const ImVec2 end(std::max(max.x + 12, right), max.y + 12);
        list_.ChannelsSetCurrent(0);
        ui::paint_soft_shadow(list_, {start_.x, start_.y + 3.0f, end.x, end.y + 3.0f}, 11.0f, 14.0f, 0.0f, {0, 0, 0, 90});
        list_.AddRectFilled(start_, end, col(ui::Color32::rgb(0x080809)), 11.0f);
        list_.AddRect(start_, end, col(ui::Color32::rgb(0x202024)), 11.0f, 0, 1.0f);
        list_.ChannelsMerge();
        ImGui::SetCursorScreenPos(ImVec2(start_.x, end.y + 2));
        // Moving the cursor alone is no reliable way to extend a window; the empty item makes the
        // window count the card's lower margin in its content size.
        ImGui::Dummy(ImVec2(1, 0));
        ImGui::SetCursorScreenPos(ImVec2(start_.x, ImGui::GetCursorScreenPos().y));
        ImGui::PopID();
    }

private:
    // The list of the window that was current at construction. The Card must also end in that
    // window, or its group and its ID would be closed in another one.
    ImDrawList& list_;
    ImVec2 start_;
};

// The height of what the current window holds so far, scrolled or not.
float content_height() { return std::max(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y, 0.0f); }

// Reads whichever item was submitted last, so callers take it right after the widget, before a
// hint or another label is drawn. The rectangles go into the optional `controls` map under fixed
// names.
ui::Rect last_item_rect() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x, max.y};
}

void draw_create_row(ui::Frame& frame, PlansState& s, bool writable, std::vector<PlansPageAction>& actions,
                     std::map<std::string, ui::Rect>* controls) {
    ui::draw_text_field("##new-plan-title", s.new_plan_title, "New plan title", 220.0f);
    if (controls) (*controls)["new-plan-title"] = last_item_rect();
    ImGui::SameLine();
    // Worked out after the field has run, so a title typed in this frame already decides both the
    // text shown and whether the button is enabled.
    const CreateRowFeedback feedback = create_row_feedback(s.new_plan_title);
    switch (feedback.kind) {
    case CreateRowFeedback::Kind::Hint: small(frame, feedback.text); break;
    case CreateRowFeedback::Kind::Error: wrapped(feedback.text, kAmber); break;
    case CreateRowFeedback::Kind::Name: {
        FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
        wrapped(feedback.text, kCyan);
        break;
    }
    }
    ImGui::SameLine();
    // Only the Name feedback enables the button, so a Hint or an Error blocks creation without a
    // second check of the title. The action carries no title: it stays in new_plan_title for the
    // code that runs the action.
    if (draw_button("Create plan", writable && feedback.kind == CreateRowFeedback::Kind::Name))
        actions.push_back(page_action::CreatePlan{});
    if (controls) (*controls)["create-plan"] = last_item_rect();
}

void draw_stashed(ui::Frame& frame, const PlansState& s, std::vector<PlansPageAction>& actions) {
    (void)frame;
    for (std::size_t i = 0; i < s.stashed.size(); ++i) {
        const StashedPlanText& t = s.stashed[i];
        // The cards repeat the same button labels, so the position goes onto the ID stack to tell
        // their widgets apart.
        ImGui::PushID(static_cast<int>(i));
        {
            Card card("##stashed");
            wrapped(fmt::format("Unsaved text for {}.md from {} was not written, because this page now points at "
                                "another folder.",
                                t.name, t.origin),
                    kAmber);
            // The two buttons share a line when it is wide enough for both.
            if (ImGui::Button("Copy that text")) ImGui::SetClipboardText(t.text.c_str());
            ImGui::SameLine();
            if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize("Discard it").x + 2 * ImGui::GetStyle().FramePadding.x)
                ImGui::NewLine();
            // The action names the text by its position in the list as drawn, so the list must
            // keep its order until the action runs.
            if (ImGui::Button("Discard it")) actions.push_back(page_action::DropStashedText{i});
        }
        ImGui::PopID();
    }
}

// The folder in muted text, then its two small buttons.
void draw_plans_folder_actions(ui::Frame& frame, const std::string& folder, std::string& notice,
                               std::vector<PlansPageAction>& requests) {
    {
        // The folder gives way to its two buttons, which keep clear of the
        // close tab an open inspector stands over the page's right edge.
        const ImGuiStyle& style = ImGui::GetStyle();
        auto button = [&](const char* label) {
            return ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x + style.ItemSpacing.x;
        };
        // With 500 available, a close tab of 20 and buttons taking 130 and 70, the folder may use
        // 280. When the room is smaller than 40, or even negative, the line is still laid out for
        // 40.
        const float room = ImGui::GetContentRegionAvail().x - window::kCloseTabWidth - button("Copy folder path") -
                           button("Refresh");
        const ui::Galley line = window::view::layout_line(frame, folder, 11.5f, kGrey, std::max(room, 40.0f));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float height = ImGui::GetTextLineHeight();
        ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, at.y + (height - line.size.y) * 0.5f}, line, frame.fonts());
        // The galley is painted without ImGui's layout knowing of it, so the Dummy takes up its
        // space. It lets the buttons follow on the same line and gives the hover test below an
        // item to ask about.
        ImGui::Dummy(ImVec2(line.size.x, height));
        if (line.elided && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", folder.c_str());
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Copy folder path")) {
        ImGui::SetClipboardText(folder.c_str());
        // Set at once instead of through an action. draw_header draws the notice after this row,
        // so it appears in the same frame.
        notice = "Folder path copied.";
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("Refresh")) requests.push_back(page_action::Refresh{});
}

// The plan's title, and below it its file and the first 8 characters of its
// revision: below rather than beside, so a long title never pushes the file
// name out of a narrow column.
void draw_plan_reader_header(ui::Frame& frame, const std::string& title, const std::string& name,
                             const std::optional<std::string>& revision) {
    {
        FontScope font(frame, ui::FontFamily::Proportional, 16.0f);
        ImGui::PushStyleColor(ImGuiCol_Text, colour(kStrong));
        ImGui::TextUnformatted(title.c_str());
        ImGui::PopStyleColor();
    }
    // substr gives the whole string when a revision is shorter than eight characters.
    // draw_editor_top passes no revision while no plan is loaded, for instance for a draft whose
    // file is gone, and the line then says so.
    small(frame,
          fmt::format("plans/{}.md · revision {}", name, revision ? revision->substr(0, 8) : std::string("not on disk")),
          kGrey, 10.5f);
}

// A row's lines: a selectable over the first line, in its colour, and the
// smaller lines under it; a click asks to open the plan.
void draw_plan_row_lines(ui::Frame& frame, bool open, std::vector<PlansPageAction>& actions, const std::string& name,
                         const std::string& first, ui::Color32 first_colour, const std::vector<std::string>& more) {
    // SetCursorPos counts from the window's own corner, so these lines must be drawn inside a row
    // area of their own. Drawn directly in the list's window, the lines of different plans would
    // land on one another at its top.
    const float height = kPlanRowHeight - 2.0f;
    if (ImGui::Selectable("##row", open, 0, ImVec2(0, height))) actions.push_back(page_action::OpenPlan{name});
    // Goes back up over the selectable, so that the text is painted on its highlight and the whole
    // row stays one click target.
    ImGui::SetCursorPos(ImVec2(4.0f, 2.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(first_colour));
    ImGui::TextUnformatted(first.c_str());
    ImGui::PopStyleColor();
    for (const std::string& m : more) {
        ImGui::SetCursorPosX(4.0f);
        FontScope font(frame, ui::FontFamily::Proportional, 10.5f);
        ImGui::PushStyleColor(ImGuiCol_Text, colour(kGrey));
        ImGui::TextUnformatted(m.c_str());
        ImGui::PopStyleColor();
    }
}

// A child area of one row's height with its own layout, named by the plan,
// in which `draw_row` draws the row; the list moves on below it.
template <class Draw> void draw_in_row_area(const std::string& name, Draw draw_row) {
    // The names used inside are the same for each row, and the plan's name makes their IDs differ.
    // Unlike a position, it also lets a row keep its identity when the list changes order.
    ImGui::PushID(name.c_str());
    ImGui::BeginChild("##plan-row", ImVec2(0, kPlanRowHeight), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_row();
    ImGui::EndChild();
    ImGui::PopID();
}

// One plan file's row of the plans list.
void draw_plan_list_row(ui::Frame& frame, bool open, std::vector<PlansPageAction>& actions, const std::string& name,
                        const std::string& first, ui::Color32 first_colour, const std::vector<std::string>& more) {
    draw_in_row_area(name, [&] { draw_plan_row_lines(frame, open, actions, name, first, first_colour, more); });
}

// A plan whose edited text is not saved, in amber, with what to do under it.
void draw_unsaved_plan_row(ui::Frame& frame, const std::string& name, bool file_exists, bool open,
                           std::vector<PlansPageAction>& actions) {
    draw_plan_row_lines(frame, open, actions, name,
                        name + (file_exists ? " \u00B7 unsaved, not in the list" : " \u00B7 unsaved, not on disk"), kAmber,
                        {file_exists ? "open to keep editing or save" : "recover or discard your text"});
}

// The unsaved-draft list's row: the unsaved plan row in its own row area.
void draw_unsaved_draft_row(ui::Frame& frame, const std::string& name, bool file_exists, bool open,
                            std::vector<PlansPageAction>& actions) {
    draw_in_row_area(name, [&] { draw_unsaved_plan_row(frame, name, file_exists, open, actions); });
}

// Drafts missing from the listing come first, then the listed plans, where an unsaved one is
// marked in its place. The empty message needs both lists to be empty, so a lone draft still shows
// in a folder without plans.
void draw_plan_list_panel(ui::Frame& frame, const PlansState& s, std::int64_t now, std::vector<PlansPageAction>& actions) {
    const std::vector<PlanListRow> rows = plan_list_rows(s);
    const std::vector<std::string> unlisted = s.unlisted_draft_names();
    if (rows.empty() && unlisted.empty()) {
        ImGui::TextUnformatted("No plans in this folder yet.");
        small(frame, fmt::format("Limits: {} KiB per plan, {} plans listed. Agents without workspace-edit permission "
                                 "can read plans but not write them.",
                                 kPlanFileLimit / 1024, kListedPlanLimit));
    }
    // Without vertical spacing the row areas stand exactly kPlanRowHeight apart, which is the step
    // plan_list_row counts with.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 0.0f));
    ImGui::BeginChild("##plan-list-rows", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    for (const std::string& name : unlisted) {
        // The cast serves the lookup alone; the draft is only read here. A name for which no draft
        // is found counts as having its file.
        const PlanDraft* d = const_cast<PlansState&>(s).find_plan_draft(name);
        draw_unsaved_draft_row(frame, name, !(d && d->file_missing), s.selected == name, actions);
    }
    for (const PlanListRow& r : rows) {
        const bool draft = s.plan_text_unsaved(r.name);
        draw_plan_list_row(frame, s.selected == r.name, actions, r.name,
                           draft ? fmt::format("{} ·  unsaved", r.title) : r.title, draft ? kAmber : kStrong,
                           {fmt::format("{}.md", r.name),
                            fmt::format("{} · {}", format_plan_size(r.bytes), format_plan_age(r.updated, now))});
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// The waiver field, next on the row when it fits there, else on the next
// row. It is widened to show its whole hint while the column has room; in a
// narrower column it fills the column and the hint stands wrapped below it.
void draw_waiver_field(ui::Frame& frame, PlansPageState& page, std::map<std::string, ui::Rect>* controls) {
    static constexpr std::string_view kHint = "Optional waiver reason for unfinished required links";
    const float padding = 2 * ImGui::GetStyle().FramePadding.x;
    const float hinted = ImGui::CalcTextSize(kHint.data(), kHint.data() + kHint.size()).x + padding;
    ImGui::SameLine();
    // `room_here` is what is left beside the button, `column` the full width of the content. With
    // a hint needing 340, a column of 280 and 120 left, the width becomes 280, the field moves to
    // the next line, and the hint stands below it until something is typed. The lower bound of 40
    // keeps the field usable when the column has almost no width.
    const float room_here = ImGui::GetContentRegionAvail().x;
    const float column = ImGui::GetWindowContentRegionMax().x - ImGui::GetCursorStartPos().x;
    const float width = std::min(std::max(300.0f, hinted), std::max(column, 40.0f));
    if (room_here < width) ImGui::NewLine();
    const bool fits = hinted <= width;
    ui::draw_text_field("##waiver-text", page.waiver_text, fits ? kHint : std::string_view(), width);
    if (controls) (*controls)["waiver-text"] = last_item_rect();
    if (!fits && page.waiver_text.empty()) small(frame, kHint);
}

// A complete plan can be reopened, and completed again only when its completion is stale or
// invalidated; any other plan can be completed. One field serves both directions: lifecycle_text
// is the reopen reason or the completion note, depending on the status. The completing buttons
// depend on `lifecycle`, not on whether plan files are writable.
void draw_plan_lifecycle_controls(ui::Frame& frame, PlansPageState& page, const std::string& name, bool complete,
                        PlanLifecycleDisplay display, bool lifecycle, const manager::PlanMetadata& entry,
                        std::vector<PlansPageAction>& actions, std::map<std::string, ui::Rect>* controls) {
    ui::draw_text_field("##lifecycle-text", page.lifecycle_text, complete ? "Reopen reason" : "Completion note", 220.0f);
    ImGui::SameLine();
    // Set where a completing button was drawn, because the waiver reason has a meaning only for
    // completing.
    bool waiver = false;
    if (complete) {
        if (draw_button("Reopen plan", !base::is_blank(page.lifecycle_text))) actions.push_back(page_action::ReopenPlan{name});
        if (controls) (*controls)["reopen-plan"] = last_item_rect();
        hover_note("Enter a reason; reopening is an explicit lifecycle change.");
        if (display == PlanLifecycleDisplay::Stale || display == PlanLifecycleDisplay::Invalidated) {
            ImGui::SameLine();
            if (draw_button("Re-complete", lifecycle)) actions.push_back(page_action::CompletePlan{name});
            if (controls) (*controls)["re-complete"] = last_item_rect();
            waiver = true;
        }
    } else {
        if (draw_button("Complete plan", lifecycle)) actions.push_back(page_action::CompletePlan{name});
        if (controls) (*controls)["complete-plan"] = last_item_rect();
        waiver = true;
    }
    if (waiver) draw_waiver_field(frame, page, controls);
    if (display == PlanLifecycleDisplay::Stale) {
        small(frame, "Re-complete explicitly against the current content revision.");
        if (controls) (*controls)["re-complete-hint"] = last_item_rect();
    }
    if (entry.completion && entry.completion->invalidated) {
        small(frame, entry.completion->invalidated->reason);
        if (controls) (*controls)["invalidation-reason"] = last_item_rect();
    }
}

// One linked task: its label, its pins and "Open task". What does not fit
// on the line starts the next, so a narrow editor keeps the button in view.
void draw_plan_linked_task_row(ui::Frame& frame, const LinkedTaskRow& row, std::vector<PlansPageAction>& actions) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(row.label.c_str());
    {
        // The pins are measured inside this scope because their width is that of the smaller font;
        // the button after it is measured in the normal one.
        FontScope font(frame, ui::FontFamily::Proportional, 11.0f);
        same_line_if_fits(ImGui::CalcTextSize(row.pins.c_str()).x);
        // Aligned again, because the pins may have started a new line, where they would otherwise
        // sit higher than the button's label.
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(colour(kGrey), "%s", row.pins.c_str());
    }
    same_line_for_button("Open task");
    if (ImGui::Button("Open task")) actions.push_back(page_action::OpenTask{row.task_id});
}

// The editor's top block: title, status, lifecycle row and linked tasks.
void draw_editor_top(ui::Frame& frame, PlansPageViewInput& in, const std::string& name,
                     const manager::PlanMetadata* entry, std::vector<PlansPageAction>& actions) {
    PlansPageState& page = *in.page;
    PlansState& s = page.plans;
    // Without an entry the plan counts as not complete. The lifecycle controls read the entry by
    // reference, so a short note takes their place in that case.
    const bool complete = entry && entry->status == manager::PlanStatus::Complete;
    const PlanLifecycleDisplay display = plan_lifecycle_display(entry, s);
    draw_plan_reader_header(frame, s.loaded ? s.loaded->title : name, name,
                            s.loaded ? std::optional<std::string>(s.loaded->revision) : std::nullopt);

    // Indexed by the display value, so the colours must keep the order of PlanLifecycleDisplay,
    // and a value added there needs its colour here.
    static constexpr ui::Color32 kDisplayColours[] = {kGrey, kGreen, kAmber, kInvalidated};
    ImGui::PushStyleColor(ImGuiCol_Text, colour(kDisplayColours[static_cast<int>(display)]));
    ImGui::TextUnformatted(std::string(plan_lifecycle_label(display)).c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (!entry) {
        small(frame, "Lifecycle metadata will be created when this plan is refreshed.");
    } else {
        std::string status = fmt::format("metadata revision {}", entry->metadata_revision);
        if (in.workspace)
            if (auto owner = plan_owner_label(entry, in.workspace->group_ids, in.workspace->groups))
                status += " " + *owner;
        small(frame, status);
        draw_plan_lifecycle_controls(frame, page, name, complete, display, in.lifecycle, *entry, actions, in.controls);
    }
    if (!in.tasks) return;
    // Gathered even while the section is closed, because its heading shows the count and is left
    // out when there are no rows.
    const std::vector<LinkedTaskRow> rows = linked_task_rows(*in.tasks, in.workspace_id, name);
    // ImGui makes the ID from the part starting at ### alone, so the section stays open when the
    // count in its label goes from 2 to 3.
    const bool open = !rows.empty() && ImGui::CollapsingHeader(fmt::format("Linked tasks ({})###linked-tasks", rows.size()).c_str());
    if (!rows.empty() && in.controls) (*in.controls)["linked-tasks"] = last_item_rect();
    if (!open) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        draw_plan_linked_task_row(frame, rows[i], actions);
        if (in.controls) (*in.controls)["open-task-" + std::to_string(i)] = last_item_rect();
        ImGui::PopID();
    }
}

// Drawn only for a plan without a draft; a draft has the save row instead. Both branches at the
// end are keyed by the plan's name, so they concern the plan shown and no other.
void draw_toolbar(PlansPageViewInput& in, const std::string& name, bool complete,
                  std::vector<PlansPageAction>& actions) {
    PlansState& s = in.page->plans;
    if (draw_button("Edit", in.writable && !complete)) actions.push_back(page_action::StartEditing{});
    // `complete` is tested first, so a completed plan in a read-only session gives reopening as
    // the reason, not the session.
    if (!(in.writable && !complete))
        hover_note(complete ? "Reopen this completed plan before editing it." : "Plans are read-only in this session.");
    if (s.loaded) {
        same_line_for_button("Copy plan text");
        if (ImGui::Button("Copy plan text")) ImGui::SetClipboardText(s.loaded->content.c_str());
    }
    // Deleting takes two presses. While pending_delete holds this plan's name, the question and
    // its two answers stand in place of the Delete button; with another plan shown the names
    // differ and the plain button returns.
    if (s.pending_delete == name) {
        same_line_if_fits(ImGui::CalcTextSize("Delete this plan file?").x);
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, colour(kAmber));
        ImGui::TextUnformatted("Delete this plan file?");
        ImGui::PopStyleColor();
        same_line_for_button("Delete permanently");
        if (ImGui::Button("Delete permanently")) actions.push_back(page_action::DeletePlan{name});
        same_line_for_button("Keep");
        if (ImGui::Button("Keep")) actions.push_back(page_action::KeepPlan{});
    } else {
        same_line_for_button("Delete");
        if (draw_button("Delete", in.writable)) actions.push_back(page_action::AskDelete{name});
    }
}

// The next button on this line when the card has room for it, else on the
// next: a card's contents end 12 points short of the column's edge.
void same_line_for_card_button(std::string_view label) { same_line_if_fits(button_width(label) + 12.0f); }

// Each card concerns one conflict between the draft and its file, and the two conditions are
// tested separately. Apart from copying, the buttons only add actions, so the draft is still
// unchanged when the editor below is drawn in this frame.
void draw_notices(PlansPageViewInput& in, const std::string& name, std::vector<PlansPageAction>& actions) {
    PlansState& s = in.page->plans;
    if (s.selected_draft_file_missing()) {
        Card card("##file-missing");
        wrapped("This plan is no longer on disk, but your unsaved text is still here. Save recreates the file; Discard "
                "drops your text.",
                kAmber);
        if (draw_button("Save as a new file", in.writable)) actions.push_back(page_action::SaveDraft{false});
        same_line_for_card_button("Copy my text");
        if (ImGui::Button("Copy my text"))
            if (const PlanDraft* d = s.find_plan_draft(name)) ImGui::SetClipboardText(d->text.c_str());
        same_line_for_card_button("Discard my text");
        if (ImGui::Button("Discard my text")) actions.push_back(page_action::DiscardDraft{});
    }
    if (s.disk_changed_revision) {
        Card card("##disk-changed");
        wrapped(fmt::format("This plan changed on disk while you were editing (revision {} now). Your text is still here.",
                            s.disk_changed_revision->substr(0, 8)),
                kAmber);
        if (ImGui::Button("Reload from disk (discard my edits)")) actions.push_back(page_action::ReloadFromDisk{});
        same_line_for_card_button("Overwrite with my text");
        // The flag is true only for this button, pressed after the card has told of the changed
        // file. The page's other two saves pass false.
        if (draw_button("Overwrite with my text", in.writable)) actions.push_back(page_action::SaveDraft{true});
    }
}

// ImGui calls this when the field's text takes another length. Resizing the string may move its
// memory, so Buf must be set to the new place afterwards, or ImGui would go on writing to the old
// one. UserData is the draft's string that draw_plan_draft_editor passes in.
int grow_text(ImGuiInputTextCallbackData* data) {
    auto* t = static_cast<std::string*>(data->UserData);
    t->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = t->data();
    return 0;
}

// The draft of the plan, when there is one, in an editor that fills the width and
// is at least 24 rows tall; its length in bytes is written to `length` after.
void draw_plan_draft_editor(ui::Frame& frame, PlansState& drafts, const std::string& name, std::size_t& length) {
    PlanDraft* d = drafts.find_plan_draft(name);
    // `length` is then left as the caller set it, which is 0 in draw_editor.
    if (!d) return;
    FontScope font(frame, ui::FontFamily::Monospace, 13.0f);
    std::string& text = d->text;
    // A draft of 3000 bytes gets a capacity of at least 4024, so small edits fit without moving
    // the string while the field is active.
    text.reserve(text.size() + 1024);
    const float rows = ImGui::GetTextLineHeight() * 24.0f;
    // The field edits the string's own memory. The size passed is the capacity plus one, because a
    // std::string keeps room for its terminating null beyond the capacity.
    ImGui::InputTextMultiline("##plan-editor", text.data(), text.capacity() + 1,
                              ImVec2(-1.0f, std::max(rows, ImGui::GetContentRegionAvail().y - 4.0f)),
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_AllowTabInput, &grow_text,
                              &text);
    // Read after the field has run, when the callback has already resized the string.
    // draw_save_row decides by this number whether the draft may be saved.
    length = text.size();
}

constexpr std::string_view kSaveNote = "Saving replaces the whole file in one atomic write. Switching plans keeps this draft.";
constexpr float kSizeLabelSize = 10.5f;
constexpr float kSaveNoteSize = 11.0f;

// Gives the size in use and the limit in whole KiB. The flow measures this same text, so a change
// of wording moves the items after it.
std::string size_label(std::size_t bytes) {
    return fmt::format("{} of {} KiB", format_plan_size(bytes), kPlanFileLimit / 1024);
}

// The text's size in the family's font of `size` (the current font when
// there is none), wrapped at `wrap` when that is positive.
ImVec2 measure_text(ui::Frame& frame, std::string_view text, float size, float wrap = 0.0f) {
    // CalcTextSize measures in the current font, so the font must be pushed first. The `false`
    // keeps text after a double hash in the measurement instead of hiding it as a label would.
    FontScope font(frame, ui::FontFamily::Proportional, size);
    return ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap);
}

// The save row at the places its flow gave, with `n` the draft's bytes after
// this frame's editing.
void draw_save_row(ui::Frame& frame, PlansPageViewInput& in, ui::Rect row, const PlanSaveRowFlow& flow,
                   std::size_t n, std::vector<PlansPageAction>& actions) {
    // The places are relative to the row's upper left corner, and the index is fixed by the flow:
    // 0 is Save, 1 Cancel, 2 the size and 3 the note. Adding or reordering an item means changing
    // flow_plan_save_row as well.
    auto place = [&](std::size_t i) {
        ImGui::SetCursorScreenPos(ImVec2(row.left + flow.at[i].x, row.top + flow.at[i].y));
    };
    place(0);
    if (draw_button("Save", in.writable && n <= kPageLimitBytes)) actions.push_back(page_action::SaveDraft{false});
    if (in.controls) (*in.controls)["save-draft"] = last_item_rect();
    place(1);
    // Sends the same action as "Discard my text" on the missing-file card, and asks no question
    // first.
    if (ImGui::Button("Cancel")) actions.push_back(page_action::DiscardDraft{});
    place(2);
    {
        FontScope font(frame, ui::FontFamily::Proportional, kSizeLabelSize);
        ImGui::PushStyleColor(ImGuiCol_Text, colour(n <= kPageLimitBytes ? kGrey : kRed));
        ImGui::TextUnformatted(size_label(n).c_str());
        ImGui::PopStyleColor();
    }
    place(3);
    FontScope font(frame, ui::FontFamily::Proportional, kSaveNoteSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour(kGrey));
    // ImGui wants the wrap position relative to the window: with the window at x 300 and the row
    // ending at 900 it is 600. For a note alone on its line this is the width the flow measured it
    // with, so its height matches the reserved one.
    ImGui::PushTextWrapPos(row.right - ImGui::GetWindowPos().x);
    ImGui::TextUnformatted(kSaveNote.data(), kSaveNote.data() + kSaveNote.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void draw_editor(ui::Frame& frame, PlansPageViewInput& in, const PlansPageLayout& layout,
                 const PlanSaveRowFlow& save_flow, std::vector<PlansPageAction>& actions) {
    PlansState& s = in.page->plans;
    const std::optional<std::string> draft_name = s.selected_draft_name();
    // Cleared first, so that the early return below leaves 0 when no plan is shown. The next
    // layout then uses the block's standard height instead of that of the plan shown before.
    in.page->editor_top_content = 0.0f;
    ImGui::SetCursorScreenPos(ImVec2(layout.editor_top.left, layout.editor_top.top));
    if (!draft_name && !s.loaded) {
        ImGui::TextUnformatted("Select a plan to read or edit it.");
        return;
    }
    // The draft's name goes before that of the loaded plan. Without a draft, the return above has
    // made sure that `loaded` is set, and the read-only branch below relies on this too.
    const std::string name = draft_name ? *draft_name : s.loaded->name;
    const manager::PlanMetadata* entry = in.index ? find_plan_index_entry(*in.index, in.workspace_id, name) : nullptr;
    const bool complete = entry && entry->status == manager::PlanStatus::Complete;

    ImGui::BeginChild("##plan-editor-top", ImVec2(layout.editor_top.width(), layout.editor_top.height()), false,
                      ImGuiWindowFlags_NoBackground);
    draw_editor_top(frame, in, name, entry, actions);
    // Must be read before EndChild, while the cursor is still that of this child. The cursor
    // already stands one item spacing below the last item, and content_height takes that off: a
    // cursor at 120 with a spacing of 4 gives 116.
    in.page->editor_top_content = content_height();
    ImGui::EndChild();

    ImGui::SetCursorScreenPos(ImVec2(layout.toolbar.left, layout.toolbar.top));
    if (!draft_name) {
        // A group, so that a wrapped line starts at the column's left edge.
        ImGui::BeginGroup();
        draw_toolbar(in, name, complete, actions);
        ImGui::EndGroup();
        // Below the toolbar, also when a narrow column wrapped it.
        const float top = std::max(layout.text.top, ImGui::GetCursorScreenPos().y);
        ImGui::SetCursorScreenPos(ImVec2(layout.text.left, top));
        // The reader runs down to the page's bottom edge, over the place of the save row, which is
        // drawn only for a draft. It keeps a height of 48 when the wrapped toolbar leaves less.
        ImGui::BeginChild("##plan-reader-scroll",
                          ImVec2(layout.text.width(), std::max(layout.save_row.bottom - top, 48.0f)), false,
                          ImGuiWindowFlags_NoBackground);
        {
            // A wrapped label: the toolkit's selectable text fields do not
            // wrap, so copying goes through "Copy plan text".
            FontScope font(frame, ui::FontFamily::Monospace, 12.0f);
            wrapped(s.loaded->content, kStrong);
        }
        small(frame, "Markdown is shown as source text; Quarryden has no Markdown renderer.");
        ImGui::EndChild();
        return;
    }

    // The notices and the editor share the column above the save row: cards
    // end at its right edge, and what does not fit scrolls instead of
    // covering the save row.
    std::size_t n = 0;
    // Begins at the toolbar's top, as a draft has no toolbar. The height is kept at 1 or more
    // because BeginChild reads 0 or a negative size as the space remaining in the window.
    ImGui::BeginChild("##plan-draft-column",
                      ImVec2(layout.text.width(), std::max(layout.text.bottom - layout.toolbar.top, 1.0f)), false,
                      ImGuiWindowFlags_NoBackground);
    draw_notices(in, name, actions);
    // The editor gets what the notices leave over, but at least 48. With only 10 left, it reaches
    // past the column's end and the outer child scrolls.
    const float height = std::max(ImGui::GetContentRegionAvail().y, 48.0f);
    ImGui::BeginChild("##plan-editor-scroll", ImVec2(layout.text.width(), height), false, ImGuiWindowFlags_NoBackground);
    draw_plan_draft_editor(frame, s, name, n);
    ImGui::EndChild();
    ImGui::EndChild();
    // Drawn after both children have ended, so it stays put while they scroll, and it gets the
    // draft's length after this frame's typing.
    draw_save_row(frame, in, layout.save_row, save_flow, n, actions);
}

// Most of its lines show only while their condition holds, so its height varies. Its content
// height is measured after drawing and sets the block's height in the next frame; until then, or
// beyond the limit, the child scrolls.
void draw_header(ui::Frame& frame, PlansPageViewInput& in, std::vector<PlansPageAction>& actions) {
    PlansState& s = in.page->plans;
    ui::draw_section_heading(frame, "Workspace plans", ui::ACCENT_CYAN);
    wrapped("Plans are plain Markdown files saved in this workspace folder. Agents and terminals in this workspace read "
            "and write them at plans/<name>.md, and this page edits the same files.",
            kGrey);
    draw_plans_folder_actions(frame, in.folder_display, s.notice_text, actions);
    if (in.settings_note) wrapped("Workspace settings did not load, so plans are read-only in this session.", kAmber);
    if (!s.error_text.empty()) wrapped(s.error_text, kRed);
    if (!s.notice_text.empty()) wrapped(s.notice_text, kGreen);
    if (!in.waiting_text.empty()) wrapped(in.waiting_text, kAmber);
    if (s.listing_truncated)
        small(frame, fmt::format("Only the first {} plans are listed; other files stay on disk.", kListedPlanLimit));
    draw_stashed(frame, s, actions);
    // Shows from the eighth unsaved piece on, with the actual number in the text.
    if (s.unsaved_pieces() > 7)
        wrapped(fmt::format("{} pieces of unsaved plan text are waiting to be saved, copied or discarded, which is the "
                            "limit. Resolve one before starting another edit; nothing is dropped automatically.",
                            s.unsaved_pieces()),
                kAmber);
    ImGui::Separator();
    draw_create_row(frame, s, in.writable, actions, in.controls);
    ImGui::Separator();
}

}  // namespace

// Places the items from left to right and breaks the line before one that does not fit. With a
// width of 300, a gap of 8 and items 50, 60, 90 and 400 wide, Save stands at 0, Cancel at 58 and
// the size at 126, ending at 216. The note then starts a new line and wraps at 300. It only
// measures, so the height is known before the layout is made.
PlanSaveRowFlow flow_plan_save_row(ui::Frame& frame, float width, std::size_t draft_bytes) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float row = ImGui::GetFrameHeight();
    const float gap = style.ItemSpacing.x;
    const std::string label = size_label(draft_bytes);
    const ImVec2 note = measure_text(frame, kSaveNote, kSaveNoteSize);
    ImVec2 sizes[4] = {{button_width("Save"), row},
                       {button_width("Cancel"), row},
                       measure_text(frame, label, kSizeLabelSize),
                       note};
    PlanSaveRowFlow flow;
    float x = 0.0f, top = 0.0f, line = 0.0f;
    std::size_t first = 0;  // the first item of the current line
    auto centre_line = [&](std::size_t end) {
        for (std::size_t i = first; i < end; ++i) flow.at[i].y = top + (line - sizes[i].y) * 0.5f;
    };
    for (std::size_t i = 0; i < 4; ++i) {
        // The first item of a line is placed even when it is wider than the row; breaking before
        // it would only leave an empty line above.
        if (i > first && x + gap + sizes[i].x > width) {
            centre_line(i);
            top += line + style.ItemSpacing.y;
            x = line = 0.0f;
            first = i;
        } else if (i > first) {
            x += gap;
        }
        // The note wraps to what is left of its line.
        if (i == 3 && sizes[i].x > width - x) sizes[i] = measure_text(frame, kSaveNote, kSaveNoteSize, std::max(width - x, 1.0f));
        flow.at[i].x = x;
        x += sizes[i].x;
        line = std::max(line, sizes[i].y);
    }
    // No break follows the last line, so it has to be centred here.
    centre_line(4);
    // Rounded up, so that the layout does not reserve less than the lines need.
    flow.height = std::ceil(top + line);
    return flow;
}

namespace {

// A block as tall as its measured contents, one more for the toolkit's
// rounding of the cursor below each line, at most `limit`.
float measured_height(float content, float limit) {
    // A content of 0 means that nothing was measured yet or, for the editor's top block, that no
    // plan is shown; it takes the whole limit. With a limit of 150, a content of 100.2 gives 102
    // and a content of 170 gives 150.
    return content > 0.0f ? std::min(std::ceil(content) + 1.0f, limit) : limit;
}

}  // namespace

PlansPageLayout plans_page_layout(ui::Rect area, float row_height, float list_width, PlansPageMeasured measured,
                                  float save_row_height) {
    const ui::Rect inner{area.left + kPlansPagePadding, area.top + kPlansPagePadding, area.right - kPlansPagePadding,
                         area.bottom - kPlansPagePadding};
    // The lift is height handed from the header's limit to that of the editor's top block. One
    // limit falls by what the other gains, so both blocks together stay within kPlansHeaderHeight
    // plus kPlanEditorTopHeight.
    const float lift = plans_page_lift(measured.header, measured.editor_top);
    const float header = std::min(measured_height(measured.header, kPlansHeaderHeight), kPlansHeaderHeight - lift);
    const float editor_top = measured_height(measured.editor_top, kPlanEditorTopHeight + lift);
    PlansPageLayout l;
    l.header = {inner.left, inner.top, inner.right, inner.top + header};
    // Leaves the editor's side 240, so an inner width of 700 allows a list of up to 460. In a
    // narrow page the bound is raised to the list's minimum, because std::clamp requires an upper
    // bound no lower than the lower one.
    const float widest = std::max(kPlanListMinWidth, inner.width() - 240.0f);
    l.list = {inner.left, l.header.bottom + kPlansGap, inner.left + std::clamp(list_width, kPlanListMinWidth, widest),
              inner.bottom};
    // The two gaps form the strip that holds the divider, whose line runs down its middle.
    const float left = l.list.right + 2 * kPlansGap;
    l.editor_top = {left, l.list.top, inner.right, l.list.top + editor_top};
    l.toolbar = {left, l.editor_top.bottom + kPlansGap, inner.right, l.editor_top.bottom + kPlansGap + row_height};
    // Tied to the bottom edge: a taller save row moves its own top up, and the text area above
    // shrinks by the same amount. A height of 0 means there is no measured row, and one widget row
    // is reserved.
    l.save_row = {left, inner.bottom - (save_row_height > 0 ? save_row_height : row_height), inner.right, inner.bottom};
    l.text = {left, l.toolbar.bottom + kPlansGap, inner.right, l.save_row.top - kPlansGap};
    return l;
}

// Were kPlanEditorTopHeight 120 and kPlansHeaderHeight 200, an editor block of 150.4 would want 32
// more, and a header of 180 could spare 20, so the lift would be 20. It is 0 when the block
// already fits or the header has nothing to spare.
float plans_page_lift(float header_content, float editor_top_content) {
    // One more: the toolkit rounds the cursor down below each line.
    const float wanted = std::ceil(editor_top_content) + 1.0f - kPlanEditorTopHeight;
    const float spare = kPlansHeaderHeight - header_content;
    return std::max(std::min(wanted, spare), 0.0f);
}

ui::Rect plan_list_row(const PlansPageLayout& layout, std::size_t index) {
    // Counts from the top of the list, without any scrolling. With a row height of 50, row 3
    // starts 150 below the top and ends at 198, the same 2 short that the selectable is.
    const float top = layout.list.top + static_cast<float>(index) * kPlanRowHeight;
    return {layout.list.left, top, layout.list.right, top + kPlanRowHeight - 2.0f};
}

std::vector<PlansPageAction> draw_plans_page_body(ui::Frame& frame, ui::Rect area, PlansPageViewInput& in) {
    frame.begin_widgets();
    // Lives until the function returns, so the contents are drawn inside it.
    // draw_plans_page_contents does not open the page's window itself and needs one to be current.
    PanelWindow panel("##plans-page", area);
    return draw_plans_page_contents(frame, area, in);
}

std::vector<PlansPageAction> draw_plans_page_contents(ui::Frame& frame, ui::Rect area, PlansPageViewInput& in) {
    std::vector<PlansPageAction> actions;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom),
                                              col(ui::SURFACE_1));
    const float row = ImGui::GetFrameHeight();
    // A copy of the previous frame's measurements, because draw_header and draw_editor overwrite
    // the fields further down. The comparison at the end needs both values to see whether another
    // frame is wanted.
    const PlansPageMeasured measured{in.page->header_content, in.page->editor_top_content};
    PlansPageLayout layout = plans_page_layout(area, row, in.page->list_width, measured);
    // A draft's save row wraps in a narrow column: measured first, so that
    // the layout reserves its whole height before anything is drawn.
    PlanSaveRowFlow save_flow;
    if (const std::optional<std::string> draft = in.page->plans.selected_draft_name())
        if (const PlanDraft* d = in.page->plans.find_plan_draft(*draft)) {
            // The save row's width does not depend on its height, so the width from the first
            // layout also holds for the second. The draft's length is the one before this frame's
            // typing.
            save_flow = flow_plan_save_row(frame, layout.save_row.width(), d->text.size());
            layout = plans_page_layout(area, row, in.page->list_width, measured, save_flow.height);
        }
    // The layout has already taken the page padding off the area, so the child windows add none of
    // their own.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));

    ImGui::SetCursorScreenPos(ImVec2(layout.header.left, layout.header.top));
    ImGui::BeginChild("##plans-header", ImVec2(layout.header.width(), layout.header.height()), false,
                      ImGuiWindowFlags_NoBackground);
    draw_header(frame, in, actions);
    in.page->header_content = content_height();
    ImGui::EndChild();

    ImGui::SetCursorScreenPos(ImVec2(layout.list.left, layout.list.top));
    ImGui::BeginChild("##plans-side-panel", ImVec2(layout.list.width(), layout.list.height()), false,
                      ImGuiWindowFlags_NoBackground);
    draw_plan_list_panel(frame, in.page->plans, in.now_unix_seconds, actions);
    ImGui::EndChild();
    // The divider: dragging it resizes the list.
    ImGui::SetCursorScreenPos(ImVec2(layout.list.right, layout.list.top));
    // The handle fills the whole strip between list and editor, so it is wider than the line drawn
    // in it. Its height stays at 1 or more, because ImGui does not accept an invisible button of
    // size 0.
    ImGui::InvisibleButton("##plans-divider", ImVec2(2 * kPlansGap, std::max(layout.list.height(), 1.0f)));
    // Stays true while the mouse button is held, also when the pointer has left the strip, so a
    // quick drag is not lost.
    const bool dragging = ImGui::IsItemActive();
    if (dragging || ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // Starts from the width as laid out, which is clamped, so movement beyond a limit does not
    // pile up in the stored width. A list of 300 and a mouse step of 15 give 315 in the next
    // frame.
    if (dragging) in.page->list_width = layout.list.width() + ImGui::GetIO().MouseDelta.x;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(layout.list.right + kPlansGap, layout.list.top),
                                        ImVec2(layout.list.right + kPlansGap, layout.list.bottom),
                                        col(dragging ? ui::ACCENT_CYAN : ui::LINE));

    draw_editor(frame, in, layout, save_flow, actions);
    ImGui::PopStyleVar();
    // The blocks follow their contents one frame late: a change draws again.
    if (measured.header != in.page->header_content || measured.editor_top != in.page->editor_top_content)
        frame.repaint().request_now();
    return actions;
}

void draw_plans_page_without_workspace(ui::Frame& frame, ui::Rect area) {
    frame.begin_widgets();
    // The padding is given to the window here, because this page does not go through
    // plans_page_layout, which otherwise keeps contents off the edges.
    PanelWindow panel("##plans-page", area, ImVec2(kPlansPagePadding, kPlansPagePadding));
    ui::draw_section_heading(frame, "Workspace plans", ui::ACCENT_CYAN);
    wrapped("Add or select a workspace to see its plans.", kGrey);
}

}  // namespace vantoril::plans::view
