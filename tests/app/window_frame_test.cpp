// The application object with a scripted view: the models it hands each
// panel, the order of the panels, and what it does with the panels' actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app_fakes.h"
#include "features/tasks/view/tasks_feature.h"
#include "ui/fonts.h"
#include "ui/widget_memory.h"
#include "core/central_views.h"
#include "core/registry.h"

namespace vantoril::app {
namespace {

using fakes::fake_services;
using fakes::FakeProviders;
using fakes::FakeWorld;

// Stands in for the platform window. Commands are only written down as words, and nothing here
// changes is_maximised, so a test that wants the window to count as maximised sets that flag
// itself.
class RecordingWindow : public ui::WindowControl {
public:
    void begin_resize(ui::ResizeDirection) override {}
    void minimize() override { calls.push_back("minimise"); }
    void maximize() override { calls.push_back("maximise"); }
    void restore() override { calls.push_back("restore"); }
    bool maximized() const override { return is_maximised; }
    // Commands in the order they came, for the whole life of the fixture; frame() does not clear
    // them, so a test compares the full history.
    std::vector<std::string> calls;
    bool is_maximised = false;
};

// What the scripted view saw and answers with in the next frame.
struct Script {
    // Names of the panels in the order they were drawn. frame() empties it first, so it covers one
    // frame only. The models below are not emptied: a panel that is not drawn leaves its copy from
    // an earlier frame behind, and only this list tells whether it was drawn now.
    std::vector<std::string> drawn;
    window::view::TopBarModel top_bar;
    std::vector<window::SidebarLine> sidebar;
    window::view::BandModel band;
    std::string strip_status;
    std::vector<window::Notice> strip_notices;
    window::view::PageModel page;
    // Keeps the last text shown even after the window has closed. To check that the window is
    // gone, look for its name in drawn instead.
    std::optional<std::string> error_details;
    bool workspace_settings = false;
    // The whole model of the last frame that drew the workspace dialogs. An engaged value alone
    // does not prove that a dialog is up now, so tests look at the particular deletion inside it.
    std::optional<window::view::WorkspaceDialogsModel> dialogs;

