/*
 * Draws an agent's identity card with ImGui: a header with avatar, name and actions on the left
 * and Retire with the plan gauges on the right, then the provider's status and update output. The
 * card's height is known only after its content is laid out, so the content goes to an upper draw
 * channel and the background is painted into the lower one afterwards. Nothing is carried out
 * here: clicks and edits are written into the request structs the caller passes in, and the caller
 * acts on them. Spinners and hover fades ask for further frames while they need them.
 */
#include "desks/view/identity_card.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/arc_points.h"
#include "ui/brand.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/text_field.h"
#include "ui/widgets.h"
#include "desks/view/card_controls.h"
#include "ui/painters.h"
#include "ui/palette.h"
#include "ui/panel.h"
#include "ui/usage_gauges.h"

namespace vantoril::window::view {
namespace {

// Both columns are cut at this height. The actions start at 30 and a row is 28 high with 2
// between, so a second row ends at 30 + 28 + 2 + 28 = 88 and still fits; a third would start at 90
// and be lost.
constexpr float kHeaderHeight = 92.0f;
constexpr float kDetailsHeight = 66.0f;  // the name row and the actions row beside the avatar
constexpr float kNameFontSize = 19.0f;  // the agent name, shown or edited
constexpr float kPi = std::numbers::pi_v<float>;

// Items laid out left to right that wrap onto a new line at `right`.
class WrapRow {
public:
    // `right` is a screen coordinate, as is the item edge it is compared with in next().
    explicit WrapRow(float right) : right_(right) {}
    // Call before an item of this width.
    void next(float width) {
        // The first item has no predecessor in the row; the last item known to ImGui would be one
        // from outside it.
        if (count_++ == 0) return;
        const float x = ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x;
        // ImGui starts a new line unless SameLine is called. With `right_` at 300, the last item
        // ending at 200 and a spacing of 8, a width of 92 just fits and 93 wraps.
        if (x + width <= right_) ImGui::SameLine();
    }

private:
    float right_;
    int count_ = 0;
};

// The width ImGui::Button will take, so it holds only under the font and frame padding the button
// is then drawn with.
float button_width(std::string_view label) {
    return ImGui::CalcTextSize(label.data(), label.data() + label.size()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

// A disabled button still shows a tooltip, which is why the hover test allows disabled items.
// Without a text of its own for that state it shows the normal one, and with neither it shows
// none.
bool card_button(std::string_view label, bool enabled, std::string_view hover, std::string_view disabled_hover = {}) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(std::string(label).c_str());
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        const std::string_view text = !enabled && !disabled_hover.empty() ? disabled_hover : hover;
        if (!text.empty()) ImGui::SetTooltip("%s", std::string(text).c_str());
    }
    return clicked;
}

// Flag 0 leaves the line open, which the spinner arc and the gapped ring rely on.
void stroke_points(ImDrawList& painter, const std::vector<ui::Vec2>& points, ui::Color32 colour, float width) {
    std::vector<ImVec2> line;
    line.reserve(points.size());
    for (const ui::Vec2& p : points) line.emplace_back(p.x, p.y);
    painter.AddPolyline(line.data(), static_cast<int>(line.size()), col(colour), 0, width);
}

// With `pending_name` the name is an edit field and `requests` must be set; without it the name is
// plain text and `requests` is not touched.
void draw_agent_name_row(ui::Frame& frame, const IdentityCardInputs& in) {
    const IdentityCardView& view = *in.view;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(18.0f, 18.0f));
    // The badge sits 5 points lower, centred on the 28-point name field beside it.
    ui::paint_provider_logo_badge(frame, painter, {at.x, at.y + 5.0f, at.x + 18.0f, at.y + 23.0f}, view.provider_label,
                                  provider_accent_color(view.provider_label), 9.0f);
    ImGui::SameLine();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    push_font(frame, kNameFontSize);
    if (in.pending_name) {
        // Pads the field to 28 points whatever the font: at size 19 that is 4.5 above and below.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, std::max((28.0f - ImGui::GetFontSize()) * 0.5f, 1.0f)));
        ImGui::PushID("agent-name");
        const ui::TextFieldResponse r = ui::draw_text_field("##agent-name", *in.pending_name, kAgentNameHint, width, in.name_read_only);
        // Both tests refer to the last item drawn, so they must directly follow the field.
        const bool activated = ImGui::IsItemActivated();
        const bool deactivated = ImGui::IsItemDeactivated();
        ImGui::PopID();
        ImGui::PopStyleVar();
        // Written on each frame, so it is 1 only in the frame the field gains focus. The cancel
        // and commit marks are only ever set here; clearing them is up to the caller.
        in.requests->name_focus_gained = activated ? 1 : 0;
        // Escape also takes the focus away, so it is tested first; otherwise a cancelled edit
        // would be committed as well.
        if (r.escaped) in.requests->name_cancelled = 1;
        else if (deactivated) in.requests->name_committed = 1;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(kRenameHover).c_str());
    } else {
        ui::Galley name = layout_line(frame, view.agent_name, kNameFontSize, kCardStyleText, width);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // The space taken is as wide as the laid-out name, so the tooltip appears over the text
        // and not over the rest of the row. It holds the whole name.
        ImGui::Dummy(ImVec2(name.size.x, 28.0f));
        ui::paint_galley(painter, {p.x, p.y + (28.0f - name.size.y) * 0.5f}, name, frame.fonts());
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", view.agent_name.c_str());
    }
    ImGui::PopFont();
}

