/*
 * Shows one image in its own window, from the console's request to the window's closing.
 * update_media_preview takes the request, resolves its path, releases the earlier preview and
 * loads the new one, then draws the window each frame. A failed load still yields a preview, whose
 * text the window shows in place of the image. The texture is uploaded and released under the name
 * kept in the preview.
 */
#include "desks/view/media_preview.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <fmt/format.h>

#include "storage/media_paths.h"
#include "ui/frame.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "ui/textures.h"
#include "desks/view/media_image.h"
#include "ui/panel.h"

namespace vantoril::window::view {

// draw_media_viewer_content tests `failure` before it dereferences `texture`, so a load that
// leaves `texture` empty has to set `failure`.
struct MediaPreviewSlot::Preview {
    std::string path;
    std::string texture_name;
    std::optional<ui::Texture> texture;  // without a texture store: the size only
    std::string failure;
    std::uint64_t file_bytes = 0;  // read again once the image loaded
    bool actual_size = false;
    bool open = true;
};

// The special members are defined here because unique_ptr needs the complete Preview to delete it,
// and the header only declares that type.
MediaPreviewSlot::MediaPreviewSlot() = default;
MediaPreviewSlot::MediaPreviewSlot(MediaPreviewSlot&&) noexcept = default;
MediaPreviewSlot& MediaPreviewSlot::operator=(MediaPreviewSlot&&) noexcept = default;
MediaPreviewSlot::~MediaPreviewSlot() = default;

namespace {

constexpr const char* kPathNote =
    "The path is shown as the agent wrote it; the file is read from this computer when you open it.";

// The texture goes first, since its name is stored in the preview that reset() destroys. An empty
// slot passes through unchanged.
void release(MediaPreviewSlot& slot, ui::Frame& frame) {
    if (slot.preview && frame.textures() && slot.preview->texture) frame.textures()->release(slot.preview->texture_name);
    slot.preview.reset();
}

// The result is never null: a decoding error comes back as a preview with `failure` set and no
// texture.
std::unique_ptr<MediaPreviewSlot::Preview> load_media_texture(ui::Frame& frame, const std::filesystem::path& path) {
    auto p = std::make_unique<MediaPreviewSlot::Preview>();
    p->path = path.native();
    p->texture_name = "media-viewer:" + p->path;
    auto image = load_image_file(path);
    if (!image) {
        p->failure = image.error();
        return p;
    }
    if (ui::TextureCache* textures = frame.textures()) p->texture = textures->upload(p->texture_name, *image);
    else p->texture = ui::Texture{0, image->width, image->height};
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    // The error_code overload reports a failure instead of throwing; the size then counts as 0 and
    // the info row reads "0 KB".
    p->file_bytes = error ? 0 : static_cast<std::uint64_t>(bytes);
    return p;
}

// The image of `texture` at the given display size.
void image_preview(const ui::Texture& texture, ImVec2 size) {
    ImGui::Image(reinterpret_cast<ImTextureID>(texture.id), size);
}

// The path as shown, and a button that copies that same text.
void draw_file_path_row(ui::Frame& frame, const std::string& path) {
    flow_text(frame, path, 11.0f, ui::TEXT_MUTED);
    ImGui::SameLine();
    if (ImGui::SmallButton("Copy path")) ImGui::SetClipboardText(path.c_str());
}

// Dimensions and file size, and the switch between fitted and actual size.
void draw_image_info_row(ui::Frame& frame, std::uint32_t width, std::uint32_t height, std::uint64_t bytes,
                         bool& actual_size) {
    flow_text(frame, media_info_label(width, height, bytes), 11.5f, ui::TEXT_MUTED);
    ImGui::SameLine();
    // The label names the mode a click switches to. The caller reads the flag after this row, so
    // the new mode applies in the same frame.
    if (ImGui::SmallButton(actual_size ? "Fit to window" : "Actual size")) actual_size = !actual_size;
}

void draw_media_viewer_content(ui::Frame& frame, MediaPreviewSlot::Preview& p) {
    draw_file_path_row(frame, p.path);
    if (!p.failure.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        draw_wrapped_label(p.failure, ui::ERROR_ROSE);
        flow_text(frame, kPathNote, 11.0f, ui::TEXT_MUTED);
        return;
    }
    const ui::Texture& t = *p.texture;
    draw_image_info_row(frame, static_cast<std::uint32_t>(t.width), static_cast<std::uint32_t>(t.height), p.file_bytes,
                        p.actual_size);
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    if (p.actual_size) {
        // One point per image pixel; a larger image scrolls both ways, and sideways scrolling
        // needs its flag.
        ImGui::BeginChild("media-actual", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
        image_preview(t, ImVec2(static_cast<float>(t.width), static_cast<float>(t.height)));
        ImGui::EndChild();
        return;
    }
    // Measured after the rows above, so only the space left counts: a 1720 × 800 image in 860 ×
    // 500 gets min(0.5, 0.625) = 0.5 and is drawn at 860 × 400.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float scale = media_fit_scale(avail.x, avail.y, t.width, t.height);
    ImGui::BeginChild("media-fit", ImVec2(0, 0), false, ImGuiWindowFlags_NoScrollbar);
    image_preview(t, ImVec2(t.width * scale, t.height * scale));
    ImGui::EndChild();
}

// Shows the window for one frame; false once closed.
bool show_media_viewer_window(ui::Frame& frame, MediaPreviewSlot::Preview& p) {
    // ImGui takes the window's identity from "###" onwards, so two files with the same name in
    // different folders keep separate window settings.
    const std::string label = media_viewer_title(p.path) + "###media-viewer:" + p.path;
    ImGui::SetNextWindowSize(ImVec2(860, 640), ImGuiCond_FirstUseEver);
    // End() has to follow Begin() even when Begin() returns false. The title bar's close button
    // clears `p.open`.
    if (ImGui::Begin(label.c_str(), &p.open, ImGuiWindowFlags_NoCollapse)) draw_media_viewer_content(frame, p);
    ImGui::End();
    // Escape closes the viewer whichever widget has the keyboard.
    if (ImGui::IsKeyPressed(ui::key::ESCAPE, false)) p.open = false;
    return p.open;
}

}  // namespace

std::string media_size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kMiB = 1048576;
    // Adding 1023 rounds up: 1 byte gives 1 KB and 1025 bytes give 2 KB. At 1,048,575 bytes the
    // text is "1024 KB", one byte more gives "1.0 MB".
    if (bytes < kMiB) return std::to_string((bytes + 1023) / 1024) + " KB";
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / static_cast<double>(kMiB));
}

