#pragma once
// The image preview a console's media link opens.
#include <memory>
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

}  // namespace vantoril::window::view
