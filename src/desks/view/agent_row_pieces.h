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

// "Manager snapshot: ..." as a gauge bar, with "headroom low" past three
// quarters of the limit.
void draw_manager_snapshot_gauge(ui::Frame& frame, std::optional<std::uint64_t> bytes, std::uint64_t limit,
                                 bool update_pending);

}  // namespace vantoril::window::view
