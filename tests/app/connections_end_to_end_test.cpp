// The application connections page in the real program on a virtual X server:
// without a runtime bundle it shows the artifact error; with a bundle around
// the tests' own sidecar a person adds a connection through the manual form,
// pairs it through the card's form (its token field empties), denies and
// regrants an agent and uses the lifecycle buttons; and a real Codex agent
// lists, invokes and observes through the application tools.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "applications/registry_file.h"
#include "base/sha256.h"
#include "features/connections/view/connections_page_view.h"
#include "json/writer.h"
#include "shell/window_chrome.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "desks/view/agent_desk.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"
#include "window_drive.h"

namespace vantoril::connections_end_to_end {
namespace {

namespace fs = std::filesystem;
using test::click;
using test::kScreen;
using test::press_key;
using test::type_text;

const std::string kFixtures = VANTORIL_SOURCE_DIR "/tests/applications/fixtures";
using vantoril::test::codex_cli;

// The error red of the page's status lines.
constexpr ui::Color32 kErrorRed{255, 128, 128, 255};
constexpr ui::Color32 kReadyGreen{144, 238, 144, 255};

struct Call {
    std::string call_id, tool, arguments;
};

class ConnectionsEndToEnd : public test::WindowDriveTest {
protected:
    // A runtime bundle whose sidecar is the tests' own, with its manifest.
    void make_runtime_bundle() {
        const fs::path root = root_ / "runtime-bundle";
        const fs::path runner = root / "runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs";
        fs::create_directories(runner.parent_path());
        const std::string sidecar = "import { createRequire } from 'node:module';\n"
                                    "createRequire(import.meta.url)('" + kFixtures + "/sidecar.js');\n";
        test::write_file(root / "application-connection-sidecar.mjs", sidecar);
        test::write_file(runner, "export {};\n");
        test::write_file(root / "preflight.mjs", "export {};\n");
        test::write_file(root / "artifact-manifest.json",
                         R"({"version":1,"files":[{"path":"application-connection-sidecar.mjs","sha256":")" +
                             base::sha256_hex(sidecar) +
                             R"("},{"path":"runtime/node_modules/@brinmarsh/agent-runner/node/persistent.mjs","sha256":")" +
                             base::sha256_hex("export {};\n") + R"("}]})");
        env_["POLVANE_RUNTIME_ROOT"] = root.string();
        env_["POLVANE_NODE_EXECUTABLE"] = *test::require_peer("node", test::PeerSource::System);
    }

    fs::path registry_file() const { return root_ / "profile" / "config" / applications::kRegistryFileName; }

    // Where the page puts its controls for this state: the same page drawn
    // here with the program's fonts and theme.
    std::map<std::string, ui::Rect> page_controls(connections::ConnectionsPageState state,
                                                  const std::vector<applications::ConnectionConfig>& configs,
                                                  const std::vector<connections::WorkspaceAgentChoice>& agents,
                                                  std::optional<std::string> artifact_error = std::nullopt) {
        test::TextMeasure text;
        EXPECT_TRUE(text.ok()) << "DejaVu fonts (fonts-dejavu-core) are needed";
        test::TempDir scratch;
        connections::DesktopOwner owner(fs::path(scratch.path()) / "registry.json",
                                        {"node", "/x/a.mjs", "/x/r.mjs", "/x"}, std::move(artifact_error), false);
        owner.sync_application_workspaces({10});
        for (const auto& c : configs) EXPECT_TRUE(owner.add_application_connection(c));
        ui::RepaintScheduler repaint;
        ui::WidgetMemory memory;
        ui::Frame frame(repaint, text.fonts(), memory);
        connections::view::ConnectionsPageLayout layout;
        connections::view::ConnectionsPageInput input{&owner, &state, 10, agents, &layout};
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(kScreen.width(), kScreen.height());
        io.DeltaTime = 1.0f / 60;
        for (int i = 0; i < 2; ++i) {
            ImGui::NewFrame();
            connections::view::application_connections_page(frame, window::frame_layout(kScreen, false).central, input);
            ImGui::EndFrame();
        }
        // The owner's write of the added connections ends before it goes.
        while (owner.background_work_count() > 0) (void)owner.drain_owner_outcomes();
        return layout.controls;
    }

    ui::Vec2 spot(const std::map<std::string, ui::Rect>& controls, const std::string& name) {
        auto it = controls.find(name);
        EXPECT_NE(it, controls.end()) << name;
        return it == controls.end() ? ui::Vec2{0, 0} : it->second.center();
    }

    storage::Settings harbour(const fs::path& project, bool with_agent) const {
        return test::harbour_with_kept_agents(project, with_agent ? std::vector<std::pair<std::uint64_t, std::string>>{
                                                                        {7, "Manager"}}
                                                                  : std::vector<std::pair<std::uint64_t, std::string>>{});
    }

    int count_in_page(const ui::RgbaImage& shot, ui::Color32 colour) {
        const ui::Rect central = window::frame_layout(kScreen, false).central;
        return test::count_near(shot, {central.left, central.top, central.right, central.top + 140}, colour, 12);
    }

    std::unique_ptr<test::ModelEndpoint> model_;
};

