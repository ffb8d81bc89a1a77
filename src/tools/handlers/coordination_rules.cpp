/*
 * Checks launch, message and move requests against their limits and looks up agents and rooms by
 * exact name. The functions only read the requests and the snapshot they are given, so they can
 * run before any effect. Resolving a move builds on the others: the agent name goes through the
 * live-agent lookup and both rooms through the room lookup, each must match exactly one record,
 * and the caller's own role then decides whether the transfer is allowed.
 */
#include "tools/handlers/coordination_rules.h"

#include <algorithm>

#include "base/text.h"
#include "manager/agent_status_rules.h"
#include "manager/manager_agents.h"
#include "manager/manager_roles.h"
#include "providers/provider_table.h"

namespace vantoril::tools::handlers {
namespace {

using manager::AgentPhase;
using manager::GroupScope;
using manager::ManagerRecord;
using manager::ManagerRunState;
using manager::WorkspaceScope;

// The limits are spelled out here and again as numbers in the validators, so the two must change
// together; 16 KiB is the 16384 tested there.
constexpr std::string_view kLaunchRule =
    "Supply a name, existing room, provider model ID (or empty default), 1\u201315 agents and a task up to 16 KiB";
constexpr std::string_view kMessageRule =
    "Supply an agent, message up to 16 KiB, and optional correlation ID up to 128 bytes";
constexpr std::string_view kMoveFields = "Supply agent, from_room, room and a reason (1\u20131024 bytes each)";

// The limit counts bytes, not characters: 600 two-byte characters are 1200 bytes and fail a limit
// of 1024. Blank text fails whatever its length.
bool present_within(std::string_view text, std::size_t limit) {
    return !base::is_blank(text) && text.size() <= limit;
}

}  // namespace

bool is_live_agent_record(const manager::AgentRecord& agent) {
    // At revision zero the phase says nothing yet, so the stored flag decides; from the first
    // observation on the flag is ignored.
    if (agent.status.status_revision == 0) return agent.active;
    return manager::agent_phase_available(agent.status.phase);
}

std::vector<std::uint64_t> find_live_agent_keys_by_name(const manager::ManagerSnapshot& state,
                                                        std::uint64_t workspace_id, std::string_view name,
                                                        std::optional<std::uint64_t> room) {
    // Returns each match instead of the first, so a caller can tell an unknown name (empty) from
    // an ambiguous one (two or more).
    std::vector<std::uint64_t> ids;
    for (const manager::AgentRecord& a : state.agents)
        if (a.workspace_id == workspace_id && is_live_agent_record(a) && a.display_name == name &&
            (!room || a.group_id == *room))
            ids.push_back(a.id);
    return ids;
}

std::vector<std::uint64_t> collect_listed_peer_agent_keys(const manager::ManagerSnapshot& state, std::uint64_t caller,
                                                          std::uint64_t workspace_id,
                                                          std::span<const std::uint64_t> ids) {
    std::vector<std::uint64_t> keys;
    // Walks the agents rather than the list, so repeated ids yield one key and unknown ids drop
    // out silently: ids 9, 4, 4 with agents stored as 4, 9 give 4, 9.
    for (const manager::AgentRecord& a : state.agents)
        if (a.id != caller && a.workspace_id == workspace_id && is_live_agent_record(a) &&
            std::find(ids.begin(), ids.end(), a.id) != ids.end())
            keys.push_back(a.id);
    return keys;
}

Result<void> validate_launch_tool_arguments(const manager::LaunchRequest& launch) {
    const bool provider_known = providers::provider_cli_from_manager_kind(launch.provider).has_value();
    // The model and reasoning effort may be empty and have only an upper bound. A room manager
    // launch must be for one agent, so a count of 3 with room_manager set is refused. The room is
    // only tested for blankness here, not for existence.
    const bool accepted = provider_known && present_within(launch.name, 80) && !base::is_blank(launch.room) &&
                          launch.model.size() <= 120 && launch.count >= 1 && launch.count <= 15 &&
                          present_within(launch.prompt, 16384) && (!launch.room_manager || launch.count == 1) &&
                          launch.reasoning_effort.size() <= 80;
    if (!accepted) return fail(std::string(kLaunchRule));
    return {};
}

Result<void> validate_message_tool_arguments(const manager::MessageRequest& message) {
    bool accepted = present_within(message.agent, 100) && present_within(message.text, 16384);
    if (message.correlation_id) {
        const std::string& id = *message.correlation_id;
        // An absent correlation ID is fine, but one that is present must not be empty and must be
        // ASCII. The cast matters where char is signed: byte 0xC3 would be negative there and pass
        // as below 0x80.
        accepted = accepted && !id.empty() && id.size() <= 128 &&
                   std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }
    if (!accepted) return fail(std::string(kMessageRule));
    return {};
}

Result<std::uint64_t> resolve_room_by_name(const std::vector<manager::GroupRecord>& rooms,
                                           std::uint64_t workspace_id, std::string_view name) {
    // Counts to the end instead of stopping at the first hit, so two rooms of the same name are
    // refused rather than one being picked by stored order.
    std::optional<std::uint64_t> found;
    std::size_t matches = 0;
    for (const manager::GroupRecord& room : rooms) {
        if (room.workspace_id != workspace_id || room.display_name != name) continue;
        found = room.id;
        ++matches;
    }
    if (matches != 1) return fail("Room name must identify exactly one room in this workspace");
    return *found;
}

Result<ResolvedMove> resolve_move_agent_arguments(const manager::MoveAgentRequest& move,
                                                  const manager::ManagerSnapshot& state, std::uint64_t caller,
                                                  std::uint64_t workspace_id) {
    for (std::string_view text : {std::string_view(move.agent), std::string_view(move.from_room),
                                  std::string_view(move.room), std::string_view(move.reason)})
        if (!present_within(text, 1024)) return fail(std::string(kMoveFields));

    const ManagerRecord* role = nullptr;
    // The role must belong to the caller, lie in this workspace and be running; the first such
    // record supplies the scope tested at the end.
    for (const ManagerRecord& m : state.managers) {
        if (m.agent_id == caller && manager::workspace_of(m.scope) == workspace_id &&
            m.state == ManagerRunState::Running) {
            role = &m;
            break;
        }
    }
    if (!role) return fail("A running manager in this workspace is required");

    const std::vector<std::uint64_t> named = find_live_agent_keys_by_name(state, workspace_id, move.agent);
    // No match and several matches both leave the pointer null, and so get the same refusal.
    const manager::AgentRecord* worker = named.size() == 1 ? manager::find_agent(state, named[0]) : nullptr;
    if (!worker) return fail("Agent must identify exactly one live worker in this workspace");

    // Any manager record of the worker blocks the move, whatever its run state or scope.
    for (const ManagerRecord& m : state.managers)
        if (m.agent_id == worker->id) return fail("Reassign or remove the agent's manager role before moving it");

    const std::uint64_t from = VANTORIL_TRY(resolve_room_by_name(state.groups, workspace_id, move.from_room));
    const std::uint64_t to = VANTORIL_TRY(resolve_room_by_name(state.groups, workspace_id, move.room));
    // from_room serves as the caller's expected value: if the worker was seen in room A and has
    // since gone to B, a request naming A is refused instead of moving it from B.
    if (worker->group_id != from) return fail("Agent room changed; inspect and retry with its current from_room");
    // Only the source room is restricted: a room manager may send its worker to any room of the
    // workspace, and a workspace manager passes this test altogether.
    if (const auto* group = std::get_if<GroupScope>(&role->scope.value); group && group->group_id != from)
        return fail("Room managers may transfer only workers currently in their own room");
    return ResolvedMove{worker->id, from, to};
}

}  // namespace vantoril::tools::handlers
