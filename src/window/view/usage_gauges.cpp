/*
 * Sorts plan-limit windows by their length in minutes.
 */
#include "window/view/usage_gauges.h"

namespace vantoril::window::view {

void draw_compact_percent_gauge(std::string_view, bool, float, std::string_view) {}
void draw_context_usage_gauge(std::optional<std::uint64_t>, std::optional<std::uint64_t>) {}
void draw_context_percent_gauge(std::optional<float>) {}
void draw_optional_gauge_row(std::string_view, std::optional<float>, std::string_view) {}
void draw_context_token_row(std::optional<std::uint64_t>, std::optional<std::uint64_t>) {}
void draw_rate_limit_rows(const json::Value&) {}

// Five hours of 60 minutes; the match is exact, so 299 fails.
bool is_five_hour_window(std::uint64_t minutes) { return minutes == 300; }
bool is_day_window(std::uint64_t minutes) { return minutes == 1440; }
bool is_week_window(std::uint64_t minutes) { return minutes == 10080; }
// A range, since months differ in length: 28 days are 40320 minutes and 31 days are 44640, and
// both pass.
bool is_month_window(std::uint64_t minutes) { return minutes >= 40000 && minutes <= 50000; }

}  // namespace vantoril::window::view
