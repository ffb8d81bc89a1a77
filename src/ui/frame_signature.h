#pragma once
// What a frame's draw data puts on the screen, kept from one frame to the
// next: a frame whose draw data equals the last drawn frame's would paint the
// same pixels, so the window need not render it again.
#include <cstdint>
#include <vector>

struct ImDrawData;

namespace vantoril::ui {

class FrameSignature {
public:
    // Takes in this frame's draw data (and the generation of the textures it
    // samples); whether it differs from the last frame's. The first frame, and
    // the first after `forget`, always differs.
    bool changed(const ImDrawData& data, std::uint64_t textures);
    // The screen no longer holds the last frame (exposed, resized): the next
    // frame differs whatever it holds.
    void forget() { known_ = false; }

private:
    std::vector<unsigned char> last_, current_;
    bool known_ = false;
};

// A toolkit window that appeared this frame is hidden while it measures its
// content; it shows in the next frame, which must come without waiting for
// input. A tooltip that another one replaced in the same frame is hidden too,
// in every frame that both are asked for: that is no measuring.
bool toolkit_window_measuring();

}  // namespace vantoril::ui
