#pragma once
// Card pieces the agent rows and inspector share: the spaced section heading
// line, the subsection caption, the card title pair and the manager snapshot
// gauge.
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// The heading letter-spaced and upper-cased at 10.5 points, then a 1 point
// line through the middle of an 8 point strip fading out to the right.
void draw_section_heading_line(ui::Frame& frame, std::string_view heading);

// The caption upper-cased at 10.5 points in the muted colour.
void draw_subsection_caption(ui::Frame& frame, std::string_view caption);

// The first text at 12 points, then the second upper-cased at 10 points.
void draw_card_title_pair(ui::Frame& frame, std::string_view first, std::string_view second);

// "Manager snapshot: ..." as a gauge bar, with "headroom low" past three
// quarters of the limit.
void draw_manager_snapshot_gauge(ui::Frame& frame, std::optional<std::uint64_t> bytes, std::uint64_t limit,
                                 bool update_pending);

}  // namespace vantoril::window::view
