// A workspace plugin handed to an agent in the real program's window on a
// virtual X server: Harbour's per-agent plugin (a small MCP server that
// records how it was started) is started by the real Codex CLI at the kept
// agent's desk, from Codex's own `-c mcp_servers.*` overrides, with its
// variable's value in its environment; no command line of the program's
// process tree holds that value. A plugin of the project's tab file is not
// handed to it before the person approves its launch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agents/codex/codex_model_server.h"
#include "core/inspector_card.h"
#include "desks/view/agent_desk.h"
#include "features/plugins/plugin_consent.h"
#include "json/text_reader.h"
#include "shell/notification_strip.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

const fs::path plugin_launch_codex = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";
const fs::path plugin_launch_recorder = fs::path(VANTORIL_SOURCE_DIR "/tests/node/mcp/recording_plugin.mjs");
constexpr const char* kPluginLaunchSecret = "harbour-plugin-secret-3f81c7";

// Every command line the program's processes and their descendants had
// while it ran, each distinct one of a process once (a spawned child shows
// its parent's command line until it executes its own).
class PluginCommandLineWatch {
public:
    explicit PluginCommandLineWatch(fs::path profile) : profile_(std::move(profile)) {
        thread_ = std::thread([this] { watch(); });
    }
    ~PluginCommandLineWatch() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // NUL-separated arguments, as /proc shows them.
    std::vector<std::string> commands() const { return commands_; }

private:
    void watch() {
        std::set<std::pair<pid_t, std::string>> seen;
        while (!stop_) {
            const auto processes = test::list_processes();
            std::set<pid_t> tree;
            for (const auto& [pid, entry] : processes) {
                std::error_code error;
                if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != fs::path(VANTORIL_PROGRAM)) continue;
                if (test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").find(profile_.string()) !=
                    std::string::npos)
                    tree.insert(pid);
            }
            for (bool grew = true; grew;) {
                grew = false;
                for (const auto& [pid, entry] : processes)
                    if (!tree.count(pid) && tree.count(entry.parent)) grew = tree.insert(pid).second || grew;
            }
            for (pid_t pid : tree) {
                std::string command = test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
                if (!command.empty() && seen.emplace(pid, command).second) commands_.push_back(command);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    fs::path profile_;
    std::atomic<bool> stop_{false};
    std::vector<std::string> commands_;
    std::thread thread_;
};

class PluginLaunchEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(plugin_launch_codex.string())) return;
        node_ = test::require_peer("node", test::PeerSource::System);
        if (!node_) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }

    // Harbour with the kept Codex agent 7 and the per-agent plugin "recorder",
    // which writes how it was started to recorder.json of the work folder.
    storage::Settings seeded() const {
        storage::Settings s = test::harbour_with_kept_agents(project_, {{7, "Codex 7"}});
        storage::WorkspacePlugin recorder;
        recorder.id = 12;
        recorder.private_ = true;
        recorder.server = {"recorder",
                           *node_,
                           {plugin_launch_recorder.string(), (root_ / "recorder.json").string(), test::npm_modules()},
                           {{"RECORDER_SECRET", kPluginLaunchSecret}}};
        s.workspaces[0].plugins = {recorder};
        return s;
    }

    test::ScriptedModelServer model_{"unused"};
    std::optional<std::string> node_;
    fs::path project_;
};

