#pragma once
// Claude's plan limits in the shape the Codex app server reports its rate
// limits: an object of windows ("primary", "secondary", "weekly:<model>"),
// each with its used percent, length in minutes and reset time.
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"

namespace vantoril::agents {

inline constexpr std::uint64_t claude_session_window_minutes = 300;
inline constexpr std::uint64_t claude_weekly_window_minutes = 10080;

// {"resetsAt"?, "usedPercent" (clamped to 0..100), "windowDurationMins"}.
// A JSON number as a finite double; none for anything else.
std::optional<double> finite_number(const json::Value* v);

json::Value claude_limit_window(std::uint64_t minutes, double percent, std::optional<std::uint64_t> reset);
void insert_claude_limit_window(json::Object& windows, std::string_view key, std::uint64_t minutes, double percent,
                                std::optional<std::uint64_t> reset, std::optional<std::string_view> model);
// The windows of a get_usage reply's "rate_limits", or null when none is usable.
json::Value convert_claude_rate_limits(const json::Value& rate_limits);
// Seconds since 1970 UTC of an RFC 3339 date-time; none before 1970 or when malformed.
std::optional<std::uint64_t> parse_rfc3339_seconds(std::string_view text);

}  // namespace vantoril::agents