// Without a bundle the page says why, names the variables that point at one,
// and a refused Reconnect does not repeat the same error in the notice.
TEST_F(ConnectionsEndToEnd, WithoutARuntimeBundleThePageShowsTheArtifactError) {
    const fs::path project = home_ / "projects" / "harbour";
    fs::create_directories(project);
    const storage::Settings settings = harbour(project, false);
    seed_settings(storage::write_settings_text(settings));
    applications::ConnectionConfig board;
    board.workspace_id = 10;
    board.connection_id = "board";
    board.display_name = "Board";
    board.runner_key = "key";
    fs::create_directories(registry_file().parent_path());
    test::write_file(registry_file(), *applications::connection_registry_text({board}));
    const std::string missing = "Packaged application sidecar is missing at " +
                                (fs::path(VANTORIL_PROGRAM).parent_path() / "polvane-sidecar" /
                                 "application-connection-sidecar.mjs")
                                    .string() +
                                ". Run the Polvane runtime package preflight or reinstall the desktop artifacts.";
    const auto page = page_controls({}, {board}, {}, missing);
    connections::ConnectionsPageState pairing;
    pairing.open_sections = {"pair:board"};
    const auto form = page_controls(pairing, {board}, {}, missing);

    const ui::Vec2 row = test::sidebar_row(settings, 0, window::SidebarTarget::ApplicationConnections);
    test::Drive run = drive({click(row, "page"), click(spot(page, "Reconnect:board"), "reconnect-refused"),
                             click(spot(page, "pair:board"), "pair-open"),
                             click(spot(form, "One-time connection token:board"), "token-field"),
                             type_text("one-time-secret", "token"),
                             click(spot(form, "Pair and connect:board"), "pair-refused")},
                            "connections-no-bundle");
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("page") && run.shots.contains("reconnect-refused"));
    const int red = count_in_page(run.shots["page"], kErrorRed);
    EXPECT_GT(red, 40) << "the artifact error in error red";
    EXPECT_LT(count_in_page(run.shots["page"], kReadyGreen), 10) << "no ready line";
    // The hint below it, in the page's small grey.
    EXPECT_GT(count_in_page(run.shots["page"], ui::Color32{161, 161, 171, 255}), 40) << "the variables' hint";
    // The refusal carries the same text: it is not shown a second time.
    EXPECT_LT(count_in_page(run.shots["reconnect-refused"], kErrorRed), red + red / 4);
    // The refused pairing says why under its own button, where the person looks.
    ASSERT_TRUE(run.shots.contains("pair-refused") && form.contains("Pair and connect:board"));
    const ui::Rect button = form.at("Pair and connect:board");
    EXPECT_GT(test::count_near(run.shots["pair-refused"], {button.left, button.bottom, button.left + 700, button.bottom + 60},
                               kErrorRed, 30),
              40)
        << "the refusal under the button";
    EXPECT_LT(test::count_near(run.shots["pair-open"], {button.left, button.bottom, button.left + 700, button.bottom + 60},
                               kErrorRed, 30),
              10);
}

