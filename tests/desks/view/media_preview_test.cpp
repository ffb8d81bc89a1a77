// The media viewer: decoding limits, the fit scale, and a console's request
// to open a path becoming a viewer (or a failure shown in it).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "ui/image.h"
#include "ui/input_events.h"
#include "ui/painters_headless.h"
#include "ui/palette.h"
#include "desks/view/media_image.h"
#include "desks/view/media_preview.h"

namespace vantoril::window::view {
namespace {

// All four bytes of a pixel, alpha included, are 200, so the channels can be checked against one
// value. The width is cast to std::size_t first, which makes the whole product a std::size_t
// instead of an int.
ui::RgbaImage solid(int w, int h) {
    ui::RgbaImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 200)};
    return image;
}

std::vector<std::uint8_t> png(int w, int h) { return *ui::encode_png(solid(w, h)); }

TEST(MediaImage, WideImagesShrinkToFourThousandNinetySixKeepingTheirShape) {
    // Only the width is over the limit. The scale is 4096/4100, about 0.999, which turns the
    // height of 50 into 49.95; the expected 50 shows that it is rounded and not cut down to 49.
    const std::vector<std::uint8_t> bytes = png(4100, 50);
    auto image = decode_media_image(bytes);
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, 4096);
    EXPECT_EQ(image->height, 50);
    // Four bytes a pixel, so this is the first byte of pixel 2000 in the top row, far from the
    // edges, where resampling must not shift the value.
    EXPECT_EQ(image->pixels[4 * 2000], 200);  // a flat colour stays flat

    auto small = decode_media_image(png(100, 50));
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->width, 100);
}

TEST(MediaImage, OverThirtyTwoMegapixelsIsRefusedBeforeDecoding) {
    // A PNG header claiming 8000 x 5000 pixels, with no pixel data after it.
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                       0, 0, 0x1F, 0x40, 0, 0, 0x13, 0x88, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    // 8000 x 5000 is 40,000,000 pixels, over 33,554,432. There is nothing to decode here, so
    // getting the limit's message and not a decoding error proves that the size is judged from the
    // header alone.
    auto image = decode_media_image(bytes);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error(), "Image exceeds the 32 megapixel decode limit");
    // 6000 x 5500 is within 33,554,432 pixels: it goes on to decoding, which
    // fails on the missing pixel data.
    bytes[18] = 0x17, bytes[19] = 0x70, bytes[22] = 0x15, bytes[23] = 0x7C;
    // 6000 x 5500 is 33,000,000 pixels, just inside the limit. The changed message shows which of
    // the two checks stopped the image.
    image = decode_media_image(bytes);
    ASSERT_FALSE(image.ok());
    EXPECT_TRUE(image.error().starts_with("Cannot decode image: ")) << image.error();
}

TEST(MediaImage, FitScaleNeverEnlargesAndHasAFloor) {
    // The available width and height come first, then the image's. Here the ratio would be 10 and
    // is held to 1; below, 30/4096 is about 0.007 and is raised to 0.01, and 400/800 gives 0.5
    // because the width is the tighter side. An image without a size gives 1 and no division by
    // zero.
    EXPECT_FLOAT_EQ(media_fit_scale(1000, 1000, 100, 50), 1.0f);
    EXPECT_FLOAT_EQ(media_fit_scale(30, 1000, 4096, 100), 0.01f);
    EXPECT_FLOAT_EQ(media_fit_scale(400, 1000, 800, 100), 0.5f);
    EXPECT_FLOAT_EQ(media_fit_scale(0, 0, 0, 0), 1.0f);
    EXPECT_EQ(media_viewer_title("/tmp/shots/a.png"), "a.png");
    // The root has no last part to show, so the title falls back to the whole path.
    EXPECT_EQ(media_viewer_title("/"), "/");
}

class MediaPreviewTest : public ui::testing::HeadlessPainters {
protected:
    void open(const std::string& path, std::optional<std::string> base = std::nullopt) {
        // The request is left on the console as a click there would leave it, and one frame is run
        // to take it up, so a test can read the slot's path and failure right after this call.
        console_.media_open_request = conversation::MediaOpenRequest{path, std::move(base)};
        frame();
    }
    void frame(bool escape = false, ImVec2 pointer = ImVec2(-1, -1), bool down = false) {
        // Input has to be in place before NewFrame, which reads it. Each call sets the key,
        // pointer and button again, so nothing stays pressed from an earlier frame unless a test
        // asks for it; the default pointer lies outside the viewer.
        ImGui::GetIO().KeysDown[ui::key::ESCAPE] = escape;
        ImGui::GetIO().MousePos = pointer;
        ImGui::GetIO().MouseDown[0] = down;
        ImGui::NewFrame();
        update_media_preview(slot_, console_, dir_.path(), *frame_);
        ImGui::EndFrame();
    }
    vantoril::test::TempDir dir_;
    conversation::StructuredConsole console_;
    MediaPreviewSlot slot_;
};

