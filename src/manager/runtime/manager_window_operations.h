#pragma once
// The window's changes to the manager state, each one mutation through the
// storage gate: commands the user composed, what the plans page observed,
// texts sent to agents and worker templates copied from agents.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manager/manager_records.h"
#include "manager/manager_state.h"
#include "manager/runtime/manager_runtime.h"

namespace vantoril::manager::runtime {

inline constexpr std::size_t kManagerInstructionLimit = 49152;
inline constexpr std::string_view kManagerInstructionRefusal =
    "Manager instructions must contain 1\u201348 KiB; leave room for the task snapshot";
inline constexpr std::string_view kAgentNotRegisteredYet = "Agent not registered yet";

// What the window last read from a plan file.
struct ObservedPlan {
    std::uint64_t workspace_id = 0;
    std::string name;
    std::string title;
    std::string content_revision;
};

// A text from the user to an agent: a pending event "User instruction: …" for
// an agent holding a manager role, a delivery for any other registered
// agent. The label "event-N" or "delivery-N".
Result<std::string> submit_user_message(ManagerSnapshot& state, std::uint64_t agent_id, std::string_view text);

// One manager command as the user (`actor` none) or an agent; the outcome text.
Result<std::string> execute_manager_command(ManagerRuntime& runtime, ManagerActor actor, ManagerCommand command);
// A plan command of a workspace command, after recording the observed plan;
// both or neither are kept.
Result<std::string> apply_plan_command(ManagerRuntime& runtime, ManagerCommand command,
                                       const std::optional<ObservedPlan>& observed);
Result<void> record_plan_observation(ManagerRuntime& runtime, const ObservedPlan& observed);
// After a plan file was deleted: its index entry is marked orphaned.
Result<void> flag_manager_plan_record(ManagerRuntime& runtime, std::uint64_t workspace_id, std::string_view name);
Result<std::string> send_desk_message(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view text);

struct TemplateSource {
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string name;
    std::string model;
    ProviderKind provider = ProviderKind::Codex;
    bool allow_edits = false;
};
// The new template's id.
Result<std::uint64_t> create_template_from_agent(ManagerRuntime& runtime, const TemplateSource& source);

}  // namespace vantoril::manager::runtime
