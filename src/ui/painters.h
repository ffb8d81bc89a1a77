#pragma once
// Shared painters: the brand ramp and gradients every panel uses.
#include "ui/color.h"
#include "ui/geometry.h"

struct ImDrawList;

namespace vantoril::ui {

// The brand ramp at s in [0, 1] over its five stops.
Color32 brand_ramp(float s);

// One gradient mesh with a colour per corner; returns its first vertex index.
int paint_four_corner_gradient_rect(ImDrawList& painter, Rect rect, Color32 top_left, Color32 top_right,
                                    Color32 bottom_left, Color32 bottom_right);

// 24 segments of the brand ramp, each overlapping the next by 0.6.
void paint_brand_gradient_bar(ImDrawList& painter, Rect rect);

// A soft shadow around a rounded rectangle: grown by `spread`, then fading
// out over `blur` in rings whose colours add up to `color` at the edge.
void paint_soft_shadow(ImDrawList& painter, Rect rect, float rounding, float blur, float spread, Color32 color);

}  // namespace vantoril::ui