// "wsl" in the cyan accent, the environment (and its detail) as hover text.
void draw_wsl_badge(std::string_view environment_label, std::string_view detail) {
    if (!shows_wsl_chip(environment_label)) return;
    ImGui::PushStyleColor(ImGuiCol_Text, col(ui::ACCENT_CYAN));
    ImGui::TextUnformatted("wsl");
    ImGui::PopStyleColor();
    if (!ImGui::IsItemHovered()) return;
    const std::string hover = detail.empty() ? std::string(environment_label)
                                             : fmt::format("{} \u00b7 {}", environment_label, detail);
    ImGui::SetTooltip("%s", hover.c_str());
}

// Each item announces its width to the row before it is drawn, and the row then places it beside
// the last one or on a new line. `requests` is needed once the interrupt button can be pressed,
// and `control_requests` whenever `controls` is set.
void draw_card_actions_row(ui::Frame& frame, const IdentityCardInputs& in, float picker_width) {
    const IdentityCardView& view = *in.view;
    // Font and padding are set before any width is measured, because button_width reads both from
    // the current style.
    push_font(frame, 12.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(8.0f, std::max((28.0f - ImGui::GetFontSize()) * 0.5f, 1.0f)));
    const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
    WrapRow row(right);
    const std::string_view word = view.state_word.empty() ? identity_state_word(view.state) : view.state_word;
    // 20 is the indicator's 14-point symbol and the 6-point gap before its word, as
    // draw_status_indicator lays them out.
    row.next(20.0f + ImGui::CalcTextSize(word.data(), word.data() + word.size()).x);
    // The group makes symbol and word one item, so the row continues after the pair.
    ImGui::BeginGroup();
    draw_status_indicator(frame, view.state, word);
    ImGui::EndGroup();
    // Tested here as well as in the badge: next() may already have called SameLine, and it must
    // not do so for a badge that draws nothing.
    if (shows_wsl_chip(view.environment_label)) {
        row.next(40.0f);
        draw_wsl_badge(view.environment_label, view.environment_detail);
    }
    if (in.account_picker) {
        row.next(picker_width);
        ImGui::BeginGroup();
        in.account_picker(picker_width);
        ImGui::EndGroup();
    }
    row.next(button_width(kInterrupt));
    if (card_button(kInterrupt, view.can_interrupt, kInterruptHover)) in.requests->interrupt_requested = 1;
    if (const providers::ProviderControls* c = in.controls) {
        ProviderControlRequests& r = *in.control_requests;
        const std::string_view label = update_button_label(*c);
        row.next(button_width(label));
        ImGui::PushID("update-cli");
        // Assigned on each frame, so a click is reported for one frame, unlike the interrupt
        // request above, which stays set until the caller clears it.
        r.update_clicked = card_button(label, c->can_update, kUpdateCliHover) ? 1 : 0;
        ImGui::PopID();
        // The button appears only when a restart is needed, and may then still be disabled, with a
        // hover text of its own for that.
        if (c->restart_required) {
            row.next(button_width(kRestartAndResume));
            r.restart_clicked = card_button(kRestartAndResume, c->can_restart, kRestartHover, kRestartDisabledHover) ? 1 : 0;
        }
    }
    ImGui::PopStyleVar();
    ImGui::PopFont();
}

