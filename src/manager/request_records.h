#pragma once
// The tool requests that reach the manager layer as parsed JSON: worker reports
// with their step and evidence elements, collaboration requests, agent control
// requests and plugin operations.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/value.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "storage/workspace.h"
#include "base/result.h"

namespace vantoril::manager {

// ---- worker reports
// Each record's key table is its declaration: json::match_field matches a key
// against it and json::unknown_field words a refusal, so no record has a
// matcher of its own.

struct WorkerReportStep {
    std::string label;
    bool operator==(const WorkerReportStep&) const = default;
};
struct WorkerReportEvidence {
    std::string label;
    std::string reference;
    bool operator==(const WorkerReportEvidence&) const = default;
};
struct WorkerImplementationPlan {
    std::string name;
    std::optional<std::string> expected_revision;
    bool operator==(const WorkerImplementationPlan&) const = default;
};

struct DeclareStepsReport {
    std::uint64_t task_id = 0;
    std::uint32_t attempt = 0;
    std::uint64_t expected_task_revision = 0;
    std::vector<WorkerReportStep> steps;
    std::optional<WorkerImplementationPlan> implementation_plan;
    bool operator==(const DeclareStepsReport&) const = default;
};
struct UpdateStepReport {
    std::optional<std::uint64_t> task_id;
    std::optional<std::uint32_t> attempt;
    std::optional<std::uint64_t> expected_task_revision;
    std::uint64_t step_index = 0;  // usize
    TaskStepState state = TaskStepState::NotStarted;
    bool operator==(const UpdateStepReport&) const = default;
};
struct SubmitReport {
    std::uint64_t task_id = 0;
    std::uint32_t attempt = 0;
    std::uint64_t expected_task_revision = 0;
    std::string summary;
    std::vector<WorkerReportEvidence> evidence;
    bool operator==(const SubmitReport&) const = default;
};
struct ReadFeedbackReport {
    std::uint64_t task_id = 0;
    std::uint64_t review_task_revision = 0;
    std::string expected_feedback_revision;
    std::uint64_t offset = 0;              // usize
    std::optional<std::uint64_t> limit;    // usize
    bool operator==(const ReadFeedbackReport&) const = default;
};
// Tagged by "operation".
struct WorkerReport {
    std::variant<DeclareStepsReport, UpdateStepReport, SubmitReport, ReadFeedbackReport> value;
    bool operator==(const WorkerReport&) const = default;
};

// The tag picks the variant and the variant's declaration reads its body, so
// no variant has a reader function of its own.
Result<WorkerReport> read_worker_report_request(json::Value arguments);

// ---- collaboration requests

struct SetRolesRequest {
    std::string agent;
    storage::SpecialtySet roles;
    std::string expected_revision;
    bool operator==(const SetRolesRequest&) const = default;
};
struct AddLinkRequest {
    std::string from_agent;
    std::string to_agent;
    LinkKind kind = LinkKind::Collaborate;
    std::optional<Specialty> from_role;
    std::optional<Specialty> to_role;
    std::string label;
    std::string expected_revision;
    bool operator==(const AddLinkRequest&) const = default;
};
struct RemoveLinkRequest {
    std::string from_agent;
    std::string to_agent;
    LinkKind kind = LinkKind::Collaborate;
    std::optional<Specialty> from_role;
    std::optional<Specialty> to_role;
    std::string expected_revision;
    bool operator==(const RemoveLinkRequest&) const = default;
};
// Tagged by "operation". As with worker reports, the tag picks the variant and
// the variant's declaration reads its body: no per-variant reader or tag matcher.
struct CollaborationRequest {
    std::variant<SetRolesRequest, AddLinkRequest, RemoveLinkRequest> value;
    bool operator==(const CollaborationRequest&) const = default;
};

Result<CollaborationRequest> read_collaboration_request_from_value(json::Value arguments);

// ---- agent control

struct AgentControlRequest {
    AgentControlOperation operation = AgentControlOperation::Stop;
    std::string agent;
    std::string reason;
    bool operator==(const AgentControlRequest&) const = default;
};

Result<AgentControlRequest> read_agent_control_request_from_value(json::Value arguments);

// ---- plugin operations

struct PluginRegister {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::optional<bool> panel;
    std::string url;
    std::optional<bool> private_;
    bool operator==(const PluginRegister&) const = default;
};
struct PluginUpdate {
    std::string name;
    std::optional<std::string> command;
    std::optional<std::vector<std::string>> args;
    std::optional<std::map<std::string, std::string>> env;
    std::optional<bool> panel;
    std::optional<bool> enabled;
    std::optional<std::string> url;
    std::optional<bool> private_;
    bool operator==(const PluginUpdate&) const = default;
};
struct PluginName {
    std::string name;
    bool operator==(const PluginName&) const = default;
};
struct PluginCall {
    std::string name;
    std::string tool;
    json::Value arguments;
    bool operator==(const PluginCall&) const = default;
};
struct PluginNavigate {
    std::string name;
    std::string url;
    bool operator==(const PluginNavigate&) const = default;
};
struct PluginEval {
    std::string name;
    std::string script;
    bool operator==(const PluginEval&) const = default;
};
struct PluginList {
    bool operator==(const PluginList&) const = default;
};
struct PluginScan {
    bool operator==(const PluginScan&) const = default;
};
struct PluginRemove : PluginName {};
struct PluginCheck : PluginName {};
struct PluginPageText : PluginName {};
// Tagged by "operation".
struct PluginOperation {
    std::variant<PluginList, PluginRegister, PluginUpdate, PluginRemove, PluginCheck, PluginScan, PluginCall,
                 PluginNavigate, PluginEval, PluginPageText>
        value;
    bool operator==(const PluginOperation&) const = default;
};

Result<PluginOperation> read_plugin_operation_from_value(json::Value arguments);

const json::RecordDesc& json_record(WorkerReportStep*);
const json::RecordDesc& json_record(WorkerReportEvidence*);
const json::RecordDesc& json_record(WorkerImplementationPlan*);
const json::RecordDesc& json_record(DeclareStepsReport*);
const json::RecordDesc& json_record(UpdateStepReport*);
const json::RecordDesc& json_record(SubmitReport*);
const json::RecordDesc& json_record(ReadFeedbackReport*);
const json::EnumDesc& json_enum(WorkerReport*);
const json::RecordDesc& json_record(SetRolesRequest*);
const json::RecordDesc& json_record(AddLinkRequest*);
const json::RecordDesc& json_record(RemoveLinkRequest*);
const json::EnumDesc& json_enum(CollaborationRequest*);
const json::RecordDesc& json_record(AgentControlRequest*);
const json::RecordDesc& json_record(PluginRegister*);
const json::RecordDesc& json_record(PluginUpdate*);
const json::RecordDesc& json_record(PluginRemove*);
const json::RecordDesc& json_record(PluginCheck*);
const json::RecordDesc& json_record(PluginPageText*);
const json::RecordDesc& json_record(PluginCall*);
const json::RecordDesc& json_record(PluginNavigate*);
const json::RecordDesc& json_record(PluginEval*);
const json::EnumDesc& json_enum(PluginOperation*);

}  // namespace vantoril::manager