// The bundle is checked before every pair and reconnect: a sidecar edited
// while the program runs, after a pair and a disconnect, is refused at the
// next Reconnect and never started.
TEST_F(ConnectionsEndToEnd, ASidecarEditedAfterAPairIsRefusedAtReconnect) {
    make_runtime_bundle();
    const fs::path project = home_ / "projects" / "harbour";
    fs::create_directories(project);
    const storage::Settings settings = harbour(project, false);
    seed_settings(storage::write_settings_text(settings));
    applications::ConnectionConfig board;
    board.workspace_id = 10;
    board.connection_id = "board";
    board.display_name = "Board";
    board.runner_key = "key";
    fs::create_directories(registry_file().parent_path());
    test::write_file(registry_file(), *applications::connection_registry_text({board}));
    connections::ConnectionsPageState paired;
    paired.open_sections = {"pair:board"};
    const auto card = page_controls(paired, {board}, {});

    const fs::path script = root_ / "runtime-bundle" / "application-connection-sidecar.mjs";
    const fs::path ran = root_ / "edited-sidecar-ran";
    const std::string kept = test::read_file(script);
    // The outcome lines below the card: the pair's and the disconnect's in
    // green, the refusal in error red.
    const ui::Rect central = window::frame_layout(kScreen, false).central;
    const ui::Rect outcomes{central.left, card.at("Forget\xE2\x80\xA6:board").bottom + 8.0f, central.right,
                            central.bottom};
    const auto green_lines = [&](const ui::RgbaImage& shot) {
        int lines = 0;
        bool in_line = false;
        for (float y = outcomes.top; y < outcomes.bottom; y += 1.0f) {
            const bool green = test::count_near(shot, {outcomes.left, y, outcomes.right, y + 1.0f}, kReadyGreen, 12) > 0;
            if (green && !in_line) ++lines;
            in_line = green;
        }
        return lines;
    };
    // Done from the screenshot check once the pair and the disconnect have
    // completed, so the edit falls before the window's Reconnect.
    const auto edit_bundle = [&](const ui::RgbaImage& shot) {
        if (green_lines(shot) < 2) return false;
        test::write_file(script, "import { writeFileSync } from 'node:fs';\nwriteFileSync('" + ran.string() +
                                     "', 'ran');\n" + kept);
        return true;
    };
    const ui::Vec2 row = test::sidebar_row(settings, 0, window::SidebarTarget::ApplicationConnections);
    test::Drive run = drive({click(row, "page"), click(spot(card, "pair:board"), "pair-open"),
                             click(spot(card, "Pairing endpoint:board"), "endpoint-field"),
                             type_text("ws://127.0.0.1:9/pair", "endpoint"),
                             click(spot(card, "One-time connection token:board"), "token-field"),
                             type_text("one-time-secret", "token"),
                             click(spot(card, "Pair and connect:board"), "paired"),
                             click(spot(card, "Disconnect:board"), "disconnected"),
                             test::watch_screen(edit_bundle, "edited"),
                             click(spot(card, "Reconnect:board"), "reconnect-clicked"),
                             test::watch_screen([&](const ui::RgbaImage& shot) {
                                 return test::count_near(shot, outcomes, kErrorRed, 12) > 40;
                             }, "reconnect-refused")},
                            "connections-edited-bundle");
    EXPECT_EQ(run.program_code, 0) << run.err;
    ASSERT_TRUE(run.shots.contains("paired") && run.shots.contains("reconnect-refused"));
    EXPECT_GT(count_in_page(run.shots["paired"], kReadyGreen), 20) << "the ready line";
    EXPECT_LT(test::count_near(run.shots["edited"], central, kErrorRed, 12), 10) << "no refusal before the edit";
    EXPECT_FALSE(fs::exists(ran)) << "the edited sidecar ran";
}

