/*
 * Draws a console's transcript with its layout controls and find bar, and decides where the
 * transcript scrolls. Each frame draw_console_transcript takes requests (a jump, a find hit),
 * measures the rows it needs, sets the scroll position, opens the scroll area and lets
 * draw_transcript_viewport draw the visible rows. Afterwards it stores the offset and either keeps
 * following the newest output or records a reading anchor for the next frame. StructuredConsole
 * carries this state between frames, so the order matters: heights come before offsets, and
 * offsets before the area opens.
 */
#include "desks/view/console_transcript.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "conversation/console_display.h"
#include "conversation/transcript_find.h"
#include "conversation/transcript_measure.h"
#include "ui/button_behavior.h"
#include "ui/containers.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/text_field.h"
#include "ui/widget_memory.h"
#include "ui/panel.h"
#include "desks/view/transcript_rows.h"
#include "desks/view/transcript_text.h"

namespace vantoril::window::view {

namespace {

using conversation::ConsoleLayout;
using conversation::StructuredConsole;

constexpr int kKeyF = 70;

// A chip that toggles or acts; true on a click or keyboard activation.
bool draw_chip(const char* label, bool selected, ui::Color32 color, const char* hover, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(color)));
    // The explicit size keeps the Selectable from filling the row. The measuring leaves out
    // anything after "##", as the drawing does.
    const bool clicked = ImGui::Selectable(label, selected, ImGuiSelectableFlags_None, ImGui::CalcTextSize(label, nullptr, true));
    ImGui::PopStyleColor();
    if (!enabled) ImGui::EndDisabled();
    // Hover counts on a disabled chip too, so its text can still tell what the chip is for.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hover);
    return clicked && enabled;
}

bool key_pressed(const ui::Frame& frame, int key, unsigned modifiers) {
    for (const ui::InputEvent& event : const_cast<ui::Frame&>(frame).input().events()) {
        const auto* k = std::get_if<ui::KeyEvent>(&event);
        // Modifiers must match exactly: Ctrl+Shift+F does not pass for Ctrl+F.
        if (k && k->pressed && k->key == key && k->modifiers == modifiers) return true;
    }
    return false;
}

bool copy_command(const ui::Frame& frame) {
    for (const ui::InputEvent& event : const_cast<ui::Frame&>(frame).input().events())
        if (std::holds_alternative<ui::CopyEvent>(event)) return true;
    return false;
}

// The scroll area's offset from the last frame and how far the wheel moves it in this one.
struct AreaScroll {
    std::optional<float> offset;
    float wheel = 0.0f;
};
AreaScroll area_scroll(std::uint32_t scroll_id) {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    if (!parent) return {};
    char name[256];
    // Rebuilds the name the toolkit gives a child window opened by id, so this must run in the
    // parent window, with the id later passed to BeginChild. In the first frame no such window
    // exists and the result is empty.
    ImFormatString(name, sizeof name, "%s/%08X", parent->Name, scroll_id);
    ImGuiWindow* area = ImGui::FindWindowByName(name);
    if (!area) return {};
    // FLT_MAX marks an axis with no scroll request. Otherwise the target already holds the wheel's
    // move: at offset 200 with a target of 140 the wheel is -60.
    return {area->Scroll.y, area->ScrollTarget.y >= FLT_MAX ? 0.0f : area->ScrollTarget.y - area->Scroll.y};
}

struct TranscriptFocus {
    bool last_frame = false;
};

}  // namespace

constexpr float kLayoutComboWidth = 100.0f;

// Adds up what draw_console_layout_controls will draw, so a chip added, dropped or renamed there
// has to change here as well. With a spacing of 9, the Console layout takes 100 + 4 * 9 plus its
// four labels, and the Assistant layout, which has no wrap chip, 100 + 3 * 9 plus three.
float console_layout_controls_width(const StructuredConsole& console) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float width = kLayoutComboWidth;
    const auto chip = [&](std::string_view label) {
        width += spacing + ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
    };
    if (conversation::console_layout(console) != ConsoleLayout::Assistant) chip("wrap");
    chip("find");
    chip("copy");
    chip(conversation::live_chip_label(console));
    return width;
}

