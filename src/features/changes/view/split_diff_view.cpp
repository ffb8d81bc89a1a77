/*
 * Draws a diff in two columns inside a scrolling child window, and lets the text of one side be
 * selected by dragging and then copied. Each draw first goes through parsed_for, which reuses the
 * parsed rows while the text is unchanged and otherwise starts a fresh ParsedDiff state for them.
 * Row heights are measured once per width, and the draw loop uses them to place rows, skip those
 * out of view and find the row under the mouse. The mono helper lays out text for measuring, hit
 * testing and painting alike. Selection points are a row index plus a byte offset, so they mean
 * something only for the rows they were made on.
 */
#include "features/changes/view/split_diff_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <string_view>

#include "base/utf8.h"
#include "git/split_diff.h"
#include "ui/frame.h"
#include "ui/text_layout.h"
#include "ui/widget_memory.h"
#include "ui/palette.h"

namespace vantoril::git::view {
namespace {

constexpr ui::Color32 kChangedBefore = ui::Color32::rgb(0x37181C);
constexpr ui::Color32 kChangedAfter = ui::Color32::rgb(0x123024);
constexpr ui::Color32 kQuietText = ui::TEXT_MUTED;
constexpr ui::Color32 kLineText = ui::Color32::rgb(0xF4F4F5);
// Used both as the wrap width of the line number and as the distance the cell text is moved right,
// so the two stay in step.
constexpr float kNumberWidth = 40.0f;
constexpr float kPadX = 4.0f, kPadY = 2.0f;
constexpr ui::Color32 kSelection{76, 35, 107, 107};

// Text selected by a drag over the cells of one side.
struct DiffSelection {
    DiffSide side = DiffSide::before;
    // The anchor stays where the press fell and the head follows the mouse, so the head may come
    // before the anchor. Equal points mean that nothing is selected.
    DiffTextPoint anchor, head;
    bool dragging = false;
};

// What a view keeps about the rows it shows, beside the parse cache.
struct ParsedDiff {
    // Also the identity of the content: parsed_for compares this pointer to decide whether the
    // fields below still apply.
    std::shared_ptr<const std::vector<DiffRow>> rows;
    // Row heights at the width they were measured for.
    float measured_width = -1.0f;
    // One height per entry of rows, without the 1 pixel gap the draw loop adds after each row.
    std::vector<float> heights;
    std::optional<DiffSelection> selection;
};

// The colour's bytes as the toolkit's packed colour, unchanged.
ImU32 packed(ui::Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// Lays out one run of monospace text. The wrap width is held at 1 or more because cell_text_width
// goes negative in narrow columns: a column of 40 gives 40 - 8 - 40 = -8.
ui::Galley mono(ui::Frame& frame, std::string_view text, float size, ui::Color32 colour, float wrap) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Monospace, size}, colour, false});
    job.wrap_width = std::max(wrap, 1.0f);
    return ui::layout_text(job, frame.fonts());
}

// The width left for text after padding on both sides and the number: a column of 200 leaves 200 -
// 8 - 40 = 152.
float cell_text_width(float column) { return column - 2 * kPadX - kNumberWidth; }

float cell_height(ui::Frame& frame, const std::optional<DiffCell>& cell, float column) {
    if (!cell) return 0.0f;
    return mono(frame, cell->text, 12.0f, kLineText, cell_text_width(column)).size.y + 2 * kPadY;
}

// A pair is as tall as its taller cell, so both sides start level on the next row. An absent cell
// counts as 0, and the floor of 1 keeps the row from vanishing.
float row_height(ui::Frame& frame, const DiffRow& row, float width) {
    if (const auto* t = std::get_if<DiffTextRow>(&row)) return mono(frame, t->text, 11.0f, kQuietText, width).size.y;
    const auto& p = std::get<DiffPairRow>(row);
    const float column = width * 0.5f;
    return std::max({cell_height(frame, p.before, column), cell_height(frame, p.after, column), 1.0f});
}

ui::Galley cell_galley(ui::Frame& frame, const DiffCell& cell, ui::Rect area) {
    return mono(frame, cell.text, 12.0f, kLineText, cell_text_width(area.width()));
}

ImVec2 cell_text_origin(ui::Rect area) { return ImVec2(area.left + kPadX + kNumberWidth, area.top + kPadY); }

// The byte offset in the cell's text nearest to a point given relative to its galley.
std::size_t offset_at(const ui::Galley& galley, ImVec2 at) {
    if (galley.rows.empty()) return 0;
    std::size_t r = 0;
    while (r + 1 < galley.rows.size() && at.y >= galley.rows[r + 1].top) ++r;
    const ui::TextRow& row = galley.rows[r];
    std::size_t offset = row.byte_start;
    for (const ui::Glyph& g : row.glyphs) {
        if (at.x < g.position.x + g.advance * 0.5f) break;
        std::string bytes;
        // Encoding the code point again gives its length in bytes, since offsets count UTF-8 bytes
        // and not glyphs: "é" adds 2.
        base::append_utf8(bytes, g.codepoint);
        offset += bytes.size();
    }
    return offset;
}