TEST_F(ConnectionsEndToEnd, APersonAddsPairsGrantsAndUsesTheLifecycleButtons) {
    if (!test::require_peer(codex_cli.string())) return;
    make_runtime_bundle();
    // The agent's Codex is pointed at a model that ends every turn.
    model_ = std::make_unique<test::ModelEndpoint>([](const test::ModelRequest& request) {
        if (!test::is_post_to(request, "/responses")) return test::ModelAnswer{};
        return test::ModelAnswer{"200 OK", "text/event-stream",
                                 test::responses_stream(test::responses_message_item("Done."))};
    });
    const fs::path project = use_scripted_codex("127.0.0.1:" + std::to_string(model_->port()),
                                                "approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n");
    const storage::Settings settings = harbour(project, true);
    seed_settings(storage::write_settings_text(settings));

    applications::ConnectionConfig board;
    board.workspace_id = 10;
    board.connection_id = "board";
    board.display_name = "Board";
    board.runner_key = "key";
    board.requested_capabilities = {"canvas"};
    board.allow_all_workspace_agents = false;
    const std::vector<connections::WorkspaceAgentChoice> agents{{"Manager", 7, true}};
    connections::ConnectionsPageState form;
    form.open_sections = {"manual"};
    const auto before = page_controls(form, {}, agents);
    connections::ConnectionsPageState paired;
    paired.open_sections = {"pair:board"};
    const auto card = page_controls(paired, {board}, agents);
    connections::ConnectionsPageState forgetting = paired;
    forgetting.forget_confirmations = {"board"};
    const auto confirm = page_controls(forgetting, {board}, agents);

    const ui::Vec2 row = test::sidebar_row(settings, 0, window::SidebarTarget::ApplicationConnections);
    kill_at_end_ = true;  // the agent and the connection are left running
    std::vector<test::Step> steps = {
        click(row, "page"),
        click(spot(before, "manual"), "manual-open"),
        click(spot(before, "Connection ID:manual"), "id-field"),
        type_text("board", "id"),
        click(spot(before, "Display name:manual"), "name-field"),
        type_text("Board", "name"),
        click(spot(before, "Runner key:manual"), "key-field"),
        type_text("key", "key"),
        click(spot(before, "Requested capabilities (comma separated; Host grants the authoritative subset):manual"),
              "caps-field"),
        type_text("canvas", "caps"),
        click(spot(before, "Add disconnected connection:manual"), "added"),
        click(spot(before, "manual"), "manual-closed"),
        click(spot(card, "pair:board"), "pair-open"),
        click(spot(card, "Pairing endpoint:board"), "endpoint-field"),
        type_text("ws://127.0.0.1:9/pair", "endpoint"),
        click(spot(card, "One-time connection token:board"), "token-field"),
        type_text("one-time-secret", "token"),
        click(spot(card, "Pair and connect:board"), "paired"),
        click(spot(card, "Deny access:board"), "denied"),
        click(spot(card, "Explicitly regrant:board"), "regranted"),
        click(spot(card, "Disconnect:board"), "disconnected"),
        click(spot(card, "Reconnect:board"), "reconnected"),
        click(spot(card, "Forget\xE2\x80\xA6:board"), "forget-asked"),
        click(spot(confirm, "Cancel:board"), "forget-cancelled"),
    };
    test::Drive run = drive(steps, "connections-page");
    (void)run;

    // The connection was added, the agent denied and then granted explicitly;
    // Forget was cancelled, so the connection stays.
    auto load = applications::load_connection_registry(registry_file());
    ASSERT_FALSE(load.error) << *load.error;
    ASSERT_EQ(load.connections.size(), 1u) << run.err;
    const auto& stored = load.connections[0];
    EXPECT_EQ(stored.connection_id, "board");
    EXPECT_EQ(stored.requested_capabilities, std::vector<std::string>{"canvas"});
    EXPECT_FALSE(stored.allow_all_workspace_agents) << "the checkbox was left off";
    EXPECT_TRUE(stored.denied_agents.empty());
    EXPECT_EQ(stored.allowed_agents, (std::set<std::uint64_t>{7}));
    // The token went to the sidecar only.
    EXPECT_EQ(test::read_file(registry_file()).find("one-time-secret"), std::string::npos);
    // The page said nothing went wrong: no notice in error red under the status lines.
    ASSERT_TRUE(run.shots.contains("regranted"));
    EXPECT_GT(count_in_page(run.shots["paired"], kReadyGreen), 20) << "the ready line";
    EXPECT_LT(count_in_page(run.shots["regranted"], kErrorRed), 10) << "no notice";
}


// The model's next item: each request of the turn makes the script's next
// tool call, and the request after the last one ends the turn.
std::string next_model_item(const std::string& body, const std::vector<Call>& calls) {
    std::smatch found;
    const std::string space = std::regex_search(body, found, std::regex("\"name\":\"(mcp__quarryden[A-Za-z0-9_]*)\""))
                                  ? found[1].str()
                                  : std::string("mcp__quarryden");
    const std::size_t outputs = test::count_of(body, "\"function_call_output\"");
    if (outputs < calls.size()) {
        const Call& call = calls[outputs];
        std::string escaped;
        json::append_json_string(escaped, call.arguments);
        return R"({"type":"function_call","id":"fc_)" + std::to_string(outputs + 1) + R"(","call_id":")" +
               call.call_id + R"(","name":")" + call.tool + R"(","namespace":")" + space + R"(","arguments":)" +
               escaped + "}";
    }
    return test::responses_message_item("Done.");
}

