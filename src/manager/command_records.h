#pragma once
// Manager commands (tagged by "op") and the decision document a manager returns.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"

namespace vantoril::manager {

// What a control decision asks for next.
enum class DecisionNext : std::uint8_t { Wait, RequestReview };
const json::EnumDesc& json_enum(DecisionNext*);
// What a manager asks the agent tool to do to one live agent it owns.
enum class AgentControlOperation : std::uint8_t { Stop, Interrupt };
const json::EnumDesc& json_enum(AgentControlOperation*);
// The operations of the manager tool.
enum class RoomManagerOperation : std::uint8_t { Assign, Remove, Pause, Resume, Configure };
const json::EnumDesc& json_enum(RoomManagerOperation*);

// The bodies of the twelve operations.
struct CreateTaskCommand {
    std::string title;
    std::string description;
    std::string acceptance_criteria;
    std::uint64_t group_id = 0;
    std::optional<std::uint64_t> reviewer_id;
    std::optional<std::uint64_t> parent_task_id;
    std::optional<std::uint64_t> expected_parent_revision;
    std::vector<std::uint64_t> dependencies;
    bool operator==(const CreateTaskCommand&) const = default;
};
struct AssignTaskCommand {
    std::uint64_t task_id = 0;
    std::uint64_t expected_task_revision = 0;
    std::uint64_t agent_id = 0;
    bool operator==(const AssignTaskCommand&) const = default;
};
struct LaunchWorkerCommand {
    std::uint64_t template_id = 0;
    std::uint64_t group_id = 0;
    std::string display_name;
    std::optional<std::uint64_t> task_id;
    bool operator==(const LaunchWorkerCommand&) const = default;
};
struct SendMessageCommand {
    std::uint64_t target_agent_id = 0;
    std::optional<std::uint64_t> related_task_id;
    std::string text;
    std::string causal_chain_id;
    std::uint8_t hop_count = 0;
    std::optional<std::uint64_t> reply_to_delivery_id;
    bool operator==(const SendMessageCommand&) const = default;
};
struct SubmitResultCommand {
    std::uint64_t task_id = 0;
    std::uint32_t attempt = 0;
    std::uint64_t expected_task_revision = 0;
    std::string summary;
    std::vector<EvidenceReference> evidence;
    bool operator==(const SubmitResultCommand&) const = default;
};
struct ReviewResultCommand {
    std::uint64_t task_id = 0;
    std::uint64_t expected_task_revision = 0;
    bool accept = false;
    std::string rationale;
    bool operator==(const ReviewResultCommand&) const = default;
};
struct RequestHelpCommand {
    std::uint64_t task_id = 0;
    std::string reason;
    bool operator==(const RequestHelpCommand&) const = default;
};
struct CancelTaskCommand {
    std::uint64_t task_id = 0;
    std::uint64_t expected_task_revision = 0;
    std::string reason;
    std::uint64_t recorded_at = 0;  // seconds
    bool operator==(const CancelTaskCommand&) const = default;
};
struct AmendTaskCommand {
    std::uint64_t task_id = 0;
    std::uint64_t expected_task_revision = 0;
    std::optional<std::string> description;
    std::optional<std::string> acceptance_criteria;
    std::string reason;
    std::uint64_t recorded_at = 0;  // seconds
    bool operator==(const AmendTaskCommand&) const = default;
};
struct TaskLifecycleCommand {
    TaskLifecycleAction action = TaskLifecycleAction::Reopen;
    std::uint64_t task_id = 0;
    std::uint64_t expected_task_revision = 0;
    std::string reason;
    std::uint64_t recorded_at = 0;  // seconds
    bool operator==(const TaskLifecycleCommand&) const = default;
};
struct PlanLinkCommand {
    PlanLinkAction action = PlanLinkAction::Add;
    std::uint64_t task_id = 0;
    std::uint64_t expected_task_revision = 0;
    std::string name;
    PlanLinkRole role = PlanLinkRole::ImplementationSpec;
    std::optional<PlanLinkRequirement> requirement;
    std::string expected_content_revision;
    std::uint64_t expected_metadata_revision = 0;
    std::uint64_t recorded_at = 0;  // seconds
    bool operator==(const PlanLinkCommand&) const = default;
};
struct PlanStatusCommand {
    PlanStatusAction action = PlanStatusAction::Complete;
    std::uint64_t workspace_id = 0;
    std::string name;
    std::string expected_content_revision;
    std::uint64_t expected_metadata_revision = 0;
    std::string note;
    std::string reason;
    std::vector<PlanWaiver> waivers;
    std::optional<std::uint64_t> owner_group_id;
    std::uint64_t recorded_at = 0;  // seconds
    bool operator==(const PlanStatusCommand&) const = default;
};
struct ManagerCommand {
    using CreateTask = CreateTaskCommand;
    using AssignTask = AssignTaskCommand;
    using LaunchWorker = LaunchWorkerCommand;
    using SendMessage = SendMessageCommand;
    using SubmitResult = SubmitResultCommand;
    using ReviewResult = ReviewResultCommand;
    using RequestHelp = RequestHelpCommand;
    using CancelTask = CancelTaskCommand;
    using AmendTask = AmendTaskCommand;
    using TaskLifecycle = TaskLifecycleCommand;
    using PlanLink = PlanLinkCommand;
    using PlanStatus = PlanStatusCommand;
    std::variant<CreateTask, AssignTask, LaunchWorker, SendMessage, SubmitResult, ReviewResult, RequestHelp, CancelTask,
                 AmendTask, TaskLifecycle, PlanLink, PlanStatus>
        value;
    bool operator==(const ManagerCommand&) const = default;
};

// One command of a decision: its id and, beside it, the command's keys.
struct DecisionCommand {
    std::string id;
    ManagerCommand command;
    bool operator==(const DecisionCommand&) const = default;
};

struct ControlDecision {
    std::uint32_t version = 0;
    std::string decision_id;
    std::uint64_t role_revision = 0;
    std::string summary;
    std::vector<DecisionCommand> commands;
    DecisionNext next = DecisionNext::Wait;
    bool operator==(const ControlDecision&) const = default;
};

// A command standing as the value of a member of another record. These readers
// describe a found null as "unit value".
Result<ManagerCommand> read_manager_command_from_content(json::Value content);

// A command given as an already-parsed value (a tool argument): the tag must be a
// name, and an array form gives every member, `reply_to_delivery_id` included. The
// members after the tag are read as held content (a unit word may be {"w": {}}, a
// long element array is "k elements in sequence"); a found null is "null".
Result<ManagerCommand> read_manager_command_from_value(json::Value value);

// The compact text of a command, `op` first: the canonical payload of its outcome.
std::string canonical_payload(const ManagerCommand& command);

const json::RecordDesc& json_record(ManagerCommand::CreateTask*);
const json::RecordDesc& json_record(ManagerCommand::AssignTask*);
const json::RecordDesc& json_record(ManagerCommand::LaunchWorker*);
const json::RecordDesc& json_record(ManagerCommand::SendMessage*);
const json::RecordDesc& json_record(ManagerCommand::SubmitResult*);
const json::RecordDesc& json_record(ManagerCommand::ReviewResult*);
const json::RecordDesc& json_record(ManagerCommand::RequestHelp*);
const json::RecordDesc& json_record(ManagerCommand::CancelTask*);
const json::RecordDesc& json_record(ManagerCommand::AmendTask*);
const json::RecordDesc& json_record(ManagerCommand::TaskLifecycle*);
const json::RecordDesc& json_record(ManagerCommand::PlanLink*);
const json::RecordDesc& json_record(ManagerCommand::PlanStatus*);
const json::EnumDesc& json_enum(ManagerCommand*);
const json::RecordDesc& json_record(DecisionCommand*);
const json::RecordDesc& json_record(ControlDecision*);

}  // namespace vantoril::manager
