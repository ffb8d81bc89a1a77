/*
 * Turns token counts and a JSON report of limits into labels, fractions and texts, and draws them
 * with the toolkit. The functions that build CompactGauge and GaugeRow values touch no toolkit
 * state; the draw functions call them and hand the result to draw_compact_percent_gauge or
 * draw_optional_gauge_row. The compact gauge works in percent from 0 to 100, while a row carries a
 * fraction where 1 is full, which may exceed 1 until the bar clamps it.
 */
#include "ui/usage_gauges.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/text.h"
#include "json/value.h"
#include "ui/color.h"
#include "ui/panel.h"
#include "ui/widgets.h"

namespace vantoril::window::view {
namespace {

constexpr ui::Color32 kLabelGrey{160, 160, 170, 255};
constexpr ui::Color32 kValueWhite{212, 212, 218, 255};
constexpr ui::Color32 kTrack{29, 29, 31, 140};
constexpr ui::Color32 kFill{0, 237, 255, 255};

std::string row_text(std::string_view label, std::string_view value) { return fmt::format("{} \u00B7 {}", label, value); }

// A used percentage worth a row: a finite, non-negative number.
std::optional<double> used_percent(const json::Value* v) {
    if (!v) return std::nullopt;
    double p = 0;
    switch (v->kind()) {
    case json::Kind::Unsigned: p = static_cast<double>(v->as_u64()); break;
    case json::Kind::Float: p = v->as_f64(); break;
    default: return std::nullopt;  // a signed integer is negative
    }
    // A negative or non-finite float is refused rather than clamped, so rate_limit_rows leaves
    // that window out.
    if (!std::isfinite(p) || p < 0) return std::nullopt;
    return p == 0 ? 0.0 : p;  // negative zero reads as zero
}

// Only a value held as an unsigned integer counts; a float, a string or a negative number reads as
// absent, and the caller then words its row without it.
std::optional<std::uint64_t> unsigned_member(const json::Value& window, std::string_view key) {
    const json::Value* v = window.find(key);
    if (v && v->kind() == json::Kind::Unsigned) return v->as_u64();
    return std::nullopt;
}

}  // namespace

// Both counts must be known and the total non-zero, which also keeps the division defined. 50000
// of 200000 tokens gives 25 percent; 250000 of 200000 is capped from 125 to 100, while the hover
// text still shows the real counts.
CompactGauge context_usage_gauge(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total) {
    if (used && total && *total != 0) {
        const float percent = std::min(static_cast<float>(*used) / static_cast<float>(*total) * 100.0f, 100.0f);
        return {true, percent, fmt::format("Context \u00B7 {} / {} tokens", *used, *total)};
    }
    return {false, 0.0f, "Context \u00B7 not reported yet"};
}

CompactGauge context_percent_gauge(std::optional<float> percent) {
    // Tested before the clamp, because NaN would pass through std::clamp unchanged.
    if (percent && std::isfinite(*percent)) {
        const float p = std::clamp(*percent, 0.0f, 100.0f);
        return {true, p, fmt::format("Context \u00B7 {:.1f}% used", p)};
    }
    return {false, 0.0f, "Context \u00B7 not reported yet"};
}

std::string compact_gauge_value_text(bool has_value, float percent) {
    return has_value ? fmt::format("{:.0f}%", percent) : std::string("\u2014");
}

// Unlike the compact gauge, neither the fraction nor the text is capped here: 250000 of 200000
// tokens gives 1.25 and "125% used".
GaugeRow context_token_row(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total) {
    if (used && total && *total != 0) {
        const double p = static_cast<double>(*used) / static_cast<double>(*total) * 100.0;
        return {"Context", static_cast<float>(*used) / static_cast<float>(*total),
                fmt::format("{:.0f}% used \u00B7 {} / {} tokens", p, *used, *total)};
    }
    return {"Context", std::nullopt, "not reported yet"};
}

std::vector<std::string> collect_scope_strings(const json::Value& limits, std::span<const std::string> listed) {
    std::vector<std::string> out;
    if (!limits.is_object()) return out;
    // An object's members are kept in ascending byte order of their keys.
    for (const auto& [name, window] : limits.as_object()) {
        // Keys the caller already shows are skipped, so a "primary" window with a scope does not
        // get a second row.
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
        const json::Value* scope = window.find("scope");
        if (scope && scope->is_string()) out.push_back(name);
    }
    return out;
}

// Rows come in the order primary, secondary, then the scoped windows by key. A window without a
// usable "usedPercent" gets no row. With usedPercent 42, windowDurationMins 300 and resetsAt 5400
// seconds after `now`, the row is "5-hour limit", 0.42 and "42% used · resets in 1h 30m".
std::vector<GaugeRow> rate_limit_rows(const json::Value& limits, std::uint64_t now) {
    std::vector<std::string> names = {"primary", "secondary"};
    const std::vector<std::string> scoped = collect_scope_strings(limits, names);
    names.insert(names.end(), scoped.begin(), scoped.end());
    std::vector<GaugeRow> rows;
    // Stands in for a window the report lacks; it is static so that the reference taken in the
    // loop stays valid.
    static const json::Value kNull;
    for (const std::string& name : names) {
        const json::Value* found = limits.find(name);
        const json::Value& window = found ? *found : kNull;
        const std::optional<double> used = used_percent(window.find("usedPercent"));
        if (!used) continue;
        std::string label;
        if (const auto minutes = unsigned_member(window, "windowDurationMins")) {
            // 300 minutes are 5 hours and 10080 are 7 days; another length is named by its
            // minutes, as in "60-minute limit". Without a length the key names the row, as in
            // "primary limit".
            if (*minutes == 300) label = "5-hour limit";
            else if (*minutes == 10080) label = "Weekly limit";
            else label = fmt::format("{}-minute limit", *minutes);
        } else {
            label = name + " limit";
        }
        if (const json::Value* scope = window.find("scope"); scope && scope->is_string()) {
            const std::string_view trimmed = base::trim_unicode_white_space(scope->as_string());
            // The scope is added in parentheses to tell apart windows of equal length; one made of
            // white space alone adds nothing.
            if (!trimmed.empty()) label = fmt::format("{} ({})", label, trimmed);
        }
        std::string suffix;
        if (const auto resets = unsigned_member(window, "resetsAt")) {
            // Compared before subtracting, since the unsigned difference would wrap for a time
            // already past. A reset at exactly `now` counts as due.
            if (*resets > now) {
                const std::uint64_t d = *resets - now;
                // Days are not split off, so two days read "48h 0m", and seconds left over are
                // dropped.
                suffix = fmt::format(" \u00B7 resets in {}h {}m", d / 3600, (d % 3600) / 60);
            } else {
                suffix = " \u00B7 reset due; awaiting update";
            }
        }
        rows.push_back({std::move(label), static_cast<float>(*used) / 100.0f, fmt::format("{:.0f}% used{}", *used, suffix)});
    }
    if (rows.empty()) rows.push_back({"Account limits", std::nullopt, "not reported by provider"});
    return rows;
}

// The label sits at the left, the value flush right, and the track runs between them from 38
// points after the left edge to 24 before the right one. The least width of 72 therefore still
// leaves a track of 10 points.
void draw_compact_percent_gauge(std::string_view label, bool has_value, float percent, std::string_view hover) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 72.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Reserves the gauge's place in the layout. It is also the item the hover test at the end
    // refers to, as painting into the draw list adds no items.
    ImGui::Dummy(ImVec2(width, 13.0f));
    const ImVec2 max(min.x + width, min.y + 13.0f);
    const float y = (min.y + max.y) * 0.5f;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const std::string label_text(label);
    const ImVec2 label_size = font->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, label_text.c_str());
    painter.AddText(font, 9.0f, ImVec2(min.x, y - label_size.y * 0.5f), col(kLabelGrey), label_text.c_str());
    const float track_left = min.x + 38.0f;
    const float track_right = max.x - 24.0f;
    painter.AddRectFilled(ImVec2(track_left, y - 2.0f), ImVec2(track_right, y + 2.0f), col(kTrack), 2.0f);
    if (has_value) {
        // `percent` is not clamped here: the builders above keep it within 0 to 100, and another
        // caller must do the same to keep the fill inside the track.
        const float right = track_left + (track_right - track_left) * percent / 100.0f;
        painter.AddRectFilled(ImVec2(track_left, y - 2.0f), ImVec2(right, y + 2.0f), col(kFill), 2.0f);
    }
    const std::string value = compact_gauge_value_text(has_value, percent);
    const ImVec2 value_size = font->CalcTextSizeA(9.0f, FLT_MAX, 0.0f, value.c_str());
    painter.AddText(font, 9.0f, ImVec2(max.x - value_size.x, y - value_size.y * 0.5f),
                    col(has_value ? kValueWhite : kLabelGrey), value.c_str());
    // Passed through "%s" so that a percent sign in the text is not read as a format; the copy
    // supplies the terminating null a string_view may lack.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(hover).c_str());
}

