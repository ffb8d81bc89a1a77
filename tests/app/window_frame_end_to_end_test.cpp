// The real program's main window on a virtual X server, driven with xdotool
// as a person would: the sidebar lists the seeded workspaces and their rooms,
// clicks switch the workspace, the room and the view tab, an unreadable
// settings file puts its sentence in the notification strip and a click on it
// opens the full error, whose button copies it. Every click lands where the
// layout constants put the control; the screenshots are kept under the build
// folder's screenshots/ for a person to look at.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"
#include "ui/chrome.h"
#include "ui/fonts.h"
#include "ui/image.h"
#include "ui/palette.h"
#include "ui/text_layout.h"
#include "window/notification_strip.h"
#include "window/sidebar_layout.h"
#include "window/view/error_details.h"
#include "window/view/top_bar.h"
#include "window/window_chrome.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::read_file;

// The program's default window.
constexpr ui::Rect kScreen{0, 0, 1380, 850};

// Starts the program on the seeded profile, takes a screenshot, then for each
// step "x,y,name" clicks there and takes the screenshot "name"; reads the
// clipboard, then clicks the close button at $CLOSE_X,$CLOSE_Y and waits.
// A screenshot is taken once the window stops changing (two equal dumps in a
// row) and, after a click, differs from the one before it, so a slow machine
// waits longer instead of catching a half-drawn frame.
constexpr const char* kDriveScript = R"(
cd "$WORK" || exit 90
"$PROGRAM" --candidate-profile-root "$WORK/profile" > program.out 2> program.err &
pid=$!
wid=$(xdotool search --sync --name 'Brinmarsh Vantoril' | head -n 1)
[ -n "$wid" ] || exit 91
settle() {
  prev=""; i=0
  while [ $i -lt 60 ]; do
    sleep 0.3
    xwd -id "$wid" -silent > "$1.tmp"
    cur=$(md5sum < "$1.tmp")
    if [ "$cur" = "$prev" ] && [ "$cur" != "$2" ]; then break; fi
    prev=$cur; i=$((i + 1))
  done
  mv "$1.tmp" "$1"
  last=$(md5sum < "$1")
}
sleep 1
settle start.xwd ""
for step in "$@"; do
  x=${step%%,*}; rest=${step#*,}; y=${rest%%,*}; name=${rest#*,}
  xdotool mousemove --window "$wid" "$x" "$y" click 1
  settle "$name.xwd" "$last"
done
timeout 5 xclip -o -selection clipboard > clipboard.txt 2> /dev/null
xdotool mousemove --window "$wid" "$CLOSE_X" "$CLOSE_Y" click 1
wait $pid
echo $? > program.code
)";

struct Pixel {
    int r = 0, g = 0, b = 0;
};

// An X window dump (ZPixmap, 32 bits a pixel) as RGBA.
ui::RgbaImage read_xwd(const fs::path& file) {
    const std::string bytes = read_file(file);
    auto word = [&](std::size_t index) -> std::uint32_t {
        if (bytes.size() < (index + 1) * 4) return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + index * 4;
        return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    };
    ui::RgbaImage image;
    const std::uint32_t header_size = word(0), width = word(4), height = word(5), byte_order = word(7),
                        bits_per_pixel = word(11), bytes_per_line = word(12), red_mask = word(14),
                        green_mask = word(15), blue_mask = word(16), colours = word(19);
    if (bits_per_pixel != 32) return image;
    const std::size_t offset = header_size + colours * 12;
    if (bytes.size() < offset + std::size_t{bytes_per_line} * height) return image;
    auto shift = [](std::uint32_t mask) {
        int s = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++s;
        return s;
    };
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixels.resize(std::size_t{width} * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset + y * bytes_per_line + x * 4;
            std::uint32_t v = byte_order == 0
                                  ? (p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24))
                                  : ((std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]);
            std::uint8_t* out = &image.pixels[(std::size_t{y} * width + x) * 4];
            out[0] = static_cast<std::uint8_t>((v & red_mask) >> shift(red_mask));
            out[1] = static_cast<std::uint8_t>((v & green_mask) >> shift(green_mask));
            out[2] = static_cast<std::uint8_t>((v & blue_mask) >> shift(blue_mask));
            out[3] = 255;
        }
    }
    return image;
}

