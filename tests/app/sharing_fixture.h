#pragma once
// Two programs of one account on loopback: the desk shares "Harbour" and
// keeps running as its host; the laptop signs in, finds the desk's workspace
// through the stand-in directory and connects to it over WebRTC, through the
// stand-in signalling gateway. Every peer socket is bound to 127.0.0.1 and no
// ICE server is configured, so nothing leaves loopback.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "account/discovery_journal.h"
#include "account_drive.h"
#include "account_stand_in.h"
#include "directory_stand_in.h"
#include "gateway_stand_in.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "shell/view/workspace_band.h"
#include "shell/window_chrome.h"
#include "support/files.h"
#include "ui/chrome.h"
#include "window_drive.h"

namespace vantoril::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program on a profile, on a virtual X server of its own, until `stop()`.
class BackgroundProgram {
public:
    BackgroundProgram(const fs::path& work, std::map<std::string, std::string> env) : work_(work) {
        std::ofstream(work / "background.sh")
            << "cd \"$WORK\" || exit 90\n"
               "\"$PROGRAM\" --candidate-profile-root \"$WORK/profile\" > background.out 2> background.err &\n"
               "pid=$!\n"
               "echo $pid > program.pid\n"
               "while [ ! -e stop ] && kill -0 $pid 2>/dev/null; do sleep 0.2; done\n"
               "kill -TERM $pid 2>/dev/null\n"
               "wait $pid\n";
        env["PROGRAM"] = VANTORIL_PROGRAM;
        env["WORK"] = work.string();
        thread_ = std::thread([this, env] {
            test::run_program({"/usr/bin/timeout", "-k", "5", "560", VANTORIL_XVFB_RUN, "-a", "-s",
                               "-screen 0 1600x1000x24", "/bin/sh", (work_ / "background.sh").string()},
                              env);
        });
    }
    ~BackgroundProgram() { stop(); }
    // Kills the program at once (SIGKILL), as a crash or a power cut would end it.
    void kill_now() {
        const std::string pid = test::read_file(work_ / "program.pid");
        if (!pid.empty()) ::kill(static_cast<pid_t>(std::stoi(pid)), SIGKILL);
        if (thread_.joinable()) thread_.join();
        fs::remove(work_ / "program.pid");
    }
    std::string stop() {
        if (thread_.joinable()) {
            test::write_file(work_ / "stop", "");
            thread_.join();
            // Kept beside the screenshots, named by the test.
            const fs::path kept = fs::path(VANTORIL_BINARY_DIR) / "screenshots";
            fs::create_directories(kept);
            if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
                test::write_file(kept / (std::string(info->name()) + "-host.err"), test::read_file(work_ / "background.err"));
        }
        return test::read_file(work_ / "background.err");
    }

private:
    fs::path work_;
    std::thread thread_;
};

// The incarnation the running host announced, once its presence started with
// another than `previous`.
inline std::optional<std::string> started_incarnation(const fs::path& journal_file, const std::string& previous) {
    auto loaded = account::load_discovery_journal(journal_file);
    const auto* journal = std::get_if<account::DiscoveryJournal>(&loaded);
    if (!journal || journal->accounts.empty()) return std::nullopt;
    const account::PresenceIntent* presence = account::presence_of(*journal, journal->accounts.begin()->first);
    if (!presence || !presence->started || presence->host_incarnation == previous) return std::nullopt;
    return presence->host_incarnation;
}

