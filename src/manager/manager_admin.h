#pragma once
// Room-manager administration by the running workspace manager: a room's
// manager assigned, removed, paused, resumed or reconfigured by names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "base/result.h"

namespace vantoril::manager {

inline constexpr std::string_view kRoomManagerUpdated = "Room manager updated; inspect for current role, state and revision";

// The arguments of the room-manager tool.
struct RoomManagerRequest {
    RoomManagerOperation operation = RoomManagerOperation::Assign;
    std::string room;
    std::uint64_t expected_revision = 0;  // 0: the room had no manager
    std::optional<std::string> agent;
    std::optional<ManagerPolicy> policy;
    bool operator==(const RoomManagerRequest&) const = default;
};
const json::RecordDesc& json_record(RoomManagerRequest*);
// The tool's arguments: an object by its members, an array by position; another
// member fails the read at once.
Result<RoomManagerRequest> read_manager_tool_request_from_value(json::Value arguments);
Result<RoomManagerRequest> read_manager_tool_request_from_object(json::Object members);

// Names compare equal ignoring the case of ASCII letters only.
bool room_name_matches(std::string_view stored, std::string_view asked);
// The room is of the workspace and named so, by the rule above.
bool room_name_matches(const GroupRecord& room, std::uint64_t workspace_id, std::string_view name);
bool is_named_active_room_agent(const AgentRecord& agent, std::uint64_t workspace_id, std::uint64_t room_id,
                                std::string_view name);
bool room_has_worker_template(const std::vector<WorkerTemplate>& templates, std::uint64_t template_id,
                      std::uint64_t workspace_id, std::uint64_t room_id);
bool room_has_task(const std::vector<ManagedTask>& tasks, std::uint64_t task_id, std::uint64_t workspace_id,
                  std::uint64_t room_id);

// The detail text, or the refusal with the state exactly as it was.
Result<std::string> administer_room_managers(ManagerSnapshot& state, std::uint64_t actor,
                                             const RoomManagerRequest& request);

}  // namespace vantoril::manager
