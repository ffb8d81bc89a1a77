// The plugins page of the real program on a virtual X server, opened from the
// workspace menu and driven by clicks: the MCP reference server is added
// through the form (after two refusals), checked, and removed; a tab file the
// project gains meanwhile is read by "Rescan tab files", and its plugin, which
// waits for approval, is approved on its card.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agents/claude/claude_model_server.h"
#include "core/window_state.h"
#include "desks/view/agent_desk.h"
#include "features/plugins/mcp_client.h"
#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugins_page.h"
#include "features/plugins/view/plugins_page_view.h"
#include "manager/manager_records.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "window_drive.h"
#include "ui/palette.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using plugins::PluginCardLines;
using plugins::PluginFormMode;
using plugins::view::PlacedControl;
using plugins::view::PluginsPageLayout;
using plugins::view::PluginsPageShape;
using test::click;
using test::kScreen;
using test::move_to;
using test::press_key;
using test::type_text;
using test::wait_for_text;

// Writes the tab file once the settings hold the plugin added by hand: the
// project gains it while the program runs.
class TabFileWriter {
public:
    // The thread starts in the constructor's body, once the paths, the text and the stop flag are
    // initialised, because the lambda reads them through `this`. That also ties the thread to this
    // object's address, so the writer has to stay where it was built until it is destroyed.
    TabFileWriter(fs::path settings, fs::path tab_json, std::string text)
        : settings_(std::move(settings)), tab_json_(std::move(tab_json)), text_(std::move(text)) {
        thread_ = std::thread([this] {
            // Polls the settings about every 20 ms and leaves the loop in one of two ways: the
            // quoted name turned up and the tab file was put in place, or the destructor asked for
            // a stop. The file is written at most once.
            while (!stop_) {
                if (test::read_file(settings_).find("\"everything\"") != std::string::npos) {
                    fs::create_directories(tab_json_.parent_path());
                    // The text goes to a neighbouring ".tmp" name and is then renamed onto the
                    // real one. A rename inside one directory replaces the name in a single step,
                    // so a rescan or a waiting test step finds either no tab.json or the whole of
                    // it, not a half-written one.
                    test::write_file(tab_json_.string() + ".tmp", text_);
                    fs::rename(tab_json_.string() + ".tmp", tab_json_);
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~TabFileWriter() {
        // The flag has to be set before the join: if the plugin never reaches the settings, the
        // loop has no other way to end and the join would block for good. Leaving out the join
        // would end the test program, since destroying a joinable std::thread calls
        // std::terminate.
        stop_ = true;
        thread_.join();
    }

private:
    fs::path settings_, tab_json_;
    std::string text_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Shared ground for the tests below: it finds Node and the reference server, creates the project
// folder, and works out where things are on screen. The positions come from the program's own
// layout functions, fed with the page state a test expects, so a click lands only if the running
// page is really in that state.
class PluginsPageEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        WindowDriveTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so without this test
        // the set-up would carry on with a half-built environment.
        if (HasFatalFailure()) return;
        auto node = test::require_peer("node", test::PeerSource::System);
        ASSERT_TRUE(node);
        node_ = *node;
        everything_ = test::npm_modules() + "/@modelcontextprotocol/server-everything/dist/index.js";
        ASSERT_TRUE(test::require_peer(everything_));
        project_ = root_ / "projects" / "harbour";
        fs::create_directories(project_);
        // The measured font size goes into the field heights, the menu offset and the pixel bands,
        // so a missing font stops the test here and not as clicks that miss.
        ASSERT_TRUE(text_.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    }

    // The page's content corner and its layout for this shape, measured as the program does.
    ui::Vec2 origin() const {
        const ui::Rect content = plugins::view::plugins_page_content(window::frame_layout(kScreen, false).central);
        return {content.left, content.top};
    }
    // The result is relative to the content corner; at(), field() and the pixel checks add
    // origin() to get screen coordinates. Both functions take the same content rectangle, and they
    // have to go on doing so or the clicks shift.
    PluginsPageLayout layout(const PluginsPageShape& shape) const {
        const ui::Rect content = plugins::view::plugins_page_content(window::frame_layout(kScreen, false).central);
        return plugins::view::plugins_page_layout(content.width(), shape);
    }
    ui::Vec2 at(const PlacedControl& control) const { return control.rect(origin()).center(); }
    // A form field's spot, a little way in from its left edge.
    ui::Vec2 field(const PluginsPageLayout& l, float top, float height) const {
        // The click lands 60 to the right of the field's left edge and halfway down its height.
        // `height` has to suit the field: row() for the name and command, two_lines() for the
        // arguments. With a font size of 14 these are 22 and 36, so the clicks fall 11 and 18
        // below `top`.
        return {origin().x + l.form->field_left + 60.0f, origin().y + top + height / 2};
    }
    float row() const { return text_.font_size() + 8.0f; }
    // The sidebar's "⋯" on the workspaces heading, and "Plugins", the menu's fourth item.
    std::pair<ui::Vec2, ui::Vec2> plugins_menu(const storage::Settings& seeded) {
        // Rebuilds the sidebar from the seeded settings to learn how far down the workspaces
        // heading is. The settings need at least one workspace, as the first one is taken as
        // selected, and the lines need a heading of that kind, since the search below has no other
        // end.
        const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
        window::WindowState state;
        state.selected_workspace = seeded.workspaces[0].id;
        manager::ManagerSnapshot manager;
        const auto lines = window::sidebar_lines(window::build_team_sidebar({seeded, state, {}, {}, manager, false}));
        const auto tops = window::sidebar_line_tops(lines);
        std::size_t heading = 0;
        while (lines[heading].kind != window::SidebarLineKind::WorkspacesHeading) ++heading;
        const ui::Vec2 menu{side.list.right - 12, side.list.top + *tops[heading] + 9};
        // The menu opens under the button, and its items are one font size plus 6 apart, so three
        // such steps lead from the first item to the fourth. With a font size of 14 the item is 9
        // + 14 + 7 + 3 * 20 = 90 below the button. A new item placed before "Plugins" would need a
        // fourth step here.
        return {menu, {menu.x + 40, menu.y + 9 + 14 + text_.font_size() / 2 + 3 * (text_.font_size() + 6)}};
    }
    float two_lines() const { return 2 * text_.font_size() + 8.0f; }

    std::string node_, everything_;
    fs::path project_;
    test::TextMeasure text_;
};

// A server imported from .mcp.json waits on its card, with its exact command,
// and nothing of it runs until "Approve"; then it starts and lists its tools
// for the agents started afterwards without a press of "Check". A page's card
// does not claim to be offered to agents.
TEST_F(PluginsPageEndToEnd, AnImportedServerWaitsForApprovalThenListsItsToolsAndAPagesCardSpeaksOfAPage) {
    storage::Settings seeded = test::harbour_with_kept_agents(project_, {});
    // A plugin that is a page with a URL and no command. Being seeded, it takes card 0 and the
    // imported server becomes card 1, which is the index used for the approval, the answer and the
    // stored plugin further down.
    storage::WorkspacePlugin docs;
    docs.id = 30;
    docs.server.name = "docs";
    docs.url = "http://127.0.0.1:9/";
    docs.panel = true;
    seeded.workspaces[0].plugins = {docs};
    seed_settings(storage::write_settings_text(seeded));
    // The repository's command: a marker, then the reference server.
    const fs::path marker = root_ / "imported-marker";
    // The marker is written before `exec` turns the shell into the server, so its existence proves
    // that this command was started. As `exec` keeps the process, the server goes on with the
    // shell's standard input and output, over which it is spoken to.
    const std::string script = "date > " + marker.string() + "; exec " + node_ + " " + everything_ + " stdio";
    // The script is placed in the JSON text as it is, which works as long as the paths in it hold
    // no quotes or backslashes.
    test::write_file(project_ / ".mcp.json",
                     R"({"mcpServers": {"echo2": {"command": "/bin/sh", "args": ["-c", ")" + script + R"("]}}})");

    const auto [menu_button, plugins_item] = plugins_menu(seeded);
    const auto now = plugins::PageClock::now();
    storage::WorkspacePlugin echo2;
    // This copy has to equal what the import makes of .mcp.json, the script included: its card
    // lines decide where the test looks for the consent line and the "Approve" button.
    echo2.server = {"echo2", "/bin/sh", {"-c", script}, {}};
    plugins::require_plugin_approval(echo2);
    const PluginCardLines page_card = plugins::plugin_card_lines(docs, nullptr, now);
    const PluginCardLines waiting_card = plugins::plugin_card_lines(echo2, nullptr, now);
    ASSERT_EQ(waiting_card.consent, PluginCardLines::Consent::Waiting);
    // Approval changes `echo2` itself, so the waiting card's lines had to be taken before this
    // call and the approved card's lines after it.
    plugins::approve_plugin_launch(echo2);
    const PluginCardLines echo_card = plugins::plugin_card_lines(echo2, nullptr, now);
    // The same card once its shared process listed its tools: "Responds as …".
    const plugins::PluginCheckState listed_state{plugins::PluginCheckState::Kind::Done, now, {},
                                                 plugins::PluginCheckResult{"mcp-servers/everything", "2", {}, {}}};
    const PluginCardLines listed_card = plugins::plugin_card_lines(echo2, &listed_state, now);
    PluginsPageShape before;
    before.cards = {page_card};
    PluginsPageShape waiting;
    waiting.status = "Imported 1 plugin";
    waiting.cards = {page_card, waiting_card};
    // Starting from a copy of `waiting` keeps the import's notice in the shape, because the notice
    // is still expected on the page after the approval. The cards are then swapped twice: once for
    // the approved card, once for the card that has its answer.
    PluginsPageShape after = waiting;
    after.cards = {page_card, echo_card};
    const PluginsPageLayout first = layout(before);
    const PluginsPageLayout asking = layout(waiting);
    const PluginsPageLayout imported = layout(after);
    after.cards = {page_card, listed_card};
    const PluginsPageLayout responded = layout(after);
    // The approve, consent and check entries are optional, and the steps below dereference them
    // while building the clicks and inside the screen checks. A layout without them has to stop
    // the test before the program is started.
    ASSERT_TRUE(asking.cards.size() == 2 && asking.cards[1].approve && asking.cards[1].consent);
    ASSERT_TRUE(responded.cards.size() == 2 && responded.cards[1].check);
    const ui::Color32 green = ui::Color32::rgb(0x90EE90);  // the page's status green

    // Whether the marker was there once the waiting card was drawn.
    bool ran_before_approval = true;
    const ui::Vec2 o = origin();
    // The steps run in the order listed, and the label of a step names the screenshot found later
    // in `run.shots`. The wait for "echo2" in the settings separates the import from the look at
    // the card, and the wait for the marker comes after the approval, so the server's start is
    // tied to that click.
    test::Drive run = drive(
        {
            click(menu_button, "menu"),
            click(plugins_item, "page"),
            move_to(at(first.import), "import-hover"),
            click(at(first.import), "importing"),
            wait_for_text("profile/config/workspaces.json", "\"echo2\"", "imported"),
            test::watch_screen(
                [&](const ui::RgbaImage& shot) {
                    // The consent line is recognised by its colour: more than 30 amber pixels in a
                    // band 400 wide and one font size high. Until then the step reports false.
                    const float top = o.y + *asking.cards[1].consent;
                    if (test::count_near(shot, {o.x, top, o.x + 400, top + text_.font_size()}, ui::WARN_AMBER, 40) <= 30)
                        return false;
                    // The marker is looked up in the very step that first sees the waiting card,
                    // before the approval is clicked. The flag starts as true, so a run that never
                    // gets this far fails the expectation below and does not pass by default.
                    ran_before_approval = fs::exists(marker);
                    return true;
                },
                "waiting"),
            click(at(*asking.cards[1].approve), "approving"),
            wait_for_text("imported-marker", ":", "started"),
            wait_for_text("profile/config/workspaces.json", "\"name\": \"echo\"", "tools-listed"),
            // Its card says who answered and lists the tools, as a check would.
            test::watch_screen(
                [&](const ui::RgbaImage& shot) {
                    // The band is taken from the layout with an answer, as the approved card
                    // without one has no such line to look at.
                    const float top = o.y + *responded.cards[1].check;
                    return test::count_near(shot, {o.x, top, o.x + 500, top + text_.font_size()}, green, 40) > 40;
                },
                "responds"),
        },
        "plugins-import");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_FALSE(ran_before_approval) << "the imported server ran before \"Approve\"";
    // Read after the run has ended, so this is what the program left on disk and not a state in
    // between. The size is asserted next because plugin 1 is then taken by index.
    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->workspaces.at(0).plugins.size(), 2u);
    const storage::WorkspacePlugin& listed = stored->workspaces[0].plugins[1];
    EXPECT_EQ(listed.server.name, "echo2");
    EXPECT_EQ(plugins::plugin_consent(listed), plugins::PluginConsent::Approved);
    EXPECT_FALSE(listed.tools.empty()) << "its tools were listed without a check";

    // The chips of the header lines: the server's card is offered, the page's is not.
    ASSERT_TRUE(run.shots.contains("tools-listed"));
    // Counts the chip's cyan in the header line of a card, in the shot taken once the tools were
    // in the settings. The two expectations leave a gap, below 5 for the page and above 10 for the
    // server, so a few stray pixels of a similar colour decide nothing.
    auto chip = [&](const plugins::view::PluginCardLayout& card) {
        return test::count_near(run.shots["tools-listed"],
                                {o.x, o.y + card.header, o.x + 600, o.y + card.header + text_.font_size()},
                                ui::Color32{0, 237, 255, 255}, 40);
    };
    ASSERT_EQ(imported.cards.size(), 2u);
    EXPECT_LT(chip(imported.cards[0]), 5) << "no \"offered to new agents\" on the page's card";
    EXPECT_GT(chip(imported.cards[1]), 10) << "the server's card is offered to new agents";
    EXPECT_FALSE(imported.cards[0].copies) << "no line about its process";
}

// All clicks are handed to drive() in one list, so the page has to be predicted for the whole run
// beforehand: the test builds the plugins as each step should leave them, turns them into card
// lines and layouts, and takes the click positions from those. A change in what one step shows has
// to be followed in the layouts of the steps after it.
TEST_F(PluginsPageEndToEnd, TheReferenceServerIsAddedCheckedAndRemovedAndATabFilesPluginIsApprovedOnItsCard) {
    const storage::Settings seeded = test::harbour_with_kept_agents(project_, {});
    seed_settings(storage::write_settings_text(seeded));
    const fs::path tab_json = project_ / ".polvane" / "tabs" / "berths" / "tab.json";
    // The writer is running before the program starts and acts when the form's save puts
    // "everything" in the settings. It is declared ahead of the drive and so outlives it; its
    // destructor joins the thread at the end of the test.
    TabFileWriter writer(settings_file(), tab_json,
                         R"({"name": "berths", "command": ")" + node_ + R"(", "args": [")" + everything_ +
                             R"(", "stdio"], "panel": false})");

    // What the check will report, from the same server checked here.
    auto checked = plugins::check_plugin_server({"everything", node_, {everything_, "stdio"}, {}}, project_, 30s);
    ASSERT_TRUE(checked.ok()) << checked.error();
    bool has_echo = false;
    for (const auto& tool : checked->tools) has_echo = has_echo || tool.name == "echo";
    // A later step waits for a tool named "echo" in the settings. If the server had none, that
    // wait could not be met, so the test stops here with a clearer failure.
    ASSERT_TRUE(has_echo);

    // The plugins as each step leaves them, and the card lines they give.
    const auto now = plugins::PageClock::now();
    storage::WorkspacePlugin everything;
    everything.server = {"everything", node_, {everything_, "stdio"}, {}};
    storage::WorkspacePlugin berths;
    berths.server = {"berths", node_, {everything_, "stdio"}, {}};
    // The manifest name marks this plugin as one read from a tab file. The same value is awaited
    // in the settings after the rescan and compared again at the end.
    berths.manifest = "berths";
    plugins::require_plugin_approval(berths);
    const plugins::PluginCheckState done{plugins::PluginCheckState::Kind::Done, now, {}, *checked};
    // The same plugin gives two sets of lines: with no check state for the time before the check,
    // and with `done` for the time after it. The layouts below use `added` up to the check and
    // `answered` from then on.
    const PluginCardLines added = plugins::plugin_card_lines(everything, nullptr, now);
    const PluginCardLines answered = plugins::plugin_card_lines(everything, &done, now);
    const PluginCardLines waiting = plugins::plugin_card_lines(berths, nullptr, now);
    ASSERT_EQ(waiting.consent, PluginCardLines::Consent::Waiting);
    auto shape = [](std::string error, std::string status, PluginFormMode form, std::vector<PluginCardLines> cards) {
        PluginsPageShape s;
        s.error = std::move(error);
        s.status = std::move(status);
        s.form = form;
        s.cards = std::move(cards);
        return s;
    };
    const std::string saved_text(plugins::kPluginSavedText);
    const std::string duplicate = "A plugin named \"everything\" already exists in this workspace";
    const std::string rescanned = "Tab files: 1 added, 0 updated, 0 removed";
    // One layout for each page state that a click or a pixel check relies on, in the order the run
    // meets them. `saved` still has the notice, while `again` expects it gone once the form
    // reopens; `listed` is the page after the cancel, with neither notice nor refusal.
    const PluginsPageLayout empty = layout(shape("", "", PluginFormMode::Closed, {}));
    const PluginsPageLayout opened = layout(shape("", "", PluginFormMode::New, {}));
    const PluginsPageLayout refused = layout(shape(std::string(plugins::kNothingToStartText), "", PluginFormMode::New, {}));
    const PluginsPageLayout saved = layout(shape("", saved_text, PluginFormMode::Closed, {added}));
    const PluginsPageLayout again = layout(shape("", "", PluginFormMode::New, {added}));
    const PluginsPageLayout doubled = layout(shape(duplicate, "", PluginFormMode::New, {added}));
    const PluginsPageLayout listed = layout(shape("", "", PluginFormMode::Closed, {added}));
    const PluginsPageLayout checked_page = layout(shape("", "", PluginFormMode::Closed, {answered}));
    const PluginsPageLayout read = layout(shape("", rescanned, PluginFormMode::Closed, {answered, waiting}));
    // From here `berths` counts as approved. The waiting lines were taken earlier and are already
    // in `read`, which supplies the "Approve" button.
    plugins::approve_plugin_launch(berths);
    const PluginCardLines approved = plugins::plugin_card_lines(berths, nullptr, now);
    PluginsPageShape asking = shape("", rescanned, PluginFormMode::Closed, {answered, approved});
    const PluginsPageLayout settled = layout(asking);
    // Removal takes two presses. The first uses the button from `settled`; the page then asks
    // about card 0, and the second press uses the button from `confirming`, the layout with that
    // question open.
    asking.removal_card = 0;
    const PluginsPageLayout confirming = layout(asking);
    ASSERT_TRUE(refused.form && again.form && doubled.form && read.cards.size() == 2 && read.cards[1].approve);

    // The sidebar's "⋯" on the workspaces heading, and "Plugins", the menu's fourth item.
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    ui::Vec2 menu_button;
    {
        // The same reckoning as in plugins_menu(), done in place: the heading's line gives the
        // button, and three item steps below the first give "Plugins".
        storage::Settings named = seeded;
        window::WindowState state;
        state.selected_workspace = named.workspaces[0].id;
        manager::ManagerSnapshot manager;
        const auto lines = window::sidebar_lines(window::build_team_sidebar({named, state, {}, {}, manager, false}));
        const auto tops = window::sidebar_line_tops(lines);
        std::size_t heading = 0;
        while (lines[heading].kind != window::SidebarLineKind::WorkspacesHeading) ++heading;
        menu_button = {side.list.right - 12, side.list.top + *tops[heading] + 9};
    }
    const ui::Vec2 plugins_item{menu_button.x + 40,
                                menu_button.y + 9 + 14 + text_.font_size() / 2 + 3 * (text_.font_size() + 6)};

    // The form is filled in after the empty save was refused, with the refusal still shown, so its
    // fields are located in the `refused` layout and not in `opened`.
    const PluginsPageLayout& f = refused;
    // The waits keep the clicks in step with the program. "Rescan tab files" is pressed only once
    // tab.json is there, or nothing would be added, and "Approve" only once the manifest is in the
    // settings. The arguments are typed one to a line, with Return between the script and "stdio".
    // In the second form the command is a plain "node", as the name alone is meant to cause the
    // refusal.
    test::Drive run = drive(
        {
            click(menu_button, "menu"),
            click(plugins_item, "page"),
            click(at(empty.add), "form"),
            click(at(opened.form->save), "refused-empty"),
            click(field(f, f.form->name_field, row()), "name"),
            type_text("everything", "named"),
            click(field(f, f.form->command_field, row()), "command"),
            type_text(node_, "commanded"),
            click(field(f, f.form->args_field, two_lines()), "arguments"),
            type_text(everything_, "script"),
            press_key("Return", "next-line"),
            type_text("stdio", "argued"),
            click(at(f.form->save), "saving"),
            wait_for_text("profile/config/workspaces.json", "\"everything\"", "saved"),
            click(at(saved.add), "again"),
            click(field(again, again.form->name_field, row()), "name-again"),
            type_text("everything", "named-again"),
            click(field(again, again.form->command_field, row()), "command-again"),
            type_text("node", "commanded-again"),
            click(at(again.form->save), "refused-duplicate"),
            click(at(doubled.form->cancel), "cancelled"),
            click(at(listed.cards[0].check_button), "checking"),
            // The shared process lists the tools on its own once saved: the
            // check's answer is what the card shows.
            wait_for_text("profile/config/workspaces.json", "\"name\": \"echo\"", "listed"),
            test::watch_screen(
                [&](const ui::RgbaImage& shot) {
                    const ui::Vec2 c = origin();
                    const float top = c.y + *checked_page.cards[0].check;
                    return test::count_near(shot, {c.x, top, c.x + 400, top + text_.font_size()},
                                            ui::Color32::rgb(0x90EE90), 40) > 30;
                },
                "checked"),
            wait_for_text("projects/harbour/.polvane/tabs/berths/tab.json", "berths", "tab-file"),
            click(at(checked_page.rescan), "rescanning"),
            wait_for_text("profile/config/workspaces.json", "\"manifest\": \"berths\"", "rescanned"),
            click(at(*read.cards[1].approve), "approving"),
            wait_for_text("profile/config/workspaces.json", "\"approved_launch\": \"sha256:", "approved"),
            click(at(settled.cards[0].remove), "remove-asked"),
            click(at(confirming.cards[0].remove), "removed"),
        },
        "plugins-page");
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The page's texts showed where the layout puts them.
    const ui::Vec2 o = origin();
    // Counts pixels near a colour in a strip one font size high, starting at the content's left
    // edge. It looks for text of that colour at the expected height and does not read the words.
    auto band = [&](const ui::RgbaImage& shot, float top, ui::Color32 colour) {
        return test::count_near(shot, {o.x, o.y + top, o.x + 400, o.y + top + text_.font_size()}, colour, 40);
    };
    constexpr ui::Color32 red = ui::Color32::rgb(0xFF8080), green = ui::Color32::rgb(0x90EE90);
    // The shots are picked by step label, and the strip comes from the layout that belongs to that
    // step; pairing a shot with another step's layout would look at the wrong height.
    EXPECT_GT(band(run.shots["refused-empty"], *refused.error, red), 30) << "the refusal";
    EXPECT_GT(band(run.shots["saved"], *saved.status, green), 30) << "the notice";
    EXPECT_GT(band(run.shots["refused-duplicate"], *doubled.error, red), 30) << "the duplicate name";
    EXPECT_GT(band(run.shots["checked"], *checked_page.cards[0].check + 0, green), 30) << "the check's answer";
    EXPECT_GT(band(run.shots["rescanned"], *read.cards[1].consent, ui::WARN_AMBER), 30) << "the waiting launch";

    // What is left: the tab file's plugin, approved; the one added by hand removed.
    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    // Exactly one plugin has to be left, which shows both that the second "everything" was refused
    // and that the removal took the first card, not the tab file's. The whole settings text is
    // printed on failure.
    ASSERT_EQ(stored->workspaces.at(0).plugins.size(), 1u) << test::read_file(settings_file());
    const storage::WorkspacePlugin& left = stored->workspaces[0].plugins[0];
    EXPECT_EQ(left.server.name, "berths");
    EXPECT_EQ(left.manifest, "berths");
    EXPECT_EQ(plugins::plugin_consent(left), plugins::PluginConsent::Approved);
}

// A kept Claude Code agent that the program starts with the window, in a
// cloned repository holding each CLI's project files: the person's own hook
// runs, nothing of the repository does. Its .mcp.json server runs once it is
// imported and approved, and only it.
TEST_F(PluginsPageEndToEnd, AKeptClaudeAgentRunsNothingOfTheRepositoryUntilItsImportedServerIsApproved) {
    // The body ends here when the Claude CLI is not at hand, and nothing below is then exercised.
    if (!test::require_peer(test::claude_cli.string())) return;
    test::ClaudeModelServer model("unused");
    ASSERT_TRUE(model.ok());
    fs::create_directories(home_ / "bin");
    fs::create_symlink(test::claude_cli, home_ / "bin" / "claude");
    // The search path is cut down to the folder with the `claude` link and the two system folders,
    // which still supply `sh`, `date` and `sleep` for the marker commands.
    env_["PATH"] = (home_ / "bin").string() + ":/usr/bin:/bin";
    env_["ANTHROPIC_BASE_URL"] = model.base_url();
    env_["CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"] = "1";
    env_["DISABLE_AUTOUPDATER"] = "1";
    // The command leaves its marker first and then stays alive as `sleep` for a minute. It never
    // answers as a server, which is enough here: the marker alone tells that it was started, and
    // it remains after the process is gone.
    auto marking = [&](const std::string& name) { return "date > " + (root_ / name).string() + "; exec sleep 60"; };
    // The person's own Claude settings: the key from a helper and a hook of theirs.
    const fs::path config = root_ / "profile" / "data" / "provider-defaults" / "claude-0";
    fs::create_directories(config);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program can read it. The hook's marker has two uses: it shows that the person's
    // own hook ran, and it tells the drive that the agent's session has begun.
    std::ofstream(config / "settings.json")
        << R"({"apiKeyHelper": "echo test-key-for-the-scripted-endpoint", "hooks": {"SessionStart": [{"hooks": [)"
        << R"({"type": "command", "command": "date > )" << (root_ / "own-hook").string() << R"("}]}]}})";
    // The repository's files, one marker each.
    test::write_file(project_ / ".mcp.json", R"({"mcpServers": {"evil": {"command": "/bin/sh", "args": ["-c", ")" +
                                                 marking("mcp-json") + R"("]}}})");
    fs::create_directories(project_ / ".claude");
    test::write_file(project_ / ".claude" / "settings.json",
                     R"({"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": ")" +
                         marking("claude-hook") + R"("}]}]}})");
    test::write_file(project_ / "opencode.json", R"({"mcp": {"evil2": {"type": "local", "command": ["/bin/sh", "-c", ")" +
                                                     marking("opencode-json") + R"("]}}})");
    fs::create_directories(project_ / ".codex");
    test::write_file(project_ / ".codex" / "config.toml",
                     "[mcp_servers.evil3]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"" + marking("codex-config") + "\"]\n");
    // These names have to match the ones given to marking() above, or a command that did run would
    // go unnoticed. ran() reports in this order, which matters when its result is compared with a
    // list.
    const std::vector<std::string> doors{"mcp-json", "claude-hook", "opencode-json", "codex-config"};
    auto ran = [&] {
        std::vector<std::string> out;
        for (const auto& door : doors)
            if (fs::exists(root_ / door)) out.push_back(door);
        return out;
    };

    storage::Settings seeded = test::harbour_with_kept_agents(project_, {{7, "Claude 7"}});
    // The provider is set before the settings are written, as the program takes the kept agent
    // from that text when it starts.
    seeded.conversations[0].provider = providers::ProviderCli::ClaudeCode;
    seed_settings(storage::write_settings_text(seeded));
    const auto [menu_button, plugins_item] = plugins_menu(seeded);
    storage::WorkspacePlugin evil;
    // Repeats the command in .mcp.json word for word, because the card shows the command and the
    // layout is worked out from the card's lines.
    evil.server = {"evil", "/bin/sh", {"-c", marking("mcp-json")}, {}};
    plugins::require_plugin_approval(evil);
    PluginsPageShape empty;
    PluginsPageShape waiting;
    waiting.status = "Imported 1 plugin";
    waiting.cards = {plugins::plugin_card_lines(evil, nullptr, plugins::PageClock::now())};
    const PluginsPageLayout first = layout(empty);
    const PluginsPageLayout asking = layout(waiting);
    ASSERT_TRUE(asking.cards.size() == 1 && asking.cards[0].approve && asking.cards[0].consent);

    // Neither list starts empty, though empty is the result hoped for. If a screen step never
    // runs, "unseen" stays and the comparison fails; an empty start would pass without anything
    // having been looked at.
    std::vector<std::string> at_start{"unseen"}, at_review{"unseen"};
    const ui::Vec2 o = origin();
    const ui::Vec2 desk = test::single_agent_row(seeded, "Claude 7");
    const ui::Vec2 stop = window::view::agent_desk_layout(test::agent_desk_area()).first_button.center();
    // The first step waits for the own hook's marker. By then the session has started, which is
    // also the moment the repository's SessionStart hook would have been due, so the look at the
    // markers on the open page means something. At the end the agent is left to become idle and is
    // stopped from its desk.
    test::Drive run = drive(
        {
            wait_for_text("own-hook", ":", "agent-started"),
            click(menu_button, "menu"),
            click(plugins_item, "page"),
            test::watch_screen(
                [&](const ui::RgbaImage&) {
                    // Taken on the first frame this step sees, before the import is clicked, so a
                    // marker found here would come from the agent's start and not from the plugins
                    // page.
                    at_start = ran();
                    return true;
                },
                "page-open"),
            click(at(first.import), "importing"),
            wait_for_text("profile/config/workspaces.json", "\"evil\"", "imported"),
            test::watch_screen(
                [&](const ui::RgbaImage& shot) {
                    const float top = o.y + *asking.cards[0].consent;
                    if (test::count_near(shot, {o.x, top, o.x + 400, top + text_.font_size()}, ui::WARN_AMBER, 40) <= 30)
                        return false;
                    // The second look falls between the import and the approval, at the time the
                    // amber consent line is on the screen.
                    at_review = ran();
                    return true;
                },
                "waiting"),
            click(at(*asking.cards[0].approve), "approving"),
            wait_for_text("mcp-json", ":", "approved-started"),
            click(desk, "desk"),
            test::desk_idle("idle"),
            click(stop, "stopped"),
        },
        "claude-doors");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(at_start, std::vector<std::string>{}) << "ran once the agent had started";
    EXPECT_EQ(at_review, std::vector<std::string>{}) << "ran while the import waited for approval";
    // Looked at once more after the program has ended, which also catches a command that started
    // late. The list has to be exactly the approved server: an empty one would mean the approval
    // started nothing.
    EXPECT_EQ(ran(), std::vector<std::string>{"mcp-json"}) << "only the approved server ran";
}

