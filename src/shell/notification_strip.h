#pragma once
// The notification strip's numbers and texts: its header lines, the widths of
// its row, the collapsed list of at most 12 cards and its toggle.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "ui/color.h"
#include "ui/geometry.h"

namespace vantoril::window {

inline constexpr float kStripHeight = 78.0f;
inline constexpr float kStripMarginX = 14.0f;
inline constexpr float kStripMarginY = 6.0f;
inline constexpr ui::Color32 kStripFill = ui::Color32::rgb(0x080809);
inline constexpr ui::Color32 kStripMutedText = ui::Color32::rgb(0xA0A0AA);
inline constexpr ui::Color32 kStripAttention = ui::Color32::rgb(0xFFB20A);
inline constexpr ui::Color32 kStripErrorLine = ui::Color32::rgb(0xFF6A8A);
inline constexpr ui::Color32 kChipFill = ui::Color32::rgb(0x28282C);
inline constexpr ui::Color32 kChipFillActive = ui::Color32::rgb(0x1E1E21);
inline constexpr ui::Color32 kCardFill = ui::Color32::rgb(0x111113);
inline constexpr ui::Color32 kCardBorder = ui::Color32::rgb(0x343438);

inline constexpr std::string_view kStripTitle = "Notifications";
inline constexpr std::string_view kStatusLineHover = "Click to read or copy the full error";
inline constexpr std::string_view kNoNotifications = "No pending notifications.";
inline constexpr std::string_view kRemoteNotificationsHidden = "Remote workspace open \u2014 local notifications hidden.";

// "{}t · {}c · {} need input", or "remote · {}t · {}c" while a remote workspace
// is open; " · starting {}" follows when something starts.
std::string strip_summary(std::size_t running_terminals, std::size_t live_agents, std::size_t need_input,
                          std::size_t starting, bool remote);
// The summary is amber while something needs input (never for a remote workspace).
bool strip_summary_attention(std::size_t need_input, bool remote);

inline constexpr float kChipPaddingX = 9.0f;
inline constexpr float kChipPaddingY = 3.0f;

// ---- the strip's row

struct StripLayout {
    float item_width = 0.0f;    // one card
    float toggle_width = 0.0f;  // room for "+{} more" or "Show less"
    float first_width = 0.0f;   // the header column
    float second_width = 0.0f;  // the cards, or the empty text
    std::string_view empty_text;
};

StripLayout layout_notification_strip(float available_width, std::size_t hidden_count, bool expanded,
                                      bool remote_open);

// Where the strip's parts lie inside its margins, left to right: the header
// column, a 10-point gap with a rule, the cards, the toggle. The header's
// three lines lie one under the other from the top.
inline constexpr float kStripColumnGap = 10.0f;
inline constexpr float kStripTitleLineHeight = 18.0f;
inline constexpr float kStripInfoLineHeight = 16.0f;
inline constexpr float kStripTitleSize = 11.5f;
inline constexpr float kStripInfoSize = 10.5f;
inline constexpr float kStripEmptyTextSize = 11.5f;
inline constexpr float kBrandBarAbove = 5.0f;  // the brand bar from 5 to 3.8 points above the strip
inline constexpr float kBrandBarHeight = 1.2f;

struct StripAreas {
    ui::Rect inner;  // inside the margins
    ui::Rect header;
    ui::Rect title_line;
    ui::Rect summary_line;
    ui::Rect status_line;
    ui::Rect list;
    ui::Rect toggle;
    bool operator==(const StripAreas&) const = default;
};
StripAreas strip_areas(ui::Rect strip, const StripLayout& layout);

// The status line: the sentence, then at the line's right end the "Details"
// button that opens the whole text; the button is its label's width (at the
// info size) plus padding, the sentence takes what is left.
inline constexpr std::string_view kStatusDetailsLabel = "Details";
inline constexpr std::string_view kStatusDetailsHover = "Show the whole error, to read or copy it";
inline constexpr float kStatusDetailsPadX = 6.0f;
inline constexpr float kStatusDetailsGap = 6.0f;
struct StatusLineParts {
    ui::Rect text;
    ui::Rect details;
    bool operator==(const StatusLineParts&) const = default;
};
StatusLineParts status_line_parts(ui::Rect status_line, float details_label_width);

// ---- the list

inline constexpr std::size_t kCollapsedNotificationLimit = 12;
inline constexpr std::string_view kShowMoreHover = "Show every pending notification";
inline constexpr std::string_view kShowLess = "Show less";

enum class NotificationToggle : std::uint8_t { None, ShowMore, ShowLess };

struct NotificationList {
    std::size_t shown_count = 0;
    std::size_t hidden_count = 0;
    NotificationToggle toggle = NotificationToggle::None;
    bool operator==(const NotificationList&) const = default;
};

// The cards' scroll area: as high as the strip wants, never below 48 points,
// and never more than the space left (itself never below 0).
inline constexpr float kNotificationListMinHeight = 48.0f;
float notification_list_height(float desired_height, float space_left);

// Collapsed: the first 12, the rest hidden behind "+{} more"; expanded: all,
// with "Show less".
NotificationList notification_list(std::size_t count, bool expanded);
// "+3 more", "Show less", or empty without a toggle.
std::string notification_toggle_label(const NotificationList& list);

// Cards keep their places while the pointer is over the strip, so a click
// that answered one card does not bring the next card's button under the
// pointer: a card that went leaves a gap of its width, new cards come after
// the last place, and the gaps close once the pointer has left the strip.
struct StripSlot {
    std::optional<std::size_t> notice;  // the index into the notices; none for a gap
    float width = 0.0f;                 // a gap's width, as its card was last drawn
    bool operator==(const StripSlot&) const = default;
};

class StripCardPlaces {
public:
    // The slots for the notices with these keys, in order; `pointer_inside`:
    // the pointer was over the strip in the last frame.
    std::vector<StripSlot> arrange(std::span<const std::string> keys, bool pointer_inside);
    // The widths the cards were drawn at, slot by slot.
    void remember_widths(std::span<const float> widths);

private:
    struct Place {
        std::string key;
        float width = 0.0f;
    };
    std::vector<Place> places_;
};

// Where one strip's cards stand across frames, and whether the pointer was over it.
struct StripPlacement {
    StripCardPlaces places;
    bool pointer_inside = false;
};

// ---- one card

inline constexpr float kStripCardHeight = 48.0f;
inline constexpr float kStripCardPadX = 8.0f;
inline constexpr float kStripCardButtonGap = 4.0f;
inline constexpr float kStripCardButtonPadX = 12.0f;  // a button is its label plus this
inline constexpr float kStripCardButtonMinWidth = 24.0f;

// Where a card's parts lie: the icon and title on the first line; on the
// second the sentence on the left and a request's answer buttons on the
// right, all inside the card. Buttons that would not fit at their labels'
// widths share the room left evenly.
struct StripCardLayout {
    ui::Rect title_line;
    ui::Rect body_line;  // the sentence; empty when the buttons take the line
    std::vector<ui::Rect> buttons;
    bool operator==(const StripCardLayout&) const = default;
};
StripCardLayout strip_card_layout(ui::Rect card, std::span<const float> label_widths);

// A card's decision row, under its title and sentence: every button is
// max((the card's content width - the gap) / 2, 1) wide, so two share a line,
// and its label's height plus 6 high; the buttons run left to right and wrap.
// The card is `card_width` wide and never lower than its usual height.
// `label_sizes`: the labels laid out on one line at 11.5 points.
inline constexpr float kStripDecisionLabelSize = 11.5f;
inline constexpr float kStripDecisionPadX = 18.0f;
inline constexpr float kStripDecisionPadY = 6.0f;
struct StripDecisionLayout {
    ui::Rect card;
    ui::Rect title_line;
    ui::Rect body_line;
    std::vector<ui::Rect> buttons;
    bool operator==(const StripDecisionLayout&) const = default;
};
StripDecisionLayout strip_decision_card_layout(ui::Vec2 top_left, float card_width,
                                               std::span<const ui::Vec2> label_sizes);

// One row of the strip's controls: as wide and as high as it is given; its
// items run left to right from its left edge, kStripCardButtonGap apart, each
// centred on the row's middle.
class StripRow {
public:
    StripRow(ui::Vec2 top_left, float width, float height)
        : rect_{top_left.x, top_left.y, top_left.x + std::max(width, 0.0f), top_left.y + std::max(height, 0.0f)},
          next_(top_left.x) {}
    // The place of the next item of this size.
    ui::Rect place(ui::Vec2 size);
    const ui::Rect& rect() const { return rect_; }

private:
    ui::Rect rect_;
    float next_;
    bool first_ = true;
};

}  // namespace vantoril::window
