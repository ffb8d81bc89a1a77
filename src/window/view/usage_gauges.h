/*
 * Declares drawing calls that return nothing beside pure tests that classify a limit's window by
 * its length.
 */
#pragma once
// Small gauges of context and plan-limit use, drawn into the current layout.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantoril::json {
class Value;
}

namespace vantoril::window::view {

void draw_compact_percent_gauge(std::string_view label, bool has_value, float percent, std::string_view hover);
// An empty optional means the figure is unknown, which is distinct from zero.
void draw_context_usage_gauge(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total);
void draw_context_percent_gauge(std::optional<float> percent);
void draw_optional_gauge_row(std::string_view label, std::optional<float> fraction, std::string_view text);
void draw_context_token_row(std::optional<std::uint64_t> used, std::optional<std::uint64_t> total);
void draw_rate_limit_rows(const json::Value& limits);

// At most one of these four tests holds for a given length, and some lengths, such as 600, match
// none.
bool is_five_hour_window(std::uint64_t minutes);
bool is_day_window(std::uint64_t minutes);
bool is_week_window(std::uint64_t minutes);
bool is_month_window(std::uint64_t minutes);

}  // namespace vantoril::window::view