    // From here on come the answers. A test fills one before a frame, the matching draw call hands
    // it out and puts an empty one in its place, so a click reaches the application in one frame
    // only and needs no resetting. inspector_drag is the exception: it is repeated until the test
    // sets it back.
    window::view::TopBarActions top_bar_actions;
    window::view::SidebarActions sidebar_actions;
    window::view::BandChoice band_choice;
    window::view::StripActions strip_actions;
    window::view::PageActions page_actions;
    window::view::ErrorDetailsActions error_actions;
    window::view::WorkspaceDialogsActions dialog_actions;
    std::optional<window::view::LaunchDialogModel> launch;  // its list of located providers is not kept
    window::view::LaunchDialogActions launch_actions;
    std::optional<window::NewTabRequest> new_tab_request;  // what the "New tab" window submits once
    std::vector<window::NewTabAgentEntry> new_tab_agents;
    // Handed to the application through window_control(). It lives here rather than in the view,
    // because the application owns the view while the test still has to read the calls.
    RecordingWindow window;
    ui::Rect remote_strip, remote_central;
    // The "not saved" band of the last frame, which takes the page area's top.
    std::optional<std::string> unsaved_banner;
    float page_right = 1380.0f;  // less an open inspector
    float inspector_drag = 0.0f;  // how far the inspector's edge is dragged right in a frame
};

// An account whose viewer has a shared remote workspace open.
class RemoteViewerAccount : public AccountService {
public:
    void start(const EnvLookup&, bool, const std::optional<std::string>&, const std::optional<std::filesystem::path>&,
               const std::string&) override {}
    void sign_in_step(ui::RepaintScheduler&) override {}
    bool signed_in() const override { return true; }
    void sign_in() override {}
    void draw_account_page(ui::Frame&, ui::Rect, const AccountPageSettings&) override {}
    // The flag serves both directions: a test sets it to open or close the remote view, and
    // close_remote_workspace() clears it, so reading it after a frame shows whether the
    // application closed the view.
    bool remote_workspace_open() const override { return open; }
    void close_remote_workspace() override { open = false; }
    bool open = true;
};

// An account whose host readiness the test sets between frames.
class ReadinessAccount : public RemoteViewerAccount {
public:
    std::optional<HostReadiness> host_readiness(std::size_t local_workspaces) const override {
        // An empty readiness means there is no runtime to report on yet, and is passed on as such.
        if (!readiness) return std::nullopt;
        HostReadiness r = *readiness;
        // The count comes from the caller and overwrites whatever the test stored, so a printed
        // line shows the number the application passed in. The change is made on a copy, which
        // leaves readiness as the test set it.
        r.local_workspaces = local_workspaces;
        return r;
    }
    std::optional<HostReadiness> readiness;
};

// Plays the user and the screen at once. A typical draw call notes its name, checks the rectangle
// it was given, copies the model into the script and returns the scripted answer. Rectangles are
// left, top, right, bottom on a screen of 1380 by 850, so a changed layout fails in these methods,
// in whichever test happens to draw the panel.
class ScriptedView : public ShellView {
public:
    explicit ScriptedView(Script& s) : s_(s) {}
    void show_resize_handles(ui::Frame&) override {
        s_.drawn.push_back("resize handles");
        // The handles are the first thing drawn in a frame, which makes this the place to forget
        // the last frame's band. Without it a band shown once would still count, and draw_page()
        // would expect the page to start too low.
        s_.unsaved_banner.reset();
    }
    void draw_unsaved_banner(ui::Frame&, ui::Rect banner, std::string_view sentence) override {
        // The band is 28 high, from 41 to 69, and spans the central area to the right of the
        // sidebar. It adds no name to drawn, so the order lists in the tests do not mention it.
        EXPECT_EQ(banner, (ui::Rect{232, 41, 1380, 69}));
        s_.unsaved_banner = std::string(sentence);
    }
    window::view::TopBarActions draw_top_bar(ui::Frame&, ui::Rect bar,
                                             const window::view::TopBarModel& model) override {
        s_.drawn.push_back("top bar");
        EXPECT_EQ(bar, (ui::Rect{0, 0, 1380, 41}));
        s_.top_bar = model;
        // The exchange returns the scripted actions and leaves empty ones, so the next frame sees
        // no click unless the test scripts another.
        return std::exchange(s_.top_bar_actions, {});
    }
    window::view::SidebarActions draw_sidebar(ui::Frame&, ui::Rect sidebar,
                                              const window::view::SidebarModel& model) override {
        s_.drawn.push_back("sidebar");
        EXPECT_EQ(sidebar, (ui::Rect{0, 41, 232, 850}));
        // Copied line by line so that a test can search the sidebar after the frame has ended;
        // line() works on this copy.
        s_.sidebar.assign(model.lines.begin(), model.lines.end());
        return std::exchange(s_.sidebar_actions, {});
    }
    window::view::WorkspaceDialogsActions draw_workspace_dialogs(
        ui::Frame&, const window::view::WorkspaceDialogsModel& model) override {
        s_.drawn.push_back("workspace dialogs");
        s_.workspace_settings = model.settings.has_value();
        s_.dialogs = model;
        return std::exchange(s_.dialog_actions, {});
    }
    // Asked right after the selected desk's inspector was drawn.
    float drag_inspector_edge(ui::Frame&, ui::Rect) override {
        s_.drawn.push_back("inspector");
        // Unlike the actions this value is not used up. A test that runs another frame without
        // setting it to zero drags the edge again by the same amount.
        return s_.inspector_drag;
    }
    window::view::BandChoice draw_band(ui::Frame&, const window::WorkspaceBand& band,
                                       const window::view::BandModel& model) override {
        s_.drawn.push_back("band");
        // The band shares the top rows with the top bar: it starts where the sidebar ends and
        // stops at 40, one above the lower edge of the bar.
        EXPECT_EQ(band.rect, (ui::Rect{232, 0, 1380, 40}));
        s_.band = model;
        return std::exchange(s_.band_choice, {});
    }
    window::view::StripActions draw_strip(ui::Frame&, ui::Rect strip,
                                          const window::view::StripModel& model) override {
        s_.drawn.push_back("strip");
        EXPECT_EQ(strip, (ui::Rect{232, 772, 1380, 850}));
        s_.strip_status = std::string(model.status_text);
        s_.strip_notices.assign(model.notices.begin(), model.notices.end());
        return std::exchange(s_.strip_actions, {});
    }
    window::view::PageActions draw_page(ui::Frame&, ui::Rect area, const window::view::PageModel& model) override {
        s_.drawn.push_back("page");
        // The page gets what the other panels leave: the sidebar ends at 232, the strip begins at
        // 772, an inspector takes the part right of page_right, and the band moves the top from 41
        // to 69. This relies on the band being drawn earlier in the same frame than the page.
        EXPECT_EQ(area, (ui::Rect{232, s_.unsaved_banner ? 69.0f : 41.0f, s_.page_right, 772}));
        s_.page = model;
        // The diagnostics are dropped from the copy, so tests can tell which page was shown but
        // not what its diagnostics said.
        s_.page.diagnostics = {};
        return std::exchange(s_.page_actions, {});
    }
    window::view::ErrorDetailsActions draw_error_details(ui::Frame&, ui::Rect, std::string_view text) override {
        s_.drawn.push_back("error details");
        s_.error_details = std::string(text);
        return std::exchange(s_.error_actions, {});
    }
    window::view::ExitChoice draw_exit_confirmation(ui::Frame&, bool) override {
        s_.drawn.push_back("exit confirmation");
        // The question is left unanswered, so a test sees the confirmation drawn without the
        // application going on to exit or cancel.
        return window::view::ExitChoice::None;
    }
    window::view::LaunchDialogActions draw_launch_dialog(ui::Frame&,
                                                         const window::view::LaunchDialogModel& model) override {
        s_.drawn.push_back("launch dialog");
        s_.launch = model;
        s_.launch->located = {};
        return std::exchange(s_.launch_actions, {});
    }
    std::optional<window::NewTabRequest> draw_new_tab(ui::Frame&, window::NewTabDialog&,
                                                      std::span<const window::NewTabAgentEntry> agents,
                                                      std::span<const providers::ProviderCli>) override {
        s_.drawn.push_back("new tab");
        // Only the agents on offer are kept. The dialog's own state is read from the application's
        // new_tab, and the located providers are ignored.
        s_.new_tab_agents.assign(agents.begin(), agents.end());
        return std::exchange(s_.new_tab_request, std::nullopt);
    }
    window::view::ReleaseNotesActions draw_release_notes(ui::Frame&, ui::Rect,
                                                         const window::view::ReleaseNotesModel&) override {
        s_.drawn.push_back("release notes");
        return {};
    }
    // The size from which the application works out its layout. The rectangles expected in this
    // class and in the tests are all derived from it, so they have to change together.
    ui::Rect screen() override { return {0, 0, 1380, 850}; }
    ui::WindowControl& window_control() override { return s_.window; }
    void draw_remote_workspace(ui::Frame&, ui::Rect strip, ui::Rect central, AccountService&,
                               std::span<const window::NamedTab>) override {
        s_.drawn.push_back("remote workspace");
        // Both rectangles are stored rather than checked here, because the strip's right end
        // depends on where the top bar's own controls begin, which the test scripts.
        s_.remote_strip = strip;
        s_.remote_central = central;
    }

private:
    // Refers to the fixture's script, which has to outlive the application that owns this view. An
    // AppState that is a local of the test body meets this.
    Script& s_;
};

storage::Settings two_workspaces() {
    storage::Settings settings;
    // Above all the identities used below. The next thing created gets this number, which is why
    // the room added in AddRoomCreatesAndSavesTheRoom is expected to be 10.
    settings.next_identity = 10;
    const char* names[] = {"Harbour", "Quarry"};
    for (std::uint64_t w = 0; w < 2; ++w) {
        storage::Workspace workspace;
        // Each workspace takes three numbers in a row, one for itself and two for its rooms: w = 0
        // gives workspace 1 with rooms 2 and 3, w = 1 gives workspace 4 with rooms 5 and 6.
        // Workspaces and rooms thus never share a number, and an identity used in the wrong place
        // finds nothing.
        workspace.id = storage::WorkspaceId{1 + 3 * w};
        workspace.name = names[w];
        workspace.directory = "/tmp";
        // Names, identities and seats run in parallel, one entry per room. A test that adds a room
        // by hand has to extend all three.
        workspace.groups = {"North", "South"};
        workspace.group_ids = {storage::GroupId{2 + 3 * w}, storage::GroupId{3 + 3 * w}};
        workspace.seats = {4, 4};
        settings.workspaces.push_back(workspace);
    }
    return settings;
}

// A terminal desk "Shell" of Harbour, desk 3.
window::TerminalDeskFacts harbour_shell() {
    window::TerminalDeskFacts shell;
    shell.name = "Shell";
    shell.workspace_id = storage::WorkspaceId{1};
    shell.desk = window::DeskId{3};
    return shell;
}

// Holds everything around the application: the fake world behind its services, the script behind
// its view and the two output streams. A test usually calls make(), scripts an action, runs
// frame() and then looks at the application, the world or the script. An action is taken in the
// frame whose draw call returns it, so its effect on the drawn models is often read one frame
// later.
class WindowFrameTest : public ::testing::Test {
protected:
    std::unique_ptr<AppState> make(std::vector<std::string> args = {"vantoril"}) {
        // The workspaces are filled in anew on each call, so a loop that calls make() per case
        // starts from the same settings. Other fields of the world, such as failure flags and
        // counters, stay as they are: set them before this call, or assign a new FakeWorld to
        // clear them.
        world.settings = two_workspaces();
        // The environment lookup finds no variable at all, so the machine that runs the tests
        // cannot influence them through it.
        return std::make_unique<AppState>(std::move(args), [](const char*) { return std::optional<std::string>(); },
                                          fake_services(world), nullptr, std::make_unique<ScriptedView>(script),
                                          out, err);
    }
    void frame(AppState& app, bool close_requested = false) {
        // Only the list of names starts over. Models and unused actions are carried into the new
        // frame.
        script.drawn.clear();
        ui::RepaintScheduler repaint;
        // Kept after the update so that a test can read the commands given to the frame, such as
        // the request to close. The next call replaces it.
        last = std::make_unique<ui::Frame>(repaint, fonts, memory);
        last->set_close_requested(close_requested);
        app.update(*last);
    }
    // By the line's identities: Harbour 1 (North 2, South 3), Quarry 4 (North 5, South 6).
    std::optional<std::size_t> line(window::SidebarTarget target, std::uint64_t id, storage::GroupId room = storage::kNoGroup) {
        // Searches the copy made by the last drawn sidebar, so at least one frame has to have run.
        // The result is a position in script.sidebar and may be wrong after another frame. A room
        // is looked up by its workspace's identity together with its own, as in line(Room, 4,
        // GroupId{6}).
        return window::find_sidebar_line(script.sidebar, target, id, room);
    }