// The status under the header at `at`, wrapped to `width`. It stands in the
// band of the item spacing and one row that the desk's layout keeps under the
// header; two rows start at the band's top and reach into the card's margin,
// and more scroll within those two. The band's bottom.
float draw_provider_status_text(ui::Frame& frame, std::string_view status, ImVec2 at, float width) {
    const float row = kProviderStatusSize;
    // With a spacing of 8 and a row of 12 the band is 20 high: a single row is painted at 8 from
    // its top, two rows start at 0 and end at 24, 4 below the band.
    const float band = ImGui::GetStyle().ItemSpacing.y + row;
    const float rows = kProviderStatusRows * row;
    ui::Galley text = layout_wrapped(frame, status, row, ui::TEXT, width);
    // The half point absorbs rounding in the measured height, so text of exactly the allowed rows
    // does not turn into a scrolling region.
    if (text.size.y <= rows + 0.5f) {
        const float top = text.size.y <= row + 0.5f ? at.y + band - row : at.y;
        ui::paint_galley(*ImGui::GetWindowDrawList(), {at.x, top}, text, frame.fonts());
    } else {
        ImGui::SetCursorScreenPos(at);
        ImGui::BeginChild("##provider-status", ImVec2(width, rows), false, ImGuiWindowFlags_NoBackground);
        // Laid out again because a scrollbar may have narrowed the region; the first layout at
        // full width would run under it.
        text = layout_wrapped(frame, status, row, ui::TEXT, std::max(ImGui::GetContentRegionAvail().x, 1.0f));
        const ImVec2 inside = ImGui::GetCursorScreenPos();
        ui::paint_galley(*ImGui::GetWindowDrawList(), {inside.x, inside.y}, text, frame.fonts());
        // Painted text takes no space in ImGui. This item gives the region its content height,
        // without which it would not scroll.
        ImGui::Dummy(ImVec2(std::max(text.size.x, 1.0f), text.size.y));
        ImGui::EndChild();
    }
    // The layout advances by the band alone, whichever way the text was drawn, so a second row
    // does not push down what follows.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(width, band));
    return at.y + band;
}

// The provider's status and update output from the header's bottom `at`; the
// bottom of what the card holds.
float draw_provider_status(ui::Frame& frame, const providers::ProviderControls& c, ProviderControlRequests& r,
                           ImVec2 at, float width) {
    // With neither status nor output the card ends at the header.
    float bottom = at.y;
    if (!c.status.empty()) bottom = draw_provider_status_text(frame, c.status, at, width);
    if (!shows_update_output(c)) return bottom;
    ImGui::SetCursorScreenPos(ImVec2(at.x, bottom + ImGui::GetStyle().ItemSpacing.y));
    if (ImGui::CollapsingHeader(std::string(kProviderUpdateOutput).c_str())) draw_provider_update_output(frame, c, r);
    // The last item is the output region when the section is open and the section's header when it
    // is closed, so the card grows and shrinks with it.
    return ImGui::GetItemRectMax().y;
}

}  // namespace