// A real Codex agent at its desk lists the workspace's connections, opens its
// session and lists the actions, invokes one and observes, all through the
// program's MCP server and the window's owner, against the tests' sidecar.
TEST_F(ConnectionsEndToEnd, ACodexAgentListsInvokesAndObservesThroughTheApplicationTools) {
    if (!test::require_peer(codex_cli.string())) return;
    make_runtime_bundle();
    const std::vector<Call> calls = {
        {"call_list", "application_connections", "{}"},
        {"call_actions", "application_actions", R"({"connection_id":"board"})"},
        {"call_paint", "application_invoke",
         R"({"connection_id":"board","action_name":"paint","definition_revision":1,"arguments":{"colour":"teal"}})"},
        {"call_observe", "application_observe", R"({"connection_id":"board","limit":8})"}};
    model_ = std::make_unique<test::ModelEndpoint>([calls](const test::ModelRequest& request) {
        if (!test::is_post_to(request, "/responses")) return test::ModelAnswer{};
        return test::ModelAnswer{"200 OK", "text/event-stream",
                                 test::responses_stream(next_model_item(request.body, calls))};
    });
    const std::string mcp = std::string("approval_policy = \"never\"\nsandbox_mode = \"read-only\"\n") +
                            "[mcp_servers.quarryden]\ncommand = \"" VANTORIL_PROGRAM "\"\n" +
                            "args = [\"--mcp-server\"]\n" +
                            "env_vars = [\"BRINMARSH_QUARRYDEN_ENDPOINT\", \"BRINMARSH_QUARRYDEN_TOKEN\"]\n" +
                            "default_tools_approval_mode = \"approve\"\n";
    const fs::path project = use_scripted_codex("127.0.0.1:" + std::to_string(model_->port()), mcp);
    const storage::Settings settings = harbour(project, true);
    seed_settings(storage::write_settings_text(settings));
    applications::ConnectionConfig board;
    board.workspace_id = 10;
    board.connection_id = "board";
    board.display_name = "Board";
    board.runner_key = "key";
    board.requested_capabilities = {"canvas"};
    fs::create_directories(registry_file().parent_path());
    test::write_file(registry_file(), *applications::connection_registry_text({board}));

    const auto page = page_controls({}, {board}, {{"Manager", 7, true}});
    const test::AgentDeskSpots spots = test::agent_desk_spots();
    kill_at_end_ = true;  // the connection stays connected
    std::vector<test::Step> steps = {
        click(test::sidebar_row(settings, 0, window::SidebarTarget::ApplicationConnections), "page"),
        click(spot(page, "Reconnect:board"), "reconnected"),
        click(test::single_agent_row(settings, "Manager"), "desk"),
        test::desk_idle("desk-settled"),
        click(spots.composer, "field"),
        type_text("Paint the board", "typed"),
        press_key("Return", "sent")};
    // Until the model has the answers of all four calls and the turn is over.
    steps.push_back(test::desk_idle("turn-done", [&] {
        const std::vector<std::string> bodies = model_->post_bodies("/responses");
        return !bodies.empty() && test::count_of(bodies.back(), "\"function_call_output\"") >= 4;
    }));
    steps.push_back(click(test::sidebar_row(settings, 0, window::SidebarTarget::ApplicationConnections), "page-after"));
    test::Drive run = drive(steps, "connections-agent");
    (void)run;

    const std::vector<std::string> bodies = model_->post_bodies("/responses");
    ASSERT_FALSE(bodies.empty());
    const std::string& last = bodies.back();
    test::write_file(fs::path(VANTORIL_BINARY_DIR) / "screenshots" / "connections-agent-model.json", last);
    ASSERT_EQ(test::count_of(last, "\"function_call_output\""), 4u) << "every call was answered";
    // What came back, in the escaped JSON of the outputs.
    EXPECT_NE(last.find(R"(\"connectionId\":\"board\")"), std::string::npos) << "the listing";
    EXPECT_NE(last.find(R"(\"actionName\":\"paint\")"), std::string::npos) << "the actions";
    EXPECT_NE(last.find(R"(\"echoed\":{\"colour\":\"teal\"})"), std::string::npos) << "the invocation";
    EXPECT_NE(last.find(R"(\"currentRevision\":2)"), std::string::npos) << "the observation";
}

}  // namespace
}  // namespace vantoril::connections_end_to_end