    FakeWorld world;
    Script script;
    std::ostringstream out, err;
    ui::Fonts fonts;
    ui::WidgetMemory memory;
    std::unique_ptr<ui::Frame> last;
};

TEST_F(WindowFrameTest, UnreadSettingsHaveTheirNoticeAndEveryPageSaysNothingIsSaved) {
    // Has to be set before make(): the settings are read while the application is being built, as
    // storage_writable shows below before any frame has run.
    world.settings_fail = true;
    auto app = make();
    ASSERT_FALSE(app->storage_writable);
    // Opens the create-room row, the second place where the note about unsaved changes has to
    // appear.
    app->window.add_room_open = true;
    frame(*app);
    // The status line keeps its sentence; the file has its own card.
    EXPECT_TRUE(script.strip_status.starts_with("Settings were not loaded: ")) << script.strip_status;
    ASSERT_EQ(script.strip_notices.size(), 1u);
    EXPECT_EQ(script.strip_notices[0].kind, window::NoticeKind::UnreadFile);
    EXPECT_EQ(script.strip_notices[0].title, "Settings not read");
    // The body puts the path in front of the reader's message, so the card names the file while
    // the status line gives the consequence.
    EXPECT_EQ(script.strip_notices[0].body, "/cfg/workspaces.json: expected value at line 1 column 1");
    // Above the page, and under the create-room row where a room is named.
    ASSERT_TRUE(script.unsaved_banner);
    EXPECT_EQ(*script.unsaved_banner, app->unsaved_note());
    EXPECT_NE(script.unsaved_banner->find("/cfg/workspaces.json could not be read"), std::string::npos);
    EXPECT_EQ(script.page.unsaved_note, app->unsaved_note());
    // The card opens its whole text.
    script.strip_actions.details = 0;
    frame(*app);
    EXPECT_EQ(app->window.error_details, window::unread_file_details(script.strip_notices[0]));

    // Read as stored: no card, no band, nothing under the row.
    world = FakeWorld{};
    auto readable = make();
    readable->window.add_room_open = true;
    frame(*readable);
    EXPECT_TRUE(script.strip_notices.empty());
    EXPECT_FALSE(script.unsaved_banner);
    EXPECT_EQ(script.page.unsaved_note, "");
}

TEST_F(WindowFrameTest, PanelsInTheFramesOrder) {
    auto app = make();
    frame(*app);
    // A name drawn twice or an extra panel fails too, since the whole list is compared.
    EXPECT_EQ(script.drawn, (std::vector<std::string>{"resize handles", "top bar", "sidebar", "band", "strip", "page"}));
    // Dialogs come after the page; the workspace settings with the workspace dialogs.
    app->window.workspace_settings_open = true;
    app->window.error_details = "full text";
    frame(*app);
    EXPECT_EQ(script.drawn, (std::vector<std::string>{"resize handles", "top bar", "sidebar", "workspace dialogs",
                                                       "band", "strip", "page", "error details"}));
    // The release notes and the tab request follow the central area, the notes first.
    app->window.workspace_settings_open = false;
    // Dialogs of the previous step are closed first, so the next list shows only the two windows
    // whose order is in question.
    app->window.error_details.reset();
    app->window.release_notes_open = true;
    app->new_tab.open = true;
    frame(*app);
    EXPECT_EQ(script.drawn, (std::vector<std::string>{"resize handles", "top bar", "sidebar", "band", "strip", "page",
                                                       "release notes", "new tab"}));
}

// The selected desk's inspector comes before the workspace dialogs, the band
// and the page, after a stale rename was committed; its edge's drag widens it
// and the page keeps what is left.
TEST_F(WindowFrameTest, TheInspectorIsDrawnBeforeTheWorkspaceDialogs) {
    auto app = make();
    const window::TerminalDeskFacts shell = harbour_shell();
    // Placed in the world after the application was built: the desks are asked for again during
    // the frame, so no rebuilding is needed.
    world.desks.terminals = {shell};
    window::select_terminal_desk(app->window, window::DeskId{3});
    app->window.workspace_settings_open = true;
    // A terminal's inspector starts out 510 wide, so the page has to end at 870. draw_page()
    // compares against this value, which is why it is set before the frame.
    script.page_right = 1380.0f - 510.0f;
    // Negative is to the left. The inspector is fixed to the right side of the screen, so moving
    // its edge left by 40 makes it wider: 510 + 40 = 550.
    script.inspector_drag = -40.0f;
    frame(*app);
    EXPECT_EQ(script.drawn, (std::vector<std::string>{"resize handles", "top bar", "sidebar", "inspector",
                                                       "workspace dialogs", "band", "strip", "page"}));
    EXPECT_EQ(world.stale_rename_commits_at_inspector, 1);
    // Still at the old width, because the edge is asked about only after the inspector was drawn.
    // The new width shows in the next frame, where the left edge is 1380 - 550 = 830.
    EXPECT_EQ(world.inspector, (ui::Rect{870, 41, 1380, 772}));
    EXPECT_EQ(app->window.terminal_inspector_width, 550.0f);
    // The drag would otherwise be applied again in the second frame.
    script.inspector_drag = 0.0f;
    script.page_right = 1380.0f - 550.0f;
    frame(*app);
    EXPECT_EQ(world.inspector, (ui::Rect{830, 41, 1380, 772}));
    EXPECT_EQ(world.stale_rename_commits_at_inspector, 2);
}

TEST_F(WindowFrameTest, AnOpenRemoteWorkspaceTakesTheCentralAreaUnderItsStrip) {
    auto app = make();
    auto account = std::make_unique<RemoteViewerAccount>();
    // Taken before the account is moved into the services. The application owns the object from
    // then on, and the reference stays good for as long as that account is not replaced.
    RemoteViewerAccount& remote = *account;
    app->services.account = std::move(account);
    app->window.workspace_settings_open = true;
    // The release notes are a window of the local workspace: they wait too.
    app->window.release_notes_open = true;
    // The title bar's own controls begin at 1000: the strip ends 8 points before them.
    script.top_bar_actions.content_left = 1000.0f;
    frame(*app);
    EXPECT_EQ(script.drawn, (std::vector<std::string>{"resize handles", "top bar", "sidebar", "remote workspace"}));
    EXPECT_EQ(script.remote_strip, (ui::Rect{232, 0, 992, 40}));
    // Reaches down to 850, the bottom of the screen, because the local status strip is not drawn
    // and leaves its rows to the remote view.
    EXPECT_EQ(script.remote_central, (ui::Rect{232, 41, 1380, 850}));
    // Closed, the local workspace comes back with its dialogs, band, strip and page.
    remote.open = false;
    frame(*app);
    EXPECT_EQ(script.drawn, (std::vector<std::string>{"resize handles", "top bar", "sidebar", "workspace dialogs",
                                                       "band", "strip", "page", "release notes"}));
}

// Version checks are collected at the end of a local frame only, and stale
// inline renames committed with its inspectors: both wait while a remote
// workspace is open and resume once it is closed.
TEST_F(WindowFrameTest, VersionChecksWaitWhileARemoteWorkspaceIsOpen) {
    // The application is put together by hand here, with the provider fake and the account in
    // place from the start, so the settings that make() would fill in have to be set as well.
    world.settings = two_workspaces();
    Services services = fake_services(world);
    services.providers = std::make_unique<FakeProviders>(world);
    auto account = std::make_unique<RemoteViewerAccount>();
    RemoteViewerAccount& remote = *account;
    // The first frame has to be a local one, to give both counters a starting value of 1.
    remote.open = false;
    services.account = std::move(account);
    AppState app({"vantoril"}, [](const char*) { return std::optional<std::string>(); }, std::move(services), nullptr,
                 std::make_unique<ScriptedView>(script), out, err);
    frame(app);
    EXPECT_EQ(world.version_check_polls, 1);
    EXPECT_EQ(world.stale_rename_commits, 1);
    remote.open = true;
    frame(app);
    frame(app);
    // Two remote frames have passed and both counters still stand at 1. The next local frame
    // brings each to 2, so the waiting work is done once and not made up for per skipped frame.
    EXPECT_EQ(world.version_check_polls, 1);
    EXPECT_EQ(world.stale_rename_commits, 1);
    EXPECT_EQ(script.drawn, (std::vector<std::string>{"resize handles", "top bar", "sidebar", "remote workspace"}));
    remote.open = false;
    frame(app);
    EXPECT_EQ(world.version_check_polls, 2);
    EXPECT_EQ(world.stale_rename_commits, 2);
}

// An account that notes each of its frame steps as the frame reaches it.
class StepJournalAccount : public ReadinessAccount {
public:
    void sign_in_step(ui::RepaintScheduler&) override { steps.push_back("sign-in"); }
    void discovery_step(ui::RepaintScheduler&, const std::vector<LocalWorkspace>& workspaces) override {
        // The number of workspaces handed over becomes part of the step's name, so one comparison
        // checks both the order and the argument.
        steps.push_back("discovery of " + std::to_string(workspaces.size()));
    }
    RemoteHostBridge* remote_host_bridge() override {
        // Asking for the bridge is what marks the turn of the viewers' commands. The null answer
        // means there is no bridge, so nothing follows from it.
        steps.push_back("viewer commands");
        return nullptr;
    }
    void network_step(ui::RepaintScheduler&) override {
        steps.push_back("network");
        // Readiness comes into being only here. The line printed in the same frame with
        // listener=true therefore proves that the application reads it after the network step;
        // read earlier, it would have found nothing to print.
        readiness = HostReadiness{};
        readiness->listener = true;
    }
    mutable std::vector<std::string> steps;
};

// Sign-in, discovery, the viewers' commands and the network each take their
// own turn; the readiness line shows what the network did in this frame.
TEST_F(WindowFrameTest, TheAccountStepsRunInTheirPlacesOfTheFrame) {
    auto app = make();
    auto account = std::make_unique<StepJournalAccount>();
    StepJournalAccount& fake = *account;
    // Closes the remote view, which this account inherits as open, so that a local frame runs.
    fake.open = false;
    app->services.account = std::move(account);
    frame(*app);
    EXPECT_EQ(fake.steps,
              (std::vector<std::string>{"sign-in", "discovery of 0", "viewer commands", "network"}));
    EXPECT_EQ(err.str(),
              "Workspace host readiness: storage=Unselected session=SignedOut operation=None auth_error=None "
              "discovery=NotConfigured discovery_error=None listener=true local_workspaces=0\n");
}

// The readiness line goes to the error stream at first and again only when a value changes.
TEST_F(WindowFrameTest, HostReadinessIsPrintedWhenItChanges) {
    auto app = make();
    auto account = std::make_unique<ReadinessAccount>();
    ReadinessAccount& fake = *account;
    fake.open = false;
    app->services.account = std::move(account);
    const std::string line =
        "Workspace host readiness: storage=Unselected session=SignedOut operation=None auth_error=None "
        "discovery=NotConfigured discovery_error=None listener=false local_workspaces=0\n";
    // The fake settings list no workspace summaries.
    frame(*app);
    EXPECT_EQ(err.str(), "");  // no runtime yet
    // Default values still differ from no readiness at all, so the first line is printed now. The
    // second frame with the same values must add nothing.
    fake.readiness = HostReadiness{};
    frame(*app);
    frame(*app);
    EXPECT_EQ(err.str(), line);
    // One changed field is enough for another full line. The stream keeps everything written, so
    // the expectation is the first line followed by the new one, each once although each state
    // lasted two frames.
    fake.readiness->session = account::LoginState::SignedIn;
    frame(*app);
    frame(*app);
    EXPECT_EQ(err.str(), line +
                             "Workspace host readiness: storage=Unselected session=SignedIn operation=None "
                             "auth_error=None discovery=NotConfigured discovery_error=None listener=false "
                             "local_workspaces=0\n");
}

// A task of the active workspace that finishes becomes a card; its body opens the task.
TEST_F(WindowFrameTest, AFinishedTaskBecomesACardWhoseBodyOpensIt) {
    auto app = make();
    manager::ManagedTask task;
    task.id = 20;
    task.workspace_id = 1;
    task.title = "Ship the harbour lights";
    task.revision = 1;
    task.state = manager::ManagedTaskState::Running;
    // The same task under another identity and in workspace 4, Quarry, while Harbour is the active
    // one. It finishes together with the first and shows that only the active workspace makes
    // cards.
    manager::ManagedTask elsewhere = task;
    elsewhere.id = 21;
    elsewhere.workspace_id = 4;
    world.manager.tasks = {task, elsewhere};
    // The application has to see the task running first. A card stands for the change to finished,
    // so this frame sets the state that the next one is compared with.
    frame(*app);
    EXPECT_TRUE(script.strip_notices.empty());
    // The comma keeps both assignments in the loop's single statement: each task gets its new
    // state together with a higher revision.
    for (manager::ManagedTask& t : world.manager.tasks) t.state = manager::ManagedTaskState::Done, t.revision = 2;
    frame(*app);
    ASSERT_EQ(script.strip_notices.size(), 1u);  // the other workspace's task is not the active one's
    EXPECT_EQ(script.strip_notices[0].kind, window::NoticeKind::TaskReview);
    EXPECT_EQ(script.strip_notices[0].title, "Ship the harbour lights");
    EXPECT_EQ(script.strip_notices[0].body, "Task completed");

    // The position of the clicked card. The click is taken once, so the later frames of this test
    // do not open the task again.
    script.strip_actions.card_body = 0;
    frame(*app);
    EXPECT_EQ(app->window.central_view, core::pages::kManagerTasks);
    EXPECT_EQ(app->window.manager_view_selection.task, std::optional<std::uint64_t>(20));
    EXPECT_EQ(app->status_message, "");

    // The task went away meanwhile: the card says so and opens nothing.
    world.manager.tasks.clear();
    // Moved back to the campus by hand, so that a card that wrongly opened its task would be
    // noticed by the change of view.
    app->window.central_view = core::pages::kCampus;
    script.strip_actions.card_body = 0;
    frame(*app);
    EXPECT_EQ(app->status_message, "Task is no longer available");
    EXPECT_EQ(app->window.central_view, core::pages::kCampus);

    // "OK" dismisses the card for good.
    ASSERT_EQ(script.strip_notices.size(), 1u);
    script.strip_actions.dismiss = 0;
    frame(*app);
    // The strip had already been drawn with the card when the dismissal was returned, so its
    // absence can be seen only from the second frame on.
    frame(*app);
    EXPECT_TRUE(script.strip_notices.empty());
}

// A local workspace, room or application page picked in the sidebar closes
// the remote view; a desk or the release notes leave it open.
TEST_F(WindowFrameTest, ALocalPickInTheSidebarClosesTheRemoteView) {
    struct Case {
        window::SidebarTarget target;
        // Which identity this is depends on the target: the workspace for a workspace or a room,
        // and 0 for the application's pages and the release notes. A room is named by its own
        // field in addition.
        std::uint64_t id;
        storage::GroupId room;
        bool closes;
    };
    const Case cases[] = {{window::SidebarTarget::Workspace, 4, storage::kNoGroup, true},
                          {window::SidebarTarget::Room, 1, storage::GroupId{3}, true},
                          {window::SidebarTarget::ApplicationSettings, 0, storage::kNoGroup, true},
                          {window::SidebarTarget::ApplicationConnections, 0, storage::kNoGroup, true},
                          {window::SidebarTarget::ReleaseNotes, 0, storage::kNoGroup, false}};
    for (const Case& c : cases) {
        // A new application and account per case, since a pick that closes the remote view would
        // otherwise decide the outcome of the cases after it.
        auto app = make();
        auto account = std::make_unique<RemoteViewerAccount>();
        RemoteViewerAccount& remote = *account;
        app->services.account = std::move(account);
        frame(*app);
        script.sidebar_actions.click = {c.target, c.id, c.room};
        frame(*app);
        EXPECT_EQ(remote.open, !c.closes) << static_cast<int>(c.target);
        // The frame of the click may have been partly drawn for the old state. This one shows the
        // result throughout: the local page is drawn exactly when the remote view was closed.
        frame(*app);
        const bool local = std::find(script.drawn.begin(), script.drawn.end(), "page") != script.drawn.end();
        EXPECT_EQ(local, c.closes) << static_cast<int>(c.target);
    }
}

TEST_F(WindowFrameTest, ModelsShowTheSettingsAndTheSelection) {
    auto app = make();
    frame(*app);
    // Asserted before the line is used, because an empty result is dereferenced in the next check.
    ASSERT_TRUE(line(window::SidebarTarget::Workspace, 4));
    EXPECT_EQ(script.sidebar[*line(window::SidebarTarget::Workspace, 4)].text, "Quarry");
    EXPECT_TRUE(script.sidebar[*line(window::SidebarTarget::Workspace, 1)].selected);
    // With nothing picked yet, the selection is the first workspace and its first room: 1 and 2.
    EXPECT_TRUE(script.sidebar[*line(window::SidebarTarget::Room, 1, storage::GroupId{2})].selected);
    EXPECT_EQ(script.sidebar[*line(window::SidebarTarget::Room, 4, storage::GroupId{6})].text, "South");
    EXPECT_EQ(script.band.workspace_name, "Harbour");
    EXPECT_TRUE(script.band.highlight);
    EXPECT_EQ(script.band.crumb, std::nullopt);
    // Both counts belong to the selected workspace: Harbour's two rooms, and no agent since the
    // world has none.
    EXPECT_EQ(script.top_bar.counts, (window::AgentCounts{"2 rooms", "0 active"}));
    EXPECT_TRUE(script.top_bar.has_workspace);
    EXPECT_EQ(script.page.page, core::pages::kCampus);
    ASSERT_TRUE(script.page.empty_state);
    EXPECT_EQ(script.page.empty_state->sentence, "Campus: rooms, desks and agents of this workspace will show here.");
}

// Every page the window registers, with its tab in the band's order and what
// it shows while nothing draws it.
TEST_F(WindowFrameTest, ThePagesAndTheirTabsAreRegistered) {
    auto app = make();
    EXPECT_EQ(app->registry.view_tabs(),
              (std::vector<window::NamedTab>{{"campus", ViewTabIcon::Campus, core::pages::kCampus},
                                             {"tasks", ViewTabIcon::Tasks, core::pages::kManagerTasks},
                                             {"managers", ViewTabIcon::Managers, core::pages::kManagers},
                                             {"plans", ViewTabIcon::Plans, core::pages::kPlans}}));
    frame(*app);
    // The band shows the registry's tabs as they are, in the same order, so a page registered with
    // a tab appears without any change to the band.
    EXPECT_EQ(script.band.named_tabs, app->registry.view_tabs());

    const core::Page* campus = app->registry.page(core::pages::kCampus);
    ASSERT_NE(campus, nullptr);
    EXPECT_EQ(campus->empty_state,
              (window::EmptyState{"Campus", "Campus: rooms, desks and agents of this workspace will show here."}));
    ASSERT_NE(app->registry.page(core::pages::kDiagnostics), nullptr);
    EXPECT_EQ(app->registry.page(core::pages::kDiagnostics)->empty_state, std::nullopt) << "drawn by the window itself";
    for (std::string_view id : {core::pages::kApplicationSettings, core::pages::kApplicationConnections,
                                kLocalTaskBoardPage, core::pages::kManagerTasks, core::pages::kPlans,
                                core::pages::kManagers, core::pages::kPlugins, core::pages::kPluginTab}) {
        const core::Page* page = app->registry.page(id);
        ASSERT_NE(page, nullptr) << id;
        ASSERT_TRUE(page->empty_state) << id;
        // The common form of the sentences is checked instead of each text: the title, a colon,
        // and a fixed ending. A new page whose sentence departs from it fails here with its id in
        // the message.
        EXPECT_TRUE(page->empty_state->sentence.starts_with(page->empty_state->title + ": ")) << id;
        EXPECT_TRUE(page->empty_state->sentence.ends_with(" will show here.")) << id;
    }

    // A plugin tab's page is titled with its plugin's name.
    storage::WorkspacePlugin board;
    board.enabled = true;
    board.panel = true;
    board.server.name = "Board";
    board.id = 81;
    // Added to the live settings after the application was built. The next frame picks it up from
    // there.
    world.settings.workspaces[0].plugins.push_back(board);
    // The view is named by the plugin's identity, 81, and not by its position in the list. The
    // next steps depend on this.
    app->window.central_view = window::plugin_tab_view(81);
    frame(*app);
    EXPECT_EQ(script.page.page, core::pages::kPluginTab);
    EXPECT_EQ(script.page.empty_state,
              (window::EmptyState{"Board", "Board: the panel of this plugin will show here."}));

    // The tab is the plugin's: another plugin put before it leaves Board's tab showing.
    storage::WorkspacePlugin mail = board;
    mail.server.name = "Mail";
    mail.id = 82;
    // Board moves from position 0 to position 1. A tab remembered by position would now show Mail.
    world.settings.workspaces[0].plugins.insert(world.settings.workspaces[0].plugins.begin(), mail);
    frame(*app);
    EXPECT_EQ(app->window.central_view, window::plugin_tab_view(81));
    EXPECT_EQ(script.page.empty_state,
              (window::EmptyState{"Board", "Board: the panel of this plugin will show here."}));
    // Board goes: the campus shows.
    world.settings.workspaces[0].plugins.pop_back();
    frame(*app);
    EXPECT_EQ(app->window.central_view, core::pages::kCampus);
    EXPECT_EQ(script.page.page, core::pages::kCampus);
}

TEST_F(WindowFrameTest, SidebarClicksSelect) {
    auto app = make();
    frame(*app);
    // A room is picked with its workspace, 4, and its own identity, 6. Both parts of the selection
    // change in a single frame, although Harbour was selected before.
    script.sidebar_actions.click = {window::SidebarTarget::Room, 4, storage::GroupId{6}};
    frame(*app);
    EXPECT_EQ(app->window.selected_workspace, storage::WorkspaceId{4});
    EXPECT_EQ(app->window.selected_room, storage::GroupId{6});
    // Runs without a new click, so that the band and the sidebar are drawn entirely from the
    // changed selection.
    frame(*app);
    EXPECT_EQ(script.band.workspace_name, "Quarry") << "the band shows the workspace the sidebar selected";
    EXPECT_TRUE(script.sidebar[*line(window::SidebarTarget::Room, 4, storage::GroupId{6})].selected);

    script.sidebar_actions.click = {window::SidebarTarget::Workspace, 1, storage::kNoGroup};
    frame(*app);
    EXPECT_EQ(app->window.selected_workspace, storage::WorkspaceId{1});
    frame(*app);
    EXPECT_EQ(app->window.selected_room, storage::GroupId{2}) << "its first room";

    script.sidebar_actions.click = {window::SidebarTarget::ApplicationSettings, 0, storage::kNoGroup};
    frame(*app);
    EXPECT_TRUE(app->window.settings_page_open);
    // The page flag is set by the click's frame; the page and the band are checked one frame
    // later, when they are drawn from it.
    frame(*app);
    EXPECT_EQ(script.page.page, core::pages::kApplicationSettings);
    // The band keeps the workspace's name and tabs, none of them highlighted, and names the section after them.
    EXPECT_FALSE(script.band.highlight) << "no tab shows selected under an application section";
    EXPECT_EQ(script.band.workspace_name, "Harbour");
    EXPECT_EQ(script.band.named_tabs, app->registry.view_tabs());
    EXPECT_EQ(script.band.crumb, "application settings");

    // The same with the connections section.
    script.sidebar_actions.click = {window::SidebarTarget::ApplicationConnections, 0, storage::kNoGroup};
    frame(*app);
    ASSERT_TRUE(app->window.connections_page_open);
    frame(*app);
    EXPECT_EQ(script.page.page, core::pages::kApplicationConnections);
    EXPECT_FALSE(script.band.highlight);
    EXPECT_EQ(script.band.workspace_name, "Harbour");
    EXPECT_EQ(script.band.crumb, "application connections");

    // Any view tab closes the section and brings the workspace back.
    script.band_choice = {.view = core::pages::kPlans};
    frame(*app);
    EXPECT_FALSE(app->window.settings_page_open);
    EXPECT_FALSE(app->window.connections_page_open);
    EXPECT_EQ(app->window.central_view, core::pages::kPlans);
    frame(*app);
    EXPECT_EQ(script.page.page, core::pages::kPlans);
}

TEST_F(WindowFrameTest, AccountRowOpensTheSettingsAndSaysSignInIsNotAvailable) {
    auto app = make();
    script.sidebar_actions.account_row = true;
    frame(*app);
    EXPECT_TRUE(app->window.settings_page_open);
    // One click has two results: the settings page opens, and the status line explains why no
    // sign-in follows.
    EXPECT_EQ(app->status_message, "Signing in to Polvane is not available in this build");
}

TEST_F(WindowFrameTest, WorkspaceMenuItemsAndTheirSaveRule) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool writable;
        // Expected number of saves. The arrangement is reset in memory in all three cases, so the
        // settings alone would not tell them apart.
        int saves;
    };
    const Case cases[] = {
        {"writable", {"vantoril"}, true, 1},
        {"smoke run keeps it in memory", {"vantoril", "--manager-smoke"}, true, 0},
        {"store not writable", {"vantoril"}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the save counter back to zero. Without it the one save of the first case would be
        // counted in the two after it.
        world = FakeWorld{};
        auto app = make(c.args);
        // Set after make(), because building the application decides this flag from the settings
        // it read.
        app->storage_writable = c.writable;
        // Gives the menu item something to reset; the check for an empty list would otherwise pass
        // without any work done.
        world.settings.workspaces[0].room_frames[0] = {1, 2, 3, 4};
        script.top_bar_actions.menu_item = window::WorkspaceMenuItem::ResetArrangement;
        frame(*app);
        EXPECT_TRUE(world.settings.workspaces[0].room_frames.empty());
        EXPECT_EQ(world.settings_saves, c.saves);
    }
    world = FakeWorld{};
    auto app = make();
    world.settings.workspaces[0].room_frames[0] = {1, 2, 3, 4};
    world.migration_save_fails = true;
    // Taken after the frame was added, so the comparison also requires that the arrangement itself
    // comes back and not merely that the rest is untouched.
    const storage::Settings before = world.settings;
    // The same item now comes from the sidebar's menu instead of the top bar's; both lead to the
    // same command.
    script.sidebar_actions.menu_item = window::WorkspaceMenuItem::ResetArrangement;
    frame(*app);
    EXPECT_EQ(world.settings, before) << "a failed save puts the settings back";
    EXPECT_EQ(app->status_message, "Could not reset arrangement: disk full");

    script.sidebar_actions.menu_item = window::WorkspaceMenuItem::Diagnostics;
    frame(*app);
    EXPECT_EQ(app->window.central_view, core::pages::kDiagnostics);
    frame(*app);
    EXPECT_EQ(script.page.page, core::pages::kDiagnostics);
    EXPECT_FALSE(script.page.empty_state);

    script.top_bar_actions.menu_item = window::WorkspaceMenuItem::WorkspaceSettings;
    // The first frame takes the menu item and the second draws the dialog, since the view notes
    // workspace_settings only when the dialogs are drawn.
    frame(*app);
    frame(*app);
    EXPECT_TRUE(script.workspace_settings);
    const std::string saved_name = app->window.workspace_settings_name;
    // Typed text is held in the window's state, outside the settings. Closing the dialog leaves
    // the settings alone, and the next opening has to fill this field again from the saved
    // workspace.
    app->window.workspace_settings_name = "Abandoned edit";
    script.dialog_actions.settings_closed = true;
    frame(*app);
    EXPECT_FALSE(app->window.workspace_settings_open);
    // Opened again, the form shows the workspace as saved, not the abandoned edit.
    script.dialog_actions = {};
    script.top_bar_actions.menu_item = window::WorkspaceMenuItem::WorkspaceSettings;
    frame(*app);
    frame(*app);
    EXPECT_TRUE(app->window.workspace_settings_open);
    EXPECT_EQ(app->window.workspace_settings_name, saved_name);
}

// Records the fits the window asks of the campus.
class FittingCampus : public CampusPage {
public:
    // The list belongs to the test, because the campus itself is handed to the application. The
    // requests can then be read without going back through the services.
    explicit FittingCampus(std::vector<storage::WorkspaceId>& fits) : fits_(fits) {}
    std::optional<campus::CampusRequest> draw(ui::Frame&, ui::Rect, const CampusPageContext&) override {
        // Asks for nothing, so the page has no influence on the steps under test.
        return std::nullopt;
    }
    void request_fit(storage::WorkspaceId workspace) override { fits_.push_back(workspace); }

private:
    std::vector<storage::WorkspaceId>& fits_;
};

TEST_F(WindowFrameTest, AddRoomCreatesAndSavesTheRoom) {
    auto app = make();
    std::vector<storage::WorkspaceId> fits;
    app->services.campus = std::make_unique<FittingCampus>(fits);
    script.top_bar_actions.menu_item = window::WorkspaceMenuItem::AddRoom;
    frame(*app);
    EXPECT_TRUE(app->window.add_room_open);
    frame(*app);
    EXPECT_TRUE(script.page.add_room_open);
    // The view only reports the edited text. The application keeps the draft, and create_room
    // later uses that draft and carries no name itself.
    script.page_actions.room_name_edit = "Archive";
    frame(*app);
    EXPECT_EQ(app->window.room_name_draft, "Archive");
    script.page_actions.create_room = true;
    frame(*app);
    EXPECT_EQ(world.settings.workspaces[0].groups, (std::vector<std::string>{"North", "South", "Archive"}));
    EXPECT_EQ(world.settings_saves, 1);
    // 10 is the next_identity of two_workspaces(). The new room does not reuse 7, 8 or 9, which
    // are free but lie below the counter.
    EXPECT_EQ(world.settings.workspaces[0].group_ids.back(), storage::GroupId{10});
    EXPECT_EQ(app->window.selected_room, storage::GroupId{10}) << "the new room";
    EXPECT_FALSE(app->window.add_room_open);
    EXPECT_EQ(fits, (std::vector<storage::WorkspaceId>{world.settings.workspaces[0].id}))
        << "the campus fits its rooms again, the new one among them";

    // A refused name stays in the row and says why.
    app->window.add_room_open = true;
    // Differs from the existing "North" only in its first letter, so the refusal shows that room
    // names are compared without regard to case.
    app->window.room_name_draft = "north";
    script.page_actions.create_room = true;
    frame(*app);
    EXPECT_EQ(app->status_message, "A room with that name already exists");
    EXPECT_TRUE(app->window.add_room_open);
    EXPECT_EQ(fits.size(), 1u) << "no room, no fit";
    script.page_actions.cancel_add_room = true;
    // Cancelling also empties the draft, so the refused name does not come back when the row is
    // opened again.
    frame(*app);
    EXPECT_FALSE(app->window.add_room_open);
    EXPECT_EQ(app->window.room_name_draft, "");
}

TEST_F(WindowFrameTest, ARoomsAddAgentMenuOpensTheLaunchWindowForThatRoom) {
    auto app = make();
    frame(*app);
    ASSERT_TRUE(script.page.campus_rooms);
    EXPECT_EQ(script.page.campus_rooms->rooms, (std::vector<std::string>{"North", "South"}));
    EXPECT_FALSE(script.launch) << "the launch window is closed at first";

    app->window.terminal_typing_active = true;
    // A position in the room list of the page model, not an identity: 1 is South, whose identity
    // is 3. The launch window counts rooms in the same way.
    script.page_actions.campus_rooms.room = 1;
    script.page_actions.campus_rooms.menu.open_launch_dialog = true;
    frame(*app);
    EXPECT_TRUE(app->launch_form.open);
    EXPECT_EQ(app->window.selected_room, storage::GroupId{3});
    EXPECT_FALSE(app->window.terminal_typing_active) << "typing goes to the launch window";

    frame(*app);
    ASSERT_TRUE(script.launch);
    EXPECT_EQ(script.launch->rooms, (std::vector<std::string>{"North", "South"}));
    EXPECT_EQ(script.launch->room, 1u);
    // The folder is prefilled from the workspace's directory.
    EXPECT_EQ(script.launch->folder, "/tmp");
    EXPECT_EQ(script.launch->account_label, "Existing CLI login");

    // A refused launch keeps the window open and says why; Cancel closes it.
    app->launch_form.executable = "/bin/sh";
    script.launch_actions.launch = true;
    // The fake world refuses the terminal. The form has to stay open after that, or the user would
    // lose sight of the entries that led to the refusal.
    frame(*app);
    EXPECT_EQ(app->status_message, "no terminals here");
    EXPECT_TRUE(app->launch_form.open);
    // Choosing a room in the launch window moves the window's own selection as well: position 0 is
    // North, identity 2.
    script.launch_actions.room = 0;
    frame(*app);
    EXPECT_EQ(app->window.selected_room, storage::GroupId{2});
    script.launch_actions.cancel = true;
    frame(*app);
    EXPECT_FALSE(app->launch_form.open);
    EXPECT_EQ(app->launch_form.executable, "/bin/sh") << "the fields stay for the next opening";

    // A provider entry starts a structured agent in the room.
    script.page_actions.campus_rooms.room = 1;
    script.page_actions.campus_rooms.menu.structured = providers::ProviderCli::Codex;
    frame(*app);
    EXPECT_EQ(app->window.selected_room, storage::GroupId{3});
    EXPECT_EQ(app->status_message, "no agents here");
    // Two layers of optional: the outer one says that a start was asked for, the inner one that no
    // account was named. The in_place form is needed, because a plain nullopt would empty the
    // outer layer and mean that nothing was started. The account is noted even though the start
    // was refused.
    EXPECT_EQ(world.started_account, std::optional<std::optional<std::uint64_t>>(std::in_place, std::nullopt));

    // ... on the account chosen with "Use for new agents".
    app->services.providers = std::make_unique<FakeProviders>(world);
    world.new_agent_account = 7;
    script.page_actions.campus_rooms.room = 1;
    script.page_actions.campus_rooms.menu.structured = providers::ProviderCli::Codex;
    frame(*app);
    EXPECT_EQ(world.started_account, std::optional<std::optional<std::uint64_t>>(7u));
}

TEST_F(WindowFrameTest, StatusLineOpensTheFullErrorUntilClosed) {
    world.settings_fail = true;
    auto app = make();
    frame(*app);
    const std::string sentence =
        "Settings were not loaded: expected value at line 1 column 1. Saving and manager actions are disabled to "
        "preserve the original file.";
    EXPECT_EQ(script.strip_status, sentence);
    script.strip_actions.status_clicked = true;
    // The click copies the sentence into the window's state, and the details are drawn from there
    // one frame later.
    frame(*app);
    EXPECT_EQ(app->window.error_details, sentence);
    frame(*app);
    EXPECT_EQ(script.error_details, sentence);
    script.error_actions.close = true;
    frame(*app);
    EXPECT_FALSE(app->window.error_details);
    frame(*app);
    // Counts the drawn names, because script.error_details still holds the sentence of the earlier
    // frame.
    EXPECT_EQ(std::count(script.drawn.begin(), script.drawn.end(), "error details"), 0);
}

TEST_F(WindowFrameTest, CaptionButtonsCommandTheWindow) {
    auto app = make();
    script.top_bar_actions.caption = ui::TitleBarAction::Maximise;
    frame(*app);
    // The recording window does not change its own state on maximize(), so the test does. The top
    // bar's model then has to follow the window's answer, not the last button pressed.
    script.window.is_maximised = true;
    frame(*app);
    EXPECT_TRUE(script.top_bar.maximised);
    script.top_bar_actions.caption = ui::TitleBarAction::Restore;
    frame(*app);
    script.top_bar_actions.caption = ui::TitleBarAction::Minimise;
    frame(*app);
    EXPECT_EQ(script.window.calls, (std::vector<std::string>{"maximise", "restore", "minimise"}));

    // Close: at once when nothing runs, through the exit confirmation otherwise.
    script.top_bar_actions.caption = ui::TitleBarAction::Close;
    frame(*app);
    // Closing is a command on the frame and not a call on the window control, so it is read from
    // the kept frame and does not appear in the recorded calls.
    EXPECT_TRUE(last->commands().close);
    world.agent_running = true;
    // Scripted again, because the first Close was used up by its frame.
    script.top_bar_actions.caption = ui::TitleBarAction::Close;
    frame(*app);
    EXPECT_FALSE(last->commands().close);
    EXPECT_TRUE(app->exit.open());
    frame(*app);
    // Drawn after all other panels, so that it lies on top of them.
    EXPECT_EQ(script.drawn.back(), "exit confirmation");
}

TEST_F(WindowFrameTest, SelectionIsKeptWithinTheSettings) {
    auto app = make();
    // Identity 5 exists, but it is a room of Quarry and not a workspace, so the selection names no
    // workspace. Room 3 would be valid in Harbour, yet it is not kept: once the workspace is
    // replaced, its first room is chosen.
    app->window.selected_workspace = storage::WorkspaceId{5};
    app->window.selected_room = storage::GroupId{3};
    frame(*app);
    EXPECT_EQ(app->window.selected_workspace, storage::WorkspaceId{1}) << "a workspace that is gone: the first";
    EXPECT_EQ(app->window.selected_room, storage::GroupId{2}) << "with its first room";
    app->window.selected_workspace = storage::WorkspaceId{4};
    // Here the workspace is good and only the room is wrong: 3 belongs to Harbour. The workspace
    // stays at 4 and the room falls back to 5, the first of Quarry.
    app->window.selected_room = storage::GroupId{3};
    frame(*app);
    EXPECT_EQ(app->window.selected_workspace, storage::WorkspaceId{4});
    EXPECT_EQ(app->window.selected_room, storage::GroupId{5}) << "another workspace's room: the first of this one";
}

TEST_F(WindowFrameTest, TheSelectionStaysWhenAnEarlierWorkspaceOrRoomIsDeleted) {
    auto app = make();
    // A third room after South, so that a selection that slipped by one position would land on a
    // real room and be noticed. The three parallel lists grow together.
    world.settings.workspaces[1].groups.push_back("East");
    world.settings.workspaces[1].group_ids.push_back(storage::GroupId{7});
    world.settings.workspaces[1].seats.push_back(4);
    frame(*app);
    script.sidebar_actions.click = {window::SidebarTarget::Room, 4, storage::GroupId{6}};
    frame(*app);

    // Harbour, before Quarry, is deleted through its confirmation.
    app->window.workspace_deletion = storage::WorkspaceId{1};
    frame(*app);
    ASSERT_TRUE(script.dialogs);
    EXPECT_EQ(script.dialogs->delete_workspace, "Harbour");
    app->launch_form.open = true;
    script.dialog_actions.delete_workspace_confirm = true;
    frame(*app);
    // A refused deletion would leave its reason in the status line, so that text is printed with
    // the failure. The assertion also guards the use of workspaces[0] as Quarry further down.
    ASSERT_EQ(world.settings.workspaces.size(), 1u) << app->status_message;
    EXPECT_FALSE(app->launch_form.open) << "the add-agent dialog closes with a deleted workspace";
    // Quarry has moved from position 1 to position 0 while the selection still names it, because
    // the selection holds identities.
    EXPECT_EQ(app->window.selected_workspace, storage::WorkspaceId{4});
    EXPECT_EQ(app->window.selected_room, storage::GroupId{6});
    frame(*app);
    EXPECT_EQ(script.band.workspace_name, "Quarry");
    EXPECT_TRUE(script.sidebar[*line(window::SidebarTarget::Room, 4, storage::GroupId{6})].selected);

    // North, before South, is deleted through the room's confirmation.
    app->window.room_deletion = window::RoomKey{storage::WorkspaceId{4}, storage::GroupId{5}};
    frame(*app);
    // The model kept from the workspace deletion may still be there, so the room part is checked
    // as well.
    ASSERT_TRUE(script.dialogs && script.dialogs->delete_room);
    EXPECT_EQ(script.dialogs->delete_room->room_name, "North");
    script.dialog_actions.delete_room_confirm = true;
    frame(*app);
    EXPECT_EQ(world.settings.workspaces[0].groups, (std::vector<std::string>{"South", "East"})) << app->status_message;
    EXPECT_EQ(app->window.selected_room, storage::GroupId{6});
    frame(*app);
    EXPECT_TRUE(script.sidebar[*line(window::SidebarTarget::Room, 4, storage::GroupId{6})].selected);
    // East is now at position 1, where South was before. A selection kept by position would mark
    // it instead.
    EXPECT_FALSE(script.sidebar[*line(window::SidebarTarget::Room, 4, storage::GroupId{7})].selected);

    // The selected room itself: the room now at its position.
    app->window.room_deletion = window::RoomKey{storage::WorkspaceId{4}, storage::GroupId{6}};
    frame(*app);
    script.dialog_actions.delete_room_confirm = true;
    frame(*app);
    EXPECT_EQ(world.settings.workspaces[0].groups, (std::vector<std::string>{"East"})) << app->status_message;
    // South was at position 0 of South and East. With it gone, East moves to position 0 and is
    // selected, identity 7.
    EXPECT_EQ(app->window.selected_room, storage::GroupId{7});
}

}  // namespace
}  // namespace vantoril::app