// Fills the glyphs whose bytes lie in [from, to).
void paint_selected(ImDrawList& painter, const ui::Galley& galley, ImVec2 origin, std::size_t from, std::size_t to) {
    for (const ui::TextRow& row : galley.rows) {
        std::size_t offset = row.byte_start;
        for (const ui::Glyph& g : row.glyphs) {
            std::string bytes;
            base::append_utf8(bytes, g.codepoint);
            if (offset >= from && offset < to)
                painter.AddRectFilled(ImVec2(origin.x + g.position.x, origin.y + row.top),
                                      ImVec2(origin.x + g.position.x + g.advance, origin.y + row.top + row.height),
                                      ui::to_toolkit_color(kSelection));
            offset += bytes.size();
        }
    }
}

// Painted from back to front: the change fill, the number, the selection, then the text, which
// would be tinted if the selection came after it.
void paint_cell(ui::Frame& frame, ImDrawList& painter, const DiffCell& cell, ui::Rect area, ui::Color32 fill,
                std::optional<std::pair<std::size_t, std::size_t>> selected) {
    if (cell.changed) painter.AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), packed(fill));
    const ui::Galley number = mono(frame, std::to_string(cell.line), 11.0f, kQuietText, kNumberWidth);
    ui::paint_galley(painter, {area.left + kPadX, area.top + kPadY}, number, frame.fonts());
    const ui::Galley text = cell_galley(frame, cell, area);
    const ImVec2 origin = cell_text_origin(area);
    if (selected) paint_selected(painter, text, origin, selected->first, selected->second);
    ui::paint_galley(painter, {origin.x, origin.y}, text, frame.fonts());
}

// The part of row `r`'s cell that the selection covers, as a byte range.
std::optional<std::pair<std::size_t, std::size_t>> selected_range(const std::optional<DiffSelection>& selection,
                                                                   DiffSide side, std::size_t r, std::size_t length) {
    if (!selection || selection->side != side || selection->anchor == selection->head) return std::nullopt;
    // Ordering the points makes an upward drag cover the same text as a downward one. With anchor
    // {5, 3} and head {2, 7}, row 2 is covered from byte 7 to its end, rows 3 and 4 fully, and row
    // 5 from 0 up to 3.
    const DiffTextPoint a = std::min(selection->anchor, selection->head);
    const DiffTextPoint b = std::max(selection->anchor, selection->head);
    if (r < a.row || r > b.row) return std::nullopt;
    return std::pair{r == a.row ? a.offset : 0, r == b.row ? b.offset : length};
}

// Returns the view's state for this text, parsing only when the cached text differs. The reference
// points into the frame's memory and is used for the rest of the draw.
ParsedDiff& parsed_for(ui::Frame& frame, unsigned id, const std::string& text) {
    std::shared_ptr<const std::vector<DiffRow>> rows;
    if (std::optional<DiffParseCache> cache = read_diff_parse_cache(frame, id); cache && cache->text == text) {
        // The cache here is a local copy, so moving the rows out of it leaves the stored entry
        // whole.
        rows = std::move(cache->parsed);
    } else {
        rows = std::make_shared<const std::vector<DiffRow>>(parse_split_diff(text));
        store_diff_parse_cache(frame, id, text, rows);
    }
    // The view's own record sits under an id of its own: one slot holds one type.
    ParsedDiff& parsed = frame.memory().get_or_insert<ParsedDiff>(ImHashStr("split-diff-view", 0, id));
    // Pointers are compared, not contents: a new parse is a new vector. Heights and selection
    // index into the old rows, so both must go when the rows change, and the width of -1 forces a
    // new measurement.
    if (parsed.rows != rows) {
        parsed.rows = std::move(rows);
        parsed.measured_width = -1.0f;
        parsed.heights.clear();
        parsed.selection.reset();
    }
    return parsed;
}

}  // namespace

// Returns a copy of the entry, or nothing when none is stored under the id. The text is copied
// with it, while the rows stay shared.
std::optional<DiffParseCache> read_diff_parse_cache(ui::Frame& frame, unsigned id) {
    const DiffParseCache* cache = frame.memory().find<DiffParseCache>(id);
    if (!cache) return std::nullopt;
    return *cache;
}

void store_diff_parse_cache(ui::Frame& frame, unsigned id, std::string_view text,
                            std::shared_ptr<const std::vector<DiffRow>> parsed) {
    // The text is kept as an owned string because the view passed in may not outlive the call.
    frame.memory().set(id, DiffParseCache{std::string(text), std::move(parsed)});
}

