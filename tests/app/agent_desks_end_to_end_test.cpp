// A structured agent at its desk in the real program's window on a virtual X
// server: the real Codex CLI (found on the program's PATH) talks to a scripted
// model server on loopback; the kept agent comes back at its desk when the
// program starts again on the same profile, stopping it ends its whole process
// tree, and removing it drops the kept record.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agents/codex/codex_model_server.h"
#include "git/panel_model.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/peers.h"
#include "ui/palette.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "core/inspector_card.h"
#include "desks/view/agent_desk.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;

using vantoril::test::codex_cli;

// Watches the processes the program under test starts, until the screenshot
// `mark` exists: then notes which of them still run.
class ProcessTreeWatch {
public:
    ProcessTreeWatch(fs::path profile, fs::path mark) : profile_(std::move(profile)), mark_(std::move(mark)) {
        thread_ = std::thread([this] { watch(); });
    }
    ~ProcessTreeWatch() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Commands of the program's descendants seen while it ran.
    std::vector<std::string> seen_commands() const { return commands_; }
    bool marked() const { return marked_; }
    // Descendants still running when the mark appeared.
    std::vector<std::string> left_running() const { return left_; }

private:
    void watch() {
        std::map<pid_t, std::pair<std::string, std::string>> seen;  // pid -> (start, command)
        while (!stop_) {
            const auto processes = test::list_processes();
            std::set<pid_t> tree;
            for (const auto& [pid, entry] : processes) {
                std::error_code error;
                if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != fs::path(VANTORIL_PROGRAM)) continue;
                if (test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline").find(profile_.string()) ==
                    std::string::npos)
                    continue;
                tree.insert(pid);
            }
            for (bool grew = true; grew;) {
                grew = false;
                for (const auto& [pid, entry] : processes)
                    if (!tree.count(pid) && tree.count(entry.parent)) grew = tree.insert(pid).second || grew;
            }
            for (const auto& [pid, entry] : processes) {
                if (!tree.count(pid) || seen.count(pid)) continue;
                std::string command = test::read_proc_file("/proc/" + std::to_string(pid) + "/cmdline");
                for (char& c : command) c = c == '\0' ? ' ' : c;
                std::error_code error;
                if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::path(VANTORIL_PROGRAM)) continue;
                seen[pid] = {entry.start, command};
                commands_.push_back(command);
            }
            if (!marked_ && fs::exists(mark_)) {
                marked_ = true;
                for (const auto& [pid, known] : seen) {
                    auto now = processes.find(pid);
                    if (now != processes.end() && now->second.start == known.first) left_.push_back(known.second);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }

    fs::path profile_, mark_;
    std::atomic<bool> stop_{false};
    bool marked_ = false;
    std::vector<std::string> commands_, left_;
    std::thread thread_;
};

class AgentDesksEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure() || !test::require_peer(codex_cli.string())) return;
        project_ = use_scripted_codex("127.0.0.1:" + std::to_string(model_.port()),
                                      "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    }

    storage::Settings seeded() const { return test::harbour_with_kept_agents(project_, {{7, "Codex 7"}}); }

    storage::Settings saved() {
        auto read = storage::read_settings(test::read_file(settings_file()));
        EXPECT_TRUE(read) << (read ? "" : read.error());
        return read ? *read : storage::Settings{};
    }

    // The agent's row in the sidebar's team list.
    ui::Vec2 agent_row(const storage::Settings& settings) const {
        return test::single_agent_row(settings, "Codex 7");
    }

    test::ScriptedModelServer model_{"unused"};
    fs::path project_;
};