namespace vantoril::app {
namespace {

// "＋ tab" opens the "New tab" window with an empty description; a request
// goes to the chosen agent behind the tab-building instruction, and the
// window closes with the status line saying so; a refusal stays in the window.
TEST_F(WindowFrameTest, TheNewTabControlOpensItsWindowAndARequestGoesToTheChosenAgent) {
    auto app = make();
    window::AgentDeskFacts ada;
    ada.name = "Ada";
    ada.agent_id = 40;
    ada.workspace_id = storage::WorkspaceId{1};
    ada.room_id = storage::GroupId{2};
    window::AgentDeskFacts gone = ada;
    gone.name = "Old";
    // An agent that has ended but is still listed. It stands before Ada, so her session number, 1,
    // differs from her position in the filtered list, 0, and mixing up the two would be noticed.
    gone.exited = true;
    world.desks.agents = {gone, ada};
    frame(*app);
    EXPECT_TRUE(script.top_bar.new_tab);
    EXPECT_FALSE(script.top_bar.new_tab_open);

    // A remainder from an earlier opening; the control has to clear it.
    app->new_tab.description = "left over";
    script.top_bar_actions.open_new_tab = true;
    frame(*app);
    frame(*app);
    EXPECT_TRUE(app->new_tab.open);
    EXPECT_TRUE(app->new_tab.description.empty());
    EXPECT_TRUE(script.top_bar.new_tab_open) << "drawn active while open";
    ASSERT_EQ(script.new_tab_agents.size(), 1u) << "only the workspace's live agents";
    EXPECT_EQ(script.new_tab_agents[0].name, "Ada");
    EXPECT_EQ(script.new_tab_agents[0].session, 1u);

    // An agent gone since: the window says so and stays.
    script.new_tab_request = window::NewTabRequest{"a log tab", {window::TabBuilderChoice::Agent{7}}};
    frame(*app);
    EXPECT_TRUE(app->new_tab.open);
    EXPECT_EQ(app->new_tab.status, "That agent is gone");
    // A new agent that cannot start: its sentence.
    script.new_tab_request =
        window::NewTabRequest{"a log tab", {window::TabBuilderChoice::NewAgent{providers::ProviderCli::Cursor}}};
    // No started_agent has been set in the world yet, so the start is refused. The refusal goes to
    // the window's own status, beside the request that caused it.
    frame(*app);
    EXPECT_EQ(app->new_tab.status, "no agents here");

    app->new_tab.description = "a log tab";
    script.new_tab_request = window::NewTabRequest{"a log tab", {window::TabBuilderChoice::Agent{1}}};
    frame(*app);
    ASSERT_EQ(world.sent_prompts.size(), 1u);
    EXPECT_EQ(world.sent_prompts[0].first, 1u);
    // The prompt is the fixed instruction followed directly by the description, with nothing added
    // between them.
    EXPECT_EQ(world.sent_prompts[0].second, std::string(window::tab_building_instruction()) + "a log tab");
    EXPECT_FALSE(app->new_tab.open);
    EXPECT_TRUE(app->new_tab.description.empty());
    EXPECT_TRUE(app->new_tab.status.empty());
    EXPECT_EQ(app->status_message, "Tab request sent to Ada. The tab appears in the strip when the agent registers it.");

    // A new agent that starts but is not listed: the window says so and stays.
    window::AgentDeskFacts fresh = ada;
    fresh.name = "Builder";
    fresh.agent_id = 41;
    world.started_agent = fresh;
    // Separates two outcomes: the start succeeds, but the agent is missing from the desks, so
    // there is no one to send the prompt to.
    world.started_agent_listed = false;
    // Still holds the sentence about Ada. It is emptied so that the check below can show that the
    // failed request wrote nothing there.
    app->status_message.clear();
    script.top_bar_actions.open_new_tab = true;
    frame(*app);
    frame(*app);
    ASSERT_TRUE(app->new_tab.open);
    app->new_tab.description = "a chart tab";
    // Kept in a variable because the same request is submitted twice, and the script gives away
    // its copy each time.
    const window::NewTabRequest fresh_request{"a chart tab", {window::TabBuilderChoice::NewAgent{providers::ProviderCli::Codex}}};
    script.new_tab_request = fresh_request;
    frame(*app);
    EXPECT_TRUE(app->new_tab.open);
    EXPECT_EQ(app->new_tab.status, "The new agent is not listed");
    EXPECT_TRUE(world.first_prompts.empty());
    EXPECT_TRUE(app->status_message.empty());
    // Listed: the request becomes its first prompt.
    world.started_agent_listed = true;
    script.new_tab_request = fresh_request;
    frame(*app);
    // A new agent's prompt is recorded apart from those sent to running agents. Its session is 2,
    // after the ended agent and Ada at 0 and 1.
    ASSERT_EQ(world.first_prompts.size(), 1u);
    EXPECT_EQ(world.first_prompts[0].first, 2u);
    EXPECT_EQ(world.first_prompts[0].second, std::string(window::tab_building_instruction()) + "a chart tab");
    EXPECT_FALSE(app->new_tab.open);
    EXPECT_TRUE(app->new_tab.status.empty());
    EXPECT_EQ(app->status_message,
              "Tab request sent to Builder. The tab appears in the strip when the agent registers it.");
}

// A selected terminal's inspector is a right side panel of its own width; the
// page, the campus among them, keeps the rest of the central area. A selected
// agent's desk takes the whole area.
TEST_F(WindowFrameTest, ASelectedDesksInspectorTakesTheRightOfThePage) {
    auto app = make();
    const window::TerminalDeskFacts shell = harbour_shell();
    window::AgentDeskFacts ada;
    ada.name = "Ada";
    ada.workspace_id = storage::WorkspaceId{1};
    ada.desk = window::DeskId{4};
    world.desks.terminals = {shell};
    world.desks.agents = {ada};
    struct Case {
        const char* why;
        std::function<void(window::WindowState&)> select;
        // Expected width of the inspector; empty means that none is drawn and the page keeps the
        // full width.
        std::optional<float> width;
    } cases[] = {
        {"terminal", [](window::WindowState& w) { window::select_terminal_desk(w, window::DeskId{3}); }, 510.0f},
        {"narrowed below its least width",
         [](window::WindowState& w) {
             window::select_terminal_desk(w, window::DeskId{3});
             // Below the least width, so 330 is used instead and the inspector starts at 1380 -
             // 330 = 1050.
             w.terminal_inspector_width = 100.0f;
         },
         330.0f},
        {"agent", [](window::WindowState& w) { window::select_agent_desk(w, window::DeskId{4}); }, 430.0f},
        {"agent narrowed below its least width",
         [](window::WindowState& w) {
             window::select_agent_desk(w, window::DeskId{4});
             // A chat inspector has its own stored width and its own least value, 340. The
             // narrowing of the terminal's inspector above therefore does not affect the agent
             // cases.
             w.chat_inspector_width = 100.0f;
         },
         340.0f},
        {"a desk that is gone", [](window::WindowState& w) { window::select_agent_desk(w, window::DeskId{9}); },
         std::nullopt},
        {"the settings page",
         [](window::WindowState& w) {
             window::select_terminal_desk(w, window::DeskId{3});
             // The desk stays selected, but an application page covers the workspace, so its
             // inspector is not drawn.
             w.settings_page_open = true;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        c.select(app->window);
        // Cleared per case, because a rectangle left by the case before would look like an
        // inspector drawn now.
        world.inspector.reset();
        // The page has to end where the inspector begins, for instance at 1380 - 430 = 950 for an
        // agent. draw_page() makes this check during the frame.
        script.page_right = 1380.0f - c.width.value_or(0.0f);
        frame(*app);
        if (!c.width) {
            EXPECT_FALSE(world.inspector) << c.why;
            continue;
        }
        EXPECT_EQ(world.inspector, (ui::Rect{1380.0f - *c.width, 41, 1380, 772})) << c.why;
        // Wrapped in a string_view so that the text is compared; comparing the bare pointers would
        // not do that.
        if (std::string_view(c.why) == "terminal" || std::string_view(c.why) == "agent") {
            EXPECT_EQ(script.page.page, core::pages::kCampus) << c.why << ": the campus stays beside it";
        }
        app->window.settings_page_open = false;
    }
}

}  // namespace
}  // namespace vantoril::app
