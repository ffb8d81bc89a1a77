// What the remote workspace's campus requests become: room commands for the
// host while it allows administration, and a stated reason otherwise.
#include "features/remote_workspace/view/remote_workspace_page.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vantoril::app