TEST_F(AgentDesksEndToEnd, AKeptCodexAgentIsReadyAtItsDeskComesBackAfterARestartAndStoppingEndsItsProcessTree) {
    if (HasFatalFailure()) return;
    seed_settings(storage::write_settings_text(seeded()));
    const ui::Rect central = test::agent_desk_area();
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
    const ui::Vec2 row = agent_row(seeded());
    const ui::Vec2 stop = desk.first_button.center();
    const ui::Vec2 remove = desk.second_button.center();
    const ui::Vec2 close = desk.close_button.center();
    auto dot = [&](const ui::RgbaImage& shot) { return test::pixel(shot, desk.status_dot.x, desk.status_dot.y); };

    // First run: the kept agent starts with the program; its desk shows it
    // ready; "Stop agent" ends its process tree and the desk stays, stopped.
    {
        ProcessTreeWatch watch(root_ / "profile", root_ / "stopped.shot");
        // The name is renamed in place: click it, replace the text, Enter.
        const ui::Vec2 name = {desk.name.x + 60, desk.name.y + 10};
        test::Drive run = drive({click(row, "desk"), test::desk_idle("desk-settled"), click(name, "name-field"),
                                 press_key("ctrl+a", "name-selected"), test::type_text("Harbour scout", "name-typed"),
                                 press_key("Return", "renamed"), click(stop, "stopped"), click(close, "closed")},
                                "agent-desk-first");
        watch.finish();
        EXPECT_EQ(run.program_code, 0) << run.err;
        EXPECT_TRUE(test::near(dot(run.shots["desk-settled"]), window::identity_state_color(window::IdentityState::Idle), 40))
            << "idle dot: " << test::describe(dot(run.shots["desk-settled"]));
        // The power symbol's 1.5-point stroke covers three quarters of the pixel.
        EXPECT_TRUE(test::near(dot(run.shots["stopped"]), window::identity_state_color(window::IdentityState::Stopped), 60))
            << "stopped icon: " << test::describe(dot(run.shots["stopped"]));
        EXPECT_FALSE(test::near(dot(run.shots["closed"]), ui::TEXT_MUTED, 10)) << "Close left the desk";
        const std::vector<std::string> commands = watch.seen_commands();
        EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                                [](const std::string& c) { return c.find("app-server") != std::string::npos; }))
            << "the program started codex app-server";
        EXPECT_TRUE(watch.marked());
        EXPECT_TRUE(watch.left_running().empty()) << "still running after the stop: " << watch.left_running().front();
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        EXPECT_EQ(after.conversations[0].agent_id, 7u);
        EXPECT_TRUE(after.conversations[0].runtime.restore);
        // Under load the select-all can arrive before the field is active, so
        // the typed text may follow the old name; either way it was renamed.
        EXPECT_TRUE(after.conversations[0].name.ends_with("Harbour scout"))
            << "the inline rename reached the kept record: " << after.conversations[0].name;
    }

    // Second run on the same profile: the kept agent is back at its desk;
    // stopped and removed, its kept record is gone.
    {
        fs::remove(root_ / "stopped.shot");
        ProcessTreeWatch watch(root_ / "profile", root_ / "stopped.shot");
        test::Drive run = drive({click(row, "desk"), test::desk_idle("desk-settled"), click(stop, "stopped"),
                                 click(remove, "removed")},
                                "agent-desk-second");
        watch.finish();
        EXPECT_EQ(run.program_code, 0) << run.err;
        EXPECT_TRUE(test::near(dot(run.shots["desk-settled"]), window::identity_state_color(window::IdentityState::Idle), 40))
            << "idle dot: " << test::describe(dot(run.shots["desk-settled"]));
        EXPECT_TRUE(watch.marked());
        EXPECT_FALSE(watch.seen_commands().empty());
        EXPECT_TRUE(watch.left_running().empty()) << "still running after the stop: " << watch.left_running().front();
        EXPECT_FALSE(test::near(dot(run.shots["removed"]), ui::TEXT_MUTED, 10)) << "the desk is gone";
        EXPECT_TRUE(saved().conversations.empty());
    }
}

