/*
 * Keeps typed records in the window's widget memory and turns the frame's touch and key input into
 * small values for the canvas. Reads copy the record out, so a caller works on its copy and must
 * store it again for the next frame to see a change. A missing record reads as nullopt, which is
 * how a gesture that is not under way looks, and ending one therefore means erasing its record.
 */
#include "features/campus/view/campus_memory.h"

#include <imgui.h>

#include "features/campus/view/campus_view.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/widget_memory.h"

namespace vantoril::campus::view {
namespace {

template <class T>
std::optional<T> copy_of(const ui::WidgetMemory& memory, std::uint32_t id) {
    // The value is copied because the pointer leads into the memory, where a later set or erase
    // may end its life.
    if (const T* value = memory.find<T>(id)) return *value;
    return std::nullopt;
}

// The stored texture handle, apart from other records of the same id.
struct CachedTexture {
    ui::Texture texture;
};

}  // namespace

std::uint32_t campus_widget_id(std::string_view text, std::uint64_t campus_key) {
    return campus_memory_key(text, campus_key);
}

std::optional<CampusCamera> read_campus_camera(const ui::WidgetMemory& memory, std::uint32_t id) {
    return copy_of<CampusCamera>(memory, id);
}

void store_camera_and_agent_drag(ui::WidgetMemory& memory, std::uint32_t camera_id, const CampusCamera& camera,
                                 std::uint32_t drag_id, const std::optional<AgentDragState>& drag) {
    memory.set(camera_id, camera);
    // The drag is erased when none is given, so that one left from an earlier frame cannot be read
    // back after it has ended.
    if (drag) memory.set(drag_id, *drag);
    else memory.erase(drag_id);
}

bool take_campus_view_request(ui::WidgetMemory& memory, std::uint32_t id) {
    // The value is copied out before the record goes. This makes the request one-shot: a second
    // call gets false until a new request is stored.
    const std::optional<bool> request = copy_of<bool>(memory, id);
    memory.erase(id);
    return request.value_or(false);
}

std::optional<RoomDragState> read_room_drag(const ui::WidgetMemory& memory, std::uint32_t id) {
    return copy_of<RoomDragState>(memory, id);
}
void store_room_drag(ui::WidgetMemory& memory, std::uint32_t id, const RoomDragState& drag) { memory.set(id, drag); }
void forget_room_drag(ui::WidgetMemory& memory, std::uint32_t id) { memory.erase(id); }

std::optional<AgentDragState> read_agent_drag(const ui::WidgetMemory& memory, std::uint32_t id) {
    return copy_of<AgentDragState>(memory, id);
}

std::optional<DeskWheelState> read_desk_wheel_state(const ui::WidgetMemory& memory, std::uint32_t id) {
    return copy_of<DeskWheelState>(memory, id);
}
// `close` wins over `wheel`, so a caller may pass the state it holds in either case.
void store_desk_wheel_state(ui::WidgetMemory& memory, bool close, std::uint32_t id, const DeskWheelState& wheel) {
    if (close) memory.erase(id);
    else memory.set(id, wheel);
}
void forget_desk_wheel_state(ui::WidgetMemory& memory, std::uint32_t id) { memory.erase(id); }

void forget_campus_gestures(ui::WidgetMemory& memory, std::uint32_t room_drag_id, std::uint32_t agent_drag_id,
                            std::uint32_t desk_wheel_id) {
    memory.erase(room_drag_id);
    memory.erase(agent_drag_id);
    memory.erase(desk_wheel_id);
}

std::optional<RouteGeometryCache> read_route_geometry(const ui::WidgetMemory& memory, std::uint32_t id) {
    return copy_of<RouteGeometryCache>(memory, id);
}
void store_route_geometry(ui::WidgetMemory& memory, std::uint32_t id, RouteGeometryCache geometry) {
    memory.set(id, std::move(geometry));
}

std::optional<TouchGesture> read_touch_gesture(const ui::WidgetMemory& memory, std::uint32_t id) {
    return copy_of<TouchGesture>(memory, id);
}
void store_touch_gesture(ui::WidgetMemory& memory, std::uint32_t id, TouchGesture gesture) {
    memory.set(id, std::move(gesture));
}

TouchInput read_touch_input(ui::Frame& frame) {
    TouchInput out{frame.touching(), {}};
    // Events of other kinds are skipped, and the touches keep the order in which the frame lists
    // them.
    for (const ui::InputEvent& event : frame.input().events())
        if (const auto* touch = std::get_if<TouchEvent>(&event)) out.events.push_back(*touch);
    return out;
}

DeskWheelKeys read_desk_wheel_keys() {
    DeskWheelKeys keys;
    keys.next = ImGui::IsKeyPressed(ui::key::RIGHT) || ImGui::IsKeyPressed(ui::key::DOWN);
    keys.previous = ImGui::IsKeyPressed(ui::key::LEFT) || ImGui::IsKeyPressed(ui::key::UP);
    // The `false` turns key repeat off, so holding Enter or Escape acts once per press, while the
    // arrows above step on.
    keys.activate = ImGui::IsKeyPressed(ui::key::ENTER, false) || ImGui::IsKeyPressed(ui::key::KP_ENTER, false);
    keys.close = ImGui::IsKeyPressed(ui::key::ESCAPE, false);
    return keys;
}

std::size_t step_desk_wheel_selection(std::size_t selected, std::size_t segments, const DeskWheelKeys& keys) {
    // The test for zero also keeps the modulo below from dividing by zero.
    if (segments == 0 || keys.next == keys.previous) return selected;
    // Adding `segments - 1` steps back without an unsigned value passing below zero. With 6
    // segments, previous from 0 gives (0 + 5) % 6 = 5, and next from 5 gives 0.
    return (selected + (keys.next ? 1 : segments - 1)) % segments;
}

std::optional<ui::Texture> read_cached_texture(const ui::WidgetMemory& memory, std::uint32_t id) {
    if (const CachedTexture* cached = memory.find<CachedTexture>(id)) return cached->texture;
    return std::nullopt;
}
void store_cached_texture(ui::WidgetMemory& memory, std::uint32_t id, const ui::Texture& texture) {
    // The wrapper type must match the one the read asks for, or the texture is not found.
    memory.set(id, CachedTexture{texture});
}

}  // namespace vantoril::campus::view
