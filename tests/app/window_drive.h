#pragma once
// The real program's window on a virtual X server, driven with xdotool as a
// person would: clicks with either button, typed text and keys. After each
// step a screenshot is taken once the window has settled; the screenshots are
// kept under the build folder's screenshots/ for a person to look at.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/files.h"
#include "shell/notification_strip.h"
#include "shell/sidebar_layout.h"
#include "storage/settings.h"
#include "support/run_program.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/geometry.h"
#include "ui/image.h"

struct ImGuiContext;

namespace vantoril::window::view {
struct ProviderSettingsModel;
}

namespace vantoril::test {

// The program's default window.
inline constexpr ui::Rect kScreen{0, 0, 1380, 850};

struct Pixel {
    int r = 0, g = 0, b = 0;
};
Pixel pixel(const ui::RgbaImage& image, float x, float y);
bool near(Pixel p, ui::Color32 c, int tolerance);
std::string describe(Pixel p);
// Pixels of the rectangle within `tolerance` of the colour.
int count_near(const ui::RgbaImage& image, ui::Rect area, ui::Color32 c, int tolerance);

// The width of the text of colour `c` in the band, from its first lit column
// to its last: what a line of text takes as a person sees it.
float lit_span(const ui::RgbaImage& image, ui::Rect band, ui::Color32 c);

// Whether the window, as a screenshot shows it, is what a step waits for.
using ScreenCheck = std::function<bool(const ui::RgbaImage&)>;

// One step and the name of the screenshot taken after it.
struct Step {
    enum class Kind {
        Click, RightClick, Type, Key, Scroll, Drag, DoubleClick, WaitForText, Resize, TypeFocused, KeyFocused,
        WatchScreen, Move, DragAtOnce
    } kind = Kind::Click;
    ui::Vec2 at;       // clicks; where a drag starts
    // Typed text, an X key name ("Return"), the wheel notches of a scroll,
    // where a drag ends ("x,y"), the file and text waited for, or the size
    // asked of the window ("width,height").
    std::string text;
    std::string name;
    ScreenCheck check;  // what watching the screen looks for
    // The screenshot is taken once the window has handled the input, even when
    // it shows what it showed before (a step that should change nothing).
    bool may_look_the_same = false;
};
Step click(ui::Vec2 at, std::string name);
Step right_click(ui::Vec2 at, std::string name);
// Moves the pointer to the point and lets it rest there, as a person's hover.
Step move_to(ui::Vec2 at, std::string name);
Step type_text(std::string text, std::string name);
Step press_key(std::string key, std::string name);
// Typed text and keys that go where the X server's keyboard focus is (a page
// inside the window, say), not sent to the program's window.
Step type_focused(std::string text, std::string name);
Step press_key_focused(std::string key, std::string name);
// Turns the mouse wheel down by `notches` over the point.
Step scroll_down(ui::Vec2 at, int notches, std::string name);
// The primary button held from `from` to `to`, over a few pointer moves.
Step drag(ui::Vec2 from, ui::Vec2 to, std::string name);
// The same drag while the program is stopped, so that it takes in the press,
// the moves and the release all at once, as a busy program does.
Step drag_at_once(ui::Vec2 from, ui::Vec2 to, std::string name);
// Two primary clicks 80 ms apart.
Step double_click(ui::Vec2 at, std::string name);
// Waits, up to two minutes, until the file (relative to the drive's work
// folder) holds `text`, then takes the screenshot once the window has drawn
// what it shows after that. Text that never comes fails the test, naming the step.
Step wait_for_text(std::string file, std::string text, std::string name);
// The step, its screenshot taken as soon as the window has handled its input,
// whether or not the window looks other than before.
Step handled(Step step);
// Watches the window, without any input, until `check` holds, up to two
// minutes; the screenshot is the look at which it held. A check that never
// holds fails the test.
Step watch_screen(ScreenCheck check, std::string name);
// Watches the open agent desk until its status dot shows the agent idle
// (started and between turns) and `also`, when given, holds.
Step desk_idle(std::string name, std::function<bool()> also = {});
// Asks the X server to make the window this size, as dragging its edge would;
// there is no window manager to hold it to the window's own limits.
Step resize_window(int width, int height, std::string name);

struct Drive {
    int program_code = -1;
    std::string err;
    std::string clipboard;
    std::map<std::string, ui::RgbaImage> shots;
    // The window's place on the screen after each step (and at "start"), as
    // the X server reports it.
    std::map<std::string, ui::Rect> geometry;
};

class LiveWindow;
class ScreenReader;

// A private home and profile folder for the program; `drive` runs it there.
class WindowDriveTest : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path settings_file() const;
    void seed_settings(const std::string& text);
    // Starts the program, takes the screenshot "start", runs the steps, reads
    // the clipboard and closes the program with its close button.
    Drive drive(const std::vector<Step>& steps, const std::string& shot_prefix);
    // Puts the npm Codex CLI on the program's PATH and points every provider
    // child's Codex home under the candidate profile at a scripted model at
    // `model_address` ("127.0.0.1:port"); `policy` adds config lines. The
    // project folder it makes: home/projects/harbour.
    std::filesystem::path use_scripted_codex(const std::string& model_address, std::string_view policy);
    // Starts the program for a live drive (see LiveWindow), at the size asked
    // of `open_size_`.
    std::unique_ptr<LiveWindow> open_window(const std::string& shot_prefix);

