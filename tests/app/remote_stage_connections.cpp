// The Connections section: the desk's Harbour keeps one application
// connection, "Board"; the laptop opens "Host connections" on the campus bar
// and sees the desk's connections page (its status lines and the card of
// "Board"), then goes back to "Team".
#include <filesystem>

#include "applications/registry_file.h"
#include "remote_stages.h"
#include "sharing_fixture.h"
#include "support/files.h"

namespace vantoril::test {
namespace {

// The page's error red and the colour of its cards' edges.
constexpr ui::Color32 kConnectionsStageRed{255, 128, 128, 255};
constexpr ui::Color32 kConnectionsStageCardEdge{32, 32, 36, 255};

ui::Rect connections_stage_page() {
    const ui::Rect central = window::frame_layout(kScreen, true).central;
    return {central.left + 10, central.top + 34, central.right - 10, central.bottom - 110};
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

}  // namespace

RemoteStage remote_connections_stage() {
    RemoteStage stage;
    stage.name = "connections";
    stage.seed = [](RemoteDeskSeed& seed) {
        applications::ConnectionConfig board;
        board.workspace_id = 10;
        board.connection_id = "board";
        board.display_name = "Board";
        board.runner_key = "key";
        board.requested_capabilities = {"canvas"};
        const std::filesystem::path registry = seed.root / "profile" / "config" / applications::kRegistryFileName;
        std::filesystem::create_directories(registry.parent_path());
        write_file(registry, *applications::connection_registry_text({board}));
    };
    stage.steps = [] {
        return std::vector<Step>{
            click(connections_stage_bar_entry(3), "connections-open"),
            watch_screen(connections_stage_page_drawn, "connections-page"),
            click(connections_stage_bar_entry(0), "connections-team"),
        };
    };
    stage.check = [](const RemoteStageRun& run) {
        ASSERT_TRUE(run.laptop.shots.count("connections-page"));
        EXPECT_TRUE(connections_stage_page_drawn(run.laptop.shots.at("connections-page")));
        ASSERT_TRUE(run.laptop.shots.count("connections-team"));
        EXPECT_FALSE(connections_stage_page_drawn(run.laptop.shots.at("connections-team")));
    };
    return stage;
}

}  // namespace vantoril::test