std::string media_info_label(std::uint32_t width, std::uint32_t height, std::uint64_t bytes) {
    return fmt::format("{} \u00d7 {} px \u00b7 {}", width, height, media_size_text(bytes));
}

bool media_preview_actual_size(const MediaPreviewSlot& slot) { return slot.preview && slot.preview->actual_size; }

std::string media_viewer_title(std::string_view path) {
    const std::filesystem::path p{std::string(path)};
    const std::string name = p.filename().string();
    // A path that ends in a separator has no file name, so the whole path becomes the title.
    return name.empty() ? std::string(path) : name;
}

void update_media_preview(MediaPreviewSlot& slot, conversation::StructuredConsole& console,
                          std::string_view working_folder, ui::Frame& frame) {
    if (std::optional<conversation::MediaOpenRequest> request = std::move(console.media_open_request)) {
        // Moving from an optional leaves it engaged; without this reset the same request would be
        // taken again on the next frame.
        console.media_open_request.reset();
        const std::string folder = request->base_folder.value_or(std::string(working_folder));
        const std::filesystem::path resolved = storage::resolve_media_path(request->path, folder);
        // Release before loading: opening the same path again reuses the texture name, so the
        // other order would release the new texture.
        release(slot, frame);
        slot.preview = load_media_texture(frame, resolved);
    }
    if (!slot.preview) return;
    frame.begin_widgets();
    if (!show_media_viewer_window(frame, *slot.preview)) release(slot, frame);
}

std::string media_preview_path(const MediaPreviewSlot& slot) { return slot.preview ? slot.preview->path : std::string(); }

// Also empty while nothing is open, so an empty result alone does not mean that an image loaded;
// media_preview_path tells the two cases apart.
std::string media_preview_failure(const MediaPreviewSlot& slot) {
    return slot.preview ? slot.preview->failure : std::string();
}

}  // namespace vantoril::window::view