TEST_F(MediaPreviewTest, RequestsOpenResolvedLocalImagesOnly) {
    ASSERT_TRUE(ui::write_png_file(std::filesystem::path(dir_.path()) / "shot.png", solid(8, 8)).ok());
    open("shot.png");
    // The frame takes the request off the console; if it stayed, each later frame would open the
    // viewer again.
    EXPECT_FALSE(console_.media_open_request.has_value());
    EXPECT_EQ(media_preview_path(slot_), dir_.path() + "/shot.png");
    EXPECT_EQ(media_preview_failure(slot_), "");

    // A network path is refused; the viewer still opens to say why.
    open("\\\\server\\share\\shot.png");
    EXPECT_TRUE(media_preview_failure(slot_).starts_with("refused, no effect: ")) << media_preview_failure(slot_);

    std::filesystem::create_directory(std::filesystem::path(dir_.path()) / "folder.png");
    open("folder.png");
    EXPECT_EQ(media_preview_failure(slot_), "Image must be a regular file of at most 32 MiB");

    // The request's own base folder wins over the working folder.
    open("shot.png", "/nowhere");
    // The working folder does hold a shot.png, yet the path is not looked up there once a base is
    // given.
    EXPECT_EQ(media_preview_path(slot_), "/nowhere/shot.png");
}

// What the loader refuses still opens the viewer, with the loader's sentence.
TEST_F(MediaPreviewTest, FoldersLinksAndOversizedFilesShowTheLoadersSentence) {
    const std::filesystem::path dir(dir_.path());
    ASSERT_TRUE(ui::write_png_file(dir / "real.png", solid(8, 8)).ok());
    std::filesystem::create_directory(dir / "folder.png");
    // The link leads to an image that loads, so its refusal comes from being a link and not from
    // what it points to.
    std::filesystem::create_symlink(dir / "real.png", dir / "link.png");
    {
        // The inner block closes the stream, so these bytes are on disk before the file is
        // resized.
        std::ofstream big(dir / "big.png", std::ios::binary);
        big << "\x89PNG";
    }
    // 40 MiB is over the 32 MiB limit; the file is lengthened without writing its content out.
    std::filesystem::resize_file(dir / "big.png", 40ull * 1024 * 1024);
    for (const char* name : {"folder.png", "link.png", "big.png"}) {
        SCOPED_TRACE(name);
        open(name);
        EXPECT_EQ(media_preview_failure(slot_), "Image must be a regular file of at most 32 MiB");
        frame();
        // ImGui takes a window's ID only from "###" onward, so the lookup works whatever title is
        // shown before it.
        EXPECT_NE(ImGui::FindWindowByName(("###media-viewer:" + media_preview_path(slot_)).c_str()), nullptr);
    }
    open("real.png");
    // A successful open also clears the failure left by the file before it.
    EXPECT_EQ(media_preview_failure(slot_), "");
}

TEST(MediaImage, SixThousandByThreeThousandBecomesFourThousandNinetySixByTwoThousandFortyEight) {
    auto image = decode_media_image(png(6000, 3000));
    // 18,000,000 pixels pass the decode limit, so only the side limit applies: 3000 x 4096/6000 is
    // exactly 2048.
    ASSERT_TRUE(image.ok()) << image.error();
    EXPECT_EQ(image->width, 4096);
    EXPECT_EQ(image->height, 2048);
}

TEST_F(MediaPreviewTest, EscapeClosesTheViewer) {
    ASSERT_TRUE(ui::write_png_file(std::filesystem::path(dir_.path()) / "shot.png", solid(8, 8)).ok());
    open("shot.png");
    // The viewer gets a frame with Escape up, so the key goes down while it is already open.
    frame();
    EXPECT_NE(media_preview_path(slot_), "");
    frame(true);
    EXPECT_EQ(media_preview_path(slot_), "");
}

// A closed viewer stays closed over later frames; only a new request opens it again.
TEST_F(MediaPreviewTest, AClosedViewerReopensOnlyOnANewRequest) {
    ASSERT_TRUE(ui::write_png_file(std::filesystem::path(dir_.path()) / "shot.png", solid(8, 8)).ok());
    open("shot.png");
    frame();
    frame(true);
    ASSERT_EQ(media_preview_path(slot_), "");
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(media_preview_path(slot_), "");
    EXPECT_FALSE(console_.media_open_request.has_value());
    // The same path as before must work again: closing leaves nothing behind that would make it
    // count as already open.
    open("shot.png");
    EXPECT_EQ(media_preview_path(slot_), dir_.path() + "/shot.png");
}