void draw_provider_update_output(ui::Frame& frame, const providers::ProviderControls& c, ProviderControlRequests& r) {
    if (c.can_cancel && ImGui::Button(std::string(kCancelUpdate).c_str())) r.cancel_clicked = 1;
    // As high as the output, at most 140 points; it scrolls beyond.
    ImFont* mono = frame.fonts().font(ui::FontFamily::Monospace, 13.0f);
    // The monospace font may be missing; the current font then serves for both measuring and
    // drawing, so the height still matches the text.
    if (mono) ImGui::PushFont(mono);
    const float output_height = std::min(ImGui::CalcTextSize(c.output.data(), c.output.data() + c.output.size()).y,
                                         kProviderUpdateOutputHeight);
    if (mono) ImGui::PopFont();
    // ImGui takes a height of 0 as all the space left, so empty output gets 1 point instead.
    ImGui::BeginChild("provider-update-output", ImVec2(0.0f, std::max(output_height, 1.0f)), false);
    if (mono) ImGui::PushFont(mono);
    draw_label(c.output);
    if (mono) ImGui::PopFont();
    ImGui::EndChild();
}

namespace {

// The 37-vertex gradient fan of the card's background.
void paint_card_background(ImDrawList& painter, ui::Rect r) {
    // The radius never exceeds half a side, so opposite corners cannot overlap: a card 20 high
    // gets 10 instead of 12.
    const float radius = std::max(0.0f, std::min({12.0f, r.width() / 2.0f, r.height() / 2.0f}));
    auto colour_at = [&](ImVec2 p) {
        // The position across the card from 0 to 1: x = 150 in a card from 100 to 300 gives 0.25.
        // Dividing by at least 1 keeps an empty card from dividing by zero.
        const float fx = std::clamp((p.x - r.left) / std::max(r.width(), 1.0f), 0.0f, 1.0f);
        const float fy = std::clamp((p.y - r.top) / std::max(r.height(), 1.0f), 0.0f, 1.0f);
        return col(identity_background_color(fx, fy));
    };
    std::vector<ImVec2> points;
    const ui::Vec2 c = r.center();
    // The centre must come first: the triangles below share the first vertex as their hub.
    points.emplace_back(c.x, c.y);
    // The centre of each corner's arc and the angle it starts at. Screen y grows downwards, so
    // -pi/2 points up and the outline runs clockwise from the top right.
    const struct {
        float x, y, start;
    } corners[] = {{r.right - radius, r.top + radius, -kPi / 2},
                   {r.right - radius, r.bottom - radius, 0.0f},
                   {r.left + radius, r.bottom - radius, kPi / 2},
                   {r.left + radius, r.top + radius, kPi}};
    for (const auto& corner : corners)
        for (int i = 0; i <= 8; ++i) {
            // Nine points in steps of pi/16 cover a quarter turn with both ends included; four
            // corners and the centre make 4 * 9 + 1 = 37.
            const float a = corner.start + static_cast<float>(i) * (kPi / 2) / 8.0f;
            points.emplace_back(corner.x + radius * std::cos(a), corner.y + radius * std::sin(a));
        }
    const int n = static_cast<int>(points.size());  // 37
    // The reservation must match what is written exactly: 36 triangles, so 108 indices, over 37
    // vertices.
    painter.PrimReserve((n - 1) * 3, n);
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Read after the reservation, which may start a new index range, and before the vertices are
    // written, as each write advances it.
    const ImDrawIdx base = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    for (const ImVec2& p : points) painter.PrimWriteVtx(p, uv, colour_at(p));
    for (int i = 1; i < n - 1; ++i) {
        painter.PrimWriteIdx(base);
        painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
        painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + i + 1));
    }
    // The loop makes 35 triangles; this one joins the last outline point to the first and closes
    // the outline.
    painter.PrimWriteIdx(base);
    painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + n - 1));
    painter.PrimWriteIdx(static_cast<ImDrawIdx>(base + 1));
}

}  // namespace