// `layout` marks the current choice and receives a new one. It stays as it was when nothing is
// picked, so a caller finds a change by comparing.
void draw_console_layout_choices(ConsoleLayout& layout) {
    for (const ConsoleLayout choice : {ConsoleLayout::Console, ConsoleLayout::Chat, ConsoleLayout::Assistant}) {
        const std::string name(conversation::console_layout_name(choice));
        if (ImGui::Selectable(name.c_str(), choice == layout)) layout = choice;
    }
}

void draw_console_layout_controls(StructuredConsole& console, ui::Frame& frame) {
    frame.begin_widgets();
    const ConsoleLayout layout = conversation::console_layout(console);
    // Ids are seeded from the console's uid and not from the enclosing window, which keeps the
    // controls of two consoles apart.
    ImGui::PushOverrideID(console_widget_id("conversation-layout", console.uid));
    ImGui::SetNextItemWidth(kLayoutComboWidth);
    if (ImGui::BeginCombo("##layout", std::string(conversation::console_layout_name(layout)).c_str())) {
        ConsoleLayout picked = layout;
        draw_console_layout_choices(picked);
        // Called on a real change alone; picking the current layout again does nothing. The chips
        // below still go by `layout` as read at the top, so they follow the pick in the next
        // frame.
        if (picked != layout) conversation::set_console_layout(console, picked);
        ImGui::EndCombo();
    }
    const ui::Color32 chip_color = layout == ConsoleLayout::Assistant ? ui::TEXT_MUTED : ui::ACCENT_CYAN;
    if (layout != ConsoleLayout::Assistant) {
        ImGui::SameLine();
        if (draw_chip("wrap", console.wrap, chip_color, "Wrap long lines to the panel width"))
            conversation::toggle_console_wrap(console);
    }
    ImGui::SameLine();
    if (draw_chip("find", console.find_open, chip_color, "Find in this console (Ctrl+F)"))
        console.find_open = !console.find_open;
    ImGui::SameLine();
    // Decides whether the chip is enabled; the text itself is put together only on a click.
    const bool has_selection = cached_console_selection(frame, console).has_value();
    if (draw_chip("copy", false, chip_color, "Copy the selected transcript text (Ctrl+C)", has_selection))
        ImGui::SetClipboardText(conversation::console_selected_text(console).c_str());
    ImGui::SameLine();
    // The part after "##" counts towards the id but is neither shown nor measured.
    const std::string live = conversation::live_chip_label(console) + "##live";
    if (draw_chip(live.c_str(), console.following, console.unread > 0 ? ui::ACCENT_PINK : chip_color,
                  "Return to the newest output"))
        conversation::return_to_newest(console);
    ImGui::PopID();
}

ui::TextFieldResponse draw_console_find_field(ui::Frame& frame, std::string& query) {
    (void)frame;
    // Keeps room for the two buttons after the field: their labels plus 40 for padding and gaps.
    const float buttons = ImGui::CalcTextSize("Next").x + ImGui::CalcTextSize("Previous").x + 40.0f;
    return ui::draw_text_field("##find-query", query, "Find in this console",
                               std::max(ImGui::GetContentRegionAvail().x - buttons, 60.0f));
}

// Returns the row a Next or Previous click landed on, for the caller to scroll to, and nothing in
// a frame without a step.
std::optional<std::size_t> draw_console_find_bar(ui::Frame& frame, StructuredConsole& console) {
    std::optional<std::size_t> target;
    // The bar's size is known only once its contents are laid out. A slot is therefore taken
    // beneath them now and filled at the end; a background painted last in the ordinary way would
    // cover the field and buttons.
    ui::ShapeSlots slots(*ImGui::GetWindowDrawList(), 1);
    ui::FrameScope scope(ui::Margin{6, 6, 4, 4}, true);
    ImGui::PushOverrideID(console_widget_id("console-find", console.uid));
    std::string query = console.find_query;
    // Edits go to a copy, so the console's query changes through its setter and only when the text
    // did.
    if (draw_console_find_field(frame, query).changed) conversation::set_console_find_query(console, query);
    ImGui::SameLine();
    if (ImGui::SmallButton("Next")) target = conversation::step_console_find(console, conversation::FindDirection::Next);
    ImGui::SameLine();
    if (ImGui::SmallButton("Previous"))
        target = conversation::step_console_find(console, conversation::FindDirection::Previous);
    ImGui::PopID();
    const ui::Rect rect = scope.end();
    slots.fill(1, [&](ImDrawList& painter) {
        painter.AddRectFilled(ImVec2(rect.left, rect.top), ImVec2(rect.right, rect.bottom), col(ui::SURFACE_0));
        painter.AddRect(ImVec2(rect.left + 0.5f, rect.top + 0.5f), ImVec2(rect.right - 0.5f, rect.bottom - 0.5f),
                        col(ui::lerp_color_unmultiplied(ui::SURFACE_0, ui::ACCENT_VIOLET, 0.2f)), 0.0f, 0, 1.0f);
    });
    return target;
}

