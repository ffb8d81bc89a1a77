/*
 * Draws one delivery as a single line of label, error and button. The button's width is taken off
 * the row first, the label is cut to what remains, and the error gets what the label leaves, both
 * cuts going through fit_width. A click runs the button's action through `execute`, and only an
 * outcome other than Applied writes to `status`, so a success leaves the earlier message standing.
 */
#include "features/tasks/view/delivery_queue_rows.h"

#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "ui/palette.h"
#include "ui/panel.h"

namespace vantoril::window::view {

namespace {

float text_width(std::string_view text) { return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x; }

// The text cut at a character's start to fit `width`, "…" at its end.
std::string fit_width(std::string_view text, float width) {
    if (text_width(text) <= width) return std::string(text);
    constexpr std::string_view kDots = "\u2026";
    std::size_t end = text.size();
    // Goes back one whole UTF-8 character at a time, since bytes of the form 10xxxxxx continue
    // one: for "aé" (61 C3 A9) `end` goes 3, 2, 1 and the next try is "a…". If even that is too
    // wide, the bare "…" is returned whatever `width` is.
    while (end > 0) {
        do --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        std::string cut = std::string(text.substr(0, end)) + std::string(kDots);
        if (text_width(cut) <= width) return cut;
    }
    return std::string(kDots);
}

}  // namespace

void draw_delivery_queue_row(const DeliveryRow& row,
                             const std::function<WorkspaceCommandOutcome(const workspace_net::Action&)>& execute,
                             std::optional<std::string>& status) {
    // One row: the label and the error are cut to what the button leaves,
    // their whole text shown while the pointer is over them.
    const ImGuiStyle& style = ImGui::GetStyle();
    float room = ImGui::GetContentRegionAvail().x;
    if (row.button) room -= text_width(row.button->label) + 2 * style.FramePadding.x + style.ItemSpacing.x;
    const std::string label = fit_width(row.label, std::max(room, 0.0f));
    room -= text_width(label) + style.ItemSpacing.x;
    const std::string error = row.error ? fit_width(*row.error, std::max(room, 0.0f)) : std::string();
    const bool cut = label != row.label || (row.error && error != *row.error);
    ImGui::AlignTextToFramePadding();
    ImGui::BeginGroup();
    draw_label(label);
    if (row.error) {
        ImGui::SameLine();
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(ui::Color32::rgb(0xFF8080))), "%s", error.c_str());
    }
    // The group makes label and error one item, so the hover test below covers both.
    ImGui::EndGroup();
    if (cut && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", row.error ? (row.label + "\n" + *row.error).c_str() : row.label.c_str());
    if (!row.button) return;
    ImGui::SameLine();
    if (draw_button(row.button->label, row.button->enabled) && execute) {
        const WorkspaceCommandOutcome outcome = execute(row.button->action);
        if (outcome.kind != OutcomeClass::Applied) status = outcome.text;
    }
    // ImGui reports a disabled item as not hovered unless AllowWhenDisabled is given.
    if (!row.button->enabled && row.button->disabled_hover &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", std::string(*row.button->disabled_hover).c_str());
}

}  // namespace vantoril::window::view
