/*
 * Turns settings, provider reports and notices into plain values for an agent inspector to draw:
 * rectangles, colours, texts, picker rows and button lists. The functions keep no state between
 * calls, so the result follows from the arguments passed in. Model and effort controls are built
 * from the settings view, and a picked row goes through `setting_control_change` to become a
 * change request. Plan gauges read JSON usage windows through shared helpers that check duration
 * and percentage before a number is shown. A notice first becomes a decision offer, which then
 * determines the card's buttons and their actions.
 */
#include "core/inspector_card.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/text.h"
#include "providers/provider_table.h"

namespace vantoril::window {
namespace {

// Points into `option.choices`, so the result must not outlive the option or a change to its list.
// Null means the value is not advertised; with duplicate values the first one wins.
const agents::ConfigChoice* choice_with_value(const agents::ConfigOption& option, std::string_view value) {
    for (const agents::ConfigChoice& c : option.choices)
        if (c.value == value) return &c;
    return nullptr;
}

// The pending value under `key`, else `current`.
std::pair<std::string, bool> selected_value(const agents::SettingsView& settings, const std::string& key,
                                            const std::string& current) {
    // The flag reports that an entry exists, not that it differs: a pending value equal to
    // `current` still counts as pending.
    if (auto at = settings.pending_settings.find(key); at != settings.pending_settings.end()) return {at->second, true};
    return {current, false};
}

// Pushes to both lists in the same pass, so `hovers[i]` belongs to `rows[i]`. Keep the two in step
// when adding or filtering rows.
void option_rows(SettingControl& control, const agents::ConfigOption& option) {
    for (const agents::ConfigChoice& c : option.choices) {
        control.rows.emplace_back(c.value, c.name);
        control.hovers.push_back(c.description);
    }
}

}  // namespace

float card_interactive_height(float content_width) { return content_width >= 700.0f ? 36.0f : 42.0f; }

// The floor of 1 keeps the width positive when the layout has no room left.
float card_picker_width(float available_width) { return std::max(available_width, 1.0f); }
float card_picker_list_height(float content_height) { return std::clamp(content_height * 0.5f, 80.0f, 280.0f); }
float picker_list_width(float picker_width) { return std::max(picker_width - 18.0f, 1.0f); }

std::string card_picker_hover(std::string_view caption, std::string_view current) {
    return std::string(caption) + ": " + std::string(current);
}

// The offsets are relative to the centre, but the results are absolute positions, in the same
// order. With a quarter turn, offset (4, -2) becomes (2, 4) from the centre.
std::vector<Vec2> rotate_offsets_about_rect_center(Rect rect, float angle, std::span<const Vec2> offsets) {
    const float cx = (rect.left + rect.right) * 0.5f, cy = (rect.top + rect.bottom) * 0.5f;
    const float c = std::cos(angle), s = std::sin(angle);
    std::vector<Vec2> out;
    out.reserve(offsets.size());
    for (const Vec2 o : offsets) out.push_back({cx + o.x * c - o.y * s, cy + o.x * s + o.y * c});
    return out;
}

// With y growing downward, the closed chevron has its middle point 2 below the centre and its ends
// 2 above. A half turn sends (0, 2) to (0, -2), so the tip points up, and the first point moves
// from the left end to the right one. Clamping `open_amount` stops an overshooting animation from
// turning it further.
std::array<Vec2, 3> picker_chevron_points(Rect icon, float open_amount) {
    static constexpr std::array<Vec2, 3> kOffsets = {{{-4.0f, -2.0f}, {0.0f, 2.0f}, {4.0f, -2.0f}}};
    const float angle = std::clamp(open_amount, 0.0f, 1.0f) * std::numbers::pi_v<float>;
    const std::vector<Vec2> turned = rotate_offsets_about_rect_center(icon, angle, kOffsets);
    return {turned[0], turned[1], turned[2]};
}

Rect close_tab_rect(Vec2 panel) {
    // Starting 37 left of the panel with a width of 38 puts the tab's right edge at `panel.x` + 1,
    // so the two overlap by one unit and no gap shows between them.
    const float left = panel.x - 37.0f, top = panel.y + 18.0f;
    return {left, top, left + kCloseTabWidth, top + kCloseTabHeight};
}

InspectorSplit split_for_inspector(Rect central, float width, float min_width) {
    // The cap by the area is applied last and beats `min_width`. In an area 1000 wide, a request
    // for 200 with a minimum of 330 keeps 330; in an area 300 wide it keeps 300 and leaves the
    // page no width. An inverted area counts as zero wide.
    const float kept = std::min(std::max(width, min_width), std::max(central.width(), 0.0f));
    const float left = central.right - kept;
    return {{central.left, central.top, left, central.bottom}, {left, central.top, central.right, central.bottom}, kept};
}

// An identifier missing from `choices` is shown as it is, so a selection the list doesn't know
// stays visible instead of reading as the default.
std::string codex_model_display(const std::vector<agents::CodexModelChoice>& choices, std::string_view selected) {
    for (const agents::CodexModelChoice& c : choices)
        if (c.model == selected) return c.display_name.empty() ? c.model : c.display_name;
    if (!selected.empty()) return std::string(selected);
    return "Provider default";
}

std::string codex_effort_display(std::string_view selected) {
    return selected.empty() ? std::string("Default") : std::string(selected);
}

ControlColumns provider_row_columns(float available, float spacing, bool has_policy) {
    if (has_policy) {
        // Three columns have two gaps between them: 320 wide with a spacing of 10 gives (320 - 20)
        // / 3 = 100 each.
        if (available >= 300.0f) return {3, (available - 2.0f * spacing) / 3.0f};
        return {1, available};
    }
    // The finite check makes an unbounded width stack, since half of infinity is no usable column
    // width.
    if (std::isfinite(available) && available >= 336.0f) return {2, (available - spacing) / 2.0f};
    return {1, available};
}

ControlColumns codex_footer_columns(float available, float spacing) {
    if (available >= 300.0f) return {3, (available - 2.0f * spacing) / 3.0f};
    return {1, available};
}

// A config option takes precedence over the session's model list. The list is used only when there
// is no option, and with neither the control has no picker. The two sources use different keys,
// "config:" plus the id or plain "model", and the same key serves for sending a change and for
// finding its pending value.
SettingControl acp_model_control(const agents::ConfigOption* option, const agents::SettingsView& settings) {
    SettingControl control;
    if (option) {
        control.picker = true;
        control.key = control.pending_key = "config:" + option->id;
        control.current = option->current;
        std::tie(control.selected, control.pending) = selected_value(settings, control.key, option->current);
        const agents::ConfigChoice* shown = choice_with_value(*option, control.selected);
        // A selected value that the option doesn't list is shown raw; the generic text appears
        // only when nothing is selected.
        control.display = shown ? shown->name : !control.selected.empty() ? control.selected : "Provider model";
        option_rows(control, *option);
        return control;
    }
    if (settings.models.empty()) {
        control.display = std::string(kProviderControlled);
        return control;
    }
    control.picker = true;
    control.key = control.pending_key = "model";
    control.current = settings.current_model;
    std::tie(control.selected, control.pending) = selected_value(settings, control.key, settings.current_model);
    // Starts with the raw identifier, which the loop replaces by the name once a row matches. A
    // selection without a row therefore keeps its identifier.
    control.display = control.selected.empty() ? "Provider model" : control.selected;
    for (const auto& [id, name] : settings.models) {
        if (id == control.selected) control.display = name;
        control.rows.emplace_back(id, name);
        control.hovers.push_back(name);
    }
    return control;
}

// Works from a config option only; unlike the model control, it has no list in the settings view
// to fall back on.
SettingControl acp_effort_control(const agents::ConfigOption* option, const agents::SettingsView& settings) {
    SettingControl control;
    if (!option) {
        control.display = std::string(kProviderControlled);
        return control;
    }
    control.picker = true;
    control.key = "config:" + option->id;
    // The key a change is sent under and the key its pending value is stored under can differ. For
    // the id "kiro-effort" the change goes out as "config:kiro-effort", while the pending value is
    // looked up as "effort". For other ids both are the same.
    control.pending_key = option->id == "kiro-effort" ? std::string("effort") : control.key;
    control.current = option->current;
    std::tie(control.selected, control.pending) = selected_value(settings, control.pending_key, option->current);
    const agents::ConfigChoice* shown = choice_with_value(*option, control.selected);
    // An unlisted value reads "Provider effort" here, whereas the model control would show the raw
    // value.
    control.display = shown ? shown->name : "Provider effort";
    option_rows(control, *option);
    return control;
}

// Compares with `current`, the value in use, not with `selected`. The two can differ only while a
// change is pending, and then nothing is returned anyway, so a second change can't be requested
// before the first one settles.
std::optional<SettingChange> setting_control_change(const SettingControl& control, std::string_view picked) {
    if (!control.picker || control.pending || picked == control.current) return std::nullopt;
    return std::make_pair(control.key, std::string(picked));
}

float permission_list_min_width(float content_width) { return std::min(std::max(content_width - 40.0f, 1.0f), 260.0f); }
float full_access_body_width(float content_width) { return std::min(std::max(content_width - 40.0f, 1.0f), 280.0f); }

// Returns nothing both when no row was picked and when the current mode was picked again, so a
// result means a real change.
std::optional<std::uint8_t> permission_pick_result(std::optional<std::uint8_t> slot, std::uint8_t current) {
    if (slot && *slot != current) return slot;
    return std::nullopt;
}

std::string_view acp_policy_current_text(std::uint8_t policy) {
    switch (policy) {
    case 1: return "Allow requests";
    case 2: return "Reject requests";
    default: return "Ask";
    }
}

std::string_view acp_policy_row_text(std::uint8_t policy) {
    switch (policy) {
    case 1: return "Allow requests for this connection";
    case 2: return "Reject requests for this connection";
    default: return "Ask for each request";
    }
}

std::string_view identity_state_word(IdentityState state) {
    switch (state) {
    case IdentityState::Running: return "running";
    case IdentityState::Idle: return "idle";
    case IdentityState::Stopped: return "stopped";
    case IdentityState::Error: return "error";
    case IdentityState::Connecting: return "connecting";
    }
    // Reached only by a value outside the enumerators. The switch has no default label, which lets
    // compilers that check enum switches point out a state added later without a word.
    return "idle";
}

Color32 identity_state_color(IdentityState state) {
    switch (state) {
    case IdentityState::Running:
    case IdentityState::Connecting: return Color32::rgb(0x8DC2EF);
    case IdentityState::Idle: return Color32::rgb(0x8DD2B2);
    case IdentityState::Stopped: return Color32::rgb(0xA9B2C2);
    case IdentityState::Error: return Color32::rgb(0xF7999B);
    }
    return Color32::rgb(0xA9B2C2);
}

IdentityState identity_state_of(DeskStatus status) {
    switch (status) {
    // A request waits on the person's answer inside a running turn.
    case DeskStatus::Working:
    case DeskStatus::NeedsApproval: return IdentityState::Running;
    case DeskStatus::Connecting: return IdentityState::Connecting;
    // An agent at its account's limit waits, as a paused one does.
    case DeskStatus::Ready:
    case DeskStatus::TurnFinished:
    case DeskStatus::AccountLimit:
    case DeskStatus::Paused: return IdentityState::Idle;
    case DeskStatus::NeedsAttention: return IdentityState::Error;
    case DeskStatus::Offline: return IdentityState::Stopped;
    }
    return IdentityState::Idle;
}

// For a card 400 wide at the origin, the margin is 14, the inner width 372 and the right column
// 126.48. The name field runs from x = 100 to 249.52, Retire from 259.52 to 386, and the height is
// 120. The 10 between them is the card's spacing.
IdentityCardSpots identity_card_spots(Vec2 origin, float width) {
    const float m = identity_card_margin(std::max(width, 1.0f));
    // The avatar's plate (48) and a 10-point gap, then the badge (18) and the card's spacing (10).
    const float details_left = origin.x + m + 48.0f + 10.0f;
    const float details_top = origin.y + m;
    IdentityCardSpots spots;
    const float right = origin.x + width - m - identity_right_column_width(std::max(width - 2.0f * m, 1.0f)) - 10.0f;
    // On a narrow card the right column could pass the field's left edge; the lower bound of 29
    // against the left offset of 28 keeps the field at least 1 wide.
    spots.name_field = {details_left + 28.0f, details_top, std::max(right, details_left + 29.0f), details_top + 28.0f};
    spots.status_icon = {details_left + 7.0f, details_top + 30.0f + 14.0f};
    const float inner = std::max(width - 2.0f * m, 1.0f);
    const float column = identity_right_column_width(inner);
    spots.retire = {origin.x + m + inner - column, details_top, origin.x + m + inner, details_top + 30.0f};
    spots.height = 2.0f * m + 92.0f;
    return spots;
}

bool shows_wsl_chip(std::string_view environment_name) {
    return environment_name.size() >= 3 && environment_name.starts_with("WSL");
}

bool identity_state_spins(IdentityState state, bool animations_on) {
    return animations_on && (state == IdentityState::Running || state == IdentityState::Connecting);
}

// The view can refer to text held by `controls`, so use it while that object is alive and
// unchanged.
std::string_view update_button_label(const providers::ProviderControls& controls) {
    return controls.update_label.empty() ? kUpdateCli : std::string_view(controls.update_label);
}

bool shows_update_output(const providers::ProviderControls& controls) { return controls.updating || !controls.output.empty(); }

float identity_card_margin(float width) { return width >= 340.0f ? 14.0f : 10.0f; }
float identity_right_column_width(float available) { return std::clamp(0.34f * available, 76.0f, 154.0f); }
float identity_accent_line_length(float width) { return std::min(52.0f, std::max(0.0f, width - 32.0f)); }
float identity_account_picker_width(float available) { return std::clamp(0.55f * available, 40.0f, 124.0f); }

Color32 identity_background_color(float fx, float fy) {
    fx = std::clamp(fx, 0.0f, 1.0f);
    // Each channel drops by 5 from left to right, so the top edge goes from (23, 25, 30) to (18,
    // 20, 25). `fy` then blends that colour toward the fixed bottom one. Clamping `fx` first keeps
    // the subtraction within the byte range.
    auto channel = [&](float base) { return static_cast<std::uint8_t>(std::lround(base - 5.0f * fx)); };
    const Color32 top{channel(23), channel(25), channel(30), 255};
    return lerp_color_unmultiplied(top, Color32::rgb(0x0D0E11), fy);
}

Color32 identity_accent_line_color(float t) {
    return gamma_multiply(Color32::rgb(0x8DC2EF), 0.38f + 0.12f * std::clamp(t, 0.0f, 1.0f));
}

RetireButtonLook retire_button_look(bool enabled, bool hovered) {
    // Equal colour and alpha channels are premultiplied white: the alpha is already multiplied
    // into the colour.
    auto white = [](std::uint8_t a) { return Color32{a, a, a, a}; };
    // The disabled look is chosen before `hovered` is read, so a disabled button doesn't react to
    // the pointer.
    if (!enabled)
        return {gamma_multiply(Color32::rgb(0x681F28), 0.42f), Color32::rgb(0x5B373D), white(13), white(107)};
    return {Color32::rgb(hovered ? 0x892733 : 0x681F28), Color32::rgb(0xBE4552), white(36), white(245)};
}

std::string_view identity_provider_label(providers::ProviderCli provider) {
    return providers::provider_info(provider).stored_kind;
}

namespace {

std::optional<std::uint64_t> window_minutes(const json::Value& window) {
    const json::Value* m = window.find("windowDurationMins");
    // Only an unsigned integer counts. A negative, fractional or textual duration reads as
    // missing, which makes the callers skip the window.
    if (m && m->kind() == json::Kind::Unsigned) return m->as_u64();
    return std::nullopt;
}

std::optional<float> window_percent(const json::Value& window) {
    const json::Value* p = window.find("usedPercent");
    if (!p || !p->is_number()) return std::nullopt;
    double v = p->kind() == json::Kind::Unsigned ? static_cast<double>(p->as_u64())
               : p->kind() == json::Kind::Signed ? static_cast<double>(p->as_i64())
                                                        : p->as_f64();
    if (!std::isfinite(v) || v < 0.0) return std::nullopt;
    // Use above the limit is capped, so 130 reads as 100. Adding 0.0f turns a negative zero, which
    // passes the `v < 0.0` test, into a positive one; otherwise the hover text would read "-0%".
    return static_cast<float>(std::min(v, 100.0)) + 0.0f;
}

// The pointers refer to values inside `source`, which must outlive the list. A source that isn't
// an object gives an empty list, which the gauge functions treat as nothing reported.
std::vector<const json::Value*> windows_of(const json::Value& source) {
    std::vector<const json::Value*> out;
    if (!source.is_object()) return out;
    for (const auto& [key, value] : source.as_object()) out.push_back(&value);
    return out;
}

}  // namespace

bool is_five_hour_window(std::uint64_t minutes) { return minutes == 300; }
bool is_day_window(std::uint64_t minutes) { return minutes == 1440; }
bool is_week_window(std::uint64_t minutes) { return minutes == 10080; }
// A range, because months differ in length: 28 days are 40320 minutes and 31 days are 44640, both
// inside.
bool is_month_window(std::uint64_t minutes) { return minutes >= 40000 && minutes <= 50000; }

std::vector<PlanGauge> fixed_plan_gauges(const json::Value& source) {
    struct Label {
        const char* name;
        bool (*in_class)(std::uint64_t minutes);
    };
    constexpr Label labels[] = {
        {"5H", &is_five_hour_window}, {"DAY", &is_day_window}, {"WEEK", &is_week_window}, {"MONTH", &is_month_window}};
    const std::vector<const json::Value*> windows = windows_of(source);
    std::vector<PlanGauge> out;
    for (const Label& l : labels) {
        // Each gauge starts as not reported and is overwritten only by a usable percentage, so the
        // result has all four entries in label order even for an empty source.
        PlanGauge g{l.name, false, 0.0f, fmt::format("{} account limit \u00b7 not reported", l.name)};
        for (const json::Value* w : windows) {
            const auto minutes = window_minutes(*w);
            if (!minutes || !l.in_class(*minutes)) continue;
            if (const auto p = window_percent(*w)) {
                g.known = true;
                g.percent = *p;
                g.hover = fmt::format("{} account limit \u00b7 {:.0f}% used", l.name, *p);
            }
            // The first window of the class settles the gauge, even when its percentage is
            // unusable; later windows of the same length are not tried.
            break;
        }
        out.push_back(std::move(g));
    }
    return out;
}

std::optional<PlanWindowItem> plan_window_item(const json::Value& window) {
    const auto minutes = window_minutes(window);
    if (!minutes) return std::nullopt;
    // Lengths must match exactly here, unlike in `is_month_window`: 43200 minutes (30 days) is
    // "MONTH", while 40320 gives no item.
    const char* base = *minutes == 300 ? "5H" : *minutes == 1440 ? "DAY" : *minutes == 10080 ? "WEEK"
                                              : *minutes == 43200 ? "MONTH" : nullptr;
    if (!base) return std::nullopt;
    // Even keys leave the odd number after each for a scoped window. A window of 10080 minutes
    // with scope " team " at 42.4 gets the label "TEAM", key 5 and a hover text reading "WEEK plan
    // limit (team)" with 42% used. A scope of white space only counts as none.
    const unsigned key = *minutes == 300 ? 0 : *minutes == 1440 ? 2 : *minutes == 10080 ? 4 : 6;
    const auto p = window_percent(window);
    if (!p) return std::nullopt;
    const json::Value* scope = window.find("scope");
    const std::string trimmed =
        scope && scope->is_string() ? std::string(base::trim_unicode_white_space(scope->as_string())) : std::string();
    if (!trimmed.empty())
        return PlanWindowItem{base::ascii_upper(trimmed), key + 1, *p,
                              fmt::format("{} plan limit ({}) \u00b7 {:.0f}% used", base, trimmed, *p)};
    return PlanWindowItem{base, key, *p, fmt::format("{} plan limit \u00b7 {:.0f}% used", base, *p)};
}

std::vector<PlanWindowItem> collect_rate_limit_rows(const json::Value& source) {
    std::vector<PlanWindowItem> items;
    for (const json::Value* w : windows_of(source))
        if (auto item = plan_window_item(*w)) items.push_back(std::move(*item));
    return items;
}

std::vector<PlanGauge> reported_plan_gauges(const json::Value& source) {
    std::vector<PlanWindowItem> items = collect_rate_limit_rows(source);
    // Equal keys fall back to the label, so scoped windows of one length are in label order. The
    // sort is stable, so of two plain five-hour windows the one collected first comes first, and
    // the loop below keeps that one.
    std::stable_sort(items.begin(), items.end(), [](const PlanWindowItem& a, const PlanWindowItem& b) {
        return a.sort_key != b.sort_key ? a.sort_key < b.sort_key : a.label < b.label;
    });
    std::vector<PlanGauge> out;
    for (const PlanWindowItem& item : items)
        if (out.empty() || out.back().label != item.label) out.push_back({item.label, true, item.percent, item.hover});
    if (out.empty()) out.push_back({"PLAN", false, 0.0f, "Plan limits \u00b7 not reported by provider"});
    return out;
}

IdentityCardEffects identity_card_effects(const IdentityCardRequests& r, bool renaming) {
    IdentityCardEffects e;
    e.interrupt = r.interrupt_requested != 0;
    e.confirm_retire = r.retire_requested != 0;
    e.start_rename = r.name_focus_gained != 0 && !renaming;
    // A rename that starts this frame already counts as editing, so focus and commit arriving
    // together give both `start_rename` and `commit_rename`. When cancel and commit arrive
    // together, cancel wins and nothing is submitted.
    const bool editing = renaming || e.start_rename;
    e.cancel_rename = editing && r.name_cancelled != 0;
    e.commit_rename = editing && r.name_committed != 0 && r.name_cancelled == 0;
    return e;
}

std::string_view approval_decision_label(std::uint8_t decision) {
    switch (decision) {
    case 0: return "Approve once";
    case 1: return "Approve for session";
    case 2: return "Always approve matching commands";
    case 3: return "Decline";
    case 4: return "Cancel turn";
    default: return "";
    }
}

std::string_view approval_decision_hover(std::uint8_t decision) {
    switch (decision) {
    case 0: return "Approve only this request.";
    case 1: return "Remember this approval for matching requests in this Codex session.";
    case 2: return "Save the displayed command prefix rule for future matching commands.";
    case 3: return "Deny this request and let the agent continue.";
    case 4: return "Deny this request and interrupt the turn.";
    default: return "";
    }
}

// No entry is marked when `selected` matches no mode, and none is picked in its place.
std::vector<ModeChoice> acp_mode_choices(const std::vector<agents::SessionChoice>& modes, std::string_view selected) {
    std::vector<ModeChoice> out;
    for (const agents::SessionChoice& m : modes) out.push_back({m.id, m.name, m.id == selected});
    return out;
}

// Nothing is returned for a notice from another kind of source, or for a question whose agent id
// is 0.
std::optional<DecisionOffer> decision_offer_of(const Notice& notice) {
    const auto* request = std::get_if<RequestNoticeSource>(&notice.source);
    if (!request) return std::nullopt;
    // An agent's question is answered in its inspector: its card offers "OK" and "Open".
    const bool agent_question = notice.kind == NoticeKind::Question && request->agent.agent_id != 0;
    if (notice.kind != NoticeKind::Approval && notice.kind != NoticeKind::Permission && !agent_question)
        return std::nullopt;
    DecisionOffer offer;
    offer.has_source = true;
    if (agent_question) {
        offer.kind = DecisionRequestKind::Other;
    } else if (notice.kind == NoticeKind::Approval) {
        offer.kind = DecisionRequestKind::CodexApproval;
        // Only one-character ids from "0" to "4" are accepted, the numbers
        // `approval_decision_label` has texts for. "3" becomes 3, while "10" or "accept" is
        // skipped, so the offer can hold fewer decisions than the request has options.
        for (const PermissionOption& o : request->options)
            if (o.id.size() == 1 && o.id[0] >= '0' && o.id[0] <= '4')
                offer.decisions.push_back(static_cast<std::uint8_t>(o.id[0] - '0'));
    } else {
        offer.kind = DecisionRequestKind::AcpPermission;
        for (const PermissionOption& o : request->options) offer.options.emplace_back(o.id, o.name);
    }
    return offer;
}

std::vector<DecisionButton> approval_decision_buttons(const DecisionOffer& offer) {
    std::vector<DecisionButton> out;
    switch (offer.kind) {
    case DecisionRequestKind::CodexApproval:
        // At most the first two decisions get a button: 0, 1 and 3 give "Approve once" and
        // "Approve for session". The offer's order therefore decides what can be answered from the
        // card.
        for (std::size_t i = 0; i < offer.decisions.size() && i < 2; ++i) {
            const std::uint8_t d = offer.decisions[i];
            const std::string label(approval_decision_label(d));
            out.push_back({"decision", label, label, std::string(approval_decision_hover(d)),
                           offer.has_source ? DecisionActionKind::AnswerCodexApproval : DecisionActionKind::None,
                           std::to_string(d)});
        }
        break;
    case DecisionRequestKind::AcpPermission:
        // Only the first option can be answered here; the hover text gives the total count. With
        // no options there is no answer button, and just the opening button below can appear.
        if (!offer.options.empty()) {
            const auto& [id, name] = offer.options.front();
            out.push_back({"permission", id, name,
                           name + " \u2014 Open to choose from all " + std::to_string(offer.options.size()) +
                               " provider options",
                           offer.has_source ? DecisionActionKind::AnswerAcpPermission : DecisionActionKind::None, id});
        }
        break;
    case DecisionRequestKind::Acknowledgement:
    case DecisionRequestKind::Other:
        out.push_back({"", "ok", "OK", "",
                       offer.kind == DecisionRequestKind::Acknowledgement ? DecisionActionKind::AcknowledgeRequest
                                                                          : DecisionActionKind::None,
                       ""});
        break;
    }
    // A row with fewer than two buttons gets one that opens more detail, with the task preferred
    // over the source. A single "Decline" from a sourced offer is followed by "Open", while two
    // decisions fill the row and add nothing. With neither task nor source the row stays as it is.
    if (out.size() <= 1) {
        if (offer.has_task) out.push_back({"", "open-task", "Open task", "", DecisionActionKind::OpenTask, ""});
        else if (offer.has_source)
            out.push_back({"", "open-source", "Open", "Open the source inspector with every advertised option",
                           DecisionActionKind::OpenSource, ""});
    }
    return out;
}

}  // namespace vantoril::window
