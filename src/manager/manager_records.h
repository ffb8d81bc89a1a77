#pragma once
// The records of manager-state.json, each declared once for the JSON layer: the
// snapshot root and every record its sections hold.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "json/record.h"
#include "json/value.h"
#include "manager/plan_records.h"
#include "storage/provider_account.h"
#include "storage/workspace.h"
#include "base/result.h"
#include "base/shared_list.h"

namespace vantoril::manager {

using storage::Link;
using storage::LinkKind;
using storage::LinkRule;
using providers::ProviderCli;
using storage::RuleTrigger;
using storage::Specialty;

// ---- words of the manager records

enum class TaskStepState : std::uint8_t { NotStarted, InProgress, Done, Failed, Skipped };
const json::EnumDesc& json_enum(TaskStepState*);
enum class DeliveryKind : std::uint8_t { UserInstruction, Assignment, Message, Control, Review };
const json::EnumDesc& json_enum(DeliveryKind*);
enum class DeliveryState : std::uint8_t {
    Queued, Dispatching, Sent, Accepted, Finished, Failed, Cancelled, Uncertain, Cancelling
};
const json::EnumDesc& json_enum(DeliveryState*);
enum class ManagedTaskState : std::uint8_t {
    Todo, Queued, Running, AwaitingReview, ChangesRequested, Done, Blocked, Failed, Cancelled, Cancelling, Uncertain
};
const json::EnumDesc& json_enum(ManagedTaskState*);
enum class ManagerRunState : std::uint8_t { Paused, Running, NeedsAttention };
const json::EnumDesc& json_enum(ManagerRunState*);
enum class ManagerMode : std::uint8_t { OnDemand, UntilComplete, AlwaysAvailable };
const json::EnumDesc& json_enum(ManagerMode*);
enum class ManagerTriggerKind : std::uint8_t { MessageReceived, WorkerReport, TaskStateChanged, DeliveryFailed };
const json::EnumDesc& json_enum(ManagerTriggerKind*);
enum class ReceiptClass : std::uint8_t { Applied, Failed, Uncertain };
const json::EnumDesc& json_enum(ReceiptClass*);
enum class HandoffState : std::uint8_t { Waiting, Delivered, Escalated, Cancelled };
const json::EnumDesc& json_enum(HandoffState*);
enum class AgentPhase : std::uint8_t { Starting, Ready, Queued, Busy, Paused, Stopped, SessionLost };
const json::EnumDesc& json_enum(AgentPhase*);
enum class StatusQuality : std::uint8_t { Canonical, Legacy };
const json::EnumDesc& json_enum(StatusQuality*);
enum class AgentWorkKind : std::uint8_t {
    TaskAttempt, Message, ManagerControlTurn, UserTurn, ProviderOperation, UnknownLegacyTurn
};
const json::EnumDesc& json_enum(AgentWorkKind*);
enum class ProgressKnowledge : std::uint8_t { WorkerReported, Unknown };
const json::EnumDesc& json_enum(ProgressKnowledge*);
enum class ReceiptState : std::uint8_t { Accepted, Executing, Queued, Completed, Refused, Failed, Uncertain };
const json::EnumDesc& json_enum(ReceiptState*);
// An agent's manager role: "Worker", "GroupManager", "WorkspaceManager".
enum class Role : std::uint8_t { Worker, GroupManager, WorkspaceManager };
const json::EnumDesc& json_enum(Role*);
// How a manager's control turn ended; it has display names only, no JSON form.
enum class ControlTurnEnd : std::uint8_t { Completed, Cancelled, Failed, LimitReached, Unknown };
std::string_view display_name(ControlTurnEnd end);

// The effect recorded in a launch intent: a one-key object naming the variant.
struct DispatchEffect {
    std::uint64_t value = 0;
    bool operator==(const DispatchEffect&) const = default;
};
struct LaunchWorkerEffect {
    std::uint64_t template_id = 0;
    std::uint64_t group_id = 0;
    std::string display_name;
    std::optional<std::uint64_t> task_id;
    bool operator==(const LaunchWorkerEffect&) const = default;
};
struct NeedsAttentionEffect {
    std::optional<std::uint64_t> manager_id;
    std::string message;
    bool operator==(const NeedsAttentionEffect&) const = default;
};
struct CommandEffect {
    using Dispatch = DispatchEffect;
    using LaunchWorker = LaunchWorkerEffect;
    using NeedsAttention = NeedsAttentionEffect;
    std::variant<Dispatch, LaunchWorker, NeedsAttention> value;
    bool operator==(const CommandEffect&) const = default;
};
const json::RecordDesc& json_record(CommandEffect::LaunchWorker*);
const json::RecordDesc& json_record(CommandEffect::NeedsAttention*);
const json::EnumDesc& json_enum(CommandEffect*);

// ---- task review, cancellation, amendment and moved fields

struct ReviewRecord {
    std::optional<std::uint64_t> reviewer_id;  // none: the user
    bool accepted = false;
    std::string rationale;
    std::uint64_t task_revision = 0;
    bool operator==(const ReviewRecord&) const = default;
};

struct CancellationRecord {
    std::string actor;
    std::string reason;
    std::uint64_t recorded_at = 0;  // seconds
    ManagedTaskState prior_state = ManagedTaskState::Todo;
    std::optional<std::uint64_t> delivery_id;
    std::optional<std::uint64_t> completed_at;  // seconds
    bool operator==(const CancellationRecord&) const = default;
};

struct TaskAmendmentRecord {
    std::string actor;
    std::string reason;
    std::uint64_t recorded_at = 0;  // seconds
    std::uint64_t prior_revision = 0;
    std::uint64_t new_revision = 0;
    bool description_changed = false;
    bool acceptance_criteria_changed = false;
    std::string prior_description_digest;
    std::string new_description_digest;
    std::string prior_acceptance_criteria_digest;
    std::string new_acceptance_criteria_digest;
    bool operator==(const TaskAmendmentRecord&) const = default;
};

struct PlanFieldReference {
    std::string name;
    std::string revision;
    std::uint64_t source_task_revision = 0;
    std::uint64_t total_bytes = 0;  // usize
    std::string excerpt;
    bool operator==(const PlanFieldReference&) const = default;
};

// ---- results, step journals and progress

struct EvidenceReference {
    std::string label;
    std::string reference;
    bool verified = false;
    bool operator==(const EvidenceReference&) const = default;
};

struct AssigneeSubmitted {
    std::uint64_t agent_id = 0;
    std::uint32_t attempt = 0;
    bool operator==(const AssigneeSubmitted&) const = default;
};
struct SessionHarvested {
    std::uint64_t agent_id = 0;
    std::uint32_t attempt = 0;
    std::uint64_t delivery_id = 0;
    bool operator==(const SessionHarvested&) const = default;
};
struct LegacyUnknown {
    bool operator==(const LegacyUnknown&) const = default;
};
// Tagged by "kind".
struct TaskResultProvenance {
    std::variant<AssigneeSubmitted, SessionHarvested, LegacyUnknown> value{LegacyUnknown{}};
    bool operator==(const TaskResultProvenance&) const = default;
};

struct TaskResult {
    std::string summary;
    std::vector<EvidenceReference> evidence;
    bool claims_verified = false;
    TaskResultProvenance provenance;
    bool operator==(const TaskResult&) const = default;
};

struct TaskStep {
    std::string label;
    TaskStepState state = TaskStepState::NotStarted;
    std::optional<std::uint64_t> changed_at_ms;
    bool operator==(const TaskStep&) const = default;
};

struct TaskStepJournal {
    std::uint64_t task_id = 0;
    std::uint32_t attempt = 0;
    std::uint64_t reported_by = 0;
    std::uint64_t declared_task_revision = 0;
    std::vector<TaskStep> steps;
    bool claims_verified = false;
    bool operator==(const TaskStepJournal&) const = default;
};

struct WorkProgress {
    ProgressKnowledge knowledge = ProgressKnowledge::Unknown;
    std::optional<std::string> last_reported_step;
    std::optional<std::uint64_t> reported_at_ms;
    std::string detail;
    bool operator==(const WorkProgress&) const = default;
};
WorkProgress default_work_progress();

struct AgentWorkRef {
    AgentWorkKind kind = AgentWorkKind::TaskAttempt;
    std::optional<std::uint64_t> task_id;
    std::optional<std::uint32_t> attempt;
    std::optional<std::uint64_t> delivery_id;
    std::optional<std::string> provider_turn_id;
    std::string label;
    std::optional<std::uint64_t> started_at_ms;
    WorkProgress progress = default_work_progress();
    bool operator==(const AgentWorkRef&) const = default;
};

struct AgentStatus {
    AgentPhase phase = AgentPhase::Stopped;
    StatusQuality quality = StatusQuality::Legacy;
    std::optional<AgentWorkRef> current_work;
    std::optional<AgentWorkRef> interrupted_work;
    std::uint32_t queued_count = 0;
    std::optional<AgentWorkRef> next_work;
    bool dispatch_paused = false;
    std::optional<std::uint64_t> last_seen_at_ms;
    std::optional<std::uint64_t> changed_at_ms;
    std::uint64_t status_revision = 0;
    std::optional<std::string> reason;
    std::optional<bool> native_tools;
    bool operator==(const AgentStatus&) const = default;
};
AgentStatus default_agent_status();

// ---- tasks and deliveries

struct ManagedTask {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string title;
    std::string description;
    std::string acceptance_criteria;
    std::optional<PlanFieldReference> description_ref;
    std::optional<PlanFieldReference> acceptance_criteria_ref;
    std::vector<PlanLink> plan_links;
    ManagedTaskState state = ManagedTaskState::Todo;
    std::optional<std::uint64_t> assignee_id;
    std::optional<std::uint64_t> reviewer_id;
    std::optional<std::uint64_t> parent_task_id;
    std::vector<std::uint64_t> dependencies;
    std::uint32_t attempt = 0;
    std::uint64_t revision = 0;
    std::optional<TaskResult> result;
    std::optional<ReviewRecord> last_review;
    std::optional<CancellationRecord> cancellation;
    std::vector<CancellationRecord> prior_cancellations;
    std::vector<TaskAmendmentRecord> amendment_history;
    bool operator==(const ManagedTask&) const = default;
};

struct Delivery {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t target_agent_id = 0;
    std::uint64_t process_generation = 0;
    std::optional<std::string> session_id;
    std::optional<std::string> request_id;
    std::optional<std::string> provider_turn_id;
    std::optional<std::uint64_t> task_id;
    std::uint32_t task_attempt = 0;
    DeliveryKind kind = DeliveryKind::UserInstruction;
    DeliveryState state = DeliveryState::Queued;
    std::string payload;
    std::optional<std::string> last_error;
    std::optional<std::uint64_t> retry_of;
    std::optional<std::uint64_t> sender_agent_id;
    std::optional<std::string> correlation_id;
    std::uint8_t correlation_hop = 0;
    std::optional<std::uint64_t> reply_to_delivery_id;
    std::optional<std::uint64_t> context_included_at_ms;
    std::uint8_t unsent_retries = 0;
    std::uint64_t retry_after = 0;  // seconds
    bool operator==(const Delivery&) const = default;
};

// ---- manager roles

struct WorkspaceScope {
    std::uint64_t workspace_id = 0;
    bool operator==(const WorkspaceScope&) const = default;
};
struct GroupScope {
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    bool operator==(const GroupScope&) const = default;
};
// Tagged by "scope".
struct ManagerScope {
    std::variant<WorkspaceScope, GroupScope> value;
    bool operator==(const ManagerScope&) const = default;
};

struct ManagerPolicy {
    std::string instructions;
    ManagerMode mode = ManagerMode::OnDemand;
    std::optional<std::uint64_t> objective_task_id;
    std::vector<std::uint64_t> allowed_templates;
    std::uint32_t max_active_workers = 0;
    std::uint32_t max_turns_per_run = 0;
    std::uint32_t max_turns_per_minute = 0;
    std::uint32_t retry_attempts = 0;
    std::uint32_t daily_turn_allowance = 0;
    std::optional<std::uint32_t> schedule_minutes;
    bool require_review = false;
    std::uint8_t max_peer_hops = 8;
    bool operator==(const ManagerPolicy&) const = default;
};

struct ManagerRecord {
    std::uint64_t agent_id = 0;
    ManagerScope scope;
    std::uint64_t role_revision = 0;
    ManagerRunState state = ManagerRunState::Paused;
    bool wake_on_report = false;
    ManagerPolicy policy;
    std::uint32_t turns_this_run = 0;
    std::uint64_t minute_bucket = 0;
    std::uint32_t turns_this_minute = 0;
    std::int64_t utc_day = 0;
    std::uint32_t turns_today = 0;
    std::optional<std::string> active_decision_id;
    bool repair_used = false;
    std::uint8_t no_progress_count = 0;
    std::vector<std::uint64_t> run_task_ids;
    bool operator==(const ManagerRecord&) const = default;
};

// ---- tool receipts

struct ToolReceipt {
    std::string namespace_;
    std::string call_id;
    std::uint64_t actor_id = 0;
    std::string canonical_digest;
    ReceiptClass class_ = ReceiptClass::Applied;
    std::optional<std::string> body;
    std::uint64_t total_bytes = 0;  // usize
    std::string digest;
    bool operator==(const ToolReceipt&) const = default;
};

struct ReceiptTombstone {
    std::string namespace_;
    std::string call_id;
    std::uint64_t actor_id = 0;
    std::string canonical_digest;
    ReceiptClass class_ = ReceiptClass::Applied;
    std::string digest;
    bool operator==(const ReceiptTombstone&) const = default;
};

struct ReceiptNamespace {
    std::string namespace_;
    std::uint64_t actor_id = 0;
    bool retired = false;
    std::string provider_session_digest;
    // Calls whose records were dropped, oldest first: eight characters each
    // (48 bits of the call ID's digest in base64url), so that a re-send of one
    // is answered "effect may exist" instead of running again. None when no
    // call was forgotten.
    std::optional<std::string> forgotten_calls;
    bool operator==(const ReceiptNamespace&) const = default;
};

// ---- remote commands

// One remote viewer command; its action is held as the exact JSON value: the
// action records sit above this library, and the command channel has read the
// action with them before a receipt stores the copy.
struct Command {
    std::uint16_t version = 0;
    std::string id;
    std::string workspace;
    std::string incarnation;
    json::Value action;
    bool operator==(const Command&) const = default;
};

struct Receipt {
    std::string principal;
    std::string device;
    std::uint64_t workspace = 0;
    std::string remote_workspace;
    std::string id;
    std::string digest;
    Command command;
    bool payload_retained = true;
    std::optional<std::string> prompt_binding;
    ReceiptState outcome = ReceiptState::Accepted;
    std::string detail;
    bool operator==(const Receipt&) const = default;
};

// The one canonical compact text of a command: its value form, keys in ascending
// byte order at every level, no whitespace. Admission and the ledger check both
// digest this text, so a command received in another key order or spacing keeps
// its digest.
std::string canonical_command_text(const Command& command);
// SHA-256 of the canonical text, 64 lower-case hexadecimal digits.
std::string command_digest(const Command& command);

// ---- audit, outcomes and diagnostics

struct AuditRecord {
    std::uint64_t sequence = 0;
    std::string actor;
    std::string action;
    std::string detail;
    bool operator==(const AuditRecord&) const = default;
};

struct CommandOutcome {
    std::uint64_t manager_id = 0;
    std::string decision_id;
    std::string command_id;
    std::string canonical_payload;
    bool success = false;
    std::string message;
    bool operator==(const CommandOutcome&) const = default;
};

struct PayloadDiagnostic {
    std::string gate;
    std::uint64_t limit = 0;
    std::uint64_t actual = 0;
    std::string dominant_field;
    std::uint64_t dominant_bytes = 0;
    std::string request_id;
    std::string digest;
    bool operator==(const PayloadDiagnostic&) const = default;
};

struct QuarantinedReference {
    std::string kind;
    std::uint64_t id = 0;
    std::string reason;
    bool operator==(const QuarantinedReference&) const = default;
};

// ---- events

struct PendingManagerEvent {
    std::uint64_t id = 0;
    std::uint64_t manager_id = 0;
    std::string summary;
    bool acknowledged = false;
    std::optional<ManagerTriggerKind> trigger_kind;
    std::optional<std::uint64_t> subject_id;
    std::optional<std::uint64_t> subject_revision;
    std::uint32_t occurrence_count = 0;
    std::optional<std::uint64_t> first_triggered_at_ms;
    std::optional<std::uint64_t> last_triggered_at_ms;
    std::optional<std::string> wake_blocked_reason;
    std::optional<std::uint64_t> delivery_id;
    std::optional<std::uint64_t> control_delivery_id;
    bool operator==(const PendingManagerEvent&) const = default;
};

// ---- agents, groups, templates and launches

struct AgentRecord {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string display_name;
    ProviderCli provider = ProviderCli::Codex;
    std::uint64_t generation = 0;
    bool active = false;
    bool busy = false;
    std::optional<std::string> session_id;
    AgentStatus status = default_agent_status();
    bool operator==(const AgentRecord&) const = default;
};

struct GroupRecord {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    std::string display_name;
    bool operator==(const GroupRecord&) const = default;
};

struct WorkerTemplate {
    std::uint64_t id = 0;
    std::uint64_t workspace_id = 0;
    std::uint64_t group_id = 0;
    std::string name;
    ProviderCli provider = ProviderCli::Codex;
    std::string model;
    bool allow_edits = false;
    bool operator==(const WorkerTemplate&) const = default;
};

struct LaunchIntent {
    std::optional<std::string> initial_prompt;
    std::uint64_t id = 0;
    CommandEffect effect;
    DeliveryState state = DeliveryState::Queued;
    std::optional<std::string> error;
    std::optional<std::uint64_t> agent_id;
    bool assignment_complete = false;
    bool room_manager = false;
    std::optional<std::uint64_t> requested_by;
    std::uint64_t expected_manager_revision = 0;
    std::string reasoning_effort;
    bool operator==(const LaunchIntent&) const = default;
};

// ---- handoffs along collaboration links (Link and LinkRule are storage records)

struct HandoffReceipt {
    std::uint64_t task_id = 0;
    std::uint64_t revision = 0;
    std::optional<LinkRule> rule;
    HandoffState state = HandoffState::Waiting;
    std::string detail;
    std::optional<std::uint64_t> successor;
    bool operator==(const HandoffReceipt&) const = default;
};

// A journal cursor: u64, task state, u32 ("a tuple of size 3").
using HandoffCursor = std::tuple<std::uint64_t, ManagedTaskState, std::uint32_t>;

struct HandoffJournal {
    bool initialized = false;
    std::map<std::uint64_t, HandoffCursor> cursors;
    std::vector<HandoffReceipt> receipts;
    bool operator==(const HandoffJournal&) const = default;
};

struct PeerInboxBatch {
    std::uint64_t actor = 0;
    std::string session;
    std::string call_id;
    std::uint64_t turn = 0;
    std::vector<std::uint64_t> messages;
    bool handed_off = false;
    bool operator==(const PeerInboxBatch&) const = default;
};

// ---- the snapshot root

// The bounded sections that age out from the front (outcomes, pending events,
// audit, receipts, tombstones, diagnostics) are vectors or shared lists rather
// than deques: element 0 is the oldest, as in the stored array, and the
// records' readers, writers and callers share one list type.
struct ManagerSnapshot {
    std::vector<PeerInboxBatch> peer_inboxes;
    HandoffJournal handoffs;
    bool capacity_defaults_applied = false;
    bool daily_defaults_applied = false;
    std::vector<Receipt> remote_commands;
    std::vector<GroupRecord> groups;
    std::uint32_t version = 0;
    std::uint64_t next_id = 0;
    std::uint64_t next_audit_sequence = 0;
    std::vector<ManagerRecord> managers;
    std::vector<AgentRecord> agents;
    std::vector<WorkerTemplate> templates;
    std::vector<ManagedTask> tasks;
    std::vector<TaskStepJournal> task_step_journals;
    // Shared in chunks between copies of the state, as the tombstones are:
    // long histories that change at their ends and by a record at a time.
    base::SharedList<Delivery> deliveries;
    base::SharedList<CommandOutcome> outcomes;
    std::vector<PendingManagerEvent> pending_events;
    std::vector<AuditRecord> audit;
    std::vector<QuarantinedReference> quarantined;
    std::vector<LaunchIntent> launches;
    std::map<std::string, std::uint8_t> peer_hops;
    // Shared in chunks between copies of the state, as the deliveries are.
    base::SharedList<ToolReceipt> receipts;
    // Shared in chunks between copies of the state, which are many: the
    // queue is long and changes at its ends.
    base::SharedList<ReceiptTombstone> receipt_tombstones;
    base::SharedList<ReceiptNamespace> receipt_namespaces;
    std::vector<PayloadDiagnostic> payload_diagnostics;
    // Not part of the JSON form: filled from plans-index.json.
    PlanIndex plans;
    bool operator==(const ManagerSnapshot&) const = default;
};

// Reads manager-state.json's bytes; only white space may follow the snapshot.
Result<ManagerSnapshot> read_manager_snapshot(std::string_view bytes);
// The pretty text of manager-state.json (no line break after the document).
std::string write_manager_snapshot(const ManagerSnapshot& snapshot);
// The compact text of a pending event, keys in declared order (a manager
// turn's instructions carry each event so), or the writer's refusal.
Result<std::string> write_pending_manager_event_text(const PendingManagerEvent& event);
// The compact JSON text of a task, or the writer's refusal.
Result<std::string> task_to_json_string(const ManagedTask& task);
// Key of `peer_hops`: the compact text of [workspace, "correlation"].
std::string peer_hop_key(std::uint64_t workspace_id, std::string_view correlation_id);
// Chains `peer_hops` holds at most; a new chain then takes the place of the one
// messaged longest ago.
inline constexpr std::size_t kPeerHopChainLimit = 1000;
// Launch intents a snapshot holds at most; a new one then takes the place of
// the oldest settled one.
inline constexpr std::size_t kLaunchIntentLimit = 256;
// Deliveries of the workspace that are still open (queued, dispatching, sent,
// accepted or cancelling).
std::size_t count_open_workspace_deliveries(const base::SharedList<Delivery>& deliveries, std::uint64_t workspace_id);

// The agent's active turn for peer content: the first `accepted` delivery to the
// agent's live record of that session and generation that no inbox batch has
// taken. Null when there is none.
const Delivery* find_active_inbox_turn(const ManagerSnapshot& state, std::uint64_t agent_id,
                                       std::string_view session_id);

// These declarations are each record's one reader and writer: json::read_from_value
// and json::write_to_value walk them, so no record has a routine of its own.
const json::RecordDesc& json_record(ReviewRecord*);
const json::RecordDesc& json_record(CancellationRecord*);
const json::RecordDesc& json_record(TaskAmendmentRecord*);
const json::RecordDesc& json_record(PlanFieldReference*);
const json::RecordDesc& json_record(EvidenceReference*);
const json::RecordDesc& json_record(AssigneeSubmitted*);
const json::RecordDesc& json_record(SessionHarvested*);
const json::EnumDesc& json_enum(TaskResultProvenance*);
// A provenance given as an array: the variant's name, then its fields in order.
Result<TaskResultProvenance> read_task_result_provenance_from_array(json::Array elements);
const json::RecordDesc& json_record(TaskResult*);
const json::RecordDesc& json_record(TaskStep*);
const json::RecordDesc& json_record(TaskStepJournal*);
// The agent status family is read and written through these declarations
// alone (json::read_from_value, json::write_to_value, json::match_field); it
// has no reader or writer functions of its own.
const json::RecordDesc& json_record(WorkProgress*);
const json::RecordDesc& json_record(AgentWorkRef*);
const json::RecordDesc& json_record(AgentStatus*);
const json::RecordDesc& json_record(ManagedTask*);
const json::RecordDesc& json_record(Delivery*);
const json::RecordDesc& json_record(WorkspaceScope*);
const json::RecordDesc& json_record(GroupScope*);
const json::EnumDesc& json_enum(ManagerScope*);
const json::RecordDesc& json_record(ManagerPolicy*);
const json::RecordDesc& json_record(ManagerRecord*);
const json::RecordDesc& json_record(ToolReceipt*);
const json::RecordDesc& json_record(ReceiptTombstone*);
const json::RecordDesc& json_record(ReceiptNamespace*);
const json::RecordDesc& json_record(Command*);
const json::RecordDesc& json_record(Receipt*);
const json::RecordDesc& json_record(AuditRecord*);
const json::RecordDesc& json_record(CommandOutcome*);
const json::RecordDesc& json_record(PayloadDiagnostic*);
const json::RecordDesc& json_record(QuarantinedReference*);
const json::RecordDesc& json_record(PendingManagerEvent*);
const json::RecordDesc& json_record(AgentRecord*);
const json::RecordDesc& json_record(GroupRecord*);
const json::RecordDesc& json_record(WorkerTemplate*);
const json::RecordDesc& json_record(LaunchIntent*);
const json::RecordDesc& json_record(HandoffReceipt*);
const json::RecordDesc& json_record(HandoffJournal*);
const json::RecordDesc& json_record(PeerInboxBatch*);
const json::RecordDesc& json_record(ManagerSnapshot*);

}  // namespace vantoril::manager
