/*
 * Flattens a frame's draw data into one byte string and compares it with the string of the frame
 * before. `changed` builds the string in `current_` and swaps it into `last_` whatever the result,
 * so the two buffers take turns and keep their capacity. `toolkit_window_measuring` stands apart:
 * it reads the toolkit's own window list.
 */
#include "ui/frame_signature.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <type_traits>

namespace vantoril::ui {
namespace {

template <typename T>
void append(std::vector<unsigned char>& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

void append_bytes(std::vector<unsigned char>& out, const void* data, std::size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const unsigned char*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

bool FrameSignature::changed(const ImDrawData& data, std::uint64_t textures) {
    current_.clear();
    append(current_, textures);
    append(current_, data.Valid);
    append(current_, data.DisplayPos.x);
    append(current_, data.DisplayPos.y);
    append(current_, data.DisplaySize.x);
    append(current_, data.DisplaySize.y);
    append(current_, data.FramebufferScale.x);
    append(current_, data.FramebufferScale.y);
    append(current_, data.CmdListsCount);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        append(current_, list.Flags);
        // Counts go in ahead of their elements, so vertices that move from one list to the next
        // cannot yield the same bytes.
        append(current_, list.VtxBuffer.Size);
        append_bytes(current_, list.VtxBuffer.Data, sizeof(ImDrawVert) * static_cast<std::size_t>(list.VtxBuffer.Size));
        append(current_, list.IdxBuffer.Size);
        append_bytes(current_, list.IdxBuffer.Data, sizeof(ImDrawIdx) * static_cast<std::size_t>(list.IdxBuffer.Size));
        append(current_, list.CmdBuffer.Size);
        // Field by field: the command's padding holds no meaning.
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            append(current_, cmd.ClipRect.x);
            append(current_, cmd.ClipRect.y);
            append(current_, cmd.ClipRect.z);
            append(current_, cmd.ClipRect.w);
            append(current_, cmd.TextureId);
            append(current_, cmd.VtxOffset);
            append(current_, cmd.IdxOffset);
            append(current_, cmd.ElemCount);
            append(current_, cmd.UserCallback);
            append(current_, cmd.UserCallbackData);
        }
    }
    // The sizes must match before memcmp, which reads `current_.size()` bytes of both. Floats are
    // compared by their bits: 0.0 against -0.0 counts as a change, which costs only a repaint.
    const bool differs = !known_ || current_.size() != last_.size() ||
                         std::memcmp(current_.data(), last_.data(), current_.size()) != 0;
    last_.swap(current_);
    known_ = true;
    return differs;
}

// Needs a current toolkit context. The second counter matters only with `Appearing`, so a tooltip
// hidden anew in every frame does not ask for frames without end.
bool toolkit_window_measuring() {
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && (window->HiddenFramesCannotSkipItems > 0 ||
                               (window->HiddenFramesCanSkipItems > 0 && window->Appearing)))
            return true;
    return false;
}

}  // namespace vantoril::ui
