#pragma once
// Small gauges of context and plan-limit use, drawn into the current layout.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantoril::json {
class Value;
}

namespace vantoril::window::view {

void draw_compact_percent_gauge(std::string_view label, bool has_value, float percent, std::string_view hover);
void draw_context_usage_gauge(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total);
void draw_context_percent_gauge(std::optional<float> percent);
void draw_optional_gauge_row(std::string_view label, std::optional<float> fraction, std::string_view text);
void draw_context_token_row(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total);
void draw_rate_limit_rows(const json::Value& limits);

// ---- what the gauges show, apart from drawing

// A full-width row: a bar when `fraction` is finite, else the plain text
// "<label> · <value_text>".
struct GaugeRow {
    std::string label;
    std::optional<float> fraction;
    std::string value_text;
    bool operator==(const GaugeRow&) const = default;
};

// A compact "CTX" gauge: the percentage when known, and its hover text.
struct CompactGauge {
    bool has_value = false;
    float percent = 0.0f;
    std::string hover;
};

CompactGauge context_usage_gauge(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total);
CompactGauge context_percent_gauge(std::optional<float> percent);
// "42%" with a value, an em dash without.
std::string compact_gauge_value_text(bool has_value, float percent);
GaugeRow context_token_row(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total);
// The keys, in key order, of the report's members that are not among
// `listed` (compared byte for byte) and whose value is an object with a
// string "scope": the windows shown after those known by name.
std::vector<std::string> collect_scope_strings(const json::Value& limits, std::span<const std::string> listed);
// One row per reported limit window at `now_seconds`; "Account limits" with
// "not reported by provider" when none qualifies.
std::vector<GaugeRow> rate_limit_rows(const json::Value& limits, std::uint64_t now_seconds);

}  // namespace vantoril::window::view
