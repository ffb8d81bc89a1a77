#pragma once
// The drawing code's names for the colours of base/, and the one conversion
// to the toolkit's packed colour.
#include <cstdint>

#include "base/color.h"

namespace vantoril::ui {

using vantoril::at_percent;
using vantoril::Color32;
using vantoril::gamma_multiply;
using vantoril::lerp_color_unmultiplied;
using vantoril::TRANSPARENT;

// Straight alpha, ABGR order.
std::uint32_t to_toolkit_color(Color32 color);

}  // namespace vantoril::ui
