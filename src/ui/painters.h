#pragma once
// Shared painters: gradients and text helpers every panel uses.
#include <string>
#include <string_view>

#include "ui/color.h"
#include "ui/geometry.h"

struct ImDrawList;

namespace vantoril::ui {

// Splits on runs of white space and joins the words with one space.
std::string collapse_whitespace(std::string_view text);

// The brand ramp at s in [0, 1] over its five stops.
Color32 brand_ramp(float s);

// One gradient mesh with a colour per corner; returns its first vertex index.
int paint_four_corner_gradient_rect(ImDrawList& painter, Rect rect, Color32 top_left, Color32 top_right,
                                    Color32 bottom_left, Color32 bottom_right);

// 24 segments of the brand ramp, each overlapping the next by 0.6.
void paint_brand_gradient_bar(ImDrawList& painter, Rect rect);

}  // namespace vantoril::ui
