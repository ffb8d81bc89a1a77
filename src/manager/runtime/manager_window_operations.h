#pragma once
// The window's changes to the manager state, each one mutation through the
// storage gate: commands the user composed, what the plans page observed,
// texts sent to agents and worker templates copied from agents.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "manager/manager_records.h"
#include "manager/manager_state.h"
#include "manager/runtime/manager_runtime.h"
#include "workspace_net/remote_actions.h"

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

// One manager command as the user (`actor` none) or an agent; the outcome text.
Result<std::string> execute_manager_command(ManagerRuntime& runtime, ManagerActor actor, ManagerCommand command);
// A plan command of a workspace command, after recording the observed plan;
// both or neither are kept.
Result<std::string> apply_plan_command(ManagerRuntime& runtime, ManagerCommand command,
                                       const std::optional<ObservedPlan>& observed);
Result<void> record_plan_observation(ManagerRuntime& runtime, const ObservedPlan& observed);
// A plan read on the user's behalf: recorded as above unless the index already
// holds this reading as seen, which saves nothing and passes a closed gate.
Result<void> record_observed_plan_revisions(ManagerRuntime& runtime, const ObservedPlan& observed);
// After a plan file was deleted: its index entry is marked orphaned.
Result<void> flag_manager_plan_record(ManagerRuntime& runtime, std::uint64_t workspace_id, std::string_view name);
// A text from the user to an agent, through the gate: a pending event
// "User instruction: …" for an agent holding a manager role (a paused manager
// starts), a delivery for any other registered agent. The label "event-N" or
// "delivery-N".
Result<std::string> send_desk_message(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view text);
// The managers section's message form: the same change, the label dropped.
Result<void> send_panel_message(ManagerRuntime& runtime, std::uint64_t agent_id, std::string_view text);
// A manager action of the managers section, for its workspace at `now_seconds`;
// the outcome text is dropped.
Result<void> run_panel_host_action(ManagerRuntime& runtime, std::uint64_t workspace_id,
                                   const workspace_net::Action& action, std::uint64_t now_seconds);

struct TemplateSource {
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string name;
    std::string model;
    ProviderCli provider = ProviderCli::Codex;
    bool allow_edits = false;
};
// The new template's id.
Result<std::uint64_t> create_template_from_agent(ManagerRuntime& runtime, const TemplateSource& source);

inline constexpr std::string_view kAgentNoLongerAvailable = "Agent is no longer available";
inline constexpr std::string_view kAgentNotRegistered = "Agent is not registered";

// What the window's live session of an agent tells a template.
struct TemplateSession {
    std::string model;  // from the session's provider settings
    bool allow_edits = false;
    std::uint64_t room_id = 0;
};
// A template of the section's workspace from an agent's live session and its
// record (the provider). Without a session or a record it fails before the
// gate; a room outside `workspace_rooms` fails with no effect.
Result<std::uint64_t> create_template_from_session(ManagerRuntime& runtime, std::uint64_t workspace_id,
                                                   std::span<const storage::GroupId> workspace_rooms,
                                                   std::uint64_t agent_id,
                                                   const std::optional<TemplateSession>& session,
                                                   std::string_view name);

}  // namespace vantoril::manager::runtime