void draw_split_diff(ui::Frame& frame, unsigned id, const std::string& text) {
    ParsedDiff& parsed = parsed_for(frame, id, text);
    // Holding a share of its own keeps the rows alive until the draw ends.
    const std::shared_ptr<const std::vector<DiffRow>> rows = parsed.rows;

    const float width = std::max(ImGui::GetContentRegionAvail().x, 2.0f);
    ImDrawList& header = *ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ui::Galley before = mono(frame, "Before", 12.0f, kQuietText, width);
    ui::paint_galley(header, {top.x, top.y}, before, frame.fonts());
    ui::paint_galley(header, {top.x + width * 0.5f, top.y}, mono(frame, "After", 12.0f, kQuietText, width), frame.fonts());
    // Painting into the draw list does not move the cursor, so this reserves the header's height
    // and puts the rows below it.
    ImGui::Dummy(ImVec2(width, before.size.y + 4.0f));

    // The row area's id is the view's own, so two views in one window scroll apart.
    ImGui::PushID(static_cast<int>(id));
    ImGui::BeginChild(ImGui::GetID("split-rows"), ImVec2(0, 0), false);
    // Measured inside the child, where a scrollbar may have taken some of the width; when it comes
    // or goes, the heights are measured again.
    const float inner = std::max(ImGui::GetContentRegionAvail().x, 2.0f);
    if (parsed.measured_width != inner) {
        parsed.heights.clear();
        for (const DiffRow& row : *rows) parsed.heights.push_back(row_height(frame, row, inner));
        parsed.measured_width = inner;
    }
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // Must be read before the button below, which moves the cursor. It already includes the scroll
    // offset, so origin.y + y is a screen position while y itself is compared with the scroll
    // range.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float view_top = ImGui::GetScrollY(), view_bottom = view_top + ImGui::GetWindowHeight();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The rows are one item, so a press on them selects text instead of moving the window.
    float total = 0.0f;
    for (const float h : parsed.heights) total += h + 1.0f;
    // Each row takes its height plus 1, so heights 16 and 32 give 50. The floor of 1 covers a diff
    // without rows, as the toolkit does not accept a button of zero size.
    ImGui::InvisibleButton("##diff-rows", ImVec2(inner, std::max(total, 1.0f)));
    const bool pressed = ImGui::IsItemActivated();
    std::optional<DiffSelection>& selection = parsed.selection;
    // A press anywhere on the rows drops the old selection, even where there is no cell to start a
    // new one.
    if (pressed) selection.reset();
    // Read before the release is handled, so the frame in which the button goes up still moves the
    // head to its last position.
    const bool dragging = selection && selection->dragging;
    if (dragging && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) selection->dragging = false;
    float y = 0.0f;
    // Only the rows in view are laid out and painted.
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const float h = parsed.heights[i];
        // Rows outside the view are skipped here but still add to y below, which keeps the later
        // rows in place.
        if (y + h >= view_top && y <= view_bottom) {
            const ui::Rect area{origin.x, origin.y + y, origin.x + inner, origin.y + y + h};
            if (const auto* t = std::get_if<DiffTextRow>(&(*rows)[i])) {
                ui::paint_galley(painter, {area.left, area.top}, mono(frame, t->text, 11.0f, kQuietText, inner),
                                 frame.fonts());
            } else {
                const auto& p = std::get<DiffPairRow>((*rows)[i]);
                const float mid = area.left + inner * 0.5f;
                const ui::Rect left{area.left, area.top, mid - 1.0f, area.bottom};
                const ui::Rect right{mid + 1.0f, area.top, area.right, area.bottom};
                // The extra pixel takes in the gap under the row, so a drag passing between two
                // rows stays on one of them.
                const bool in_row = mouse.y >= area.top && mouse.y < area.bottom + 1.0f;
                for (const DiffSide side : {DiffSide::before, DiffSide::after}) {
                    const std::optional<DiffCell>& cell = side == DiffSide::before ? p.before : p.after;
                    // An absent cell paints nothing and takes no press, and a drag across it
                    // leaves the head where it was.
                    if (!cell) continue;
                    const ui::Rect box = side == DiffSide::before ? left : right;
                    // A press on a cell starts a selection there; a drag moves its end
                    // along the rows of the same side.
                    const bool start = pressed && in_row && mouse.x >= box.left && mouse.x < box.right;
                    const bool extend = dragging && selection->side == side && in_row;
                    if (start || extend) {
                        const ImVec2 at = cell_text_origin(box);
                        const std::size_t offset =
                            offset_at(cell_galley(frame, *cell, box), ImVec2(mouse.x - at.x, mouse.y - at.y));
                        if (start) selection = DiffSelection{side, {i, offset}, {i, offset}, true};
                        else selection->head = {i, offset};
                    }
                    paint_cell(frame, painter, *cell, box, side == DiffSide::before ? kChangedBefore : kChangedAfter,
                               selected_range(selection, side, i, cell->text.size()));
                }
            }
        }
        y += h + 1.0f;
    }
    // Copy takes the selection while this view has the keyboard.
    if (selection && selection->anchor != selection->head && ImGui::IsWindowFocused() &&
        !ImGui::GetIO().WantTextInput) {
        // Copy events are taken from the input only once the conditions above hold; otherwise they
        // are left there for others.
        const bool copy = !frame.input()
                               .consume_if([](const ui::InputEvent& e) { return std::holds_alternative<ui::CopyEvent>(e); })
                               .empty();
        if (copy)
            ImGui::SetClipboardText(
                split_diff_selected_text(*rows, selection->side, selection->anchor, selection->head).c_str());
    }
    ImGui::EndChild();
    ImGui::PopID();
}

}  // namespace vantoril::git::view
