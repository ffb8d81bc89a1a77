#pragma once
// The image preview a console's media link opens.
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
// The title of the viewer window of `path`: its file name, else the path.
std::string media_viewer_title(std::string_view path);

}  // namespace vantoril::window::view
