#pragma once
// The live manager state's entry points: a manager command applied as a
// transaction (copy, check, apply, validate, keep or restore), the commit of a
// caller-built candidate and the check of a loaded state.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "manager/manager_validation.h"
#include "base/result.h"

namespace vantoril::manager {

// Who asks: none is the user, else the agent's id.
using ManagerActor = std::optional<std::uint64_t>;

struct DispatchFollowUp {
    std::uint64_t delivery_id = 0;
    bool operator==(const DispatchFollowUp&) const = default;
};
struct AttentionFollowUp {
    std::optional<std::uint64_t> manager_id;
    std::string message;
    bool operator==(const AttentionFollowUp&) const = default;
};
// What the caller must still do after an applied command.
struct CommandFollowUp {
    std::variant<DispatchFollowUp, AttentionFollowUp> value;
    bool operator==(const CommandFollowUp&) const = default;
};

enum class CommandOutcomeKind : std::uint8_t {
    Applied,
    // Applied, but the peer message was refused and not sent (its chain hit the hop cap).
    MessageRefusedNotSent,
};

// The result of an applied command.
struct AppliedCommand {
    std::string message;
    std::optional<CommandFollowUp> follow_up;
    std::optional<CommandEffect> effect;
    CommandOutcomeKind kind = CommandOutcomeKind::Applied;
    ManagerActor actor;
    bool operator==(const AppliedCommand&) const = default;
};

// The rules of each command variant; run on the transaction's working state only.
class ManagerOperations {
public:
    virtual ~ManagerOperations() = default;
    virtual Result<AppliedCommand> apply_variant(ManagerSnapshot& state, ManagerActor actor,
                                                 ManagerCommand&& command) const = 0;
};

inline constexpr std::string_view kFieldBoundsRefusal = "Manager command contains an empty or oversized field";
inline constexpr std::string_view kScopeRefusal = "Actor cannot operate outside its manager scope";
inline constexpr std::string_view kCounterRefusal = "Unsupported manager snapshot version or ID counter";

// The audit sequence stops at its maximum instead of wrapping; a change that
// writes audit records with the counter there (or brings it there) is refused,
// as an exhausted `next_id` is, so no sequence number is ever handed out twice.
// A state whose counter is exhausted stays loadable and usable for changes that
// write no audit record.
Result<void> check_audit_sequence_not_exhausted(const ManagerSnapshot& before, const ManagerSnapshot& after);

// Bounds of the command's own fields, before anything is read from the state.
Result<void> check_manager_command_bounds(const ManagerCommand& command, const ManagerNeighbourChecks& neighbours);

// The operation itself, without rollback: bounds, then the variant's rules.
Result<AppliedCommand> apply_manager_command(ManagerSnapshot& state, ManagerActor actor, ManagerCommand&& command,
                                             const ManagerOperations& operations,
                                             const ManagerNeighbourChecks& neighbours);

// All of the command's effects or none: a refusal or an invalid result leaves
// `state` exactly as it was.
Result<AppliedCommand> apply_manager_command_transaction(ManagerSnapshot& state, ManagerActor actor,
                                                         ManagerCommand command, const ManagerOperations& operations,
                                                         const ManagerNeighbourChecks& neighbours);

// A valid candidate replaces the live state; an invalid one is dropped.
Result<void> commit_manager_state_candidate(ManagerSnapshot& state, ManagerSnapshot candidate,
                                            const ManagerNeighbourChecks& neighbours);

// The same state when valid, else the validation message.
Result<ManagerSnapshot> check_loaded_manager_state(ManagerSnapshot state, const ManagerNeighbourChecks& neighbours);

// The user passes; an agent passes when its first manager role covers the room.
Result<void> check_actor_manager_scope(const std::vector<ManagerRecord>& managers, ManagerActor actor,
                                       std::uint64_t workspace_id, std::uint64_t group_id);

}  // namespace vantoril::manager