// Takes two items on one line, symbol and word, both as high as the current frame height so that
// they line up with buttons beside them. An empty `shown` falls back to the state's own word.
void draw_status_indicator(ui::Frame& frame, IdentityState state, std::string_view shown) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float row = std::max(ImGui::GetFrameHeight(), 14.0f);
    ImGui::Dummy(ImVec2(14.0f, row));
    const ui::Vec2 c{at.x + 7.0f, at.y + row * 0.5f};
    // With the animation time at 0 the phase stays 0: the arc is still drawn, but stands still and
    // asks for no frames.
    const bool spins = identity_state_spins(state, frame.animation_time() > 0.0f);
    const float phase = spins ? static_cast<float>(ImGui::GetTime()) * 2.8f : 0.0f;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ui::Color32 colour = identity_state_color(state);
    switch (state) {
    case IdentityState::Running:
    case IdentityState::Connecting:
        ui::stroke_circle(painter, c, 4.5f, ui::Color32{31, 43, 53, 56}, 1.5f);
        stroke_points(painter, ui::build_spinner_arc_points(phase, c, 0, 16), colour, 1.6f);
        break;
    case IdentityState::Idle: painter.AddCircleFilled(im(c), 3.0f, col(colour)); break;
    case IdentityState::Stopped:
        // The short stroke goes from the top of the ring towards its centre, which gives a power
        // symbol.
        stroke_points(painter, ui::build_gap_ring_points(c, 0, 18), colour, 1.4f);
        ui::stroke_line(painter, {c.x, c.y - 5.0f}, {c.x, c.y - 0.5f}, colour, 1.5f);
        break;
    case IdentityState::Error:
        ui::stroke_circle(painter, c, 5.0f, colour, 1.3f);
        // Stroke and dot together form an exclamation mark inside the ring.
        ui::stroke_line(painter, {c.x, c.y - 2.5f}, {c.x, c.y + 0.8f}, colour, 1.5f);
        painter.AddCircleFilled(ImVec2(c.x, c.y + 3.0f), 0.8f, col(colour));
        break;
    }
    ImGui::SameLine(0.0f, 6.0f);
    push_font(frame, 12.0f);
    const std::string word(shown.empty() ? identity_state_word(state) : shown);
    const ImVec2 text_at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(word.c_str());
    ImGui::Dummy(ImVec2(size.x, row));
    painter.AddText(ImVec2(text_at.x, text_at.y + (row - size.y) * 0.5f), col(colour), word.c_str());
    ImGui::PopFont();
    // Keeps the spinner turning at about 30 frames a second, but only while its symbol is on
    // screen; one scrolled out of view causes no redraws.
    if (spins && ImGui::IsRectVisible(at, ImVec2(at.x + 14.0f, at.y + row)))
        frame.repaint().request_after(std::chrono::milliseconds(33));
}

// An invisible button takes the click and the look is painted over its place. The width is at
// least 1 because ImGui does not accept an item button of size zero.
bool draw_retire_button(ui::Frame& frame, bool enabled) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::InvisibleButton("##retire", ImVec2(width, 30.0f));
    ImGui::EndDisabled();
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // The hovered look needs an enabled button, while the tooltip further down shows for a
    // disabled one too.
    const RetireButtonLook look = retire_button_look(enabled, hovered && enabled);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ui::Rect r{at.x, at.y, at.x + width, at.y + 30.0f};
    painter.AddRectFilled(im({r.left, r.top}), im({r.right, r.bottom}), col(look.fill), 6.0f);
    ui::stroke_rect_inside(painter, r, 6.0f, look.outline, 1.0f);
    // Inset by 7, just past the corner radius of 6, so the highlight stays on the straight part of
    // the top edge.
    ui::stroke_line(painter, {r.left + 7.0f, r.top + 1.0f}, {r.right - 7.0f, r.top + 1.0f}, look.highlight, 1.0f);
    ui::Galley text = layout_line(frame, kRetire, 12.0f, look.text);
    ui::paint_galley(painter, {r.center().x - text.size.x * 0.5f, r.center().y - text.size.y * 0.5f}, text,
                     frame.fonts());
    if (hovered) ImGui::SetTooltip("%s", std::string(kRetireHover).c_str());
    return clicked && enabled;
}

