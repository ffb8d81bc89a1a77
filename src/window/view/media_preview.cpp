/*
 * Holds the out-of-line members of the slot that owns a preview.
 */
#include "window/view/media_preview.h"

namespace vantoril::window::view {

// Must be complete before the defaulted destructor and move assignment, which may delete it.
struct MediaPreviewSlot::Preview {};
MediaPreviewSlot::MediaPreviewSlot() = default;
MediaPreviewSlot::MediaPreviewSlot(MediaPreviewSlot&&) noexcept = default;
MediaPreviewSlot& MediaPreviewSlot::operator=(MediaPreviewSlot&&) noexcept = default;
MediaPreviewSlot::~MediaPreviewSlot() = default;

void update_media_preview(MediaPreviewSlot&, conversation::StructuredConsole&, std::string_view, ui::Frame&) {}

}  // namespace vantoril::window::view