TEST(MediaInfo, SizeTexts) {
    // Kilobytes round up, so 1 byte is 1 KB, 1025 bytes are 2 KB and 1048575 still reads 1024 KB.
    // From 1048576 on the text has one decimal in MB: 1572864/1048576 is 1.5.
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 KB"},          {1, "1 KB"},          {1024, "1 KB"},       {1025, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {1572864, "1.5 MB"}, {33554432, "32.0 MB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(media_size_text(bytes), text) << bytes;
    EXPECT_EQ(media_info_label(6000, 3000, 1025), "6000 \u00d7 3000 px \u00b7 2 KB");
}

// The image row: one button named for the other mode; a click switches to it.
TEST_F(MediaPreviewTest, OneButtonSwitchesBetweenFitAndActualSize) {
    ASSERT_TRUE(ui::write_png_file(std::filesystem::path(dir_.path()) / "shot.png", solid(8, 8)).ok());
    open("shot.png");
    frame();
    ImGuiWindow* viewer = ImGui::FindWindowByName(("###media-viewer:" + media_preview_path(slot_)).c_str());
    ASSERT_NE(viewer, nullptr);
    // ImGui derives a button's ID from its label and the window's ID stack, so these match only
    // buttons placed directly in the viewer, outside any pushed ID or child window.
    const ImGuiID actual = viewer->GetID("Actual size");
    const ImGuiID fit = viewer->GetID("Fit to window");
    // The pointer walks the viewer's top rows until it rests on the button.
    std::optional<ImVec2> at;
    for (float y = viewer->Pos.y; y < viewer->Pos.y + 120.0f && !at; y += 3.0f)
        for (float x = viewer->Pos.x; x < viewer->Pos.x + viewer->Size.x && !at; x += 6.0f) {
            frame(false, ImVec2(x, y));
            // HoveredId is set while the frame's widgets are submitted and keeps its value until
            // the next NewFrame, so it can be read after the frame has ended.
            if (GImGui->HoveredId == actual) at = ImVec2(x, y);
            EXPECT_NE(GImGui->HoveredId, fit) << "only the other mode is offered";
        }
    ASSERT_TRUE(at) << "an \"Actual size\" button while the image is fitted";
    EXPECT_FALSE(media_preview_actual_size(slot_));
    // An ImGui button acts on release over the same item, so a click takes a frame with the button
    // down and one with it up.
    frame(false, *at, true);
    frame(false, *at, false);
    EXPECT_TRUE(media_preview_actual_size(slot_));
    // The new label means a new ID, so another frame is needed before the hover shows under it.
    frame(false, *at);
    EXPECT_EQ(GImGui->HoveredId, fit) << "the button now offers \"Fit to window\"";
    frame(false, *at, true);
    frame(false, *at, false);
    EXPECT_FALSE(media_preview_actual_size(slot_));
}

// A failure: the loader's sentence in rose, then the note on the path in the
// small 11-point grey.
TEST_F(MediaPreviewTest, AFailureIsFollowedByTheSmallPathNote) {
    std::filesystem::create_directory(std::filesystem::path(dir_.path()) / "folder.png");
    open("folder.png");
    frame();
    ImGuiWindow* viewer = ImGui::FindWindowByName(("###media-viewer:" + media_preview_path(slot_)).c_str());
    ASSERT_NE(viewer, nullptr);
    const ui::testing::Bounds rose = ui::testing::bounds_of(*viewer->DrawList, ui::ERROR_ROSE);
    ASSERT_GT(rose.count, 0);
    // The bounds start inverted: if no vertex matches, top stays above bottom and the assertion
    // after the loop fails.
    float top = 1e9f, bottom = -1e9f;
    // Vertices carry packed colours, so the palette's grey is converted before comparing. Only
    // grey below the rose sentence counts, which leaves out any grey text higher up.
    const ImU32 grey = ui::to_toolkit_color(ui::TEXT_MUTED);
    for (const ImDrawVert& v : viewer->DrawList->VtxBuffer)
        if (v.col == grey && v.pos.y > rose.bottom) {
            top = std::min(top, v.pos.y);
            bottom = std::max(bottom, v.pos.y);
        }
    ASSERT_LT(top, bottom) << "no note below the failure";
    // One line of 11-point glyphs, not of the body size.
    EXPECT_LE(bottom - top, 11.5f);
}

}  // namespace
}  // namespace vantoril::window::view