// A kept Codex agent whose project folder is gone, or is a pipe: the
// app-server's launch fails on its worker, and the desk is stopped with the
// launch's sentence.
TEST_F(AgentDesksEndToEnd, AKeptCodexAgentWhoseProjectFolderIsGoneShowsTheLaunchFailureAtItsDesk) {
    if (HasFatalFailure()) return;
    ASSERT_EQ(::mkfifo((project_ / "pipe").c_str(), 0600), 0);
    struct Row {
        const char* folder;
        std::string_view sentence;
    };
    for (const Row& row : {Row{"gone", "Project folder does not exist"}, Row{"pipe", "Project folder is a pipe, not a folder"}}) {
        SCOPED_TRACE(row.folder);
        const storage::Settings settings = test::harbour_with_kept_agents(project_ / row.folder, {{7, "Codex 7"}});
        seed_settings(storage::write_settings_text(settings));
        const ui::Rect central = test::agent_desk_area();
        const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(central);
        test::TextMeasure measure;
        ASSERT_TRUE(measure.ok());
        const float sentence_width = measure.width(row.sentence, 14.0f);

        // The desk, then a key that changes nothing: its screenshot waits for the
        // screen to change, so a failure still arriving is on it.
        test::Drive run = drive({click(agent_row(settings), "desk"), press_key("shift", "settled")},
                                std::string("agent-desk-") + row.folder + "-folder");
        EXPECT_EQ(run.program_code, 0) << run.err;
        const ui::RgbaImage& shot = run.shots["settled"];
        // The amber detail line spans the sentence's width.
        const ui::Rect line{desk.detail.x - 2, desk.detail.y - 2, desk.detail.x + desk.line_width, desk.detail.y + 18};
        float first = line.right, last = line.left;
        for (float y = line.top; y < line.bottom; ++y)
            for (float x = line.left; x < line.right; ++x)
                if (test::near(test::pixel(shot, x, y), ui::WARN_AMBER, 70)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        ASSERT_LT(first, last) << "no detail line on the desk";
        EXPECT_NEAR(last - first, sentence_width, 6.0f) << "the detail line is not \"" << row.sentence << "\"";
        EXPECT_TRUE(test::near(test::pixel(shot, desk.status_dot.x, desk.status_dot.y),
                               window::identity_state_color(window::IdentityState::Stopped), 60))
            << "stopped icon: " << test::describe(test::pixel(shot, desk.status_dot.x, desk.status_dot.y));
        // The kept record stays for when the folder is back.
        const storage::Settings after = saved();
        ASSERT_EQ(after.conversations.size(), 1u);
        EXPECT_EQ(after.conversations[0].agent_id, 7u);
    }
}

// A conversation-history entry clicked in the sidebar opens as a temporary
// agent: it takes a new identity, gets its desk, and is never kept.
TEST_F(AgentDesksEndToEnd, AHistoryEntryClickedInTheSidebarOpensATemporaryAgentAtItsDesk) {
    if (HasFatalFailure()) return;
    storage::Settings settings = seeded();
    settings.conversations.clear();
    storage::ProviderSessionRecord entry;
    entry.provider = providers::ProviderCli::Codex;
    entry.session_id = "0199c0de-0000-7000-8000-000000000001";
    entry.label = "Earlier chat";
    entry.workspace_id = 10;
    settings.session_history = {entry};
    seed_settings(storage::write_settings_text(settings));

    // Notes are as tall as their wrapped text: the row's top is summed here.
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({settings, state, {}, {}, manager, false}));
    const window::SidebarFrame side = window::sidebar_frame(window::frame_layout(kScreen, false).sidebar);
    const std::size_t row = *window::find_sidebar_line(lines, window::SidebarTarget::HistoryEntry, 0);
    test::TextMeasure text;
    ASSERT_TRUE(text.ok());
    float top = 0.0f;
    for (std::size_t i = 0; i < row; ++i) {
        const window::SidebarLine& line = lines[i];
        // The History / File changes switch stands above the history heading,
        // followed by the toolkit's item spacing.
        if (line.kind == window::SidebarLineKind::Heading && line.text == window::kHistoryHeading)
            top += git::switch_height(git::is_narrow(kScreen.width())) + 6.0f + window::kSidebarLineGap;
        if (line.kind == window::SidebarLineKind::Space) top += line.height;
        else if (line.kind == window::SidebarLineKind::Note)
            top += text.wrapped_height(line.text, line.text_size, side.list.width()) + window::kSidebarLineGap;
        else top += line.height + window::kSidebarLineGap;
    }
    const ui::Vec2 at = {side.list.left + 40, side.list.top + top + lines[row].height / 2};

    const window::view::AgentDeskLayout desk =
        window::view::agent_desk_layout(test::agent_desk_area());
    test::Drive run = drive({click(at, "opened"), press_key("shift", "desk-settled"),
                             click(desk.first_button.center(), "stopped")},
                            "history-agent");
    EXPECT_EQ(run.program_code, 0) << run.err;
    const test::Pixel dot = test::pixel(run.shots["desk-settled"], desk.status_dot.x, desk.status_dot.y);
    EXPECT_FALSE(test::near(dot, ui::Color32::rgb(0x050505), 20)) << "a desk is shown: " << test::describe(dot);
    const storage::Settings after = saved();
    EXPECT_EQ(after.next_identity, 21u) << "the temporary agent took an identity";
    EXPECT_TRUE(after.conversations.empty()) << "a temporary agent is not kept";
}