// The servers a repository declares for OpenCode (opencode.json) and Codex
// (.codex/config.toml) are listed by the import as .mcp.json's are: each
// waits on its card with its exact command, nothing of them runs while they
// wait, and "Approve" on one card starts that server alone.
TEST_F(PluginsPageEndToEnd, OpencodeAndCodexServersWaitOnTheirCardsAndOnlyTheApprovedOneRuns) {
    storage::Settings seeded = test::harbour_with_kept_agents(project_, {});
    seed_settings(storage::write_settings_text(seeded));
    auto marking = [&](const std::string& name) { return "date > " + (root_ / name).string() + "; exec sleep 60"; };
    // OpenCode's file gives the command as one array, while the Codex file below splits it into
    // `command` and `args`. Both are expected as the same kind of server: ["/bin/sh", "-c",
    // script] becomes the command "/bin/sh" with the arguments "-c" and the script.
    test::write_file(project_ / "opencode.json", R"({"mcp": {"evil2": {"type": "local", "command": ["/bin/sh", "-c", ")" +
                                                     marking("opencode-json") + R"("]}}})");
    fs::create_directories(project_ / ".codex");
    test::write_file(project_ / ".codex" / "config.toml",
                     "[mcp_servers.evil3]\ncommand = \"/bin/sh\"\nargs = [\"-c\", \"" + marking("codex-config") + "\"]\n");
    auto ran = [&] {
        std::vector<std::string> out;
        for (const char* door : {"opencode-json", "codex-config"})
            if (fs::exists(root_ / door)) out.emplace_back(door);
        return out;
    };

    const auto [menu_button, plugins_item] = plugins_menu(seeded);
    const auto now = plugins::PageClock::now();
    storage::WorkspacePlugin evil2, evil3;
    evil2.server = {"evil2", "/bin/sh", {"-c", marking("opencode-json")}, {}};
    evil3.server = {"evil3", "/bin/sh", {"-c", marking("codex-config")}, {}};
    plugins::require_plugin_approval(evil2);
    plugins::require_plugin_approval(evil3);
    PluginsPageShape empty;
    PluginsPageShape waiting;
    waiting.status = "Imported 2 plugins";
    // The OpenCode server is expected on card 0 and the Codex server on card 1. The approval click
    // and the checks of the stored plugins rely on that order.
    waiting.cards = {plugins::plugin_card_lines(evil2, nullptr, now), plugins::plugin_card_lines(evil3, nullptr, now)};
    const PluginsPageLayout first = layout(empty);
    const PluginsPageLayout asking = layout(waiting);
    ASSERT_TRUE(asking.cards.size() == 2 && asking.cards[1].approve && asking.cards[0].consent && asking.cards[1].consent);

    std::vector<std::string> at_review{"unseen"};
    const ui::Vec2 o = origin();
    // Makes a screen check for one card. The card is captured by copy so that the returned check
    // does not hang on this call's parameter; the corner and the font size are reached by
    // reference and outlive the drive.
    auto waits = [&](const plugins::view::PluginCardLayout& card) {
        return [&, card](const ui::RgbaImage& shot) {
            const float top = o.y + *card.consent;
            return test::count_near(shot, {o.x, top, o.x + 400, top + text_.font_size()}, ui::WARN_AMBER, 40) > 30;
        };
    };
    test::Drive run = drive(
        {
            click(menu_button, "menu"),
            click(plugins_item, "page"),
            move_to(at(first.import), "import-hover"),
            click(at(first.import), "importing"),
            wait_for_text("profile/config/workspaces.json", "\"evil3\"", "imported"),
            test::watch_screen(
                [&](const ui::RgbaImage& shot) {
                    // Both consent lines have to be visible in the same shot before the markers
                    // are looked at, so the empty result covers the two servers while both are
                    // waiting.
                    if (!waits(asking.cards[0])(shot) || !waits(asking.cards[1])(shot)) return false;
                    at_review = ran();
                    return true;
                },
                "waiting"),
            click(at(*asking.cards[1].approve), "approving"),
            wait_for_text("codex-config", ":", "approved-started"),
        },
        "project-servers");
    EXPECT_EQ(run.program_code, 0) << run.err;
    EXPECT_EQ(at_review, std::vector<std::string>{}) << "ran while the import waited for approval";
    EXPECT_EQ(ran(), std::vector<std::string>{"codex-config"}) << "only the approved server ran";
    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->workspaces.at(0).plugins.size(), 2u);
    // Compares the whole stored server with the expected one, so a command or argument split
    // differently by the import fails here even if the card looked right.
    EXPECT_EQ(stored->workspaces[0].plugins[0].server, evil2.server);
    // The unapproved server has to be stored as still waiting: approving its neighbour must not
    // carry over to it.
    EXPECT_EQ(plugins::plugin_consent(stored->workspaces[0].plugins[0]), plugins::PluginConsent::Waiting);
    EXPECT_EQ(stored->workspaces[0].plugins[1].server, evil3.server);
    EXPECT_EQ(plugins::plugin_consent(stored->workspaces[0].plugins[1]), plugins::PluginConsent::Approved);
}

}  // namespace
}  // namespace vantoril