// Host settings with remote administration on and one terminal, "Ledger",
// that starts with the desk and copies the lines it reads into `typed`.
inline std::string ledger_copying_into(const fs::path& typed) {
    json::Array args;
    args.emplace_back("-c");
    args.emplace_back("cat > '" + typed.string() + "'");
    return R"({"remote_administration": true,
        "profiles": [{"id": 0, "own_history": false, "account_id": null, "name": "Ledger", "workspace": 0,
                      "group": 0, "executable": "/bin/sh", "args": )" +
           json::write_compact(json::Value(std::move(args))) + R"(, "startup": true}]})";
}

class WorkspaceSharingTest : public test::WindowDriveTest {
protected:
    // The stand-in services, the gateway and the loopback-only peer network.
    void use_stand_ins() {
        drive_seconds_ = 540;  // two windows and a peer connection; the test's own limit is 600
        directory.server_time_ms = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
        gateway.principal = service.subject;
        test::use_stand_in_account(env_, home_, root_, service, directory);
        env_["POLVANE_WORKSPACE_GATEWAY_URL"] = gateway.address();
        env_["VANTORIL_TEST_GATEWAY_CA_FILE"] = gateway.ca_file();
        env_["POLVANE_WORKSPACE_ICE_SERVERS_JSON"] = "[]";
        env_["VANTORIL_TEST_PEER_BIND_ADDRESSES"] = "127.0.0.1:0";
    }

    // The desk signs in with `settings`, and the user's switch shares
    // "Harbour" (as the program journals it: an intent to publish). Then the
    // desk runs on as the host: it publishes the workspace and announces its
    // presence under a new incarnation, which the gateway learns as the
    // maker's directory would tell it. Empty when the host did not come up.
    // `host_settings`, when given, are merged into the saved settings before the desk runs on.
    std::unique_ptr<BackgroundProgram> start_sharing_desk(const std::string& settings, test::Drive& desk,
                                                          const std::string& host_settings = {}) {
        env_["POLVANE_COMPUTER_NAME"] = "Desk";
        seed_settings(settings);
        desk = drive({test::click(test::account_row(), "signing-in"), test::signed_in("signed-in")},
                     "sharing-desk");
        desk_root = root_;
        if (!host_settings.empty()) {
            auto saved = json::parse(test::read_file(settings_file()));
            auto extra = json::parse(host_settings);
            if (!saved || !extra || !saved->is_object() || !extra->is_object()) return nullptr;
            for (const auto& [key, value] : extra->as_object()) saved->as_object().set(key, value);
            seed_settings(json::write_pretty(*saved));
        }
        const fs::path desk_journal = desk_root / "profile" / "config" / "workspace-discovery.json";
        if (!test::share_first_workspace(desk_root / "profile", "Harbour")) return nullptr;
        const std::string first_incarnation = started_incarnation(desk_journal, "").value_or("");
        auto host = std::make_unique<BackgroundProgram>(desk_root, env_);
        std::optional<std::string> incarnation;
        for (auto until = std::chrono::steady_clock::now() + 90s; std::chrono::steady_clock::now() < until;) {
            if (directory.workspaces().size() == 1) incarnation = started_incarnation(desk_journal, first_incarnation);
            if (incarnation) break;
            std::this_thread::sleep_for(200ms);
        }
        if (!incarnation) {
            ADD_FAILURE() << host->stop();
            return nullptr;
        }
        std::string desk_device;
        for (const auto& d : directory.devices())
            if (d.display_name == "Desk") desk_device = d.id;
        if (desk_device.empty()) return nullptr;
        gateway.host_workspace(directory.workspaces()[0].id, desk_device, *incarnation);
        return host;
    }

public:
    // Waits until the desk, running in the folder above the laptop's, says
    // the laptop's data channel is connected.
    static test::Step host_connected(std::string name) {
        return test::wait_for_text("../background.err", "Workspace host connection: data channel connected",
                                   std::move(name));
    }

    // Waits until the laptop's viewer has the host's records and documents flowing.
    static test::Step synchronized(std::string name) {
        return test::wait_for_text("program.err", "Workspace viewer: synchronized with the host", std::move(name));
    }

    // Waits until the laptop's page draws the host's workspace (its sections' bar and strip tabs).
    static test::Step workspace_shown(std::string name) {
        return test::wait_for_text("program.err", "Workspace viewer: showing the host's workspace", std::move(name));
    }

protected:
    // The laptop: a second program with its own profile and device key.
    void become_laptop() {
        root_ = root_ / "laptop";
        fs::create_directories(root_);
        test::make_candidate_profile(root_, env_);
        env_["POLVANE_COMPUTER_NAME"] = "Laptop";
    }

    test::AccountStandIn service{test::product_login_scopes()};
    test::DirectoryStandIn directory;
    test::GatewayStandIn gateway;
    fs::path desk_root;
};

// The strip of an open remote workspace named `workspace`: the centre of
// its tab `tab` ("campus", "tasks", "managers", "plans", then the plugins'
// tabs), and a point of its drag area, right of the tabs and the menu button.
struct RemoteStripSpots {
    ui::Vec2 tab(std::size_t tab) const { return tabs[tab]; }
    std::vector<ui::Vec2> tabs;
    ui::Vec2 menu;  // the "⋯" button
    ui::Vec2 drag_area;
};
inline RemoteStripSpots remote_strip_spots(std::string_view workspace, std::vector<std::string> plugins = {}) {
    test::TextMeasure text;
    EXPECT_TRUE(text.ok());
    const window::FrameLayout layout = window::frame_layout(test::kScreen, true);
    RemoteStripSpots out;
    // 40 points of space, then the plate and the tabs.
    float left = layout.band->rect.left + 40.0f + text.width(workspace, ui::kTitlePlateNameSize) + ui::kTitlePlatePadding;
    std::vector<std::string> labels = {"campus", "tasks", "managers", "plans"};
    labels.insert(labels.end(), plugins.begin(), plugins.end());
    for (const std::string& label : labels) {
        const float width = ui::view_tab_width(text.width(label, ui::kViewTabLabelSize));
        out.tabs.push_back({left + ui::kViewTabLean / 2 + width / 2, layout.band->rect.top + ui::kViewTabHeight / 2});
        left += width;
    }
    // The last tab's lean, the menu button (4 + 28) and 4 points on: the drag area.
    out.menu = {left + ui::kViewTabLean + 18.0f, layout.band->rect.top + 20.0f};
    out.drag_area = {left + ui::kViewTabLean + 36.0f + 120.0f, layout.band->rect.top + 20.0f};
    return out;
}

// The steps that open the desk's shared "Harbour" on a signed-out laptop:
// sign in, find the desk's workspace, "Open view", and wait for the host's
// records. `prefix` begins the pictures' names.
inline std::vector<Step> open_shared_harbour(const std::string& prefix = {}) {
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const ui::Vec2 card{layout.central.left + 300, layout.central.top + 150};
    // "Open view" of "Desk · Harbour", where the card scrolled to its end shows it.
    const ui::Vec2 open_view{layout.central.left + 172, layout.central.top + 286};
    return {click(account_row(), prefix + "signing-in"), signed_in(prefix + "signed-in"),
            hosts_listed(1, prefix + "discovered"), scroll_down(card, 30, prefix + "listing"),
            click(open_view, prefix + "opened"), WorkspaceSharingTest::host_connected(prefix + "connecting"),
            WorkspaceSharingTest::synchronized(prefix + "connected"), WorkspaceSharingTest::workspace_shown(prefix + "shown")};
}

// The laptop's Terminals section of the shared view, as the terminal runs lay
// it out: its label in the sections' bar, below the heading and the collapsed
// "Saved agents" and "Launch terminal" headers the label of the desk's
// terminal "Ledger", and the chosen terminal's line field with "Send line".
struct RemoteTerminalSpots {
    ui::Vec2 terminals_label;
    ui::Vec2 ledger_label;
    float left = 0.0f;
    float line_top = 0.0f;
    float field_width = 0.0f;
    float frame_height = 0.0f;
    float spacing = 6.0f;
    ui::Vec2 send_line;
};
inline RemoteTerminalSpots remote_terminal_spots() {
    test::TextMeasure text;
    EXPECT_TRUE(text.ok());
    RemoteTerminalSpots out;
    const float font = text.font_size();
    out.frame_height = font + 8.0f;
    const float frame_height = out.frame_height, spacing = out.spacing;
    const window::FrameLayout remote = window::frame_layout(test::kScreen, true);
    const float bar_left = remote.central.left + 16.0f;
    out.terminals_label = {bar_left + text.toolkit_width("Team") + 22.0f + text.toolkit_width("Conversation") + 22.0f +
                               text.toolkit_width("Terminals") / 2.0f,
                           remote.central.top + 6.0f + font / 2.0f};
    out.left = remote.central.left + 20.0f;
    const float labels_top =
        remote.central.top + 34.0f + 16.0f + font + spacing + 1.0f + spacing + 2 * (frame_height + spacing);
    out.ledger_label = {out.left + text.toolkit_width("Ledger") / 2.0f, labels_top + font / 2.0f};
    out.line_top = labels_top + font + spacing + 1.0f + spacing + font + spacing + 3 * (frame_height + spacing) +
                   (frame_height + spacing);
    out.field_width = std::max(remote.central.width() - 40.0f - 90.0f, 120.0f);
    out.send_line = {out.left + out.field_width + 8.0f + text.toolkit_width("Send line") / 2.0f + 9.0f,
                     out.line_top + frame_height / 2.0f};
    return out;
}

}  // namespace vantoril::test