Pixel pixel(const ui::RgbaImage& image, float x, float y) {
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    if (px < 0 || py < 0 || px >= image.width || py >= image.height) return {};
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(py) * image.width + px) * 4];
    return {p[0], p[1], p[2]};
}

bool near(Pixel p, ui::Color32 c, int tolerance) {
    return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance;
}

std::string describe(Pixel p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// Text widths as the program lays them out: the same fonts, without a window.
class TextMeasure {
public:
    TextMeasure() {
        context_ = ImGui::CreateContext();
        ok_ = fonts_.build(*ImGui::GetIO().Fonts).ok();
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~TextMeasure() { ImGui::DestroyContext(context_); }
    bool ok() const { return ok_; }
    float width(std::string_view text, float size) {
        ui::LayoutJob job;
        job.sections.push_back({std::string(text), {ui::FontFamily::Proportional, size}, ui::TEXT, false});
        return ui::layout_text(job, fonts_).size.x;
    }

private:
    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    bool ok_ = false;
};

struct Click {
    ui::Vec2 at;
    std::string name;
};

struct Drive {
    int program_code = -1;
    std::string err;
    std::string clipboard;
    std::map<std::string, ui::RgbaImage> shots;
};

class WindowFrameEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/xdotool", "/usr/bin/xwd", "/usr/bin/xclip"})
            if (!fs::exists(tool)) GTEST_SKIP() << tool << " is needed (xvfb, xdotool, x11-apps, xclip)";
        root_ = dir_.path();
        home_ = root_ / "home";
        fs::create_directories(home_);
        env_ = {{"HOME", home_.string()},
                {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
                {"LANG", "C.UTF-8"},
                {"LC_ALL", "C.UTF-8"},
                {"QUARRYDEN_SMOKE_WIDTH", ""},
                {"QUARRYDEN_SMOKE_HEIGHT", ""}};
        // One diagnosis run makes the profile's folders.
        auto made = test::run_program({VANTORIL_PROGRAM, "--candidate-profile-root", (root_ / "profile").string(),
                                       "--diagnose-providers"},
                                      env_);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        ASSERT_TRUE(fs::is_directory(root_ / "profile" / "config"));
    }

    void seed_settings(const std::string& text) { test::write_file(root_ / "profile" / "config" / "workspaces.json", text); }

    // Runs the program through the clicks and closes it with its close button.
    Drive drive(const std::vector<Click>& clicks, const std::string& shot_prefix) {
        const fs::path script = root_ / "drive.sh";
        std::ofstream(script) << kDriveScript;
        auto close = window::view::caption_button_rects(window::frame_layout(kScreen, false).title_bar, 3)[2].center();
        std::map<std::string, std::string> env = env_;
        env["PROGRAM"] = VANTORIL_PROGRAM;
        env["WORK"] = root_.string();
        env["CLOSE_X"] = std::to_string(static_cast<int>(close.x));
        env["CLOSE_Y"] = std::to_string(static_cast<int>(close.y));
        std::vector<std::string> argv = {"/usr/bin/timeout", "-k", "5", "90", "/usr/bin/xvfb-run", "-a",
                                         "-s", "-screen 0 1600x1000x24", "/bin/sh", script.string()};
        for (const Click& c : clicks)
            argv.push_back(std::to_string(static_cast<int>(c.at.x)) + "," + std::to_string(static_cast<int>(c.at.y)) +
                           "," + c.name);
        auto run = test::run_program(argv, env);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        Drive out;
        std::string code = read_file(root_ / "program.code");
        out.program_code = code.empty() ? -1 : std::stoi(code);
        out.err = read_file(root_ / "program.err");
        out.clipboard = read_file(root_ / "clipboard.txt");
        // The screenshots, kept as PNG files to look at.
        const fs::path kept = fs::path(VANTORIL_BINARY_DIR) / "screenshots";
        fs::create_directories(kept);
        std::vector<std::string> names = {"start"};
        for (const Click& c : clicks) names.push_back(c.name);
        for (const std::string& name : names) {
            ui::RgbaImage image = read_xwd(root_ / (name + ".xwd"));
            EXPECT_EQ(image.width, kScreen.width()) << name;
            EXPECT_EQ(image.height, kScreen.height()) << name;
            if (image.width > 0) (void)ui::write_png_file(kept / (shot_prefix + "-" + name + ".png"), image);
            out.shots[name] = std::move(image);
        }
        return out;
    }

    test::TempDir dir_;
    fs::path root_, home_;
    std::map<std::string, std::string> env_;
};

TEST_F(WindowFrameEndToEnd, SidebarListsTheWorkspacesAndClicksSwitchWorkspaceRoomAndTab) {
    seed_settings(R"({"version": 1,
 "workspaces": [{"name": "Harbour", "directory": "/tmp", "groups": ["Docks", "Lighthouse"]},
                {"name": "Quarry", "directory": "/tmp", "groups": ["Pit", "Office"]}]})");
    TextMeasure text;
    ASSERT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";

    // Where the rows lie: the sidebar's lines as the program lays them out.
    storage::Settings seeded;
    seeded.workspaces.resize(2);
    seeded.workspaces[0].name = "Harbour";
    seeded.workspaces[0].groups = {"Docks", "Lighthouse"};
    seeded.workspaces[1].name = "Quarry";
    seeded.workspaces[1].groups = {"Pit", "Office"};
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({seeded, state, {}, {}, manager, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    auto row_centre = [&](window::SidebarTarget target, std::size_t index, std::size_t room = 0) {
        const std::size_t i = *window::find_sidebar_line(lines, target, index, room);
        return ui::Vec2{side.list.left + 60, side.list.top + *tops[i] + lines[i].height / 2};
    };
    const ui::Vec2 harbour = row_centre(window::SidebarTarget::Workspace, 0);
    const ui::Vec2 quarry = row_centre(window::SidebarTarget::Workspace, 1);
    const ui::Vec2 office = row_centre(window::SidebarTarget::Room, 1, 1);
    const ui::Vec2 docks = row_centre(window::SidebarTarget::Room, 0, 0);

    // Where the tabs lie: the title plate, then each tab as wide as its label plus 51.
    auto tab_centre = [&](std::string_view workspace, std::size_t tab) {
        const char* labels[] = {"campus", "tasks", "managers", "plans"};
        float left = layout.band->rect.left + text.width(workspace, ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
        for (std::size_t i = 0; i < tab; ++i) left += ui::view_tab_width(text.width(labels[i], ui::kViewTabLabelSize));
        const float width = ui::view_tab_width(text.width(labels[tab], ui::kViewTabLabelSize));
        return ui::Vec2{left + ui::kViewTabLean / 2 + width / 2, layout.band->rect.top + ui::kViewTabHeight / 2};
    };

    Drive run = drive({{quarry, "quarry"}, {office, "office"}, {tab_centre("Quarry", 1), "tasks"}}, "frame");
    EXPECT_EQ(run.program_code, 0) << "the close button closed the program; " << run.err;

    // A selected row's fill starts at the sidebar's left edge with the row's blue;
    // the selected room has a bar of it at its left; the selected tab a cyan top line.
    const ui::Color32 row_fill = ui::lerp_color_unmultiplied(ui::SURFACE_PRESSED, window::kWorkspaceRowColor, 0.3f);
    auto row_selected = [&](const ui::RgbaImage& shot, ui::Vec2 row) { return near(pixel(shot, 1, row.y), row_fill, 6); };
    auto room_selected = [&](const ui::RgbaImage& shot, ui::Vec2 room) {
        return near(pixel(shot, side.list.left + window::kSidebarRoomIndent + 1, room.y), window::kWorkspaceRowColor, 8);
    };
    auto tab_selected = [&](const ui::RgbaImage& shot, ui::Vec2 tab) { return near(pixel(shot, tab.x, 1), ui::ACCENT_CYAN, 8); };

    struct Expect {
        const char* shot;
        bool harbour, quarry, docks, office, campus_tab, tasks_tab;
        const char* workspace;  // whose plate the band shows
    };
    const Expect expects[] = {
        {"start", true, false, true, false, true, false, "Harbour"},
        {"quarry", false, true, false, false, true, false, "Quarry"},
        {"office", false, true, false, true, true, false, "Quarry"},
        {"tasks", false, true, false, true, false, true, "Quarry"},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.shot);
        const ui::RgbaImage& shot = run.shots[e.shot];
        ASSERT_GT(shot.width, 0);
        EXPECT_EQ(row_selected(shot, harbour), e.harbour) << describe(pixel(shot, 1, harbour.y));
        EXPECT_EQ(row_selected(shot, quarry), e.quarry) << describe(pixel(shot, 1, quarry.y));
        EXPECT_EQ(room_selected(shot, docks), e.docks);
        EXPECT_EQ(room_selected(shot, office), e.office);
        EXPECT_EQ(tab_selected(shot, tab_centre(e.workspace, 0)), e.campus_tab)
            << describe(pixel(shot, tab_centre(e.workspace, 0).x, 1));
        EXPECT_EQ(tab_selected(shot, tab_centre(e.workspace, 1)), e.tasks_tab)
            << describe(pixel(shot, tab_centre(e.workspace, 1).x, 1));
    }
    // The band's plate is as wide as the selected workspace's name: the first
    // tab's grey top line starts where that plate ends.
    const ui::RgbaImage& tasks = run.shots["tasks"];
    const float quarry_tabs = layout.band->rect.left + text.width("Quarry", ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
    EXPECT_TRUE(near(pixel(tasks, quarry_tabs + ui::kViewTabLean + 4, 0), ui::Color32::rgb(0x414148), 6))
        << describe(pixel(tasks, quarry_tabs + ui::kViewTabLean + 4, 0));
    // The violet rule runs under the title bar, past the band's end.
    EXPECT_TRUE(near(pixel(tasks, 1000, window::kTitleBarHeight - 1), ui::at_percent(ui::ACCENT_VIOLET, 75), 12))
        << describe(pixel(tasks, 1000, window::kTitleBarHeight - 1));
}

TEST_F(WindowFrameEndToEnd, UnreadableSettingsShowTheirSentenceAndTheFullErrorOnClick) {
    seed_settings(R"({"version": 1, "workspaces": [)");
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::StripAreas strip =
        window::strip_areas(*layout.strip, window::layout_notification_strip(layout.strip->width() - 2 * window::kStripMarginX,
                                                                             0, false, false));
    const ui::Vec2 status{strip.status_line.left + 40, strip.status_line.center().y};
    // The error details window: centred, its top at kErrorDetailsTop; the copy
    // button is its first item under the title bar (the theme's 14.5-point
    // text, 4-point frame padding and 14-point window padding).
    const float window_left = kScreen.center().x - window::view::kErrorDetailsWidth / 2;
    const float title_bar = 14.5f + 2 * 4;
    const ui::Vec2 copy{window_left + 14 + 30, window::view::kErrorDetailsTop + title_bar + 14 + 11};

    Drive run = drive({{status, "details"}, {copy, "copied"}}, "unreadable-settings");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The status line is drawn in the error colour inside the strip's header column.
    const ui::RgbaImage& start = run.shots["start"];
    int error_pixels = 0;
    for (float y = strip.status_line.top; y < strip.status_line.bottom; ++y)
        for (float x = strip.status_line.left; x < strip.status_line.right; ++x)
            error_pixels += near(pixel(start, x, y), window::kStripErrorLine, 60);
    EXPECT_GT(error_pixels, 40) << "the status sentence shows in the strip";
    // Before the click no window covers the page; after it the error details
    // window's border runs down its left edge.
    const ui::Color32 border = ui::LINE_STRONG;
    const float probe_y = window::view::kErrorDetailsTop + 40;
    EXPECT_FALSE(near(pixel(start, window_left, probe_y), border, 4)) << describe(pixel(start, window_left, probe_y));
    EXPECT_TRUE(near(pixel(run.shots["details"], window_left, probe_y), border, 4))
        << describe(pixel(run.shots["details"], window_left, probe_y));
    // "Copy full error" put the whole sentence on the clipboard.
    EXPECT_TRUE(run.clipboard.starts_with("Settings were not loaded: ")) << run.clipboard;
    EXPECT_TRUE(run.clipboard.ends_with(". Saving and manager actions are disabled to preserve the original file."))
        << run.clipboard;
    // The unreadable file is left as it was.
    EXPECT_EQ(read_file(root_ / "profile" / "config" / "workspaces.json"), R"({"version": 1, "workspaces": [)");
}

}  // namespace
}  // namespace vantoril
