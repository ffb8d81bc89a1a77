/*
 * Turns Claude's plan usage replies into rate-limit windows keyed "primary", "secondary" and
 * "weekly:" plus a model name. convert_claude_rate_limits reads either of two reply shapes and
 * passes each usable entry through insert_claude_limit_window, which builds the window with
 * claude_limit_window. Reset times arrive as RFC 3339 text and are converted to seconds since 1970
 * by the parser at the end. Entries without a finite number are skipped, while an unreadable reset
 * time only leaves that member out of its window.
 */
#include "agents/claude/claude_usage.h"

#include <charconv>
#include <cmath>
#include <string>

#include "base/text.h"

namespace vantoril::agents {

namespace {

std::optional<std::uint64_t> reset_of(const json::Value& v) {
    const auto* text = v.find("resets_at");
    if (!text || !text->is_string()) return std::nullopt;
    return parse_rfc3339_seconds(text->as_string());
}

// The whole text must be one number that fits 64 bits: "12x" and an overflowing value both give
// nothing. A leading minus is accepted here.
std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Requiring a digit in front shuts out the minus that `decimal` would take, so "-5" is refused and
// "05" is read as 5.
std::optional<std::int64_t> unsigned_decimal(std::string_view text) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    return decimal(text);
}

// Days from 1970-01-01 to the proleptic Gregorian date; wide enough for any
// year a 64-bit integer holds.
__int128 days_from_civil(__int128 y, std::int64_t m, std::int64_t d) {
    // Years are counted from March so that a leap day comes last; January and February belong to
    // the year before.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: -1 falls
    // in era -1, not 0.
    const __int128 era = (y >= 0 ? y : y - 399) / 400;
    const __int128 yoe = y - era * 400;
    // Day within the year that starts in March: 1 March gives 0 and 1 January gives (153 * 10 + 2)
    // / 5 = 306.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const __int128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 1 March of year 0 and 1
    // January 1970. For the latter date, 4 * 146097 + 135080 - 719468 gives 0.
    return era * 146097 + doe - 719468;
}

}  // namespace

// Accepts each numeric kind of the JSON value; a null pointer, numbers written as text, infinities
// and NaN give nothing.
std::optional<double> finite_number(const json::Value* v) {
    if (!v) return std::nullopt;
    double d = 0;
    switch (v->kind()) {
        case json::Kind::Unsigned: d = static_cast<double>(v->as_u64()); break;
        case json::Kind::Signed: d = static_cast<double>(v->as_i64()); break;
        case json::Kind::Float: d = v->as_f64(); break;
        default: return std::nullopt;
    }
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}


// Expects percent, not a fraction, and clamps it to 0 to 100. Without a reset time the member is
// left out, not written as null.
json::Value claude_limit_window(std::uint64_t minutes, double percent, std::optional<std::uint64_t> reset) {
    json::Object window;
    if (reset) window.set("resetsAt", *reset);
    window.set("usedPercent", percent < 0 ? 0.0 : percent > 100 ? 100.0 : percent);
    window.set("windowDurationMins", minutes);
    return window;
}

void insert_claude_limit_window(json::Object& windows, std::string_view key, std::uint64_t minutes, double percent,
                                std::optional<std::uint64_t> reset, std::optional<std::string_view> model) {
    json::Value window = claude_limit_window(minutes, percent, reset);
    if (model) window.as_object().set("scope", *model);
    windows.set(std::string(key), std::move(window));
}

