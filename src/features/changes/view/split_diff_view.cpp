#include "features/changes/view/split_diff_view.h"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string_view>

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
constexpr float kNumberWidth = 40.0f;
constexpr float kPadX = 4.0f, kPadY = 2.0f;

struct ParsedDiff {
    std::string text;
    std::shared_ptr<const std::vector<DiffRow>> rows;
    std::size_t parses = 0;
    // Row heights at the width they were measured for.
    float measured_width = -1.0f;
    std::vector<float> heights;
};

// The colour's bytes as the toolkit's packed colour, unchanged.
ImU32 packed(ui::Color32 c) { return IM_COL32(c.r, c.g, c.b, c.a); }

ui::Galley mono(ui::Frame& frame, std::string_view text, float size, ui::Color32 colour, float wrap) {
    ui::LayoutJob job;
    job.sections.push_back({std::string(text), {ui::FontFamily::Monospace, size}, colour, false});
    job.wrap_width = std::max(wrap, 1.0f);
    return ui::layout_text(job, frame.fonts());
}

float cell_text_width(float column) { return column - 2 * kPadX - kNumberWidth; }

float cell_height(ui::Frame& frame, const std::optional<DiffCell>& cell, float column) {
    if (!cell) return 0.0f;
    return mono(frame, cell->text, 12.0f, kLineText, cell_text_width(column)).size.y + 2 * kPadY;
}

float row_height(ui::Frame& frame, const DiffRow& row, float width) {
    if (const auto* t = std::get_if<DiffTextRow>(&row)) return mono(frame, t->text, 11.0f, kQuietText, width).size.y;
    const auto& p = std::get<DiffPairRow>(row);
    const float column = width * 0.5f;
    return std::max({cell_height(frame, p.before, column), cell_height(frame, p.after, column), 1.0f});
}

void paint_cell(ui::Frame& frame, ImDrawList& painter, const DiffCell& cell, ui::Rect area, ui::Color32 fill) {
    if (cell.changed) painter.AddRectFilled(ImVec2(area.left, area.top), ImVec2(area.right, area.bottom), packed(fill));
    const ui::Galley number = mono(frame, std::to_string(cell.line), 11.0f, kQuietText, kNumberWidth);
    ui::paint_galley(painter, {area.left + kPadX, area.top + kPadY}, number, frame.fonts());
    const ui::Galley text = mono(frame, cell.text, 12.0f, kLineText, cell_text_width(area.width()));
    ui::paint_galley(painter, {area.left + kPadX + kNumberWidth, area.top + kPadY}, text, frame.fonts());
}

ParsedDiff& parsed_for(ui::Frame& frame, unsigned id, const std::string& text) {
    ParsedDiff& parsed = frame.memory().get_or_insert<ParsedDiff>(id);
    if (!parsed.rows || parsed.text != text) {
        parsed.text = text;
        parsed.rows = std::make_shared<const std::vector<DiffRow>>(parse_split_diff(text));
        parsed.measured_width = -1.0f;
        ++parsed.parses;
    }
    return parsed;
}

}  // namespace

void draw_split_diff(ui::Frame& frame, unsigned id, const std::string& text) {
    ParsedDiff& parsed = parsed_for(frame, id, text);
    const std::shared_ptr<const std::vector<DiffRow>> rows = parsed.rows;

    const float width = std::max(ImGui::GetContentRegionAvail().x, 2.0f);
    ImDrawList& header = *ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ui::Galley before = mono(frame, "Before", 12.0f, kQuietText, width);
    ui::paint_galley(header, {top.x, top.y}, before, frame.fonts());
    ui::paint_galley(header, {top.x + width * 0.5f, top.y}, mono(frame, "After", 12.0f, kQuietText, width), frame.fonts());
    ImGui::Dummy(ImVec2(width, before.size.y + 4.0f));

    ImGui::BeginChild(ImGui::GetID("split-rows"), ImVec2(0, 0), false);
    const float inner = std::max(ImGui::GetContentRegionAvail().x, 2.0f);
    if (parsed.measured_width != inner) {
        parsed.heights.clear();
        for (const DiffRow& row : *rows) parsed.heights.push_back(row_height(frame, row, inner));
        parsed.measured_width = inner;
    }
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float view_top = ImGui::GetScrollY(), view_bottom = view_top + ImGui::GetWindowHeight();
    float y = 0.0f;
    // Only the rows in view are laid out and painted.
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const float h = parsed.heights[i];
        if (y + h >= view_top && y <= view_bottom) {
            const ui::Rect area{origin.x, origin.y + y, origin.x + inner, origin.y + y + h};
            if (const auto* t = std::get_if<DiffTextRow>(&(*rows)[i])) {
                ui::paint_galley(painter, {area.left, area.top}, mono(frame, t->text, 11.0f, kQuietText, inner),
                                 frame.fonts());
            } else {
                const auto& p = std::get<DiffPairRow>((*rows)[i]);
                const float mid = area.left + inner * 0.5f;
                if (p.before) paint_cell(frame, painter, *p.before, {area.left, area.top, mid - 1.0f, area.bottom}, kChangedBefore);
                if (p.after) paint_cell(frame, painter, *p.after, {mid + 1.0f, area.top, area.right, area.bottom}, kChangedAfter);
            }
        }
        y += h + 1.0f;
    }
    ImGui::Dummy(ImVec2(inner, std::max(y, 1.0f)));
    ImGui::EndChild();
}

}  // namespace vantoril::git::view
