#pragma once
// The drawing code's names for the points and rectangles of base/.
#include "base/geometry.h"

namespace vantoril::ui {

using vantoril::Rect;
using vantoril::Vec2;

}  // namespace vantoril::ui