// A "limits" array takes precedence, even an empty one; the fixed members are read only when there
// is no such array.
json::Value convert_claude_rate_limits(const json::Value& rate_limits) {
    json::Object windows;
    if (const auto* limits = rate_limits.find("limits"); limits && limits->is_array()) {
        for (const auto& element : limits->as_array()) {
            auto percent = finite_number(element.find("percent"));
            if (!percent) continue;
            auto reset = reset_of(element);
            // A missing or blank display name leaves this unset, which sends a weekly entry to
            // "secondary", the window for all models.
            std::optional<std::string> model;
            if (const auto* scope = element.find("scope"))
                if (const auto* m = scope->find("model"))
                    if (const auto* name = m->find("display_name"); name && name->is_string()) {
                        auto trimmed = base::trim_unicode_white_space(name->as_string());
                        if (!trimmed.empty()) model = std::string(trimmed);
                    }
            const auto* group = element.find("group");
            if (!group || !group->is_string()) continue;
            // A session entry is stored without a scope even if it names a model. Groups other
            // than these two are ignored.
            if (group->as_string() == "session") {
                insert_claude_limit_window(windows, "primary", claude_session_window_minutes, *percent, reset, std::nullopt);
            } else if (group->as_string() == "weekly") {
                if (model)
                    insert_claude_limit_window(windows, "weekly:" + *model, claude_weekly_window_minutes, *percent, reset,
                                               *model);
                else
                    insert_claude_limit_window(windows, "secondary", claude_weekly_window_minutes, *percent, reset,
                                               std::nullopt);
            }
        }
    } else {
        struct Row {
            std::string_view key, member;
            std::uint64_t minutes;
            std::optional<std::string_view> model;
        };
        static constexpr Row rows[] = {
            {"primary", "five_hour", claude_session_window_minutes, std::nullopt},
            {"secondary", "seven_day", claude_weekly_window_minutes, std::nullopt},
            {"weekly:Opus", "seven_day_opus", claude_weekly_window_minutes, "Opus"},
            {"weekly:Sonnet", "seven_day_sonnet", claude_weekly_window_minutes, "Sonnet"},
        };
        for (const Row& row : rows) {
            const auto* member = rate_limits.find(row.member);
            if (!member) continue;
            // Taken as percent and passed on unscaled, unlike the fraction in a rate limit event.
            auto utilization = finite_number(member->find("utilization"));
            if (!utilization) continue;
            insert_claude_limit_window(windows, row.key, row.minutes, *utilization, reset_of(*member), row.model);
        }
    }
    // Null tells the display that no window is known, where an empty object would look like a set
    // of limits.
    if (windows.empty()) return json::Value();
    return windows;
}

// Splits the text at "T" and reads the date, the clock and the zone apart. A missing part, a value
// out of range or a time before 1970 gives nothing.
std::optional<std::uint64_t> parse_rfc3339_seconds(std::string_view text) {
    const auto t = text.find('T');
    if (t == std::string_view::npos) return std::nullopt;
    std::string_view date = text.substr(0, t);
    std::string_view time = text.substr(t + 1);

    // Year (an optional "+"), month and day; the year may not be signed otherwise.
    const auto first_dash = date.find('-', date.starts_with('+') ? 1 : 0);
    if (first_dash == std::string_view::npos) return std::nullopt;
    const auto second_dash = date.find('-', first_dash + 1);
    if (second_dash == std::string_view::npos) return std::nullopt;
    std::string_view year_text = date.substr(0, first_dash);
    if (year_text.starts_with('+')) year_text.remove_prefix(1);
    auto year = unsigned_decimal(year_text);
    auto month = unsigned_decimal(date.substr(first_dash + 1, second_dash - first_dash - 1));
    auto day = unsigned_decimal(date.substr(second_dash + 1));
    if (!year || !month || !day || *month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

    // Searched only after the "T", so the dashes of the date cannot be taken for an offset's sign.
    const auto zone_at = time.find_first_of("+-Zz");
    if (zone_at == std::string_view::npos) return std::nullopt;
    std::string_view clock = time.substr(0, zone_at);
    std::string_view zone = time.substr(zone_at);
    // Fractions of a second are dropped, not rounded: "12:00:59.9" counts as 12:00:59. Without a
    // dot the clock stays whole.
    clock = clock.substr(0, clock.find('.'));
    const auto c1 = clock.find(':');
    if (c1 == std::string_view::npos) return std::nullopt;
    const auto c2 = clock.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return std::nullopt;
    auto hour = unsigned_decimal(clock.substr(0, c1));
    auto minute = unsigned_decimal(clock.substr(c1 + 1, c2 - c1 - 1));
    auto second = unsigned_decimal(clock.substr(c2 + 1));
    // Second 60 is allowed for leap seconds and comes out as the first second of the next minute.
    if (!hour || !minute || !second || *hour >= 24 || *minute >= 60 || *second >= 61) return std::nullopt;

    __int128 offset = 0;
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.front() == '+' || zone.front() == '-') {
        std::string_view rest = zone.substr(1);
        const auto colon = rest.find(':');
        auto hours = unsigned_decimal(rest.substr(0, colon));
        // An offset without a colon has hours only: "+05" means 5 hours and 0 minutes.
        std::optional<std::int64_t> minutes = 0;
        if (colon != std::string_view::npos) minutes = unsigned_decimal(rest.substr(colon + 1));
        if (!hours || !minutes) return std::nullopt;
        offset = static_cast<__int128>(*hours) * 3600 + static_cast<__int128>(*minutes) * 60;
        if (zone.front() == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // The offset is subtracted to reach UTC: 1970-01-01T02:00:00+02:00 is 7200 - 7200 = 0. The sum
    // is done in 128 bits because a large year times 86400 can exceed 64, and the range is checked
    // before the cast.
    const __int128 seconds =
        days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
    if (seconds < 0 || seconds > static_cast<__int128>(UINT64_MAX)) return std::nullopt;
    return static_cast<std::uint64_t>(seconds);
}

}  // namespace vantoril::agents
