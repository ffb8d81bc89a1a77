#pragma once
// The fixed colours of a plugin's panel, shared by its drawing files.
#include <imgui.h>

#include "ui/color.h"

namespace vantoril::plugins::view::palette {

inline constexpr ui::Color32 kLight{244, 244, 245, 255};
inline constexpr ui::Color32 kDim{160, 160, 170, 255};
inline constexpr ui::Color32 kSurface{8, 8, 9, 255};
inline constexpr ui::Color32 kRaised{40, 40, 44, 255};
inline constexpr ui::Color32 kBorder{32, 32, 36, 255};
inline constexpr ui::Color32 kErrorText{255, 128, 128, 255};

inline ImU32 col(ui::Color32 c) { return ui::to_toolkit_color(c); }

}  // namespace vantoril::plugins::view::palette
