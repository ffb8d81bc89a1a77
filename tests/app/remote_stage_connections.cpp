// The Connections section: the desk's Harbour keeps one application
// connection, "Board"; the laptop opens "Host connections" on the campus bar,
// sees the desk's connections page (its status lines and the card of
// "Board"), asks the desk to disconnect "Board" and sees the desk's receipt,
// then goes back to "Team".
#include <imgui.h>

#include <filesystem>
#include <map>

#include "applications/connection_records.h"
#include "applications/registry_file.h"
#include "applications/sidecar/runtime_location.h"
#include "features/connections/view/connections_page_view.h"
#include "json/record.h"
#include "ui/frame.h"
#include "ui/panel.h"
#include "ui/repaint.h"
#include "ui/widget_memory.h"
#include "remote_stages.h"
#include "sharing_fixture.h"
#include "support/failure_text.h"
#include "support/files.h"
#include "features/remote_workspace/view/remote_workspace_page.h"

namespace vantoril::test {
namespace {

// The page's error red and the colour of its cards' edges.
constexpr ui::Color32 kConnectionsStageRed{255, 128, 128, 255};
constexpr ui::Color32 kConnectionsStageCardEdge{32, 32, 36, 255};

ui::Rect connections_stage_page() {
    const ui::Rect central = window::frame_layout(kScreen, true).central;
    return {central.left + 10, central.top + 34, central.right - 10, central.bottom - 110 + window::kRemoteWindowTitleHeight -
                                                                 app::kRemoteStripHeight};
}

bool connections_stage_page_drawn(const ui::RgbaImage& shot) {
    return count_near(shot, connections_stage_page(), kConnectionsStageRed, 12) > 40 &&
           count_near(shot, connections_stage_page(), kConnectionsStageCardEdge, 3) > 200;
}

// The centre of an entry of the campus tab's bar of sections.
ui::Vec2 connections_stage_bar_entry(std::size_t position) {
    TextMeasure text;
    EXPECT_TRUE(text.ok());
    const ui::Rect central = window::frame_layout(kScreen, true).central;
    const char* labels[] = {"Team", "Conversation", "Terminals", "Host connections", "Host settings"};
    float left = central.left + 16.0f;
    for (std::size_t i = 0; i < position; ++i) left += text.toolkit_width(labels[i]) + 22.0f;
    return {left + text.toolkit_width(labels[position]) / 2, central.top + 6.0f + text.font_size() / 2 + 1.0f};
}

applications::ConnectionConfig connections_stage_board() {
    applications::ConnectionConfig board;
    board.workspace_id = 10;
    board.connection_id = "board";
    board.display_name = "Board";
    board.runner_key = "key";
    board.requested_capabilities = {"canvas"};
    return board;
}

// Where the laptop's page puts its controls: the same remote page drawn here
// in the section's window, with the desk's status lines (its runtime is
// missing beside the program) and its one connection.
std::map<std::string, ui::Rect> connections_stage_controls() {
    TextMeasure text;
    EXPECT_TRUE(text.ok());
    const auto location = applications::resolve_runtime_location([](const char*) { return std::nullopt; },
                                                                 std::string(VANTORIL_PROGRAM));
    const std::optional<std::string> artifact = test::failure_text(applications::check_packaged_runtime(location));
    applications::ConnectionView view;
    view.config = connections_stage_board();
    json::Object revisions;
    revisions.set("board", json::Value("r"));
    json::Object document;
    document.set("connections", json::Value(json::Array{json::write_to_value(view)}));
    document.set("revisions", json::Value(std::move(revisions)));
    document.set("events", json::Value(json::Array{}));
    document.set("startup_error", json::Value(nullptr));
    document.set("artifact_error", artifact ? json::Value(*artifact) : json::Value(nullptr));
    document.set("pending", json::Value(std::uint64_t{0}));
    const json::Value host(std::move(document));

    ui::RepaintScheduler repaint;
    ui::WidgetMemory memory;
    ui::Frame frame(repaint, text.fonts(), memory);
    connections::ConnectionsPageState state;
    connections::view::ConnectionsPageLayout layout;
    std::vector<workspace_net::Action> actions;
    connections::RemoteConnectionsPage page{&host, &actions, 10, true};
    const connections::view::ConnectionsPageInput input{nullptr, &state, 10, {{"Scout", 7, false}}, &layout};
    // The section's area: under the campus bar, above the status band.
    ui::Rect body = window::frame_layout(kScreen, true).central;
    body.bottom -= 104.0f - window::kRemoteWindowTitleHeight + app::kRemoteStripHeight;
    body.top += 34.0f;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(kScreen.width(), kScreen.height());
    io.DeltaTime = 1.0f / 60;
    for (int i = 0; i < 2; ++i) {
        ImGui::NewFrame();
        {
            window::view::PanelWindow panel("##remote-workspace-section", body, ImVec2(20.0f, 16.0f));
            connections::view::remote_application_connections_page(frame, input, page);
        }
        ImGui::EndFrame();
    }
    return layout.controls;
}

// The host's outcome of the disconnect, in the page's yellow of uncertain
// outcomes (no sidecar runs on the desk), under the card.
bool connections_stage_outcome_shown(const ui::RgbaImage& shot) {
    return count_near(shot, connections_stage_page(), ui::Color32{255, 255, 0, 255}, 40) > 40;
}

}  // namespace

RemoteStage remote_connections_stage() {
    RemoteStage stage;
    stage.name = "connections";
    stage.seed = [](RemoteDeskSeed& seed) {
        const applications::ConnectionConfig board = connections_stage_board();
        const std::filesystem::path registry = seed.root / "profile" / "config" / applications::kRegistryFileName;
        std::filesystem::create_directories(registry.parent_path());
        write_file(registry, *applications::connection_registry_text({board}));
    };
    stage.steps = [] {
        const std::map<std::string, ui::Rect> controls = connections_stage_controls();
        const auto disconnect = controls.find("Disconnect:board");
        EXPECT_NE(disconnect, controls.end());
        const ui::Vec2 at = disconnect == controls.end() ? ui::Vec2{0, 0} : disconnect->second.center();
        return std::vector<Step>{
            click(connections_stage_bar_entry(3), "connections-open"),
            watch_screen(connections_stage_page_drawn, "connections-page"),
            click(at, "connections-disconnect"),
            // The desk ran it: its outcome among the page's recent outcomes.
            watch_screen(connections_stage_outcome_shown, "connections-outcome"),
            click(connections_stage_bar_entry(0), "connections-team"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        ASSERT_TRUE(run.laptop.shots.count("connections-page"));
        EXPECT_TRUE(connections_stage_page_drawn(run.laptop.shots.at("connections-page")));
        ASSERT_TRUE(run.laptop.shots.count("connections-outcome"));
        EXPECT_TRUE(connections_stage_outcome_shown(run.laptop.shots.at("connections-outcome")));
        EXPECT_FALSE(connections_stage_outcome_shown(run.laptop.shots.at("connections-page")));
        ASSERT_TRUE(run.laptop.shots.count("connections-team"));
        EXPECT_FALSE(connections_stage_page_drawn(run.laptop.shots.at("connections-team")));
    };
    return stage;
}

}  // namespace vantoril::test
