#pragma once
// The notification strip along the bottom: its header with the counts and
// the status line, then the cards of the pending notices or the empty text.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <span>
#include <string_view>

#include "ui/geometry.h"
#include "ui/text_layout.h"
#include "core/notices.h"
#include "shell/notification_strip.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

struct StripModel {
    std::size_t running_terminals = 0;
    std::size_t live_agents = 0;
    std::size_t need_input = 0;
    std::size_t starting = 0;
    std::string_view status_text;
    bool remote = false;
    std::span<const Notice> notices;
    bool expanded = false;
    // Where the cards stand (see StripCardPlaces); empty: the notices in order.
    std::span<const StripSlot> slots;
};

struct StripActions {
    bool status_clicked = false;  // open the full error
    bool toggle = false;          // "+{} more" or "Show less"
    std::optional<ui::Rect> toggle_rect;      // where that button was drawn
    std::optional<ui::Rect> first_card_rect;  // where the first card was drawn
    // A request card's answer button: the notice's index and the option.
    std::optional<std::pair<std::size_t, std::string>> answer;
    // "Open" on a request card: the notice's index, whose agent's inspector opens.
    std::optional<std::size_t> open_source;
    // A card of a file that could not be read: the notice's index, whose whole text opens.
    std::optional<std::size_t> details;
    // A click on a card's body that no control took: the notice's index, whose
    // task (a task notice) or agent (a request notice) opens.
    std::optional<std::size_t> card_body;
    // "OK" on a task's card: the notice's index, whose key is dismissed.
    std::optional<std::size_t> dismiss;
    // The pointer is over the strip, and the width each shown slot was drawn at.
    bool pointer_inside = false;
    std::vector<float> slot_widths;
};

StripActions draw_notification_strip(ui::Frame& frame, ui::Rect strip, const StripModel& model);

// Every text of the strip: white space collapsed, cut with "…" to the width
// (fit_text), laid out on one line in the proportional font of that size.
ui::Galley fit_text_galley(ui::Frame& frame, std::string_view text, float size, ui::Color32 color, float max_width);

// A row of the strip's controls at `at`, as wide as `width` and as high as a
// standard control; `contents` places its items in it left to right. Dear
// ImGui has no right-to-left layout, so rows always run left to right.
void strip_row(ui::Vec2 at, float width, const std::function<void(StripRow&)>& contents);

// A chip, the next item of `row`: the label at 11.5 points fitted to
// max(width - 18, 24), centred on a fill `width` wide (at least 9 wider than
// the label each side) and 3 higher above and below, corners rounded by 4 and
// no border, lighter while hovered or pressed. Its identity is `id` inside the id scope the caller pushed (the
// strip's, then the notice's). True when clicked.
bool paint_chip(ui::Frame& frame, StripRow& row, std::string_view id, std::string_view text, ui::Color32 color,
                float width);

// One frame of a strip in `place`: its notices' cards keep the places of
// `placement` while the pointer stays over it, `draw` draws it, and what the
// person clicked is returned for the caller to apply.
using DrawStrip = std::function<StripActions(ui::Frame&, ui::Rect, const StripModel&)>;
StripActions update_notification_strip(ui::Frame& frame, ui::Rect place, StripModel model, StripPlacement& placement,
                                       const DrawStrip& draw = draw_notification_strip);

}  // namespace vantoril::window::view