namespace {

// The card's right column: Retire, and the plan-limit gauges under it.
// `retire_requested` is absent where the card takes no requests.
void draw_retire_and_limits_column(ui::Frame& frame, const IdentityCardView& view, std::uint8_t* retire_requested,
                                   const std::vector<PlanGauge>& plan_gauges) {
    // The button stands first in the condition, so it is drawn even when there is nowhere to
    // report the click.
    if (draw_retire_button(frame, view.can_retire) && retire_requested) *retire_requested = 1;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 2.0f));
    for (const PlanGauge& g : plan_gauges) draw_compact_percent_gauge(g.label, g.known, g.percent, g.hover);
    ImGui::PopStyleVar();
}

}  // namespace

// Returns the card's rectangle in screen coordinates and leaves the cursor below it. A width of 0
// or less means the space available. `id` must differ between cards shown together, as both the
// widget ids and the hover fade hang on it.
ui::Rect draw_identity_card(ui::Frame& frame, std::string_view id, const IdentityCardInputs& in, float width) {
    const IdentityCardView& view = *in.view;
    ImGui::PushID(std::string(id).c_str());
    const float W = std::max(width > 0.0f ? width : ImGui::GetContentRegionAvail().x, 1.0f);
    const float m = identity_card_margin(W);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The background is painted behind the content once its height is known.
    painter.ChannelsSplit(2);
    painter.ChannelsSetCurrent(1);

    ImGui::SetCursorScreenPos(ImVec2(origin.x + m, origin.y + m));
    const float content_width = std::max(W - 2.0f * m, 1.0f);
    float content_bottom = origin.y + m;
    ImGui::BeginGroup();
    {
        CardPanelStyle style(frame);
        const float A = content_width;
        const float C = identity_right_column_width(A);
        const float s = ImGui::GetStyle().ItemSpacing.x;
        const ImVec2 header = ImGui::GetCursorScreenPos();

        // The identity column: avatar, then name and actions.
        const float identity_width = std::max(A - C - s, 1.0f);
        ImGui::BeginChild("identity-column", ImVec2(identity_width, kHeaderHeight), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                              ImGuiWindowFlags_NoScrollWithMouse);
        {
            const ImVec2 avatar_at = ImGui::GetCursorScreenPos();
            ImDrawList& child = *ImGui::GetWindowDrawList();
            child.AddRectFilled(ImVec2(avatar_at.x, avatar_at.y), ImVec2(avatar_at.x + 48.0f, avatar_at.y + 48.0f),
                                col(ui::Color32::rgb(0x20232A)), 10.0f);
            const ui::Rect avatar{avatar_at.x + 4.0f, avatar_at.y + 4.0f, avatar_at.x + 44.0f, avatar_at.y + 44.0f};
            // The callback only paints; the item after it takes the tile's 48 points whether or
            // not there is an avatar.
            if (in.avatar) in.avatar(child, avatar);
            ImGui::Dummy(ImVec2(48.0f, 48.0f));
            ImGui::SameLine(0.0f, 10.0f);
            // Takes off 58 in all, the 48-point tile and the 10-point gap, so a column of 442
            // leaves 384.
            const float details = std::max(identity_width - 40.0f - 10.0f - 8.0f, 1.0f);
            // The details region: at least 66 high, not cut there, so that a
            // wrapped actions row still shows within the header.
            ImGui::BeginGroup();
            const float details_top = ImGui::GetCursorScreenPos().y;
            ImGui::PushItemWidth(std::floor(details * 0.65f));  // as a region of its own width would
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
            draw_agent_name_row(frame, in);
            // The 28-point name row and the spacing of 2 set above, counted from the top of the
            // column.
            ImGui::SetCursorPosY(30.0f);
            const float picker = identity_account_picker_width(ImGui::GetContentRegionAvail().x);
            draw_card_actions_row(frame, in, picker);
            ImGui::PopStyleVar();
            ImGui::PopItemWidth();
            const float used = ImGui::GetCursorScreenPos().y - details_top;
            // One row of actions ends at about 60 with its spacing, so 6 are added to reach 66; a
            // wrapped row is already past that and adds nothing. The item also holds the group at
            // its full width.
            ImGui::Dummy(ImVec2(details, std::max(kDetailsHeight - used, 0.0f)));
            ImGui::EndGroup();
        }
        ImGui::EndChild();

        // Retire and the plan limits, right-aligned.
        ImGui::SetCursorScreenPos(ImVec2(header.x + A - C, header.y));
        ImGui::BeginChild("retire-column", ImVec2(C, kHeaderHeight), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                              ImGuiWindowFlags_NoScrollWithMouse);
        // A card without `requests` still draws Retire, but its click goes nowhere.
        draw_retire_and_limits_column(frame, view, in.requests ? &in.requests->retire_requested : nullptr,
                                      in.plan_gauges);
        ImGui::EndChild();
        const ImVec2 under{header.x, header.y + kHeaderHeight};
        ImGui::SetCursorScreenPos(under);
        // Has no height; it stretches the group to the full content width.
        ImGui::Dummy(ImVec2(A, 0.0f));
        content_bottom = under.y;
        if (in.controls) content_bottom = draw_provider_status(frame, *in.controls, *in.control_requests, under, A);
    }
    ImGui::EndGroup();
    const float bottom = content_bottom + m;
    const ui::Rect R{origin.x, origin.y, origin.x + W, bottom};

    painter.ChannelsSetCurrent(0);
    // The pointer is mostly over one of the child regions, so those count as the window, and a
    // button held down inside the card does not end the hover.
    const bool hovered = ImGui::IsMouseHoveringRect(im({R.left, R.top}), im({R.right, R.bottom})) &&
                         ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    // Moves from 0 to 1 and back with the hover; the border and the accent line both take their
    // colour from it.
    const float t = ui::animate_value(frame, std::string(id) + "-hover", hovered ? 1.0f : 0.0f, 0.16f);
    paint_card_background(painter, R);
    // Moved in by half a point so that the 1-point border falls on whole pixels. Even at full
    // hover the colour goes only 55% of the way to the second one.
    painter.AddRect(im({R.left + 0.5f, R.top + 0.5f}), im({R.right - 0.5f, R.bottom - 0.5f}),
                    col(ui::lerp_color_unmultiplied(ui::Color32::rgb(0x393F4A), ui::Color32::rgb(0x526A82), 0.55f * t)),
                    12.0f, 0, 1.0f);
    // Starts 16 in from the left, beyond the corner radius of 12, so it does not stick out over
    // the rounding.
    const float line = identity_accent_line_length(R.width());
    painter.AddLine(ImVec2(R.left + 16.0f, R.top + 1.0f), ImVec2(R.left + 16.0f + line, R.top + 1.0f),
                    col(identity_accent_line_color(t)), 1.0f);
    // Puts the background beneath the content in the window's draw list. The split must be closed
    // before returning, or later drawing would land in the lower channel.
    painter.ChannelsMerge();

    ImGui::SetCursorScreenPos(ImVec2(R.left, R.bottom));
    // Moving the cursor alone does not extend a window's content in ImGui; this empty item makes
    // the card's full height count.
    ImGui::Dummy(ImVec2(W, 0.0f));
    ImGui::PopID();
    return R;
}

}  // namespace vantoril::window::view