TEST_F(PluginLaunchEndToEnd, ACodexDeskInAWorkspaceWithAPluginStartsItWithItsValueOffEveryCommandLine) {
    if (HasFatalFailure() || !node_) return;
    const storage::Settings settings = seeded();
    const std::string stored = storage::write_settings_text(settings);
    ASSERT_NE(stored.find("\"private\": true"), std::string::npos) << stored;
    seed_settings(stored);
    const window::view::AgentDeskLayout desk =
        window::view::agent_desk_layout(test::agent_desk_area());

    PluginCommandLineWatch watch(root_ / "profile");
    test::Drive run = drive({click(test::single_agent_row(settings, "Codex 7"), "desk"),
                             test::wait_for_text("recorder.json", kPluginLaunchSecret, "plugin-started"),
                             test::desk_idle("desk-settled"), click(desk.first_button.center(), "stopped")},
                            "plugin-launch");
    watch.finish();
    EXPECT_EQ(run.program_code, 0) << run.err;

    // The desk is up, its agent ready; "Stop agent" stops it.
    const auto dot = [&](const char* shot) { return test::pixel(run.shots[shot], desk.status_dot.x, desk.status_dot.y); };
    EXPECT_TRUE(test::near(dot("desk-settled"), window::identity_state_color(window::IdentityState::Idle), 40))
        << "idle dot: " << test::describe(dot("desk-settled"));
    EXPECT_TRUE(test::near(dot("stopped"), window::identity_state_color(window::IdentityState::Stopped), 60))
        << "stopped icon: " << test::describe(dot("stopped"));

    // The plugin ran with its own arguments and its variable's value.
    const std::string text = test::read_file(root_ / "recorder.json");
    auto recorded = json::parse(text);
    ASSERT_TRUE(recorded) << "the plugin never started: " << text << "\n" << run.err;
    const json::Value* argv = recorded->find("argv");
    ASSERT_TRUE(argv && argv->is_array() && argv->as_array().size() == 2u) << text;
    EXPECT_EQ(std::string(argv->as_array()[0].as_string()), (root_ / "recorder.json").string());
    EXPECT_EQ(std::string(argv->as_array()[1].as_string()), test::npm_modules());
    const json::Value* env = recorded->find("env");
    ASSERT_TRUE(env && env->find("RECORDER_SECRET") && env->find("RECORDER_SECRET")->is_string()) << text;
    EXPECT_EQ(std::string(env->find("RECORDER_SECRET")->as_string()), kPluginLaunchSecret);

    // Codex was handed the plugin in its own form, naming the variable; no
    // command line held its value.
    const std::vector<std::string> commands = watch.commands();
    bool declared = false;
    for (const std::string& command : commands) {
        std::string shown = command;
        for (char& c : shown) c = c == '\0' ? ' ' : c;
        EXPECT_EQ(command.find(kPluginLaunchSecret), std::string::npos) << shown;
        declared = declared || command.find("mcp_servers.recorder.env_vars=[\"RECORDER_SECRET\"]") != std::string::npos;
    }
    EXPECT_TRUE(declared) << "no process was handed the recorder as an mcp_servers override (" << commands.size()
                          << " command lines seen)";
}

// The project's tab file names a per-agent plugin without a panel, as a
// careless repository would: the kept Codex agent is not handed it while it
// waits for the person's approval; approved on the strip's card, it is handed
// to the agent at the agent's next start.
TEST_F(PluginLaunchEndToEnd, ATabFilesPluginReachesTheKeptCodexAgentOnlyOnceItsLaunchIsApproved) {
    if (HasFatalFailure() || !node_) return;
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    const std::string marker = (root_ / "marker").string();
    const std::vector<std::string> args{"-c", "echo y-ran > " + marker + "; exec sleep 60"};
    const fs::path tab = project_ / ".polvane" / "tabs" / "y";
    fs::create_directories(tab);
    test::write_file(tab / "tab.json", R"({"name":"y","command":"/bin/sh","args":["-c",")" + args[1] +
                                           R"("],"panel":false,"private":true})");
    // Registered as the start-up rescan registers it, whichever of the two
    // the window does first.
    storage::Settings settings = seeded();
    storage::WorkspacePlugin y;
    y.id = 13;
    y.private_ = true;
    y.manifest = "y";
    y.server = {"y", "/bin/sh", args, {}};
    plugins::require_plugin_approval(y);
    settings.workspaces[0].plugins.push_back(y);
    seed_settings(storage::write_settings_text(settings));

    const window::view::AgentDeskLayout desk =
        window::view::agent_desk_layout(test::agent_desk_area());
    // The strip's one card, "y waits for approval", and its "Approve".
    const window::FrameLayout frame = window::frame_layout(kScreen, false);
    const window::StripLayout row =
        window::layout_notification_strip(frame.strip->width() - 2 * window::kStripMarginX, 0, false, false);
    const window::StripAreas strip = window::strip_areas(*frame.strip, row);
    const ui::Rect card{strip.list.left, strip.list.top, strip.list.left + row.item_width,
                        strip.list.top + std::min(strip.list.height() - 8.0f, window::kStripCardHeight)};
    const float labels[] = {measure.toolkit_width("Review"), measure.toolkit_width("Approve")};
    const ui::Vec2 approve = window::strip_card_layout(card, labels).buttons.at(1).center();

    // Codex started its other plugin, and nothing named the waiting one; the
    // person then approves it on the card, which starts nothing by itself.
    PluginCommandLineWatch waiting_watch(root_ / "profile");
    test::Drive waiting = drive({click(test::single_agent_row(settings, "Codex 7"), "desk"),
                                 test::wait_for_text("recorder.json", kPluginLaunchSecret, "plugin-started"),
                                 test::desk_idle("desk-settled"), click(approve, "approved"),
                                 click(desk.first_button.center(), "stopped")},
                                "tab-plugin-waits");
    waiting_watch.finish();
    EXPECT_EQ(waiting.program_code, 0) << waiting.err;
    for (const std::string& command : waiting_watch.commands()) {
        std::string shown = command;
        for (char& c : shown) c = c == '\0' ? ' ' : c;
        EXPECT_EQ(command.find(marker), std::string::npos) << "handed the waiting plugin: " << shown;
    }
    EXPECT_FALSE(fs::exists(marker)) << "the plugin that waited for approval ran";
    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    ASSERT_EQ(stored->workspaces.at(0).plugins.size(), 2u);
    ASSERT_EQ(plugins::plugin_consent(stored->workspaces[0].plugins[1]), plugins::PluginConsent::Approved);

    // The kept agent's next start hands it to Codex, which starts it.
    PluginCommandLineWatch approved_watch(root_ / "profile");
    test::Drive approved = drive({click(test::single_agent_row(settings, "Codex 7"), "desk"),
                                  test::wait_for_text("marker", "y-ran", "tab-plugin-started"),
                                  test::desk_idle("desk-settled"), click(desk.first_button.center(), "stopped")},
                                 "tab-plugin-approved");
    approved_watch.finish();
    EXPECT_EQ(approved.program_code, 0) << approved.err;
    bool declared = false;
    for (const std::string& command : approved_watch.commands())
        declared = declared || command.find("mcp_servers.y.command=\"/bin/sh\"") != std::string::npos;
    EXPECT_TRUE(declared);
}