    TempDir dir_;
    std::filesystem::path root_, home_;
    // The program is killed at the end of the drive instead of closed.
    bool kill_at_end_ = false;
    // The limit of one drive, start to close.
    int drive_seconds_ = 300;
    // The size the program is asked to open at, and the size every
    // screenshot before a resize step is expected to have (from a resize on,
    // the window's size as the X server reports it).
    ui::Vec2 open_size_{kScreen.width(), kScreen.height()};
    ui::Vec2 shot_size_{kScreen.width(), kScreen.height()};
    std::map<std::string, std::string> env_;
};

// The real program on its own virtual X server, driven one action at a time,
// so that a test can look at the screen between actions (wait_for_screen,
// click_until). Made by WindowDriveTest::open_window; what still runs is
// killed when it is dropped.
class LiveWindow {
public:
    LiveWindow(const std::filesystem::path& work, std::map<std::string, std::string> env, ui::Vec2 close_button,
               std::string shot_prefix);
    ~LiveWindow();
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // Whether the window showed; otherwise why not.
    bool ok() const { return failure_.empty(); }
    const std::string& failure() const { return failure_; }
    pid_t program() const { return program_; }

    // The window as it is now (empty when it cannot be read).
    ui::RgbaImage screen() const;
    void click(ui::Vec2 at) const;
    // Turns the mouse wheel `notches` times with the pointer at `at`: down, or up when negative.
    void scroll(ui::Vec2 at, int notches) const;
    void type(std::string_view text) const;
    void key(std::string_view name) const;
    // Keeps the image under the build folder's screenshots/ as "<prefix>-<name>.png".
    void keep(const ui::RgbaImage& image, std::string_view name) const;
    // Closes the program with its close button; its exit code, or -1 when it
    // did not end within two minutes (it is killed then).
    int close();
    // What the program wrote to its standard error.
    std::string errors() const;

private:
    void xdotool(std::vector<std::string> args) const;

    std::filesystem::path work_;
    std::map<std::string, std::string> env_;  // the X server's display and authority
    ui::Vec2 close_button_;
    std::string shot_prefix_;
    pid_t group_ = -1;  // the X server's wrapper, leading its process group
    pid_t program_ = 0;
    std::string window_;
    std::string failure_;
    mutable std::unique_ptr<ScreenReader> reader_;
};

// Looks at the screen until `holds`, for two minutes at most; the screen that
// held, or none.
std::optional<ui::RgbaImage> wait_for_screen(const LiveWindow& window, const ScreenCheck& holds,
                                             std::chrono::seconds limit = std::chrono::seconds(120));
// Clicks at `at` until the screen shows `holds`: ten seconds of looking after
// each click, two minutes in all. The screen that held, or none.
std::optional<ui::RgbaImage> click_until(const LiveWindow& window, ui::Vec2 at, const ScreenCheck& holds);
// Turns the wheel over `at` down to the end of what scrolls there and then
// `back` notches up, again and again until the rectangle `watched` looks the
// same twice in a row and `holds`; the settled screen, or none within two minutes.
std::optional<ui::RgbaImage> scroll_to_end_until_settled(const LiveWindow& window, ui::Vec2 at, int back,
                                                         ui::Rect watched, const ScreenCheck& holds);
