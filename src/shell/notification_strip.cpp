/*
 * Computes the texts, rectangles and visible counts of the notification strip without drawing
 * anything. Column widths come first, then the areas made from them, then the lines and buttons
 * within a card. Most of this is plain arithmetic on the arguments; StripRow and StripCardPlaces
 * carry state between calls, the first along a row of items, the second from one arrangement of
 * cards to the next.
 */
#include "shell/notification_strip.h"

#include <algorithm>

#include <fmt/format.h>


namespace vantoril::window {

// With 2 terminals, 3 agents and 1 needing input this reads "2t · 3c · 1 need input", or "remote ·
// 2t · 3c" for a remote, where need_input is dropped.
std::string strip_summary(std::size_t running_terminals, std::size_t live_agents, std::size_t need_input,
                          std::size_t starting, bool remote) {
    std::string out = remote ? fmt::format("remote \u00B7 {}t \u00B7 {}c", running_terminals, live_agents)
                             : fmt::format("{}t \u00B7 {}c \u00B7 {} need input", running_terminals, live_agents,
                                           need_input);
    if (starting != 0) out += fmt::format(" \u00B7 starting {}", starting);
    return out;
}

// A remote never calls for attention, in line with its summary, which omits the count.
bool strip_summary_attention(std::size_t need_input, bool remote) { return need_input != 0 && !remote; }

StripLayout layout_notification_strip(float available_width, std::size_t hidden_count, bool expanded,
                                      bool remote_open) {
    const float w = available_width;
    StripLayout out;
    // A twelfth of the width within limits: 1200 gives 100, raised to 150; 2400 gives 200.
    out.item_width = std::clamp(w / 12.0f, 150.0f, 210.0f);
    // Expanded keeps the column even with nothing hidden, since the toggle is then needed to
    // collapse the list.
    out.toggle_width = hidden_count > 0 || expanded ? 96.0f : 0.0f;
    const float t = out.toggle_width;
    // At width 1000 with a toggle, 280 is capped to 230 and the second column gets 1000 - 230 - 96
    // - 10 = 664. At width 100 without one, the 48 held back for the second column cuts the first
    // from 72 to 42.
    out.first_width = std::min(std::clamp(0.28f * w, 72.0f, 230.0f), std::max(w - t - 10.0f - 48.0f, 0.0f));
    out.second_width = std::max(w - out.first_width - t - 10.0f, 0.0f);
    out.empty_text = remote_open ? kRemoteNotificationsHidden : kNoNotifications;
    return out;
}

StripAreas strip_areas(ui::Rect strip, const StripLayout& layout) {
    StripAreas a;
    a.inner = {strip.left + kStripMarginX, strip.top + kStripMarginY, std::max(strip.right - kStripMarginX, strip.left),
               std::max(strip.bottom - kStripMarginY, strip.top)};
    const ui::Rect& in = a.inner;
    a.header = {in.left, in.top, in.left + layout.first_width, in.bottom};
    const float title_bottom = in.top + kStripTitleLineHeight;
    const float summary_bottom = title_bottom + kStripInfoLineHeight;
    a.title_line = {a.header.left, in.top, a.header.right, title_bottom};
    a.summary_line = {a.header.left, title_bottom, a.header.right, summary_bottom};
    a.status_line = {a.header.left, summary_bottom, a.header.right, summary_bottom + kStripInfoLineHeight};
    // Columns are laid end to end from the layout's widths without consulting in.right, so the
    // layout has to be made for this inner width.
    const float list_left = a.header.right + kStripColumnGap;
    a.list = {list_left, in.top, list_left + layout.second_width, in.bottom};
    a.toggle = {a.list.right, in.top, a.list.right + layout.toggle_width, in.bottom};
    return a;
}

StatusLineParts status_line_parts(ui::Rect line, float details_label_width) {
    StatusLineParts p;
    // The details button never exceeds the line; the text gets what is left, down to zero width.
    const float width = std::min(details_label_width + 2 * kStatusDetailsPadX, line.width());
    p.details = {line.right - width, line.top + 1.0f, line.right, line.bottom - 1.0f};
    p.text = {line.left, line.top, std::max(p.details.left - kStatusDetailsGap, line.left), line.bottom};
    return p;
}

float notification_list_height(float desired_height, float space_left) {
    // The space left wins over the minimum height: a desired 20 with 10 left gives 10.
    return std::min(std::max(desired_height, kNotificationListMinHeight), std::max(space_left, 0.0f));
}

NotificationList notification_list(std::size_t count, bool expanded) {
    NotificationList out;
    out.shown_count = expanded ? count : std::min(count, kCollapsedNotificationLimit);
    out.hidden_count = count - out.shown_count;
    // An empty list has no toggle, even when expanded.
    if (count == 0) return out;
    if (out.hidden_count > 0) out.toggle = NotificationToggle::ShowMore;
    else if (expanded) out.toggle = NotificationToggle::ShowLess;
    return out;
}

std::string notification_toggle_label(const NotificationList& list) {
    switch (list.toggle) {
    case NotificationToggle::ShowMore: return fmt::format("+{} more", list.hidden_count);
    case NotificationToggle::ShowLess: return std::string(kShowLess);
    case NotificationToggle::None: break;
    }
    return {};
}

StripCardLayout strip_card_layout(ui::Rect card, std::span<const float> label_widths) {
    StripCardLayout out;
    const float left = card.left + kStripCardPadX;
    const float right = std::max(left, card.right - kStripCardPadX);
    // The title takes 22, or half of a low card: a height of 30 splits at 15.
    const float middle = card.top + std::min(22.0f, card.height() * 0.5f);
    out.title_line = {left, card.top + 3.0f, right, middle};
    const ui::Rect second{left, middle + 1.0f, right, std::max(middle + 1.0f, card.bottom - 4.0f)};
    if (label_widths.empty()) {
        out.body_line = second;
        return out;
    }
    const float count = static_cast<float>(label_widths.size());
    const float gaps = kStripCardButtonGap * (count - 1.0f);
    float wanted = gaps;
    for (float w : label_widths) wanted += std::max(w + kStripCardButtonPadX, kStripCardButtonMinWidth);
    // The sentence keeps what the buttons leave, when that is worth showing.
    const float room = second.width();
    float even = 0.0f;
    // Zero means that the buttons fit and keep their own widths. The floor of 1 keeps a share from
    // reaching zero or below when the gaps alone fill the room, which the loop would misread as a
    // fit.
    if (wanted > room) even = std::max((room - gaps) / count, 1.0f);
    float x = second.right;
    out.buttons.resize(label_widths.size());
    // Places from the right edge leftwards, so the last button ends flush right while buttons[i]
    // still belongs to label i.
    for (std::size_t i = label_widths.size(); i-- > 0;) {
        const float w = even > 0.0f ? even : std::max(label_widths[i] + kStripCardButtonPadX, kStripCardButtonMinWidth);
        out.buttons[i] = {std::max(x - w, second.left), second.top, x, second.bottom};
        x = out.buttons[i].left - kStripCardButtonGap;
    }
    const float body_right = out.buttons.front().left - 6.0f;
    // A sentence narrower than 40 gets an empty rectangle: with second.left at 10 and the first
    // button at 50, body_right is 44 and only 34 remain.
    out.body_line = body_right - second.left >= 40.0f ? ui::Rect{second.left, second.top, body_right, second.bottom}
                                                      : ui::Rect{second.left, second.top, second.left, second.bottom};
    return out;
}

StripDecisionLayout strip_decision_card_layout(ui::Vec2 top_left, float card_width,
                                               std::span<const ui::Vec2> label_sizes) {
    StripDecisionLayout out;
    const float width = card_width;
    const float left = top_left.x + kStripCardPadX;
    const float right = std::max(left, top_left.x + width - kStripCardPadX);
    out.title_line = {left, top_left.y + 3.0f, right, top_left.y + 22.0f};
    out.body_line = {left, out.title_line.bottom, right, out.title_line.bottom + 14.0f};
    // Half the content each, so two buttons share a line; a longer label is cut to fit.
    const float w = std::max((right - left - kStripCardButtonGap) / 2.0f, 1.0f);
    float x = left, y = out.body_line.bottom + 2.0f, line = 0.0f;
    for (const ui::Vec2& size : label_sizes) {
        const float h = size.y + kStripDecisionPadY;
        // Two buttons and their gap fill the line exactly, so the half unit absorbs float rounding
        // that would otherwise wrap the second one. Testing x > left stops a button too wide for
        // the line from leaving an empty row above it.
        if (x > left && x + w > right + 0.5f) {
            x = left;
            y += line + kStripCardButtonGap;
            line = 0.0f;
        }
        out.buttons.push_back({x, y, x + w, y + h});
        x += w + kStripCardButtonGap;
        line = std::max(line, h);
    }
    const float bottom = out.buttons.empty() ? out.body_line.bottom : y + line;
    // The card grows with its button rows but is never lower than kStripCardHeight.
    out.card = {top_left.x, top_left.y, top_left.x + width, std::max(top_left.y + kStripCardHeight, bottom + 5.0f)};
    return out;
}

ui::Rect StripRow::place(ui::Vec2 size) {
    // The gap goes before each item except the first, so none trails the row. The row's right edge
    // is not checked.
    if (!first_) next_ += kStripCardButtonGap;
    first_ = false;
    const float top = rect_.center().y - size.y * 0.5f;
    const ui::Rect item{next_, top, next_ + size.x, top + size.y};
    next_ = item.right;
    return item;
}

// While the pointer is inside, cards hold their positions: after A, B, C, the keys A, C, D give A,
// a gap as wide as B, C, D. With the pointer outside, the order is simply that of keys. Keys must
// be distinct, since each lookup takes the first match.
std::vector<StripSlot> StripCardPlaces::arrange(std::span<const std::string> keys, bool pointer_inside) {
    std::vector<Place> next;
    std::vector<bool> placed(keys.size(), false);
    if (pointer_inside)
        for (const Place& place : places_) {
            const auto found = std::find(keys.begin(), keys.end(), place.key);
            if (found != keys.end()) placed[static_cast<std::size_t>(found - keys.begin())] = true;
            next.push_back(place);
        }
    // New cards start at width 0 until remember_widths supplies the drawn width, which a later gap
    // reuses.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!placed[i]) next.push_back({keys[i], 0.0f});
    // Gaps after the last card move nothing.
    const auto present = [&](const Place& p) { return std::find(keys.begin(), keys.end(), p.key) != keys.end(); };
    while (!next.empty() && !present(next.back())) next.pop_back();
    places_ = std::move(next);
    std::vector<StripSlot> out;
    for (const Place& place : places_) {
        const auto found = std::find(keys.begin(), keys.end(), place.key);
        if (found == keys.end()) out.push_back({std::nullopt, place.width});
        else out.push_back({static_cast<std::size_t>(found - keys.begin()), place.width});
    }
    return out;
}

// Widths pair by index with the slots of the latest arrange, gaps included, so pass them before
// arranging again; surplus widths are ignored.
void StripCardPlaces::remember_widths(std::span<const float> widths) {
    for (std::size_t i = 0; i < widths.size() && i < places_.size(); ++i) places_[i].width = widths[i];
}

}  // namespace vantoril::window
