// What the remote workspace's campus requests become: room commands for the
// host while it allows administration, and a stated reason otherwise; and the
// window host's focus requests.
#include "features/remote_workspace/view/remote_workspace_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "features/remote_workspace/remote_workspace_link.h"
#include "json/text_reader.h"
#include "features/remote_workspace/remote_workspace_document.h"

namespace vantoril::app {
namespace {

TEST(RemoteCampusCommand, RoomChangesGoToTheHostOnlyWithItsAdministration) {
    const json::Value allowed = *json::parse(R"({"administration": true, "revision": "r1"})");
    const json::Value refused = *json::parse(R"({"administration": false, "revision": "r1"})");
    const std::vector<std::uint64_t> groups = {21, 22};
    using workspace_net::Action;
    using workspace_net::RoomAction;
    const struct {
        const char* name;
        campus::CampusRequest request;
        std::optional<Action> with_administration;
        std::string without_administration;  // the status; empty: nothing at all
    } cases[] = {
        {"move a room", campus::SetRoomFrame{10, 20, 300, 200, 1},
         Action{Action::Room{"r1", {RoomAction::Place{22, {10, 20, 300, 200}}}}}, "Host room administration is unavailable"},
        {"rename a room", campus::RenameRoom{"Quay", 0}, Action{Action::Room{"r1", {RoomAction::Rename{21, "Quay"}}}},
         "Host room administration is unavailable"},
        {"a room's desk count", campus::SetDeskCount{1, 6}, Action{Action::Room{"r1", {RoomAction::Seats{22, 6}}}},
         "Host room administration is unavailable"},
        {"tidy", campus::ResetArrangement{}, Action{Action::Room{"r1", {RoomAction::Tidy{}}}},
         "Host room administration is unavailable"},
        {"a room the document lacks", campus::SetRoomFrame{0, 0, 1, 1, 2}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const RemoteCampusOutcome with = remote_campus_command(c.request, allowed, groups);
        EXPECT_EQ(with.command, c.with_administration) << c.name;
        const RemoteCampusOutcome without = remote_campus_command(c.request, refused, groups);
        EXPECT_FALSE(without.command) << c.name;
        EXPECT_EQ(without.status, c.without_administration) << c.name;
    }
    // Agents cannot be moved remotely; what the viewer has no view for says so.
    const RemoteCampusOutcome place = remote_campus_command(campus::PlaceAgent{campus::CampusRowKey::agent(7), 21, 0}, allowed, groups);
    EXPECT_FALSE(place.command);
    EXPECT_EQ(place.status, "Rebuild and reopen the host to move agents remotely.");
    const RemoteCampusOutcome open = remote_campus_command(campus::OpenAgent{campus::CampusRowKey::agent(7)}, allowed, groups);
    EXPECT_FALSE(open.command);
    EXPECT_FALSE(open.status.empty());
}

// A kept agent picked in the sidebar, its row or its startup marker, becomes
// the host's command only while the host allows administration.
TEST(RemoteTeamPick, AKeptAgentsPickIsTheHostsCommandOnlyWithItsAdministration) {
    using Pick = RemoteWorkspacePage::TeamPick;
    using workspace_net::Action;
    const struct {
        const char* name;
        Pick pick;
        std::optional<Action> command;
    } cases[] = {
        {"a kept agent's row", {Pick::Kind::KeptAgent, 9, "rev9"}, Action{Action::SavedAgent{9, "rev9", false}}},
        {"its marker turning startup on", {Pick::Kind::KeptStartup, 9, "rev9", true},
         Action{Action::AgentStartup{9, "rev9", true}}},
        {"its marker turning startup off", {Pick::Kind::KeptStartup, 9, "", false}, Action{Action::AgentStartup{9, "", false}}},
        {"an agent", {Pick::Kind::Agent, 5}, std::nullopt},
        {"a terminal", {Pick::Kind::Terminal, 2}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(team_pick_command(c.pick, true), c.command) << c.name;
        EXPECT_EQ(team_pick_command(c.pick, false), std::nullopt) << c.name;
    }
}

// The window host's focus step: 4 (an agent) and 7 (a terminal) in the view
// value are requests, taken for the view while the view stays where it was.
TEST(RemoteWindowFocusRequest, ARequestBecomesThePendingFocusAndTheViewStays) {
    struct Step {
        std::optional<std::uint8_t> set;  // written into remote_view before the step
        std::uint8_t view_after, previous_after;
        std::optional<std::uint8_t> handed;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"an agent asked for while the view shows 2", {{2, 2, 2, std::nullopt}, {4, 2, 2, 4}}},
        {"a terminal asked for while the view shows 0", {{std::nullopt, 0, 0, std::nullopt}, {7, 0, 0, 7}}},
        {"another view is only remembered", {{3, 3, 3, std::nullopt}, {5, 5, 5, std::nullopt}}},
        {"a later request replaces the earlier one", {{1, 1, 1, std::nullopt}, {4, 1, 1, 4}, {7, 1, 1, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoteWindowFocus focus;
        focus.focus_timer = std::chrono::steady_clock::now();
        for (const Step& step : c.steps) {
            if (step.set) focus.remote_view = *step.set;
            const std::optional<std::uint8_t> handed = take_remote_focus_request(focus);
            EXPECT_EQ(handed, step.handed);
            EXPECT_EQ(focus.remote_view, step.view_after);
            EXPECT_EQ(focus.previous_view, step.previous_after);
            if (step.handed) EXPECT_FALSE(focus.focus_timer) << "a request clears the focus timer";
        }
    }
    // The view takes the pending focus: it is handed once.
    RemoteWindowFocus focus;
    focus.remote_view = kRemoteFocusAgent;
    std::optional<std::uint8_t> pending = take_remote_focus_request(focus);
    EXPECT_EQ(pending, kRemoteFocusAgent);
    focus.pending_focus.reset();
    EXPECT_FALSE(take_remote_focus_request(focus));
}

}  // namespace
}  // namespace vantoril::app
