#pragma once
// Which pixels of the window a frame's draw data changes against the last
// drawn frame. The frame buffer is cut into tiles; a tile's pixels follow
// only from the triangles that can touch it, in their order, with their
// scissor and texture, so a tile whose ordered triangles equal the last
// frame's keeps its pixels. The rest are drawn again, scissored to them.
#include <imgui.h>

#include <cstdint>
#include <vector>

namespace vantoril::ui {

// Frame buffer pixels, rows counted from the top; half-open.
struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    long long area() const { return empty() ? 0 : static_cast<long long>(x1 - x0) * (y1 - y0); }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

inline constexpr int kDamageTileWidth = 32;
inline constexpr int kDamageTileHeight = 16;

class FrameDamage {
public:
    // Takes in this frame's draw data (and the generation of the textures it
    // samples); returns the rectangles, disjoint, whose pixels may differ from
    // the last frame's. Empty when the frame paints what the screen holds; the
    // whole frame buffer the first time, after `forget`, on a new size or when
    // a texture changed.
    const std::vector<PixelRect>& update(const ImDrawData& data, std::uint64_t textures);
    // The screen no longer holds the last frame (exposed, resized).
    void forget() { known_ = false; }
    // The share of the frame buffer that `update` last found changed, 0 to 1.
    double changed_share() const;

private:
    std::vector<std::uint64_t> tiles_, last_;
    std::vector<PixelRect> rects_;
    int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
    std::uint64_t textures_ = 0;
    bool known_ = false;
};

// The frame buffer size the OpenGL renderer draws `data` at.
PixelRect frame_buffer_rect(const ImDrawData& data);

// The pixels a draw command may write: its clip rectangle as the OpenGL
// renderer turns it into a scissor box, within the frame buffer.
PixelRect command_scissor(const ImDrawData& data, const ImDrawCmd& cmd);

// Narrows `data` to `rects` for one render: each command becomes one per
// rectangle it meets, scissored to it and holding only the triangles that can
// touch it. Rendered over the last frame's pixels, the result equals a whole
// render of `data`. The draw data is given back as it was when this ends.
class DamageClip {
public:
    DamageClip(ImDrawData& data, const std::vector<PixelRect>& rects);
    ~DamageClip();
    DamageClip(const DamageClip&) = delete;
    DamageClip& operator=(const DamageClip&) = delete;

private:
    // A list's own buffers while it holds the narrowed ones.
    struct Kept {
        ImDrawList* list;
        ImVector<ImDrawCmd> commands;
        ImVector<ImDrawIdx> indices;
    };
    std::vector<Kept> kept_;
};

}  // namespace vantoril::ui
