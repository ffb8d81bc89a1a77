#pragma once
// Zooming and two-finger panning of the campus camera: the recogniser that
// runs once a frame before any other pointer handling of the canvas.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/input_events.h"
#include "features/campus/campus.h"

namespace vantoril::campus {

using TouchPhase = vantoril::TouchPhase;
using TouchEvent = vantoril::TouchEvent;

struct TrackedTouch {
    std::uint64_t device = 0, id = 0;
    ui::Vec2 start, current;
};

struct TouchGestureState {
    bool active = false;
    std::uint64_t device = 0;
    std::vector<TrackedTouch> touches;
    std::optional<float> previous_spread;
    std::optional<ui::Vec2> previous_centroid;
    bool holding = false;
};

// The frame's input as the recogniser reads it.
struct GestureInput {
    std::vector<TouchEvent> touches;
    bool any_touch_down = false;
    bool enabled = true;
    bool hovered = false;
    float zoom_delta = 1.0f;    // platform pinch or modifier wheel; 1 for none
    float scroll_delta_y = 0;   // smoothed vertical scroll, points
    std::optional<ui::Vec2> pointer;
    bool narrow_window = false;  // the window is narrower than 700 points
};

struct GestureOutcome {
    bool held = false;     // a touch gesture holds the canvas
    bool repaint = false;  // the camera changed
};

GestureOutcome handle_campus_touch_gesture(TouchGestureState& state, const GestureInput& input, CampusCamera& camera,
                                           ui::Rect canvas, float fit);

}  // namespace vantoril::campus
