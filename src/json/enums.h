/*
 * Gives every enum a one-byte type whose enumerator values serve as indexes into the name lists in
 * enums.cpp. An enumerator added, removed or moved here needs the same change in those lists. The
 * json_enum and json_record overloads are told apart by pointer type alone, which is how generic
 * code can get from a C++ type to its descriptor. CommandEffect is the one enum here that carries
 * content, held in a std::variant. The tagged enums at the end appear as names only.
 */
#pragma once
// Enums of the stored and exchanged records: variant names in declared order.
// Unit enums are C++ enums whose values follow that order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "json/record.h"

namespace vantoril::json {

// The values run from 0 in the order written: Done is 2 and pairs with the third JSON name,
// "done".
enum class TaskStepState : std::uint8_t { NotStarted, InProgress, Done, Failed, Skipped };
const EnumDesc& json_enum(TaskStepState*);
enum class DeliveryKind : std::uint8_t { UserInstruction, Assignment, Message, Control, Review };
const EnumDesc& json_enum(DeliveryKind*);
// Cancelling comes last, after Uncertain, so the numeric order is no measure of progress.
enum class DeliveryState : std::uint8_t { Queued, Dispatching, Sent, Accepted, Finished, Failed, Cancelled, Uncertain, Cancelling };
const EnumDesc& json_enum(DeliveryState*);
// Shares many names with DeliveryState at other values: Failed is 7 here and 5 there. Convert
// between the two by name and not by cast.
enum class ManagedTaskState : std::uint8_t { Todo, Queued, Running, AwaitingReview, ChangesRequested, Done, Blocked, Failed, Cancelled, Cancelling, Uncertain };
const EnumDesc& json_enum(ManagedTaskState*);
enum class ManagerRunState : std::uint8_t { Paused, Running, NeedsAttention };
const EnumDesc& json_enum(ManagerRunState*);
enum class ManagerMode : std::uint8_t { OnDemand, UntilComplete, AlwaysAvailable };
const EnumDesc& json_enum(ManagerMode*);
enum class ManagerTriggerKind : std::uint8_t { MessageReceived, WorkerReport, TaskStateChanged, DeliveryFailed };
const EnumDesc& json_enum(ManagerTriggerKind*);
enum class ReceiptClass : std::uint8_t { Applied, Failed, Uncertain };
const EnumDesc& json_enum(ReceiptClass*);
// The JSON names of this enum are capitalized like the enumerators, unlike those of most state
// enums around it.
enum class HandoffState : std::uint8_t { Waiting, Delivered, Escalated, Cancelled };
const EnumDesc& json_enum(HandoffState*);
enum class AgentPhase : std::uint8_t { Starting, Ready, Queued, Busy, Paused, Stopped, SessionLost };
const EnumDesc& json_enum(AgentPhase*);
enum class StatusQuality : std::uint8_t { Canonical, Legacy };
const EnumDesc& json_enum(StatusQuality*);
enum class AgentWorkKind : std::uint8_t { TaskAttempt, Message, ManagerControlTurn, UserTurn, ProviderOperation, UnknownLegacyTurn };
const EnumDesc& json_enum(AgentWorkKind*);
enum class ProgressKnowledge : std::uint8_t { WorkerReported, Unknown };
const EnumDesc& json_enum(ProgressKnowledge*);
// Lists the same providers in the same order as SettingsProviderKind, so equal values mean the
// same provider although the JSON spelling differs.
enum class ProviderKind : std::uint8_t { Codex, Kiro, Cursor, Opencode, Claude };
const EnumDesc& json_enum(ProviderKind*);
enum class DecisionNext : std::uint8_t { Wait, RequestReview };
const EnumDesc& json_enum(DecisionNext*);
enum class PlanStatus : std::uint8_t { Active, Complete };
const EnumDesc& json_enum(PlanStatus*);
enum class PlanLinkRole : std::uint8_t { ImplementationSpec, Deliverable, Evidence };
const EnumDesc& json_enum(PlanLinkRole*);
enum class PlanLinkRequirement : std::uint8_t { Required, Supporting };
const EnumDesc& json_enum(PlanLinkRequirement*);
enum class LinkKind : std::uint8_t { Collaborate, Handoff };
const EnumDesc& json_enum(LinkKind*);
enum class RuleTrigger : std::uint8_t { Custom, WorkReady, Approved, ChangesRequested, Blocked };
const EnumDesc& json_enum(RuleTrigger*);
enum class Specialty : std::uint8_t { Orchestrator, Planner, Builder, Writer, Reviewer, Explorer, Watcher, Advisor };
const EnumDesc& json_enum(Specialty*);
enum class SettingsProviderKind : std::uint8_t { Codex, Kiro, Cursor, OpenCode, Claude };
const EnumDesc& json_enum(SettingsProviderKind*);
enum class Permissions : std::uint8_t { ReadOnly, Workspace, Auto, FullAccess };
const EnumDesc& json_enum(Permissions*);
// A shorter set than ManagedTaskState with different values: Done is 2 here, and 2 there means
// Running, so a cast would turn a finished task into a running one.
enum class TaskState : std::uint8_t { Todo, Queued, Done };
const EnumDesc& json_enum(TaskState*);
enum class BindingState : std::uint8_t { RegistrationPending, Published, Unpublished, Conflict, RecoveryRequired };
const EnumDesc& json_enum(BindingState*);
enum class BindingIssue : std::uint8_t { AmbiguousResponse, ConflictingRegistration, ConflictingCompletion, DuplicateRemoteWorkspace, LocalIdentityMismatch };
const EnumDesc& json_enum(BindingIssue*);
enum class OutcomeClass : std::uint8_t { RefusedNoEffect, Accepted, Completed, FailedNoEffect, Cancelled, Uncertain };
const EnumDesc& json_enum(OutcomeClass*);
enum class EnrollmentStatus : std::uint8_t { Created, Existing };
const EnumDesc& json_enum(EnrollmentStatus*);
enum class DirectoryPresence : std::uint8_t { Online, Offline, Revoked };
const EnumDesc& json_enum(DirectoryPresence*);
enum class DesiredState : std::uint8_t { Present, Absent };
const EnumDesc& json_enum(DesiredState*);
// Executing is 1 and Queued is 2, so comparing values with < does not tell which state comes
// earlier.
enum class ReceiptState : std::uint8_t { Accepted, Executing, Queued, Completed, Refused, Failed, Uncertain };
const EnumDesc& json_enum(ReceiptState*);
enum class TaskField : std::uint8_t { Description, AcceptanceCriteria };
const EnumDesc& json_enum(TaskField*);
// JSON spells these as the enumerators are written, for example "GroupManager".
enum class Role : std::uint8_t { Worker, GroupManager, WorkspaceManager };
const EnumDesc& json_enum(Role*);
enum class AgentControlOperation : std::uint8_t { Stop, Interrupt };
const EnumDesc& json_enum(AgentControlOperation*);
enum class Panel : std::uint8_t { Text, Tool, Command };
const EnumDesc& json_enum(Panel*);
enum class Author : std::uint8_t { Agent, User, Local };
const EnumDesc& json_enum(Author*);
enum class ConnectionPhase : std::uint8_t { Disconnected, Connecting, Connected, Failed };
const EnumDesc& json_enum(ConnectionPhase*);
enum class Severity : std::uint8_t { Neutral, Ok, Warn, Bad };
const EnumDesc& json_enum(Severity*);
// How a manager's control turn ended; it has display names only, no JSON form.
enum class ControlTurnEnd : std::uint8_t { Completed, Cancelled, Failed, LimitReached, Unknown };
// Takes the enumerator itself, where the overload for described enums takes a descriptor and an
// index. The result refers to static text.
std::string_view display_name(ControlTurnEnd end);
enum class ManagerToolOperation : std::uint8_t { Assign, Remove, Pause, Resume, Configure };
const EnumDesc& json_enum(ManagerToolOperation*);

// The effect recorded in a launch intent: a one-key object naming the variant.
struct DispatchEffect {
    // Stands directly under the variant name in JSON, as in {"Dispatch": 7}; the member name does
    // not appear there.
    std::uint64_t value = 0;
    bool operator==(const DispatchEffect&) const = default;
};
// The member names are repeated as JSON keys in json_record in enums.cpp, so a renamed member does
// not rename its key.
struct LaunchWorkerEffect {
    std::uint64_t template_id = 0;
    std::uint64_t group_id = 0;
    std::string display_name;
    // Empty both when the key is missing and when it is null; after a read the two cases cannot be
    // told apart.
    std::optional<std::uint64_t> task_id;
    bool operator==(const LaunchWorkerEffect&) const = default;
};
// Only manager_id may be missing; an object without "message" is refused.
struct NeedsAttentionEffect {
    std::optional<std::uint64_t> manager_id;
    std::string message;
    bool operator==(const NeedsAttentionEffect&) const = default;
};
// The aliases let the descriptors name a payload by its variant, such as
// CommandEffect::LaunchWorker. Two effects are equal only if the same alternative is active and
// its contents match.
struct CommandEffect {
    using Dispatch = DispatchEffect;
    using LaunchWorker = LaunchWorkerEffect;
    using NeedsAttention = NeedsAttentionEffect;
    // The order of the alternatives fixes the variant index used in json_enum and effect_content.
    // A default-constructed effect is a Dispatch with value 0.
    std::variant<Dispatch, LaunchWorker, NeedsAttention> value;
    bool operator==(const CommandEffect&) const = default;
};
// The argument serves only to choose the overload and is not dereferenced, so a null pointer of
// the right type is enough.
const RecordDesc& json_record(CommandEffect::LaunchWorker*);
const RecordDesc& json_record(CommandEffect::NeedsAttention*);
const EnumDesc& json_enum(CommandEffect*);

// Enums tagged by a key: their names and tag keys. The variants' bodies are
// declared with the records that carry them.
struct TaggedEnumNames {
    std::string_view name;
    // The object key whose string value names the variant, such as "type" for Block or "op" for
    // Request.
    std::string_view tag;
    // Does not own the names: the array behind it has to outlive the table.
    std::span<const std::string_view> variants;
};

// Without extern a namespace-scope const would have internal linkage, and the single definition in
// enums.cpp could not be reached from elsewhere.
extern const TaggedEnumNames kManagerScopeNames;
extern const TaggedEnumNames kTaskResultProvenanceNames;
extern const TaggedEnumNames kActionNames;
extern const TaggedEnumNames kClientControlNames;
extern const TaggedEnumNames kReplyNames;
extern const TaggedEnumNames kDocumentNames;
extern const TaggedEnumNames kStreamMessageNames;
extern const TaggedEnumNames kRecordNames;
extern const TaggedEnumNames kDeltaNames;
extern const TaggedEnumNames kRequestNames;
extern const TaggedEnumNames kBlockNames;

}  // namespace vantoril::json
