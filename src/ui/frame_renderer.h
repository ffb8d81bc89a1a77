#pragma once
// Renders the toolkit's frames into the window's current OpenGL context,
// only the pixels that differ from what the window shows. The last frame's
// pixels are kept in the window's back buffer, which is then never swapped
// but copied to the screen a changed rectangle at a time (where the X
// server's OpenGL offers that), or else off screen, copied whole to the back
// buffer and swapped; the changed rectangles are rendered again, scissored.
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/color.h"
#include "ui/frame_damage.h"

struct ImDrawData;
struct GLFWwindow;

namespace vantoril::ui {

class FrameRenderer {
public:
    // A frame that changes more than this share of the window is rendered
    // whole: narrowing it would save little.
    static constexpr double kWholeFrameShare = 0.75;

    // Where the last frame's pixels are kept: `Best` as described above,
    // `Offscreen` never in the back buffer, `Never` nowhere (every frame that
    // changes is rendered whole).
    enum class Keeping { Best, Offscreen, Never };

    // Needs the window's context current and the toolkit's OpenGL 3 renderer set up.
    FrameRenderer(GLFWwindow* window, Color32 clear, Keeping keeping = Keeping::Best);
    ~FrameRenderer();
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // The window's pixels were lost: the next frame is rendered whole.
    void forget();
    // Renders `data` into the window's back buffer when it paints other pixels
    // than the last frame (or always, with `always`); false when nothing was
    // rendered and the back buffer is not to be shown. `textures` is the
    // generation of the textures the frame samples. `whole_share` is the
    // share of the window above which the frame is rendered whole.
    bool render(ImDrawData& data, std::uint64_t textures, bool always, double whole_share = kWholeFrameShare);
    // Shows what the last `render` put in the back buffer.
    void present();
    // The rectangles the last `render` rendered again.
    const std::vector<PixelRect>& changed() const { return changed_; }
    // Whether the last `render` drew only the changed rectangles.
    bool narrowed() const { return narrowed_; }

private:
    class Kept;
    GLFWwindow* window_;
    std::unique_ptr<Kept> kept_;
    void* display_ = nullptr;
    unsigned long drawable_ = 0;
    void* copy_sub_buffer_ = nullptr;
    int height_ = 0;
    int presented_width_ = 0, presented_height_ = 0;
    FrameDamage damage_;
    std::vector<PixelRect> changed_;
    Color32 clear_;
    bool narrowed_ = false;
};

}  // namespace vantoril::ui