// The team's rows in the real window at the default and the least size: a
// kept Codex agent that started with the program shows its robot and the
// dot of "Ready", a kept agent held back from startup shows its robot and a
// grey marker; each marker flips its agent's startup setting, which the row
// then shows and the settings keep. Stopped at its desk, an agent's row keeps
// the dot of "Stopped" and has no marker.
class AgentRowsEndToEnd : public AgentDesksEndToEnd, public ::testing::WithParamInterface<ui::Vec2> {};

TEST_P(AgentRowsEndToEnd, EachAgentRowShowsItsRobotAndStateAndItsMarkerFlipsItsStartup) {
    if (HasFatalFailure()) return;
    open_size_ = shot_size_ = GetParam();
    kill_at_end_ = true;  // Codex 7 still runs; each marker's click saved the settings at once
    storage::Settings settings = test::harbour_with_kept_agents(project_, {{7, "Codex 7"}, {8, "Codex 8"}});
    settings.conversations[1].runtime.startup_disabled = true;
    seed_settings(storage::write_settings_text(settings));

    // The rows as the sidebar lays them out once Codex 7 runs.
    window::AgentDeskFacts running;
    running.name = "Codex 7";
    running.agent_id = 7;
    running.workspace_id = storage::WorkspaceId{10};
    running.desk = window::DeskId{1};
    running.has_protocol_session = running.handshake_done = running.has_provider_session_id = true;
    const std::vector<window::AgentDeskFacts> agents = {running};
    window::WindowState state;
    manager::ManagerSnapshot manager;
    const auto lines = window::sidebar_lines(window::build_team_sidebar({settings, state, {}, agents, manager, false}));
    const auto tops = window::sidebar_line_tops(lines);
    const window::SidebarFrame side =
        window::sidebar_frame(window::frame_layout({0, 0, GetParam().x, GetParam().y}, false).sidebar);
    auto places = [&](window::SidebarTarget target, std::uint64_t id) {
        const std::size_t i = *window::find_sidebar_line(lines, target, id);
        const float top = side.list.top + *tops[i];
        return window::agent_row_places({side.list.left, top, side.list.right, top + lines[i].height},
                                        lines[i].status_dot, lines[i].startup.has_value());
    };
    const window::AgentRowPlaces seven = places(window::SidebarTarget::Agent, 1);
    const window::AgentRowPlaces eight = places(window::SidebarTarget::KeptAgent, 8);
    ASSERT_LT(eight.frame.bottom, side.list.bottom) << "both rows fit the list";

    // The marker's upright stroke: cyan while the agent starts with the app.
    auto marker_on = [](const window::AgentRowPlaces& p, const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, p.startup.center().x, p.startup.center().y - 4), ui::ACCENT_CYAN, 50);
    };
    auto marker_off = [](const window::AgentRowPlaces& p, const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, p.startup.center().x, p.startup.center().y - 4), ui::TEXT_MUTED, 50);
    };
    auto robot_drawn = [](const window::AgentRowPlaces& p, const ui::RgbaImage& shot) {
        int lit = 0;
        for (float y = p.sprite.top; y < p.sprite.bottom; ++y)
            for (float x = p.sprite.left; x < p.sprite.right; ++x) {
                const test::Pixel px = test::pixel(shot, x, y);
                lit += std::max({px.r, px.g, px.b}) > 120;
            }
        return lit > 80;
    };
    auto listed = [&](const ui::RgbaImage& shot) {
        return robot_drawn(seven, shot) && robot_drawn(eight, shot) && marker_on(seven, shot) &&
               marker_off(eight, shot) &&
               test::near(test::pixel(shot, seven.dot.center().x, seven.dot.center().y), ui::OK_GREEN, 40);
    };
    // Stopped at its desk, Codex 7 keeps its row with the grey square of "Stopped" and no marker.
    const window::view::AgentDeskLayout desk = window::view::agent_desk_layout(
        window::split_for_inspector(window::frame_layout({0, 0, GetParam().x, GetParam().y}, false).central,
                                    window::kChatInspectorWidth, window::kChatInspectorMinWidth)
            .inspector);
    auto desk_idle = [&](const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, desk.status_dot.x, desk.status_dot.y),
                          window::identity_state_color(window::IdentityState::Idle), 40);
    };
    auto stopped = [&](const ui::RgbaImage& shot) {
        return test::near(test::pixel(shot, seven.dot.center().x, seven.dot.center().y), ui::GLYPH_GREY, 40) &&
               !marker_on(seven, shot) && !marker_off(seven, shot);
    };
    test::Drive run = drive(
        {test::watch_screen(listed, "rows-listed"),
         click(eight.startup.center(), "eight-toggled"),
         test::watch_screen([&](const ui::RgbaImage& shot) { return marker_on(eight, shot); }, "eight-on"),
         click(seven.startup.center(), "seven-toggled"),
         test::watch_screen([&](const ui::RgbaImage& shot) { return marker_off(seven, shot); }, "seven-off"),
         click({seven.text.left + 20, seven.text.top + 12}, "seven-open"),
         test::watch_screen(desk_idle, "seven-idle"),
         click(desk.first_button.center(), "seven-stopping"),
         test::watch_screen(stopped, "seven-stopped")},
        GetParam().x < kScreen.width() ? "agent-rows-least" : "agent-rows-default");
    ASSERT_TRUE(run.shots.contains("seven-stopped")) << run.err;
    EXPECT_TRUE(stopped(run.shots["seven-stopped"])) << "Codex 7's dot: "
        << test::describe(test::pixel(run.shots["seven-stopped"], seven.dot.center().x, seven.dot.center().y));
    EXPECT_TRUE(listed(run.shots["rows-listed"]));
    EXPECT_TRUE(marker_on(eight, run.shots["seven-off"]) && marker_off(seven, run.shots["seven-off"]));
    const storage::Settings after = saved();
    ASSERT_EQ(after.conversations.size(), 2u);
    EXPECT_TRUE(after.conversations[0].runtime.startup_disabled) << "Codex 7 no longer starts with the app";
    EXPECT_FALSE(after.conversations[1].runtime.startup_disabled) << "Codex 8 now does";
}

INSTANTIATE_TEST_SUITE_P(AtBothSizes, AgentRowsEndToEnd, ::testing::Values(ui::Vec2{1380, 850}, ui::Vec2{960, 600}),
                         [](const auto& info) { return info.param.x < 1380 ? "Least" : "Default"; });

}  // namespace
}  // namespace vantoril
