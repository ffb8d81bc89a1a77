#pragma once
// What the campus keeps between frames in the window's widget memory while a
// gesture or an edit is in progress, and the small operations that read,
// store and forget it. Every read is a whole copy; nothing here is saved.
//
// The memory is the window's own and is used on its window thread only, so
// no lock is taken around these operations.
//
// A room's rename draft is not kept here: the room window is shared with the
// sidebar and keeps its draft in the window state, by the room's id, so that
// it follows the room when rooms are added or removed while it is open.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "features/campus/campus.h"
#include "features/campus/campus_gestures.h"
#include "ui/geometry.h"
#include "ui/textures.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::ui {
class WidgetMemory;
}

namespace vantoril::campus::view {

struct CampusViewInput;

// The widget id of a campus record: its id text with the campus key (the
// workspace's memory key), or, for the touch gesture, with the camera's id.
std::uint32_t campus_widget_id(std::string_view text, std::uint64_t campus_key);

// A room being moved or resized: where it is shown now (campus units).
struct RoomDragState {
    std::size_t room = 0;
    ui::Rect rect;
    friend bool operator==(const RoomDragState&, const RoomDragState&) = default;
};

// An agent's desk being dragged within its room.
struct AgentDragState {
    ui::Vec2 point;  // the pointer, campus units
    CampusRowKey row_id;
    // Where in the room it would be dropped: two 16-bit fractions of the
    // room's width (low half) and height (high half).
    std::uint32_t position = 0;
    // The room of the desk: a desk is only ever moved within its own room.
    std::size_t room = 0;
    friend bool operator==(const AgentDragState&, const AgentDragState&) = default;
};

// The desk wheel, open on a room's "Add agent" button (so it holds the room,
// not a desk).
struct DeskWheelState {
    std::size_t room = 0;
    ui::Vec2 center;
    std::size_t selected = 0;  // the highlighted segment
    double opened_at = 0.0;    // toolkit seconds, for the opening animation
    bool keyboard_moved = false;  // the selection was moved by a key
    friend bool operator==(const DeskWheelState&, const DeskWheelState&) = default;
};

using TouchGesture = TouchGestureState;

std::optional<CampusCamera> read_campus_camera(const ui::WidgetMemory& memory, std::uint32_t id);
// Stores the camera, and the agent drag when one is given, else removes it.
void store_camera_and_agent_drag(ui::WidgetMemory& memory, std::uint32_t camera_id, const CampusCamera& camera,
                                 std::uint32_t drag_id, const std::optional<AgentDragState>& drag);
// Removes the reset request and returns its value; false when there is none.
bool take_campus_view_request(ui::WidgetMemory& memory, std::uint32_t id);

std::optional<RoomDragState> read_room_drag(const ui::WidgetMemory& memory, std::uint32_t id);
void store_room_drag(ui::WidgetMemory& memory, std::uint32_t id, const RoomDragState& drag);
void forget_room_drag(ui::WidgetMemory& memory, std::uint32_t id);

std::optional<AgentDragState> read_agent_drag(const ui::WidgetMemory& memory, std::uint32_t id);

std::optional<DeskWheelState> read_desk_wheel_state(const ui::WidgetMemory& memory, std::uint32_t id);
// Removes the record when `close`, else stores `wheel`.
void store_desk_wheel_state(ui::WidgetMemory& memory, bool close, std::uint32_t id, const DeskWheelState& wheel);
void forget_desk_wheel_state(ui::WidgetMemory& memory, std::uint32_t id);

// Drops the room drag, the agent drag and the desk wheel together.
void forget_campus_gestures(ui::WidgetMemory& memory, std::uint32_t room_drag_id, std::uint32_t agent_drag_id,
                            std::uint32_t desk_wheel_id);

std::optional<RouteGeometryCache> read_route_geometry(const ui::WidgetMemory& memory, std::uint32_t id);
void store_route_geometry(ui::WidgetMemory& memory, std::uint32_t id, RouteGeometryCache geometry);

std::optional<TouchGesture> read_touch_gesture(const ui::WidgetMemory& memory, std::uint32_t id);
void store_touch_gesture(ui::WidgetMemory& memory, std::uint32_t id, TouchGesture gesture);

// Whether a touch is down this frame, and a copy of the frame's touch events
// (they stay in the frame's input).
struct TouchInput {
    bool touching = false;
    std::vector<TouchEvent> events;
};
TouchInput read_touch_input(ui::Frame& frame);

// The desk wheel's keys of this frame, read without consuming them: next is
// Right or Down, previous Left or Up (both repeat while held), activate Enter
// (or the keypad's), close Escape.
struct DeskWheelKeys {
    bool next = false, previous = false, activate = false, close = false;
};
DeskWheelKeys read_desk_wheel_keys();
// The selection after those keys among `segments`: one on for next, one back
// for previous, unchanged when both or neither (or when there are none).
std::size_t step_desk_wheel_selection(std::size_t selected, std::size_t segments, const DeskWheelKeys& keys);

// A texture the campus visuals decoded once and keep under a fixed id of
// their own; none until the first decode.
std::optional<ui::Texture> read_cached_texture(const ui::WidgetMemory& memory, std::uint32_t id);
void store_cached_texture(ui::WidgetMemory& memory, std::uint32_t id, const ui::Texture& texture);

}  // namespace vantoril::campus::view