void draw_context_usage_gauge(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total) {
    const CompactGauge g = context_usage_gauge(used, total);
    draw_compact_percent_gauge("CTX", g.has_value, g.percent, g.hover);
}

void draw_context_percent_gauge(std::optional<float> percent) {
    const CompactGauge g = context_percent_gauge(percent);
    draw_compact_percent_gauge("CTX", g.has_value, g.percent, g.hover);
}

void draw_optional_gauge_row(std::string_view label, std::optional<float> fraction, std::string_view value_text) {
    if (fraction && std::isfinite(*fraction)) {
        // The bar's text and hover text both read "<label> · <value_text>".
        ui::draw_labeled_gauge_bar(label, *fraction, value_text);
        return;
    }
    const std::string text = row_text(label, value_text);
    // The window's font scaled to 10.5 points for this one label.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float saved = window->FontWindowScale;
    // GetFontSize() already includes the current scale, so the ratio is applied to it: at scale 1
    // and 14 points the new scale is 0.75, which gives 10.5.
    ImGui::SetWindowFontScale(saved * 10.5f / ImGui::GetFontSize());
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(col(kLabelGrey)), "%s", text.c_str());
    // Put back at once, or the widgets that follow in this window would shrink too. It adds no
    // item, so the hover test still means the label.
    ImGui::SetWindowFontScale(saved);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text.c_str());
}

void draw_context_token_row(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total) {
    const GaugeRow row = context_token_row(used, total);
    draw_optional_gauge_row(row.label, row.fraction, row.value_text);
}

void draw_rate_limit_rows(const json::Value& limits) {
    for (const GaugeRow& row : rate_limit_rows(limits, base::now_unix_seconds()))
        draw_optional_gauge_row(row.label, row.fraction, row.value_text);
}

}  // namespace vantoril::window::view