ui::Response draw_transcript_viewport(ui::Frame& frame, StructuredConsole& console, float layout_width,
                                      float char_width, float viewport_height) {
    FontTranscriptText text(frame.fonts());
    const float top = std::max(ImGui::GetScrollY(), 0.0f);
    const float bottom = std::max(top + viewport_height, 0.0f);
    conversation::RowRange range = conversation::visible_row_range(console, top, bottom);
    bool heights_changed = false;
    // Measured heights can shift other rows into view, which then need measuring too. The loop
    // ends when a pass changes nothing, and after three passes at most, so one frame's work stays
    // bounded.
    for (int pass = 0; pass < 3; ++pass) {
        if (!conversation::measure_transcript_rows(console, text, layout_width, range)) break;
        heights_changed = true;
        range = conversation::visible_row_range(console, top, bottom);
    }
    // The toolkit cannot take back what this frame drew: a height that changed
    // here is drawn settled by the next frame, which is asked for at once.
    if (heights_changed) frame.repaint().request_now();
    const ConsoleLayout layout = conversation::console_layout(console);
    const bool wraps = console.wrap || layout != ConsoleLayout::Console;
    const float available = ImGui::GetContentRegionAvail().x;
    // Unwrapped lines make the content as wide as the longest one: 200 characters of 8 in a view
    // of 800 give 1624. Wrapped text keeps to the view.
    const float width = wraps ? std::max(available, 60.0f)
                              : std::max(available, static_cast<float>(console.longest_line_chars) * char_width + 24.0f);
    // The last entry of row_tops serves as the bottom of the content: rows 20 and 30 high have
    // tops 0, 20 and 50, so the height is 50.
    const float height = console.rows.empty() ? 0.0f : console.row_tops.back();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImRect bb(origin, ImVec2(origin.x + width, origin.y + height));
    const ImGuiID id = console_widget_id("structured-transcript", console.uid);
    // Claims the height of all rows although only those in `range` are drawn, so the scrollbar
    // reflects the whole transcript. The origin is read first because this moves the cursor.
    ImGui::ItemSize(ImVec2(width, height));
    TranscriptArea area;
    area.rect = {bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
    ui::Response response{area.rect, false, false};
    // False when the item is clipped away; hovered, held and clicked then keep their defaults.
    if (ImGui::ItemAdd(bb, id)) {
        // Reports the click on the press, not the release, and lets items placed over the
        // transcript take the pointer.
        response.clicked = ui::button_behavior(bb, id, &area.hovered, &area.held,
                                               ImGuiButtonFlags_AllowItemOverlap | ImGuiButtonFlags_PressedOnClick);
        ImGui::SetItemAllowOverlap();
    }
    response.hovered = area.hovered;
    draw_structured_transcript(frame, console, area, {origin.x, origin.y}, width, range.first, range.last);
    return response;
}

// `available_height` covers everything drawn here: the trimmed note and the find bar come off it,
// and the scroll area gets the rest.
void draw_console_transcript(StructuredConsole& console, ui::Frame& frame, float available_height) {
    frame.begin_widgets();
    const ConsoleLayout layout = conversation::console_layout(console);
    const bool assistant = layout == ConsoleLayout::Assistant;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float available_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImGuiIO& io = ImGui::GetIO();
    const bool pointer_over_console = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                                      ImGui::IsMouseHoveringRect(start, ImVec2(start.x + available_width,
                                                                               start.y + std::max(available_height, 0.0f)));
    // 1. Ctrl+F over the console opens the find bar.
    if (pointer_over_console && key_pressed(frame, kKeyF, ui::mods::CTRL)) {
        // Taken out of the input so that whatever reads the keys later in this frame does not act
        // on it too.
        frame.input().consume_key(kKeyF, ui::mods::CTRL);
        console.find_open = true;
    }
    // 2. A jump to the newest row.
    const bool jump = std::exchange(console.scroll_to_newest, false) && !console.rows.empty();
    std::optional<std::size_t> target_row;
    if (jump) target_row = console.rows.size() - 1;
    // 3, 4. The note and the find bar.
    if (console.trimmed) {
        const ui::Galley note = layout_line(frame, kTrimmedNote, 10.5f, ui::TEXT_MUTED);
        ui::paint_galley(*ImGui::GetWindowDrawList(), {start.x, ImGui::GetCursorScreenPos().y}, note, frame.fonts());
        ImGui::Dummy(ImVec2(note.size.x, note.size.y));
    }
    std::optional<std::size_t> found;
    if (console.find_open) found = draw_console_find_bar(frame, console);
    // A jump to the newest row wins over a find step in the same frame.
    if (!target_row && found) target_row = found;
    // 5, 6. Viewport height and wrap width.
    const float used = ImGui::GetCursorScreenPos().y - start.y;
    // Of 300 with 40 used, 260 remain. When the note and find bar leave too little, the area keeps
    // 36, or 48 in the Assistant layout, and runs past the available height.
    const float viewport_height = std::max(available_height - used, assistant ? 48.0f : 36.0f);
    const float wrap_width = conversation::transcript_wrap_width(layout, console.wrap, available_width);
    if (!(console.wrap_width == wrap_width)) console.wrap_width = wrap_width;
    // 7, 8.
    conversation::settle_pending_row_keys(console);
    // Comes before the measuring, so that the heights and the jump's offset already include the
    // expanded rows.
    if (jump) conversation::expand_newest_rows(console);
    // 9. Measure, the reading anchor's row laid out first.
    FontTranscriptText text(frame.fonts());
    conversation::RowRange anchor_range;
    if (console.reading_anchor && !console.following && !console.rows.empty()) {
        // The search starts from the row at the last scroll offset, found with a range of zero
        // height. If the anchor's row is not found, the range stays at its default.
        if (auto index = conversation::find_console_row_near(
                console, console.reading_anchor->row_id,
                conversation::visible_row_range(console, console.scroll_offset, console.scroll_offset).first))
            anchor_range = {true, *index, *index};
    }
    conversation::measure_transcript_rows(console, text, wrap_width, anchor_range);
    // 10, 11. The target offset and the rows the view will meet; laying those
    // out moves the rows below them, so the target is taken again.
    auto target_offset = [&]() -> std::optional<float> {
        // A requested row goes first, then the reading anchor. While following there is no target,
        // as the area is simply held at its end.
        if (target_row && *target_row < console.rows.size()) return console.row_tops[*target_row];
        if (!console.following) return conversation::reading_anchor_offset(console);
        return std::nullopt;
    };
    std::optional<float> target = target_offset();
    for (int pass = 0; pass < 3; ++pass) {
        const float view_top = target.value_or(console.scroll_offset);
        if (!conversation::measure_transcript_rows(
                console, text, wrap_width, conversation::visible_row_range(console, view_top, view_top + viewport_height)))
            break;
        target = target_offset();
    }
    // 12. The scroll area.
    const std::uint32_t scroll_id = console_widget_id("structured-transcript-scroll", console.uid);
    const float content_height = console.row_tops.empty() ? 0.0f : console.row_tops.back();
    // Has to be read before BeginChild, which applies the pending wheel move.
    const AreaScroll scroll = area_scroll(scroll_id);
    const bool wheel_over = scroll.wheel != 0.0f && pointer_over_console;
    // Declares this frame's height up front, so the offset set below is limited by the new content
    // and not by last frame's.
    ImGui::SetNextWindowContentSize(ImVec2(0.0f, content_height));
    if (target_row && target) {
        // A negative x leaves the horizontal scroll alone.
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, *target));
    } else if (console.following) {
        // The content height lies past the largest offset and is cut back to the end. Without the
        // wheel check the area would snap back each frame and the reader could never leave the
        // end.
        if (!wheel_over) ImGui::SetNextWindowScroll(ImVec2(-1.0f, content_height));
    } else if (target && std::abs(*target - scroll.offset.value_or(console.scroll_offset)) > 0.5f) {
        // Setting the scroll replaces the wheel's own request, so its move is added back: an
        // anchor at 500 with a wheel of -60 gives 440. Differences up to half a point are left
        // alone, which keeps rounding from nudging the view.
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, std::max(*target + scroll.wheel, 0.0f)));
    }
    // Sideways scrolling exists just where lines are not wrapped, matching the width
    // draw_transcript_viewport chooses.
    const bool horizontal = layout == ConsoleLayout::Console && !console.wrap;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild(scroll_id, ImVec2(available_width, viewport_height), false,
                      horizontal ? ImGuiWindowFlags_HorizontalScrollbar : ImGuiWindowFlags_None);
    // Popped at once: the child has taken its padding, and windows opened inside, such as
    // tooltips, should have their usual one.
    ImGui::PopStyleVar();
    const float char_width = measure_m_glyph_width(frame.fonts(), {ui::FontFamily::Monospace, 13.0f});
    const ui::Response response = draw_transcript_viewport(frame, console, wrap_width, char_width, viewport_height);
    ImGuiWindow* area = ImGui::GetCurrentWindow();
    // The offset, the inner height and the scrollbar's id belong to the child, so they are read
    // before EndChild makes the parent current again.
    const float offset = ImGui::GetScrollY();
    const float inner_height = area->InnerRect.GetHeight();
    // A drag goes on when the pointer leaves the area, so the held scrollbar counts as being
    // inside.
    const bool scrollbar_dragged = GImGui->ActiveId == ImGui::GetWindowScrollbarID(area, ImGuiAxis_Y);
    const bool pointer_inside = ImGui::IsWindowHovered() || scrollbar_dragged;
    const bool scrolled = scroll_input_this_frame(frame) || scrollbar_dragged;
    // The same id the viewport registers its item under; the focus test depends on the two staying
    // equal.
    const ImGuiID transcript_id = console_widget_id("structured-transcript", console.uid);
    const bool focused = GImGui->NavId == transcript_id;
    ImGui::EndChild();
    (void)response;
    // 13. Follow the newest rows, or remember where the reader is.
    console.scroll_offset = offset;
    // Only the reader's own scrolling changes `following` here; growing content does not end it.
    // With content 1000 high and an inner height of 300, it is on from offset 697.
    if (pointer_inside && scrolled) console.following = offset + inner_height >= content_height - 3.0f;
    if (console.following) console.unread = 0;
    else conversation::record_reading_anchor(console);
    // 14. Escape drops the selection.
    TranscriptFocus& memory = frame.memory().get_or_insert<TranscriptFocus>(transcript_id);
    // Focus in the previous frame counts as well, because the toolkit may already have dropped it
    // on this very Escape.
    if ((focused || memory.last_frame) && key_pressed(frame, ui::key::ESCAPE, ui::mods::NONE)) {
        frame.input().consume_key(ui::key::ESCAPE, ui::mods::NONE);
        console.selection.reset();
    }
    memory.last_frame = focused;
    // 15. Copy goes to the transcript activated last, unless a text field has
    // the keyboard: the composer and the find field copy their own text, which
    // the transcript's selection must not overwrite; and of two consoles with a
    // selection only one answers.
    const std::uint64_t active = active_transcript_console(frame).value_or(console.uid);
    if (console.selection && active == console.uid && !io.WantTextInput && copy_command(frame)) {
        const std::string selected = conversation::console_selected_text(console);
        // An empty result leaves the clipboard's contents as they were.
        if (!selected.empty()) ImGui::SetClipboardText(selected.c_str());
    }
}

}  // namespace vantoril::window::view
