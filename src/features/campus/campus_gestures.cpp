/*
 * Turns one frame's touches, pinch and scroll into changes of the campus camera. Touch events
 * first update the tracked list, which lives in the caller's state between frames; then a gesture
 * may begin, its pan and zoom are measured against the previous frame, and the camera is changed
 * last. While a touch gesture holds the canvas, wheel and pinch input is ignored.
 */
#include "features/campus/campus_gestures.h"

#include <algorithm>
#include <cmath>

namespace vantoril::campus {
namespace {

bool inside_inclusive(ui::Rect r, ui::Vec2 p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

}  // namespace

GestureOutcome handle_campus_touch_gesture(TouchGestureState& state, const GestureInput& input, CampusCamera& camera,
                                           ui::Rect canvas, float fit) {
    GestureOutcome out;
    for (const TouchEvent& e : input.touches) {
        auto same = [&](const TrackedTouch& t) { return t.device == e.device && t.id == e.id; };
        switch (e.phase) {
        case TouchPhase::Start:
            // A touch is known by device and id together; a repeated start keeps the first start
            // position.
            if (std::none_of(state.touches.begin(), state.touches.end(), same))
                state.touches.push_back({e.device, e.id, e.position, e.position});
            break;
        case TouchPhase::Move:
            for (TrackedTouch& t : state.touches)
                if (same(t)) {
                    t.current = e.position;
                    break;
                }
            break;
        case TouchPhase::End:
        case TouchPhase::Cancel: std::erase_if(state.touches, same); break;
        }
    }

    bool started = false;
    if (!state.active) {
        for (const TrackedTouch& t : state.touches) {
            std::size_t count = 0;
            bool all_inside = true;
            for (const TrackedTouch& o : state.touches)
                if (o.device == t.device) {
                    ++count;
                    // Where the touches began decides, not where they are now: one that began
                    // outside the canvas keeps its whole device from starting a gesture.
                    all_inside = all_inside && inside_inclusive(canvas, o.start);
                }
            if (count >= 2 && all_inside) {
                if (!state.holding) {
                    state.active = true;
                    state.device = t.device;
                    started = true;
                }
                break;
            }
        }
    }

    std::optional<std::pair<ui::Vec2, float>> update;  // (pan, factor)
    ui::Vec2 centroid;
    if (state.active) {
        std::vector<ui::Vec2> points;
        for (const TrackedTouch& t : state.touches)
            if (t.device == state.device) points.push_back(t.current);
        if (points.size() >= 2) {
            for (ui::Vec2 p : points) centroid.x += p.x, centroid.y += p.y;
            centroid.x /= static_cast<float>(points.size());
            centroid.y /= static_cast<float>(points.size());
            float spread = 0.0f;
            for (ui::Vec2 p : points) spread += std::hypot(p.x - centroid.x, p.y - centroid.y);
            spread /= static_cast<float>(points.size());
            // The first frame with two touches only records a baseline. Touches at x 100 and 200
            // (centroid 150, spread 50) moving to 90 and 230 (160, 70) pan by 10 and zoom by 1.4.
            // A zero spread cannot be a divisor.
            if (state.previous_centroid && state.previous_spread && std::isfinite(*state.previous_spread) &&
                *state.previous_spread > 0.0f && std::isfinite(spread))
                update = {{centroid.x - state.previous_centroid->x, centroid.y - state.previous_centroid->y},
                          spread / *state.previous_spread};
            state.previous_centroid = centroid;
            state.previous_spread = spread;
        } else {
            // With fewer than two touches the baseline goes, so a finger put back causes no jump.
            state.previous_centroid.reset();
            state.previous_spread.reset();
        }
    }

    if (started) {
        if (input.enabled) state.holding = true;
        else state = TouchGestureState{};
    }
    // Read before the reset below, so the frame that lifts the last finger still counts as held.
    out.held = state.holding;
    if (!input.any_touch_down) state = TouchGestureState{};

    const float bound = campus_zoom_bound(input.narrow_window || out.held, fit, camera.zoom);
    if (out.held) {
        if (update && input.enabled) {
            zoom_campus_camera_about(camera, canvas, centroid, update->first, update->second, bound);
            out.repaint = true;
        }
    } else if (input.enabled && input.hovered) {
        float z = input.zoom_delta;
        // Scrolling 100 points gives about 1.22 and -100 about 0.82, which cancel out; no scroll
        // gives exactly 1.
        if (z == 1.0f) z = std::exp(0.002f * input.scroll_delta_y);
        if (z != 1.0f) {
            const ui::Vec2 anchor = input.pointer.value_or(canvas.center());
            zoom_campus_camera_about(camera, canvas, anchor, {0.0f, 0.0f}, z, bound);
            out.repaint = true;
        }
    }
    return out;
}

}  // namespace vantoril::campus
