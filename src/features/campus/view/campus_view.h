#pragma once
// The campus canvas: rooms, desks with their robots, the workspace manager
// card, collaboration routes and the desk wheel. Drawn once a frame; its
// state between frames lives in the frame's widget memory, and it returns at
// most one request for the caller to carry out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "features/campus/campus.h"
#include "features/campus/campus_gestures.h"
#include "storage/settings.h"
#include "ui/geometry.h"
#include "ui/image.h"
#include "ui/textures.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
class Fonts;
}

namespace vantoril::campus::view {

// Where things are on the screen this frame, for the overlay hook.
struct CampusFrameGeometry {
    ui::Rect canvas;
    float scale = 1.0f;
    ui::Vec2 origin;
    std::vector<ui::Rect> rooms;               // screen, by room index
    std::map<CampusRowKey, ui::Rect> desks;    // screen, by row; the manager card too
    std::vector<ui::Rect> add_agent_buttons;   // screen, by room index
    std::optional<ui::Vec2> pointer;
};

// Drawn over the rooms and links, below the manager card and the desk wheel:
// the collaboration editors' overlay (route previews, extra glyphs). A
// request it returns replaces the frame's request.
using CampusOverlayHook = std::function<std::optional<CampusRequest>(ImDrawList&, const CampusFrameGeometry&)>;

struct CampusViewInput {
    std::uint64_t workspace = 0;  // the campus's memory key (the workspace id): part of every memory key
    std::span<const std::string> room_names;
    std::span<const std::uint64_t> seats;
    const std::map<std::uint64_t, storage::RoomFrame>* room_frames = nullptr;
    Rosters rosters;  // as the caller has them; one list per room
    CampusOverlay overlay;
    std::optional<CampusRowKey> selection;
    // The workspace's collaboration graph: the hover card's specialties.
    const storage::Graph* collaboration = nullptr;
    bool reduced_motion = false;
    std::vector<std::pair<std::uint8_t, bool>> providers;  // (provider kind, installed)
    CampusOverlayHook overlay_hook;
};

struct CampusViewOutput {
    std::optional<CampusRequest> request;
    // A desk picked as a route's target while a route is being built.
    std::optional<CampusRowKey> canvas_pick;
    // A link segment clicked: the link's position in the overlay's links.
    std::optional<std::size_t> link_clicked;
    bool hovered = false;  // the pointer is on the canvas, under no other window
    CampusFrameGeometry geometry;
};

CampusViewOutput draw_campus_view(ui::Frame& frame, ui::Rect area, const CampusViewInput& input);

// Asks the campus with that memory key to fit its rooms on its next frame.
void post_campus_fit_request(ui::Frame& frame, std::uint64_t workspace);

// A link's hover text: its summary in bold, then how to see more.
void draw_link_hover(ui::Frame& frame, const std::string& summary);

// The "Campus appearance" section's body in a collapsing section (closed by
// default); true when the settings changed this frame. Its note is in the
// small text style of `fonts`, else in the current font.
bool draw_campus_appearance_section(storage::Settings& settings, const ui::Fonts* fonts = nullptr);

// The robot picture as the program stores it: a 1536 × 336 RGBA PNG of six
// 256 × 336 cells, one full-body robot each, standing on one baseline (lowest
// opaque row 321). It is our own drawing (scripts/draw_robot_atlas.py,
// assets/campus/robot-atlas.png); its byte size is that drawing's own.
std::span<const std::uint8_t> robot_atlas_png();
// The fixed widget-memory id under which the robot texture is kept.
std::uint32_t robot_atlas_texture_id();
// The antenna light points of `cell` (0..5) in design units (64 × 84 a cell).
std::span<const ui::Vec2> robot_light_points(int cell);
// Sets red, green and blue of every pixel to their largest; alpha stays.
void grey_robot_pixels(ui::RgbaImage& image);
// The grey robot texture "website-robots-tint-v2" (nearest sampling, clamped,
// no mipmaps): decoded and uploaded on the first call in a window, then read
// from the window memory. A picture that does not decode ends the program.
ui::Texture load_robot_atlas_texture(ui::Frame& frame);

// One full robot fitted at 64:84 into `box` (screen), tinted by its look,
// with pulsing antenna lights while Working. Nothing when `box` lies outside
// the clip rectangle. True when its lights pulse: the painter holds no repaint
// scheduler, so the caller asks for the next frame within 50 ms.
bool paint_campus_robot(ImDrawList& painter, const ui::Texture& texture, ui::Rect box, std::uint8_t role,
                        std::string_view name, CampusAgentState state, bool reduced_motion, double seconds);
// An agent card's head-and-shoulders robot: as wide as `box`, 50/64 of that
// tall, centred on it; no lights. Nothing when `box` lies outside the clip.
void paint_agent_robot_sprite(ui::Frame& frame, ImDrawList& painter, ui::Rect box, std::uint8_t role,
                              std::string_view name);

// The screen rectangles the campus uses, for tests and the window drive:
// where room `room`'s move handle and "Add agent" button lie on a canvas with
// this camera.
struct CampusScreenPlaces {
    ui::Rect canvas;
    float scale = 1.0f;
    std::vector<ui::Rect> rooms;
    std::vector<ui::Rect> add_agent_buttons;
    std::vector<ui::Rect> move_handles;
    std::vector<ui::Rect> edit_handles;
    std::vector<std::pair<ui::Rect, ui::Rect>> desk_count_buttons;  // the desk count's "−" and "+"
};
CampusScreenPlaces campus_screen_places(ui::Rect area, const CampusLayoutInput& layout);

// A link's glow and line: the source role's colour (inactive links grey),
// brighter and wider while its details are open.
struct CampusLinkPaint {
    ui::Color32 colour;
    ui::Color32 glow;
    float glow_width = 0;
    ui::Color32 line;
    float line_width = 0;
};
CampusLinkPaint campus_link_paint(const CampusLink& link, bool selected, float scale);

}  // namespace vantoril::campus::view
