/*
 * Stores numbers shown as doubles back into their integers without an out-of-range cast, and holds
 * two small menu rules.
 */
#include "window/menus.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantoril::window {

void U64Binding::set(double shown) {
    if (std::isnan(shown) || shown <= 0.0) {
        value_ = 0;
        return;
    }
    // 2^64 is the first double past the largest value.
    if (shown >= 18446744073709551616.0) {
        value_ = std::numeric_limits<std::uint64_t>::max();
        return;
    }
    // Converting a double outside the target's range is undefined, so the checks above must come
    // first.
    value_ = static_cast<std::uint64_t>(shown);
}

void U8Binding::set(double shown) {
    if (std::isnan(shown)) {
        value_ = 0;
        return;
    }
    value_ = static_cast<std::uint8_t>(std::clamp(shown, 0.0, 255.0));
}

// A 600 high window gives 560; a 100 high one gives 80, not 60.
float tall_menu_max_height(float window_height) { return std::max(window_height - 40.0f, 80.0f); }

bool dictation_phase_cancellable(std::string_view phase) {
    for (std::string_view running : {"preparing", "recording", "uploading", "verifying", "transcribing", "installing"})
        if (phase == running) return true;
    return false;
}

}  // namespace vantoril::window