// Whether a text caret (a thin upright line in the text colour, `colour`)
// shows inside the field.
bool caret_shows(const ui::RgbaImage& image, ui::Rect field, ui::Color32 colour);
// Clicks into the text field until its caret shows.
bool focus_field(const LiveWindow& window, ui::Rect field, ui::Color32 colour);

// One process as /proc shows it: its parent and when it started.
struct ProcessEntry {
    pid_t parent = 0;
    std::string start;  // start time in clock ticks: a reused pid has another
};
// The running processes (zombies left out).
std::map<pid_t, ProcessEntry> list_processes();

// Workspace 10 "Harbour" in `project` with room 11 "Docks" of four seats,
// identities from 20 on, and kept agents of that room restored at start.
storage::Settings harbour_with_kept_agents(const std::filesystem::path& project,
                                           const std::vector<std::pair<std::uint64_t, std::string>>& agents);

// Where a structured agent's desk takes input and shows its conversation, in
// a desk without a pending request.
struct AgentDeskSpots {
    ui::Vec2 composer;   // the composer's editor
    ui::Rect transcript;  // the transcript between the collapsed sections and the drawer
};
AgentDeskSpots agent_desk_spots(providers::ProviderCli provider = providers::ProviderCli::Codex);

// The team sidebar's row of the one agent (identity 7, named `name`) of the
// workspace `settings` holds.
ui::Vec2 single_agent_row(const storage::Settings& settings, std::string_view name,
                          providers::ProviderCli provider = providers::ProviderCli::Codex);

// The second line of that row, where its state's word is written (11 points,
// muted).
ui::Rect team_row_detail(const storage::Settings& settings, std::string_view name,
                         providers::ProviderCli provider = providers::ProviderCli::Codex);

// The sidebar's "Application settings" row of a window whose one workspace
// "Harbour" has the room "Docks" and no agents.
ui::Vec2 application_settings_row();

// The centre of a sidebar row as the program lays out these settings, with the
// workspace at position `selected` selected: the row of the workspace at
// `workspace` (Workspace), or of its room at `room` (Room), or the first row of
// another target. The sidebar's lines name workspaces and rooms by identity;
// the settings get identities here where they have none.
ui::Vec2 sidebar_row(const storage::Settings& settings, std::size_t selected, window::SidebarTarget target,
                     std::size_t workspace = 0, std::size_t room = 0);

// Text and widget sizes as the program lays them out: the same fonts and
// theme, without a window.
class TextMeasure {
public:
    TextMeasure();
    ~TextMeasure();
    TextMeasure(const TextMeasure&) = delete;
    TextMeasure& operator=(const TextMeasure&) = delete;
    bool ok() const { return ok_; }
    // Width of text laid out with the program's text layout.
    float width(std::string_view text, float size);
    // Height of that text wrapped at `wrap`.
    float wrapped_height(std::string_view text, float size, float wrap);
    // The toolkit's own widgets: the default font's size and text width.
    float font_size() const;
    float toolkit_width(std::string_view text) const;
    // Height of text wrapped at `wrap`.
    float toolkit_wrapped_height(std::string_view text, float wrap) const;
    // The program's fonts, for drawing a view headless as the program does.
    ui::Fonts& fonts() { return fonts_; }

private:
    ImGuiContext* context_ = nullptr;
    ui::Fonts fonts_;
    bool ok_ = false;
};

// The providers' part of the application settings page of a `screen` window
// while the program is signed out and its login not configured, as the program
// lays it out under the account card. Needs a TextMeasure's context.
ui::Rect settings_providers_area(ui::Rect screen);
// Draws `model` into `area` of a `screen` window once, headless, as the
// settings page draws its providers' part. Needs a TextMeasure's context.
void draw_provider_page_once(ui::Rect screen, ui::Rect area, const window::view::ProviderSettingsModel& model);
// The account card's "Allow workspace administration from my signed-in
// devices" box on the settings page, as the program draws it signed out.
ui::Vec2 remote_administration_box(ui::Rect screen);

// A selected agent's desk in a kScreen window: the chat inspector at its
// first width on the right of the central area.
ui::Rect agent_desk_area();
// What the central area keeps beside it.
ui::Rect page_beside_agent_desk();

// The strip's status line of a kScreen window as the program splits it: the
// sentence and its "Details" button.
window::StatusLineParts strip_status_line(TextMeasure& measure);
// The "Copy full error" button of the error details window, centred over a
// kScreen window.
ui::Vec2 error_details_copy_button();

}  // namespace vantoril::test
