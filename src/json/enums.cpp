/*
 * Ties the enums of the records to their JSON names and to the names shown to people. Position is
 * the link throughout: the enumerator's value, the place of its JSON name, the place of its
 * display name and, for CommandEffect, the index of the variant alternative have to agree. Enums
 * that carry a tag key get name tables here, with no bodies. CommandEffect is described by hand:
 * two record descriptors list the fields of its struct variants, and json_enum joins them to
 * callbacks that read and switch the active alternative through a void pointer.
 */
#include "json/enums.h"

namespace vantoril::json {

namespace {
// Display names by variant, shown in messages and labels.
constexpr std::string_view kHandoffStateShown[] = {"Waiting", "Delivered", "Escalated", "Cancelled"};
// Positions follow ManagedTaskState, so AwaitingReview stands at 3 and Cancelling at 9, before
// Uncertain. An entry out of place would show one state under the name of another with no error.
constexpr std::string_view kManagedTaskStateShown[] = {"Todo", "Queued", "Running", "AwaitingReview", "ChangesRequested",
                                                       "Done", "Blocked", "Failed", "Cancelled", "Cancelling", "Uncertain"};
// The shown names are single words without spaces, as NeedsAttention at 2, while the JSON name at
// the same position is needs_attention.
constexpr std::string_view kManagerRunStateShown[] = {"Paused", "Running", "NeedsAttention"};
constexpr std::string_view kPlanLinkRequirementShown[] = {"Required", "Supporting"};
constexpr std::string_view kTaskFieldShown[] = {"Description", "AcceptanceCriteria"};
constexpr std::string_view kTaskStepStateShown[] = {"NotStarted", "InProgress", "Done", "Failed", "Skipped"};
// Unlike the tables above, this one is indexed directly, by display_name below, and is not handed
// to a descriptor.
constexpr std::string_view kControlTurnEndShown[] = {"Completed", "Cancelled", "Failed", "LimitReached", "Unknown"};
}  // namespace

// The value is the index and its range is not checked, so `end` has to be a declared enumerator:
// LimitReached is 3 and gives the fourth entry. A new enumerator needs its entry at the same
// position. The view points at static text, so it can be kept.
std::string_view display_name(ControlTurnEnd end) { return kControlTurnEndShown[static_cast<std::size_t>(end)]; }

// In this block each list of JSON names follows the order of the enumerators in the header, so
// "in_progress" at 1 belongs to TaskStepState::InProgress. The reader compares names byte for
// byte, which makes letter case part of the format: HandoffState expects "Waiting", DeliveryState
// "queued". ProviderKind and SettingsProviderKind spell their names in different case, so the text
// of one is refused for the other. The lines ending in SHOWN also pass a display table from above.
VANTORIL_JSON_UNIT_ENUM_SHOWN(TaskStepState, "TaskStepState", kTaskStepStateShown, "not_started", "in_progress", "done", "failed", "skipped")
VANTORIL_JSON_UNIT_ENUM(DeliveryKind, "DeliveryKind", "user_instruction", "assignment", "message", "control", "review")
VANTORIL_JSON_UNIT_ENUM(DeliveryState, "DeliveryState", "queued", "dispatching", "sent", "accepted", "finished", "failed", "cancelled", "uncertain", "cancelling")
VANTORIL_JSON_UNIT_ENUM_SHOWN(ManagedTaskState, "ManagedTaskState", kManagedTaskStateShown, "todo", "queued", "running", "awaiting_review", "changes_requested", "done", "blocked", "failed", "cancelled", "cancelling", "uncertain")
VANTORIL_JSON_UNIT_ENUM_SHOWN(ManagerRunState, "ManagerRunState", kManagerRunStateShown, "paused", "running", "needs_attention")
VANTORIL_JSON_UNIT_ENUM(ManagerMode, "ManagerMode", "on_demand", "until_complete", "always_available")
VANTORIL_JSON_UNIT_ENUM(ManagerTriggerKind, "ManagerTriggerKind", "message_received", "worker_report", "task_state_changed", "delivery_failed")
VANTORIL_JSON_UNIT_ENUM(ReceiptClass, "ReceiptClass", "applied", "failed", "uncertain")
VANTORIL_JSON_UNIT_ENUM_SHOWN(HandoffState, "HandoffState", kHandoffStateShown, "Waiting", "Delivered", "Escalated", "Cancelled")
VANTORIL_JSON_UNIT_ENUM(AgentPhase, "AgentPhase", "starting", "ready", "queued", "busy", "paused", "stopped", "session_lost")
VANTORIL_JSON_UNIT_ENUM(StatusQuality, "StatusQuality", "canonical", "legacy")
VANTORIL_JSON_UNIT_ENUM(AgentWorkKind, "AgentWorkKind", "task_attempt", "message", "manager_control_turn", "user_turn", "provider_operation", "unknown_legacy_turn")
VANTORIL_JSON_UNIT_ENUM(ProgressKnowledge, "ProgressKnowledge", "worker_reported", "unknown")
VANTORIL_JSON_UNIT_ENUM(ProviderKind, "ProviderKind", "codex", "kiro", "cursor", "opencode", "claude")
VANTORIL_JSON_UNIT_ENUM(DecisionNext, "DecisionNext", "wait", "request_review")
VANTORIL_JSON_UNIT_ENUM(PlanStatus, "PlanStatus", "active", "complete")
VANTORIL_JSON_UNIT_ENUM(PlanLinkRole, "PlanLinkRole", "implementation_spec", "deliverable", "evidence")
VANTORIL_JSON_UNIT_ENUM_SHOWN(PlanLinkRequirement, "PlanLinkRequirement", kPlanLinkRequirementShown, "required", "supporting")
VANTORIL_JSON_UNIT_ENUM(LinkKind, "LinkKind", "collaborate", "handoff")
VANTORIL_JSON_UNIT_ENUM(RuleTrigger, "RuleTrigger", "custom", "work_ready", "approved", "changes_requested", "blocked")
VANTORIL_JSON_UNIT_ENUM(Specialty, "Specialty", "orchestrator", "planner", "builder", "writer", "reviewer", "explorer", "watcher", "advisor")
VANTORIL_JSON_UNIT_ENUM(SettingsProviderKind, "SettingsProviderKind", "Codex", "Kiro", "Cursor", "OpenCode", "Claude")
VANTORIL_JSON_UNIT_ENUM(Permissions, "Permissions", "read_only", "workspace", "auto", "full_access")
VANTORIL_JSON_UNIT_ENUM(TaskState, "TaskState", "Todo", "Queued", "Done")
VANTORIL_JSON_UNIT_ENUM(BindingState, "BindingState", "registration_pending", "published", "unpublished", "conflict", "recovery_required")
VANTORIL_JSON_UNIT_ENUM(BindingIssue, "BindingIssue", "ambiguous_response", "conflicting_registration", "conflicting_completion", "duplicate_remote_workspace", "local_identity_mismatch")
VANTORIL_JSON_UNIT_ENUM(OutcomeClass, "OutcomeClass", "refused_no_effect", "accepted", "completed", "failed_no_effect", "cancelled", "uncertain")
VANTORIL_JSON_UNIT_ENUM(EnrollmentStatus, "EnrollmentStatus", "created", "existing")
VANTORIL_JSON_UNIT_ENUM(DirectoryPresence, "DirectoryPresence", "online", "offline", "revoked")
VANTORIL_JSON_UNIT_ENUM(DesiredState, "DesiredState", "present", "absent")
VANTORIL_JSON_UNIT_ENUM(ReceiptState, "ReceiptState", "accepted", "executing", "queued", "completed", "refused", "failed", "uncertain")
VANTORIL_JSON_UNIT_ENUM_SHOWN(TaskField, "TaskField", kTaskFieldShown, "description", "acceptance_criteria")
VANTORIL_JSON_UNIT_ENUM(Role, "Role", "Worker", "GroupManager", "WorkspaceManager")
VANTORIL_JSON_UNIT_ENUM(AgentControlOperation, "AgentControlOperation", "stop", "interrupt")
VANTORIL_JSON_UNIT_ENUM(Panel, "Panel", "Text", "Tool", "Command")
VANTORIL_JSON_UNIT_ENUM(Author, "Author", "Agent", "User", "Local")
VANTORIL_JSON_UNIT_ENUM(ConnectionPhase, "ConnectionPhase", "disconnected", "connecting", "connected", "failed")
VANTORIL_JSON_UNIT_ENUM(Severity, "Severity", "Neutral", "Ok", "Warn", "Bad")
VANTORIL_JSON_UNIT_ENUM(ManagerToolOperation, "ManagerToolOperation", "assign", "remove", "pause", "resume", "configure")
namespace { constexpr std::string_view managerScopeVariants[] = {"workspace", "group"}; }
// The table only holds a span over the array beside it. That array has static storage, so the span
// stays valid for the whole run. The constant is visible to other sources because the header
// declares it extern.
const TaggedEnumNames kManagerScopeNames{"ManagerScope", "scope", managerScopeVariants};
namespace { constexpr std::string_view taskResultProvenanceVariants[] = {"assignee_submitted", "session_harvested", "legacy_unknown"}; }
// The tag key differs from enum to enum: here it is "kind", for ManagerScope "scope". A reader has
// to take it from the table and not assume one key.
const TaggedEnumNames kTaskResultProvenanceNames{"TaskResultProvenance", "kind", taskResultProvenanceVariants};
namespace { constexpr std::string_view actionVariants[] = {"agent_specialties", "agent_placement", "collaboration", "account_policy", "agent_startup", "saved_agent", "forget_terminal_profile", "provider_session", "delete_workspace", "agent_presentation", "archive_completed", "recover_field_plan", "link_existing_plan", "task_field", "pause_workspace", "template_from_agent", "register_connection", "switch_account", "provider_maintenance", "enable_queued_work", "retire_agent", "workspace_settings", "start_terminal", "delivery", "cancel_launch", "resume_history", "start_agent", "connection", "room", "plan", "plugin_panel", "provider_setting", "terminal", "message", "manager", "role", "role_running", "agent_control", "task_control", "approval"}; }
// Some names begin with another, such as "role" and "role_running", so a lookup has to compare
// whole names and not prefixes.
const TaggedEnumNames kActionNames{"Action", "operation", actionVariants};
namespace { constexpr std::string_view clientControlVariants[] = {"sync", "command", "receipt_query", "read"}; }
const TaggedEnumNames kClientControlNames{"ClientControl", "type", clientControlVariants};
namespace { constexpr std::string_view replyVariants[] = {"sync_capabilities", "host_clock", "command_receipt", "command_refused", "document_page", "document_refused"}; }
const TaggedEnumNames kReplyNames{"Reply", "type", replyVariants};
namespace { constexpr std::string_view documentVariants[] = {"notifications", "git_changes", "git_diff", "manager", "workspace", "conversation", "diagnostics", "provider", "approvals", "plans", "plan", "terminal", "connections", "folders", "plugin", "image"}; }
// "plans" and "plan" are two separate variants that differ by one letter.
const TaggedEnumNames kDocumentNames{"Document", "surface", documentVariants};
namespace { constexpr std::string_view streamMessageVariants[] = {"snapshot_begin", "snapshot_page", "snapshot_end", "event", "catchup_request", "cursor", "resync_required"}; }
const TaggedEnumNames kStreamMessageNames{"StreamMessage", "type", streamMessageVariants};
namespace { constexpr std::string_view recordVariants[] = {"room", "agent", "task", "manager"}; }
// Shares the tag key "kind" with TaskResultProvenance, so the key alone does not tell which enum
// an object belongs to.
const TaggedEnumNames kRecordNames{"Record", "kind", recordVariants};
namespace { constexpr std::string_view deltaVariants[] = {"root", "put", "row", "remove"}; }
const TaggedEnumNames kDeltaNames{"Delta", "change", deltaVariants};
namespace { constexpr std::string_view requestVariants[] = {"begin", "chunk", "finish", "cancel"}; }
const TaggedEnumNames kRequestNames{"Request", "op", requestVariants};
namespace { constexpr std::string_view blockVariants[] = {"heading", "text", "markdown", "status", "table", "button", "terminal", "file", "chart", "canvas", "form", "divider", "card", "columns", "image", "meter", "badges"}; }
const TaggedEnumNames kBlockNames{"Block", "type", blockVariants};

// The pointer argument has no name and is not used; its type alone selects the overload, so a null
// pointer will do. The descriptor is a function-local static, built on the first call and shared
// by later ones.
const RecordDesc& json_record(CommandEffect::LaunchWorker*) {
    using R = CommandEffect::LaunchWorker;
    // Each entry binds a member to its key. The order also gives the positions wherever the record
    // is read from an array, so moving a line would change what an element means there.
    // Presence::Optional lets an object leave out task_id, where a missing required key ends the
    // read with "missing field".
    static const FieldDesc fields[] = {
        field<&R::template_id>("template_id"),
        field<&R::group_id>("group_id"),
        field<&R::display_name>("display_name"),
        field<&R::task_id>("task_id", Presence::Optional),
    };
    // The text is what error messages name as expected, for example "invalid type: null, expected
    // struct variant CommandEffect::LaunchWorker".
    static const RecordDesc desc{"struct variant CommandEffect::LaunchWorker", fields, true};
    return desc;
}

// Works as the LaunchWorker overload does, but here the first field is the optional one: an object
// with only "message" is accepted, one with only "manager_id" is not.
const RecordDesc& json_record(CommandEffect::NeedsAttention*) {
    using R = CommandEffect::NeedsAttention;
    // Because manager_id comes first, an array form would need null in its place before the
    // message.
    static const FieldDesc fields[] = {
        field<&R::manager_id>("manager_id", Presence::Optional),
        field<&R::message>("message"),
    };
    static const RecordDesc desc{"struct variant CommandEffect::NeedsAttention", fields, true};
    return desc;
}

namespace {
// Gives the address of the content held by alternative I. That alternative has to be active
// already, since std::get throws std::bad_variant_access otherwise; the readers therefore call
// select before access.
template <std::size_t I>
void* effect_content(void* e) {
    auto& v = static_cast<CommandEffect*>(e)->value;
    // Dispatch is described as a plain integer, so the address is that of the wrapped number and
    // not of the struct around it. The JSON is then {"Dispatch": 7} and has no inner "value" key.
    if constexpr (I == 0) return &std::get<0>(v).value;
    else return &std::get<I>(v);
}
}  // namespace

// Describes CommandEffect as an enum whose content lives in a std::variant, so that the generic
// reader can switch alternatives without knowing the C++ type.
const EnumDesc& json_enum(CommandEffect*) {
    // Row i has to describe alternative i of the std::variant, and the template argument of
    // effect_content has to be that same i. LaunchWorker is row 1, alternative 1 and
    // effect_content<1>.
    static const VariantDesc variants[] = {
        {"Dispatch", Shape::Newtype, &ops_of<std::uint64_t>(), &effect_content<0>},
        {"LaunchWorker", Shape::Struct, &ops_of<CommandEffect::LaunchWorker>(), &effect_content<1>},
        {"NeedsAttention", Shape::Struct, &ops_of<CommandEffect::NeedsAttention>(), &effect_content<2>},
    };
    // The first callback reports which alternative is active; the second makes alternative i
    // active before its content is read.
    static const EnumDesc desc{
        "CommandEffect", variants, {},
        [](const void* e) { return static_cast<const CommandEffect*>(e)->value.index(); },
        [](void* e, std::size_t i) {
            // A change of alternative starts from a default-constructed payload, so nothing of the
            // former one remains. Indexes other than 0 and 1 end in the last branch.
            auto& v = static_cast<CommandEffect*>(e)->value;
            // If the alternative is already active its content is left alone, and the reader then
            // overwrites it field by field.
            if (v.index() == i) return;
            if (i == 0) v = CommandEffect::Dispatch{};
            else if (i == 1) v = CommandEffect::LaunchWorker{};
            else v = CommandEffect::NeedsAttention{};
        }};
    return desc;
}

}  // namespace vantoril::json