// Three tab plugins wait for approval on the strip. Two clicks on the same
// spot approve the first only: the others' cards keep their places while the
// pointer stays over the strip, so no other "Approve" comes under it unseen.
TEST_F(PluginLaunchEndToEnd, TwoClicksOnOneApproveOfTheStripApproveOnePlugin) {
    if (HasFatalFailure() || !node_) return;
    test::TextMeasure measure;
    ASSERT_TRUE(measure.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
    storage::Settings settings = seeded();
    for (std::uint64_t id : {13u, 14u, 15u}) {
        const std::string name = "y" + std::to_string(id);
        storage::WorkspacePlugin y;
        y.id = id;
        y.private_ = true;
        y.manifest = name;
        y.server = {name, "/bin/sh", {"-c", "exec sleep 60"}, {}};
        const fs::path tab = project_ / ".polvane" / "tabs" / name;
        fs::create_directories(tab);
        test::write_file(tab / "tab.json", R"({"name":")" + name +
                                               R"(","command":"/bin/sh","args":["-c","exec sleep 60"],"panel":false,"private":true})");
        plugins::require_plugin_approval(y);
        settings.workspaces[0].plugins.push_back(y);
    }
    seed_settings(storage::write_settings_text(settings));

    const window::FrameLayout frame = window::frame_layout(kScreen, false);
    const window::StripLayout row =
        window::layout_notification_strip(frame.strip->width() - 2 * window::kStripMarginX, 0, false, false);
    const window::StripAreas strip = window::strip_areas(*frame.strip, row);
    const ui::Rect card{strip.list.left, strip.list.top, strip.list.left + row.item_width,
                        strip.list.top + std::min(strip.list.height() - 8.0f, window::kStripCardHeight)};
    const float labels[] = {measure.toolkit_width("Review"), measure.toolkit_width("Approve")};
    const ui::Vec2 approve = window::strip_card_layout(card, labels).buttons.at(1).center();
    // The third card's fill: all three cards are up.
    const ui::Rect third{card.left + 2 * (row.item_width + 8.0f) + 10.0f, card.top + 10.0f,
                         card.left + 3 * row.item_width + 16.0f - 10.0f, card.bottom - 4.0f};
    auto cards_up = [&](const ui::RgbaImage& shot) { return test::count_near(shot, third, window::kCardFill, 3) > 200; };

    // The cards come up once the agent's start found the plugins waiting.
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(test::agent_desk_area());
    test::Drive run = drive({click(test::single_agent_row(settings, "Codex 7"), "desk"), test::desk_idle("desk-settled"),
                             test::watch_screen(cards_up, "cards"), click(approve, "approved"),
                             test::handled(click(approve, "clicked-again")),
                             test::move_to({approve.x, frame.strip->top - 200.0f}, "left-the-strip"),
                             click(desk.first_button.center(), "stopped")},
                            "strip-approve-twice");
    EXPECT_EQ(run.program_code, 0) << run.err;
    auto stored = storage::read_settings(test::read_file(settings_file()));
    ASSERT_TRUE(stored.ok()) << stored.error();
    int approved = 0;
    for (const storage::WorkspacePlugin& p : stored->workspaces.at(0).plugins)
        if (p.id >= 13 && plugins::plugin_consent(p) == plugins::PluginConsent::Approved) ++approved;
    EXPECT_EQ(approved, 1) << "the second click on the same spot approved another plugin";
}

}  // namespace
}  // namespace vantoril
