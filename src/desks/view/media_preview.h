#pragma once
// The image preview a console's media link opens.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "conversation/console_state.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

// One desk's preview: empty until a media path is opened.
struct MediaPreviewSlot {
    MediaPreviewSlot();
    MediaPreviewSlot(MediaPreviewSlot&&) noexcept;
    MediaPreviewSlot& operator=(MediaPreviewSlot&&) noexcept;
    ~MediaPreviewSlot();
    struct Preview;
    std::unique_ptr<Preview> preview;
};

// Takes the console's request to open a media path (resolved against the
// request's base folder, else `working_folder`), opens it in place of any
// earlier preview, shows the preview window and drops it once closed.
void update_media_preview(MediaPreviewSlot& slot, conversation::StructuredConsole& console,
                          std::string_view working_folder, ui::Frame& frame);

// ---- for tests and the window drive

// The open preview's path, or empty.
std::string media_preview_path(const MediaPreviewSlot& slot);
// The open preview's failure text, or empty when its image loaded.
std::string media_preview_failure(const MediaPreviewSlot& slot);
// The open preview shows its image at actual size.
bool media_preview_actual_size(const MediaPreviewSlot& slot);
// "<width> × <height> px · <size>": whole KB (rounded up) under 1 MiB, else MB with one decimal.
std::string media_info_label(std::uint32_t width, std::uint32_t height, std::uint64_t bytes);
std::string media_size_text(std::uint64_t bytes);
// The title of the viewer window of `path`: its file name, else the path.
std::string media_viewer_title(std::string_view path);

}  // namespace vantoril::window::view
