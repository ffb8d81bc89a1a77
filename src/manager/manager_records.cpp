/*
 * Describes how the manager's records are spelled as JSON, and offers a few helpers over them.
 * Each json_record or json_enum overload returns a static table of members or variants, and the
 * shared json code uses that one table both to write and to read the type. The tables nest through
 * their member types up to ManagerSnapshot, which read_manager_snapshot and write_manager_snapshot
 * turn from and into text. Stored names and words are a file format: changing one here changes
 * what existing files mean. The functions at the end digest commands, build map keys and search
 * deliveries.
 */
#include "manager/manager_records.h"

#include <utility>

#include "json/writer.h"
#include "manager/outcome_record_readers.h"
#include "base/digests.h"
#include "storage/settings_json.h"

namespace vantoril::manager {

using json::decimal_key_map_field;
using json::defaulted;
using json::EnumDesc;
using json::field;
using json::FieldDesc;
using json::ops_of;
using json::Presence;
using json::RecordDesc;
using json::Shape;
using json::usize_field;
using json::VariantDesc;

namespace {

using json::kOptional;

using json::variant_index;
using json::variant_select;

// The provider kind in the manager's lower-case spelling.
template <auto M>
FieldDesc provider_field() {
    // The member name is fixed to "provider" and only the value's reader and writer are swapped,
    // so AgentRecord and WorkerTemplate spell a provider the same way.
    return json::retyped<M>(field<M>("provider"), storage::lower_case_provider_kind_ops());
}

// These small functions supply values for members a stored record may lack. They are functions
// because `defaulted` takes the address of one as a template argument.
TaskResultProvenance legacy_provenance() { return TaskResultProvenance{}; }
bool yes() { return true; }
// Used for ManagerPolicy: a policy stored without max_peer_hops reads as if it said 8.
std::uint8_t eight() { return 8; }
// Used for AgentStatus: a status that does not give its phase reads as Stopped, so an agent is not
// taken for live on missing data.
AgentPhase stopped() { return AgentPhase::Stopped; }
StatusQuality legacy() { return StatusQuality::Legacy; }

}  // namespace

// ---- words
// Each enum's JSON writer and value reader is json::write_to_value and
// json::read_from_value over its declaration below, so no enum has functions of
// its own: one declaration spells, writes and reads it.

namespace {
// Display names by variant, shown in messages and labels.
constexpr std::string_view kDeliveryKindShown[] = {"UserInstruction", "Assignment", "Message", "Control", "Review"};
// HandoffState is stored with these same capitalised words, unlike the neighbouring enums, whose
// stored words are in lower case with underscores.
constexpr std::string_view kHandoffStateShown[] = {"Waiting", "Delivered", "Escalated", "Cancelled"};
// The position in the table is the variant's number, so an entry must be added or moved together
// with its enumerator and its stored word: position 3 is shown as "AwaitingReview" and stored as
// "awaiting_review".
constexpr std::string_view kManagedTaskStateShown[] = {"Todo", "Queued", "Running", "AwaitingReview", "ChangesRequested",
                                                       "Done", "Blocked", "Failed", "Cancelled", "Cancelling", "Uncertain"};
constexpr std::string_view kManagerRunStateShown[] = {"Paused", "Running", "NeedsAttention"};
constexpr std::string_view kTaskStepStateShown[] = {"NotStarted", "InProgress", "Done", "Failed", "Skipped"};
// Shown words only; this enum has no stored spelling among the declarations below.
constexpr std::string_view kControlTurnEndShown[] = {"Completed", "Cancelled", "Failed", "LimitReached", "Unknown"};
}  // namespace

// The enumerator's value is used directly as the index with no range check, so the table needs an
// entry for each enumerator in declaration order. Value 3, for example, gives "LimitReached".
std::string_view display_name(ControlTurnEnd end) { return kControlTurnEndShown[static_cast<std::size_t>(end)]; }

// The words are matched to enumerators by position, so each list must follow its enum's order. A
// word may be reordered with its enumerator, but respelling it makes files that hold the old word
// unreadable. The SHOWN form also takes the table of display names above.
VANTORIL_JSON_UNIT_ENUM_SHOWN(TaskStepState, "TaskStepState", kTaskStepStateShown, "not_started", "in_progress", "done", "failed", "skipped")
VANTORIL_JSON_UNIT_ENUM_SHOWN(DeliveryKind, "DeliveryKind", kDeliveryKindShown, "user_instruction", "assignment", "message", "control", "review")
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
VANTORIL_JSON_UNIT_ENUM(ReceiptState, "ReceiptState", "accepted", "executing", "queued", "completed", "refused", "failed", "uncertain")
VANTORIL_JSON_UNIT_ENUM(Role, "Role", "Worker", "GroupManager", "WorkspaceManager")

// ---- launch intent effects

const RecordDesc& json_record(CommandEffect::LaunchWorker*) {
    using R = CommandEffect::LaunchWorker;
    // The pointer parameter has no name and is not read; it only selects the overload. The tables
    // are function-local statics, built on the first call and shared afterwards, so the returned
    // reference stays valid for the rest of the program. task_id may be absent because a worker
    // can be launched without a task.
    static const FieldDesc fields[] = {
        field<&R::template_id>("template_id"),
        field<&R::group_id>("group_id"),
        field<&R::display_name>("display_name"),
        field<&R::task_id>("task_id", Presence::Optional),
    };
    static const RecordDesc desc{"struct variant CommandEffect::LaunchWorker", fields, true};
    return desc;
}

const RecordDesc& json_record(CommandEffect::NeedsAttention*) {
    using R = CommandEffect::NeedsAttention;
    // The manager is optional here while the message is not, so a notice can be stored even when
    // it belongs to no particular manager.
    static const FieldDesc fields[] = {
        field<&R::manager_id>("manager_id", Presence::Optional),
        field<&R::message>("message"),
    };
    static const RecordDesc desc{"struct variant CommandEffect::NeedsAttention", fields, true};
    return desc;
}

namespace {
// The content of alternative I (a dispatch holds its number), to fill or to write.
template <std::size_t I, class E>
auto* effect_content_in(E* e) {
    // E may be const or not, so one body serves both the filling and the viewing function.
    // std::get throws when another alternative is held, so the variant must already have been
    // switched to I.
    auto& v = e->value;
    // Alternative 0 is registered with the operations of a plain 64-bit number, so the pointer
    // must lead to the number inside Dispatch and not to the Dispatch struct. The other two are
    // handled as whole structs.
    if constexpr (I == 0) return &std::get<0>(v).value;
    else return &std::get<I>(v);
}
// The variant table stores untyped function pointers; this casts back to CommandEffect before
// choosing the alternative. The pointer passed in must therefore really point to a CommandEffect.
template <std::size_t I>
void* effect_content(void* e) { return effect_content_in<I>(static_cast<CommandEffect*>(e)); }
// The read-only twin of effect_content, used when writing, where the effect is const.
template <std::size_t I>
const void* effect_view(const void* e) { return effect_content_in<I>(static_cast<const CommandEffect*>(e)); }

// A LaunchWorker body read from a parsed value: an object by its own reader;
// buffered content may still give the array form.
Result<void> read_launch_worker_body(json::Value body, void* out) {
    // `body` is moved from in whichever branch runs, so it must not be used after this statement.
    Result<CommandEffect::LaunchWorker> read =
        body.is_object() ? read_command_effect_launch_worker_from_object(std::move(body.as_object()))
                         : json::read_from_value<CommandEffect::LaunchWorker>(std::move(body));
    // `out` is assigned only after a successful read, so a refused body leaves the already
    // selected LaunchWorker as it was.
    if (!read) return read.failure();
    *static_cast<CommandEffect::LaunchWorker*>(out) = std::move(read).value();
    return {};
}
}  // namespace

// `Dispatch` is a newtype holding its number, as launch intents store it: a
// bare "Dispatch" or {"Dispatch": null} is refused rather than read as a unit.
const EnumDesc& json_enum(CommandEffect*) {
    // The rows must stand in the order of the alternatives in CommandEffect::value, because the
    // index function below returns the variant's own index as the row number. A dispatch of number
    // 42 is stored as {"Dispatch": 42}.
    static const VariantDesc variants[] = {
        {"Dispatch", Shape::Newtype, &ops_of<std::uint64_t>(), &effect_content<0>, &effect_view<0>},
        VariantDesc{"LaunchWorker", Shape::Struct, &ops_of<CommandEffect::LaunchWorker>(), &effect_content<1>,
                    &effect_view<1>}
            .read_by(&read_launch_worker_body),
        {"NeedsAttention", Shape::Struct, &ops_of<CommandEffect::NeedsAttention>(), &effect_content<2>, &effect_view<2>},
    };
    // The two lambdas tell the shared code which row an effect holds and switch it to a given row
    // before its content is filled.
    static const EnumDesc desc{
        "CommandEffect", variants, {},
        [](const void* e) { return static_cast<const CommandEffect*>(e)->value.index(); },
        [](void* e, std::size_t i) {
            auto& v = static_cast<CommandEffect*>(e)->value;
            // An effect already holding the wanted alternative keeps its content; otherwise a
            // fresh empty one replaces it, so the content functions above find the alternative
            // they expect.
            if (v.index() == i) return;
            if (i == 0) v = CommandEffect::Dispatch{};
            else if (i == 1) v = CommandEffect::LaunchWorker{};
            else v = CommandEffect::NeedsAttention{};
        }};
    return desc;
}

// ---- records

WorkProgress default_work_progress() {
    // Stands in when a work reference has no progress member. Knowledge is set to Unknown and the
    // detail warns the reader, so missing progress is not mistaken for work that never began.
    WorkProgress p;
    p.knowledge = ProgressKnowledge::Unknown;
    p.detail = "No durable step checkpoint was reported; re-verify effects before resuming.";
    return p;
}

// Stands in when an agent record has no status at all; only the reason is set here, and the rest
// keeps AgentStatus's own initial values. A status that is present but lacks some members is
// completed by the defaults in its own table instead, without this reason.
AgentStatus default_agent_status() {
    AgentStatus s;
    s.reason = "Existing snapshot has no canonical lifecycle observation; stopped versus lost is unknown.";
    return s;
}

// ---- task review, cancellation, amendment and moved fields

const RecordDesc& json_record(ReviewRecord*) {
    using R = ReviewRecord;
    // The reviewer is the one value here spelled as a number even when there is none, so 0 must
    // not become a real agent's id: such a review would read back as the user's.
    static const FieldDesc fields[] = {
        // Stored as 0 for the user, as files and peers hold it; agent ids start at 1.
        json::zero_for_none_field<&R::reviewer_id>("reviewer_id"),
        field<&R::accepted>("accepted"),
        field<&R::rationale>("rationale"),
        field<&R::task_revision>("task_revision"),
    };
    static const RecordDesc desc{"struct ReviewRecord", fields};
    return desc;
}

const RecordDesc& json_record(CancellationRecord*) {
    using R = CancellationRecord;
    // The delivery and completion time may be missing, so a cancellation can be stored before
    // either is known. prior_state is required, since the task's own state no longer shows what
    // was cancelled.
    static const FieldDesc fields[] = {
        field<&R::actor>("actor"),
        field<&R::reason>("reason"),
        field<&R::recorded_at>("recorded_at"),
        field<&R::prior_state>("prior_state"),
        defaulted<&R::delivery_id>("delivery_id", true),
        defaulted<&R::completed_at>("completed_at", true),
    };
    static const RecordDesc desc{"struct CancellationRecord", fields};
    return desc;
}

const RecordDesc& json_record(TaskAmendmentRecord*) {
    using R = TaskAmendmentRecord;
    // The old and new texts are held only as digests, next to flags for which of the two changed.
    // The history can thus show that a text changed and check a candidate against it, but cannot
    // restore the earlier wording.
    static const FieldDesc fields[] = {
        field<&R::actor>("actor"),
        field<&R::reason>("reason"),
        field<&R::recorded_at>("recorded_at"),
        field<&R::prior_revision>("prior_revision"),
        field<&R::new_revision>("new_revision"),
        field<&R::description_changed>("description_changed"),
        field<&R::acceptance_criteria_changed>("acceptance_criteria_changed"),
        field<&R::prior_description_digest>("prior_description_digest"),
        field<&R::new_description_digest>("new_description_digest"),
        field<&R::prior_acceptance_criteria_digest>("prior_acceptance_criteria_digest"),
        field<&R::new_acceptance_criteria_digest>("new_acceptance_criteria_digest"),
    };
    static const RecordDesc desc{"struct TaskAmendmentRecord", fields};
    return desc;
}

const RecordDesc& json_record(PlanFieldReference*) {
    using R = PlanFieldReference;
    // total_bytes is a size_t in memory, so it goes through usize_field rather than the plain
    // field. A reference without source_task_revision still reads and takes the member type's
    // default value.
    static const FieldDesc fields[] = {
        field<&R::name>("name"),
        field<&R::revision>("revision"),
        defaulted<&R::source_task_revision>("source_task_revision"),
        usize_field<&R::total_bytes>("total_bytes"),
        field<&R::excerpt>("excerpt"),
    };
    static const RecordDesc desc{"struct PlanFieldReference", fields};
    return desc;
}

// ---- results, step journals and progress

const RecordDesc& json_record(EvidenceReference*) {
    using R = EvidenceReference;
    // `verified` has to be given for each piece of evidence; a missing flag is refused instead of
    // being read as either answer.
    static const FieldDesc fields[] = {field<&R::label>("label"), field<&R::reference>("reference"),
                                       field<&R::verified>("verified")};
    static const RecordDesc desc{"struct EvidenceReference", fields};
    return desc;
}

const RecordDesc& json_record(AssigneeSubmitted*) {
    using R = AssigneeSubmitted;
    // Content of provenance alternative 0: the agent and the attempt that handed in the result.
    static const FieldDesc fields[] = {field<&R::agent_id>("agent_id"), field<&R::attempt>("attempt")};
    static const RecordDesc desc{"struct variant TaskResultProvenance::AssigneeSubmitted", fields};
    return desc;
}

const RecordDesc& json_record(SessionHarvested*) {
    using R = SessionHarvested;
    // Content of provenance alternative 1. It also names the delivery, so a harvested result can
    // be traced to the turn it came from.
    static const FieldDesc fields[] = {field<&R::agent_id>("agent_id"), field<&R::attempt>("attempt"),
                                       field<&R::delivery_id>("delivery_id")};
    static const RecordDesc desc{"struct variant TaskResultProvenance::SessionHarvested", fields};
    return desc;
}

const EnumDesc& json_enum(TaskResultProvenance*) {
    using E = TaskResultProvenance;
    // Rows 0 and 1 are tied by number to the alternatives of E::value, and the last row is a bare
    // name without content. A new kind of provenance needs its row at the same position as its
    // alternative.
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>("assignee_submitted", Shape::Struct),
        alternative_variant<&E::value, 1>("session_harvested", Shape::Struct),
        "legacy_unknown",
    };
    // The tag is a name, never a variant index; the manager state's text describes
    // a found null as "unit value".
    static const EnumDesc desc{"TaskResultProvenance", variants, "kind", &variant_index<E>, &variant_select<E>, {},
                               /*tag_names_only=*/true, /*held_null_as_unit_value=*/true};
    return desc;
}

// TaskResult hands the array form of its provenance member here. The elements are wrapped in a
// Value again so that the ordinary enum reader judges them, and both forms then follow the same
// rules.
Result<TaskResultProvenance> read_task_result_provenance_from_array(json::Array elements) {
    return json::read_from_value<TaskResultProvenance>(json::Value(std::move(elements)));
}

const RecordDesc& json_record(TaskResult*) {
    using R = TaskResult;
    // provenance combines two rules: a missing member becomes legacy_provenance, and an array goes
    // to the function above. claims_verified has no default here, unlike in the step journal.
    static const FieldDesc fields[] = {
        field<&R::summary>("summary"),
        field<&R::evidence>("evidence"),
        field<&R::claims_verified>("claims_verified"),
        json::array_read_by<&R::provenance, &read_task_result_provenance_from_array>(
            defaulted<&R::provenance, &legacy_provenance>("provenance")),
    };
    static const RecordDesc desc{"struct TaskResult", fields};
    return desc;
}

const RecordDesc& json_record(TaskStep*) {
    using R = TaskStep;
    // A step stored without changed_at_ms still reads, so the time of its last change may be
    // unknown to whoever uses it.
    static const FieldDesc fields[] = {field<&R::label>("label"), field<&R::state>("state"),
                                       defaulted<&R::changed_at_ms>("changed_at_ms", true)};
    static const RecordDesc desc{"struct TaskStep", fields};
    return desc;
}

const RecordDesc& json_record(TaskStepJournal*) {
    using R = TaskStepJournal;
    // The journal names both the task and the attempt, so steps reported for an earlier attempt
    // can be told from those of the current one. claims_verified may be missing and then takes
    // false, the weaker claim.
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"),
        field<&R::attempt>("attempt"),
        field<&R::reported_by>("reported_by"),
        field<&R::declared_task_revision>("declared_task_revision"),
        field<&R::steps>("steps"),
        defaulted<&R::claims_verified>("claims_verified"),
    };
    static const RecordDesc desc{"struct TaskStepJournal", fields};
    return desc;
}

const RecordDesc& json_record(WorkProgress*) {
    using R = WorkProgress;
    // knowledge and detail are required and the other two may be absent, which matches
    // default_work_progress: it fills exactly those two and leaves the step and time unset.
    static const FieldDesc fields[] = {
        field<&R::knowledge>("knowledge"),
        defaulted<&R::last_reported_step>("last_reported_step", true),
        defaulted<&R::reported_at_ms>("reported_at_ms", true),
        field<&R::detail>("detail"),
    };
    static const RecordDesc desc{"struct WorkProgress", fields, true};
    return desc;
}

const RecordDesc& json_record(AgentWorkRef*) {
    using R = AgentWorkRef;
    // One reference type serves task attempts, messages, user turns and other kinds of work, so
    // the ids that fit only some of them may be absent. Only kind and label must be present. This
    // is also what reclaim_agent_work returns for interrupted work.
    static const FieldDesc fields[] = {
        field<&R::kind>("kind"),
        defaulted<&R::task_id>("task_id", true),
        defaulted<&R::attempt>("attempt", true),
        defaulted<&R::delivery_id>("delivery_id", true),
        defaulted<&R::provider_turn_id>("provider_turn_id", true),
        field<&R::label>("label"),
        defaulted<&R::started_at_ms>("started_at_ms", true),
        defaulted<&R::progress, &default_work_progress>("progress"),
    };
    static const RecordDesc desc{"struct AgentWorkRef", fields, true};
    return desc;
}

const RecordDesc& json_record(AgentStatus*) {
    using R = AgentStatus;
    // Every member has a default, so even an empty object reads: phase Stopped, quality Legacy and
    // status_revision 0. That zero matters, because find_active_inbox_turn takes it to mean that
    // no lifecycle status was recorded and looks at the agent's `active` flag instead.
    static const FieldDesc fields[] = {
        defaulted<&R::phase, &stopped>("phase"),
        defaulted<&R::quality, &legacy>("quality"),
        defaulted<&R::current_work>("current_work", true),
        defaulted<&R::interrupted_work>("interrupted_work", true),
        defaulted<&R::queued_count>("queued_count"),
        defaulted<&R::next_work>("next_work", true),
        defaulted<&R::dispatch_paused>("dispatch_paused"),
        defaulted<&R::last_seen_at_ms>("last_seen_at_ms", true),
        defaulted<&R::changed_at_ms>("changed_at_ms", true),
        defaulted<&R::status_revision>("status_revision"),
        defaulted<&R::reason>("reason", true),
        defaulted<&R::native_tools>("native_tools", true),
    };
    static const RecordDesc desc{"struct AgentStatus", fields, true, true, true};
    return desc;
}

// ---- tasks and deliveries

const RecordDesc& json_record(ManagedTask*) {
    using R = ManagedTask;
    // The assignee, reviewer, parent, result and last review may be empty, and reclaim_agent_work
    // relies on this when it clears the assignee and result. attempt and revision are required:
    // deliveries are matched to the task by the first, and triggers carry the second.
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::workspace_id>("workspace_id"),
        field<&R::group_id>("group_id"),
        field<&R::title>("title"),
        field<&R::description>("description"),
        field<&R::acceptance_criteria>("acceptance_criteria"),
        defaulted<&R::description_ref>("description_ref", true),
        defaulted<&R::acceptance_criteria_ref>("acceptance_criteria_ref", true),
        defaulted<&R::plan_links>("plan_links"),
        field<&R::state>("state"),
        field<&R::assignee_id>("assignee_id", kOptional),
        field<&R::reviewer_id>("reviewer_id", kOptional),
        field<&R::parent_task_id>("parent_task_id", kOptional),
        field<&R::dependencies>("dependencies"),
        field<&R::attempt>("attempt"),
        field<&R::revision>("revision"),
        field<&R::result>("result", kOptional),
        field<&R::last_review>("last_review", kOptional),
        defaulted<&R::cancellation>("cancellation", true),
        defaulted<&R::prior_cancellations>("prior_cancellations"),
        defaulted<&R::amendment_history>("amendment_history"),
    };
    static const RecordDesc desc{"struct ManagedTask", fields};
    return desc;
}

const RecordDesc& json_record(Delivery*) {
    using R = Delivery;
    // target_agent_id, process_generation and task_attempt are required because reclaiming and
    // turn lookup compare them to tell a delivery of the present process and attempt from one left
    // by an earlier one. The sender, correlation, reply and retry members below may be missing in
    // a stored delivery.
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::workspace_id>("workspace_id"),
        field<&R::target_agent_id>("target_agent_id"),
        field<&R::process_generation>("process_generation"),
        field<&R::session_id>("session_id", kOptional),
        field<&R::request_id>("request_id", kOptional),
        field<&R::provider_turn_id>("provider_turn_id", kOptional),
        field<&R::task_id>("task_id", kOptional),
        field<&R::task_attempt>("task_attempt"),
        field<&R::kind>("kind"),
        field<&R::state>("state"),
        field<&R::payload>("payload"),
        field<&R::last_error>("last_error", kOptional),
        field<&R::retry_of>("retry_of", kOptional),
        defaulted<&R::sender_agent_id>("sender_agent_id", true),
        defaulted<&R::correlation_id>("correlation_id", true),
        defaulted<&R::correlation_hop>("correlation_hop"),
        defaulted<&R::reply_to_delivery_id>("reply_to_delivery_id", true),
        defaulted<&R::context_included_at_ms>("context_included_at_ms", true),
        defaulted<&R::unsent_retries>("unsent_retries"),
        defaulted<&R::retry_after>("retry_after"),
    };
    static const RecordDesc desc{"struct Delivery", fields};
    return desc;
}

// ---- manager roles

const RecordDesc& json_record(WorkspaceScope*) {
    // Content of scope alternative 0, covering a whole workspace.
    static const FieldDesc fields[] = {field<&WorkspaceScope::workspace_id>("workspace_id")};
    static const RecordDesc desc{"struct variant ManagerScope::Workspace", fields, true};
    return desc;
}

const RecordDesc& json_record(GroupScope*) {
    // The workspace is stored along with the group, so the scope can be read without looking the
    // group up.
    static const FieldDesc fields[] = {field<&GroupScope::workspace_id>("workspace_id"),
                                       field<&GroupScope::group_id>("group_id")};
    static const RecordDesc desc{"struct variant ManagerScope::Group", fields, true};
    return desc;
}

const EnumDesc& json_enum(ManagerScope*) {
    using E = ManagerScope;
    // The row numbers are tied to the alternatives of ManagerScope::value, as in
    // TaskResultProvenance, but there is no bare-name row: a scope always carries its ids.
    static const VariantDesc variants[] = {
        alternative_variant<&E::value, 0>("workspace", Shape::Struct),
        alternative_variant<&E::value, 1>("group", Shape::Struct),
    };
    // The scope word is always a name, never a variant index.
    static const EnumDesc desc{"ManagerScope", variants, "scope", &variant_index<E>, &variant_select<E>, {}, true};
    return desc;
}

const RecordDesc& json_record(ManagerPolicy*) {
    using R = ManagerPolicy;
    // Only max_peer_hops has a default, through eight(). The limits on workers, turns and retries
    // must be written out, so a policy that lacks one is refused rather than run with a guessed
    // limit.
    static const FieldDesc fields[] = {
        field<&R::instructions>("instructions"),
        field<&R::mode>("mode"),
        field<&R::objective_task_id>("objective_task_id", kOptional),
        field<&R::allowed_templates>("allowed_templates"),
        field<&R::max_active_workers>("max_active_workers"),
        field<&R::max_turns_per_run>("max_turns_per_run"),
        field<&R::max_turns_per_minute>("max_turns_per_minute"),
        field<&R::retry_attempts>("retry_attempts"),
        field<&R::daily_turn_allowance>("daily_turn_allowance"),
        field<&R::schedule_minutes>("schedule_minutes", kOptional),
        field<&R::require_review>("require_review"),
        defaulted<&R::max_peer_hops, &eight>("max_peer_hops"),
    };
    static const RecordDesc desc{"struct ManagerPolicy", fields};
    return desc;
}

const RecordDesc& json_record(ManagerRecord*) {
    using R = ManagerRecord;
    // The turn counts are stored beside the periods they belong to, the minute with minute_bucket
    // and the day with utc_day. Loading the state therefore keeps the counts along with the means
    // to see that a period has passed. wake_on_report and run_task_ids may be missing.
    static const FieldDesc fields[] = {
        field<&R::agent_id>("agent_id"),
        field<&R::scope>("scope"),
        field<&R::role_revision>("role_revision"),
        field<&R::state>("state"),
        defaulted<&R::wake_on_report>("wake_on_report"),
        field<&R::policy>("policy"),
        field<&R::turns_this_run>("turns_this_run"),
        field<&R::minute_bucket>("minute_bucket"),
        field<&R::turns_this_minute>("turns_this_minute"),
        field<&R::utc_day>("utc_day"),
        field<&R::turns_today>("turns_today"),
        field<&R::active_decision_id>("active_decision_id", kOptional),
        field<&R::repair_used>("repair_used"),
        field<&R::no_progress_count>("no_progress_count"),
        defaulted<&R::run_task_ids>("run_task_ids"),
    };
    static const RecordDesc desc{"struct ManagerRecord", fields};
    return desc;
}

// ---- tool receipts

const RecordDesc& json_record(ToolReceipt*) {
    using R = ToolReceipt;
    // The members named namespace_ and class_ carry an underscore because both words are reserved
    // in C++; the stored names do not have it. The body may be empty of a value while total_bytes
    // and digest remain required, so a receipt without its text still tells the size and digest.
    static const FieldDesc fields[] = {
        field<&R::namespace_>("namespace"),
        field<&R::call_id>("call_id"),
        field<&R::actor_id>("actor_id"),
        field<&R::canonical_digest>("canonical_digest"),
        field<&R::class_>("class"),
        field<&R::body>("body", kOptional),
        usize_field<&R::total_bytes>("total_bytes"),
        field<&R::digest>("digest"),
    };
    static const RecordDesc desc{"struct ToolReceipt", fields, true};
    return desc;
}

const RecordDesc& json_record(ReceiptTombstone*) {
    using R = ReceiptTombstone;
    // A receipt reduced to what identifies the call: the body and its size are gone, but
    // canonical_digest and class stay, so a lookup can still match a repeated request and tell
    // whether its effect may exist.
    static const FieldDesc fields[] = {
        field<&R::namespace_>("namespace"),
        field<&R::call_id>("call_id"),
        field<&R::actor_id>("actor_id"),
        field<&R::canonical_digest>("canonical_digest"),
        field<&R::class_>("class"),
        field<&R::digest>("digest"),
    };
    static const RecordDesc desc{"struct ReceiptTombstone", fields, true};
    return desc;
}

const RecordDesc& json_record(ReceiptNamespace*) {
    using R = ReceiptNamespace;
    // An empty forgotten_calls is not written at all, and a missing one reads as empty, so a
    // namespace that has dropped nothing takes no extra room and round-trips unchanged.
    static const FieldDesc fields[] = {
        field<&R::namespace_>("namespace"),
        field<&R::actor_id>("actor_id"),
        field<&R::retired>("retired"),
        defaulted<&R::provider_session_digest>("provider_session_digest"),
        omit_empty(extra_member(defaulted<&R::forgotten_calls>("forgotten_calls"))),
    };
    static const RecordDesc desc{"struct ReceiptNamespace", fields, true};
    return desc;
}

// ---- remote commands

const RecordDesc& json_record(Command*) {
    using R = Command;
    // These members feed canonical_command_text and so command_digest. Adding or renaming one
    // gives the same command another digest, which then no longer equals the digest kept in a
    // stored receipt.
    static const FieldDesc fields[] = {
        field<&R::version>("version"),         field<&R::id>("id"),
        field<&R::workspace>("workspace"),     field<&R::incarnation>("incarnation"),
        field<&R::action>("action"),
    };
    static const RecordDesc desc{"struct Command", fields};
    return desc;
}

const RecordDesc& json_record(Receipt*) {
    using R = Receipt;
    // A receipt without payload_retained is read through yes(), as one that still has its payload.
    // The digest is stored next to the command as its own member, so it does not have to be worked
    // out from the command when the receipt is read.
    static const FieldDesc fields[] = {
        field<&R::principal>("principal"),
        field<&R::device>("device"),
        field<&R::workspace>("workspace"),
        field<&R::remote_workspace>("remote_workspace"),
        field<&R::id>("id"),
        field<&R::digest>("digest"),
        field<&R::command>("command"),
        defaulted<&R::payload_retained, &yes>("payload_retained"),
        defaulted<&R::prompt_binding>("prompt_binding", true),
        field<&R::outcome>("outcome"),
        field<&R::detail>("detail"),
    };
    static const RecordDesc desc{"struct Receipt", fields};
    return desc;
}

// The command goes through a Value and is written without layout, so equal commands give equal
// text. Nothing else should build this text, since the digest depends on its exact bytes.
std::string canonical_command_text(const Command& command) {
    return json::write_compact(json::write_to_value(command));
}

// The digest is the SHA-256 of the canonical text as 64 hex digits, not of the bytes a sender
// delivered. Two commands that differ only in spacing therefore have the same digest.
std::string command_digest(const Command& command) { return base::sha256_hex(canonical_command_text(command)); }

// ---- audit, outcomes and diagnostics

const RecordDesc& json_record(AuditRecord*) {
    using R = AuditRecord;
    // The sequence number comes with each entry and is counted by the snapshot's
    // next_audit_sequence, apart from the ids that next_id gives out.
    static const FieldDesc fields[] = {field<&R::sequence>("sequence"), field<&R::actor>("actor"),
                                       field<&R::action>("action"), field<&R::detail>("detail")};
    static const RecordDesc desc{"struct AuditRecord", fields};
    return desc;
}

const RecordDesc& json_record(CommandOutcome*) {
    using R = CommandOutcome;
    // The canonical payload is stored with the answer, so an outcome shows which request it
    // belongs to and not only the command's id.
    static const FieldDesc fields[] = {
        field<&R::manager_id>("manager_id"),
        field<&R::decision_id>("decision_id"),
        field<&R::command_id>("command_id"),
        field<&R::canonical_payload>("canonical_payload"),
        field<&R::success>("success"),
        field<&R::message>("message"),
    };
    static const RecordDesc desc{"struct CommandOutcome", fields};
    return desc;
}

const RecordDesc& json_record(PayloadDiagnostic*) {
    using R = PayloadDiagnostic;
    // Holds measurements and a digest of an oversized payload rather than the payload itself, so
    // recording the problem does not store the large text again.
    static const FieldDesc fields[] = {
        field<&R::gate>("gate"),
        field<&R::limit>("limit"),
        field<&R::actual>("actual"),
        field<&R::dominant_field>("dominant_field"),
        field<&R::dominant_bytes>("dominant_bytes"),
        field<&R::request_id>("request_id"),
        field<&R::digest>("digest"),
    };
    static const RecordDesc desc{"struct PayloadDiagnostic", fields, true};
    return desc;
}

const RecordDesc& json_record(QuarantinedReference*) {
    using R = QuarantinedReference;
    // Keeps the kind and id of a reference that was set aside, with the reason in words, so it can
    // be explained later.
    static const FieldDesc fields[] = {field<&R::kind>("kind"), field<&R::id>("id"), field<&R::reason>("reason")};
    static const RecordDesc desc{"struct QuarantinedReference", fields};
    return desc;
}

// ---- events

const RecordDesc& json_record(PendingManagerEvent*) {
    using R = PendingManagerEvent;
    // The first four members are required; the trigger details after them may be missing, so an
    // event that has only a summary still reads. Code using the subject, times or delivery ids
    // must expect them to be unset.
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::manager_id>("manager_id"),
        field<&R::summary>("summary"),
        field<&R::acknowledged>("acknowledged"),
        defaulted<&R::trigger_kind>("trigger_kind", true),
        defaulted<&R::subject_id>("subject_id", true),
        defaulted<&R::subject_revision>("subject_revision", true),
        defaulted<&R::occurrence_count>("occurrence_count"),
        defaulted<&R::first_triggered_at_ms>("first_triggered_at_ms", true),
        defaulted<&R::last_triggered_at_ms>("last_triggered_at_ms", true),
        defaulted<&R::wake_blocked_reason>("wake_blocked_reason", true),
        defaulted<&R::delivery_id>("delivery_id", true),
        defaulted<&R::control_delivery_id>("control_delivery_id", true),
    };
    static const RecordDesc desc{"struct PendingManagerEvent", fields};
    return desc;
}

// ---- agents, groups, templates and launches

const RecordDesc& json_record(AgentRecord*) {
    using R = AgentRecord;
    // `active` and `busy` are stored next to the fuller status, and the two can disagree;
    // find_active_inbox_turn shows which one counts. Without a status member the whole of
    // default_agent_status is used, not the per-member defaults of AgentStatus.
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::workspace_id>("workspace_id"),
        field<&R::group_id>("group_id"),
        field<&R::display_name>("display_name"),
        provider_field<&R::provider>(),
        field<&R::generation>("generation"),
        field<&R::active>("active"),
        field<&R::busy>("busy"),
        field<&R::session_id>("session_id", kOptional),
        defaulted<&R::status, &default_agent_status>("status"),
    };
    static const RecordDesc desc{"struct AgentRecord", fields, true};
    return desc;
}

const RecordDesc& json_record(GroupRecord*) {
    using R = GroupRecord;
    // A group names its workspace, because the agents, tasks and templates that refer to it hold
    // both ids.
    static const FieldDesc fields[] = {field<&R::id>("id"), field<&R::workspace_id>("workspace_id"),
                                       field<&R::display_name>("display_name")};
    static const RecordDesc desc{"struct GroupRecord", fields, true};
    return desc;
}

const RecordDesc& json_record(WorkerTemplate*) {
    using R = WorkerTemplate;
    // The provider goes through the same helper as in AgentRecord, so a template and the agent
    // started from it use one spelling.
    static const FieldDesc fields[] = {
        field<&R::id>("id"),
        field<&R::workspace_id>("workspace_id"),
        field<&R::group_id>("group_id"),
        field<&R::name>("name"),
        provider_field<&R::provider>(),
        field<&R::model>("model"),
        field<&R::allow_edits>("allow_edits"),
    };
    static const RecordDesc desc{"struct WorkerTemplate", fields};
    return desc;
}

const RecordDesc& json_record(LaunchIntent*) {
    using R = LaunchIntent;
    // The order of these rows is also the order of positions in the array form, so moving a row
    // would make stored arrays read into the wrong members. effect goes through the CommandEffect
    // table above, including its refusal of a Dispatch without a number.
    static const FieldDesc fields[] = {
        // The array form may leave off even the first position; `id` then is the missing one.
        defaulted<&R::initial_prompt>("initial_prompt", true),
        field<&R::id>("id"),
        field<&R::effect>("effect"),
        field<&R::state>("state"),
        field<&R::error>("error", kOptional),
        defaulted<&R::agent_id>("agent_id", true),
        defaulted<&R::assignment_complete>("assignment_complete"),
        defaulted<&R::room_manager>("room_manager"),
        defaulted<&R::requested_by>("requested_by", true),
        defaulted<&R::expected_manager_revision>("expected_manager_revision"),
        defaulted<&R::reasoning_effort>("reasoning_effort"),
    };
    static const RecordDesc desc{"struct LaunchIntent", fields, true};
    return desc;
}

// ---- collaboration links and handoffs

const RecordDesc& json_record(HandoffReceipt*) {
    using R = HandoffReceipt;
    // rule and successor may have no value, so a handoff can be recorded when no rule applied or
    // no following task was found; the revision says which state of the task it answers for.
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"),         field<&R::revision>("revision"),
        field<&R::rule>("rule", kOptional),    field<&R::state>("state"),
        field<&R::detail>("detail"),           field<&R::successor>("successor", kOptional),
    };
    static const RecordDesc desc{"struct HandoffReceipt", fields, true};
    return desc;
}

const RecordDesc& json_record(HandoffJournal*) {
    using R = HandoffJournal;
    // None of the three has a default here. A state without any journal is handled one level up,
    // where ManagerSnapshot supplies a default for the whole handoffs member.
    static const FieldDesc fields[] = {field<&R::initialized>("initialized"), field<&R::cursors>("cursors"),
                                       field<&R::receipts>("receipts")};
    static const RecordDesc desc{"struct HandoffJournal", fields, true};
    return desc;
}

const RecordDesc& json_record(PeerInboxBatch*) {
    using R = PeerInboxBatch;
    // `turn` and the entries of `messages` are both delivery ids with different parts: the turn is
    // the delivery under which the batch was taken, the messages are the deliveries handed over in
    // it. Reclaiming matches on the first, and find_active_inbox_turn excludes the second.
    static const FieldDesc fields[] = {
        field<&R::actor>("actor"), field<&R::session>("session"),   field<&R::call_id>("call_id"),
        field<&R::turn>("turn"),   field<&R::messages>("messages"), field<&R::handed_off>("handed_off"),
    };
    static const RecordDesc desc{"struct PeerInboxBatch", fields, true};
    return desc;
}

// ---- the snapshot root

const RecordDesc& json_record(ManagerSnapshot*) {
    using R = ManagerSnapshot;
    // The root of the stored state. Members read with `defaulted` may be missing and start out
    // empty, while the version, the id counters and the core lists must be there. `plans` is not
    // listed, so it is neither written nor read, and a new snapshot member is lost on saving until
    // it gets a row here.
    static const FieldDesc fields[] = {
        defaulted<&R::peer_inboxes>("peer_inboxes"),
        defaulted<&R::handoffs>("handoffs"),
        defaulted<&R::capacity_defaults_applied>("capacity_defaults_applied"),
        defaulted<&R::daily_defaults_applied>("daily_defaults_applied"),
        defaulted<&R::remote_commands>("remote_commands"),
        defaulted<&R::groups>("groups"),
        field<&R::version>("version"),
        field<&R::next_id>("next_id"),
        field<&R::next_audit_sequence>("next_audit_sequence"),
        field<&R::managers>("managers"),
        field<&R::agents>("agents"),
        field<&R::templates>("templates"),
        field<&R::tasks>("tasks"),
        defaulted<&R::task_step_journals>("task_step_journals"),
        field<&R::deliveries>("deliveries"),
        field<&R::outcomes>("outcomes"),
        field<&R::pending_events>("pending_events"),
        field<&R::audit>("audit"),
        field<&R::quarantined>("quarantined"),
        defaulted<&R::launches>("launches"),
        defaulted<&R::peer_hops>("peer_hops"),
        defaulted<&R::receipts>("receipts"),
        defaulted<&R::receipt_tombstones>("receipt_tombstones"),
        defaulted<&R::receipt_namespaces>("receipt_namespaces"),
        defaulted<&R::payload_diagnostics>("payload_diagnostics"),
    };
    static const RecordDesc desc{"struct ManagerSnapshot", fields};
    return desc;
}

Result<ManagerSnapshot> read_manager_snapshot(std::string_view bytes) {
    // A parse or format failure returns from here at once, so no partly filled snapshot reaches
    // the caller.
    auto snapshot = VANTORIL_TRY(json::read_record_from_bytes<ManagerSnapshot>(bytes));
    // The plan index is not part of the stored text, so it starts empty after a load; a caller
    // that needs it has to fill it.
    snapshot.plans = PlanIndex{};
    return snapshot;
}

// Uses the indented form, unlike the single-record writers at the end, which use the compact one.
// Both forms read back to the same snapshot.
std::string write_manager_snapshot(const ManagerSnapshot& snapshot) {
    return json::write_to_text(snapshot, json::TextForm::Pretty);
}

// Joins the two values into one text key, written as a JSON array. Workspace 7 with correlation id
// a"b gives [7,"a\"b"]. The quoting keeps different pairs apart even when the correlation id
// itself holds commas, quotes or brackets.
std::string peer_hop_key(std::uint64_t workspace_id, std::string_view correlation_id) {
    std::string out = "[";
    json::append_u64(out, workspace_id);
    out += ',';
    json::append_json_string(out, correlation_id);
    out += ']';
    return out;
}

// Walks the whole list on each call and keeps no running count, so the result cannot drift from
// the deliveries themselves.
std::size_t count_open_workspace_deliveries(const base::SharedList<Delivery>& deliveries, std::uint64_t workspace_id) {
    std::size_t n = 0;
    for (const Delivery& d : deliveries) {
        if (d.workspace_id != workspace_id) continue;
        // Finished, Failed, Cancelled and Uncertain deliveries are over and are not counted;
        // Cancelling still is, since it has not ended yet. With one Sent, one Cancelling and one
        // Failed delivery the result is 2.
        switch (d.state) {
            case DeliveryState::Queued:
            case DeliveryState::Dispatching:
            case DeliveryState::Sent:
            case DeliveryState::Accepted:
            case DeliveryState::Cancelling: ++n; break;
            // A state added to the enum later lands here and is left out of the count unless it
            // gets a case above.
            default: break;
        }
    }
    return n;
}

// Finds the accepted delivery that is the agent's own running turn in this session. The result
// points into state.deliveries, so it must not be kept across a change to that list; null means
// there is no live agent with this session or no such turn.
const Delivery* find_active_inbox_turn(const ManagerSnapshot& state, std::uint64_t agent_id,
                                       std::string_view session_id) {
    auto live = [](const AgentRecord& a) {
        // Revision 0 means no lifecycle status was recorded, so the `active` flag decides. From
        // revision 1 on the flag is ignored: an agent in phase Paused with active false counts as
        // live, one in SessionLost with active true does not.
        if (a.status.status_revision == 0) return a.active;
        return a.status.phase != AgentPhase::Stopped && a.status.phase != AgentPhase::SessionLost;
    };
    const AgentRecord* agent = nullptr;
    for (const AgentRecord& a : state.agents) {
        // The session must match as well as the id, so a caller still holding an earlier session
        // of the same agent finds nothing.
        if (a.id == agent_id && live(a) && a.session_id && *a.session_id == session_id) {
            agent = &a;
            break;
        }
    }
    if (!agent) return nullptr;
    // An Accepted delivery may also be a message that was handed over inside some other turn's
    // inbox batch. Such a delivery is not a turn of its own, so those listed in a batch are left
    // out. The batches of other agents are searched too, as delivery ids are compared directly.
    auto handed_over = [&](std::uint64_t delivery_id) {
        for (const PeerInboxBatch& b : state.peer_inboxes)
            for (std::uint64_t m : b.messages)
                if (m == delivery_id) return true;
        return false;
    };
    for (const Delivery& d : state.deliveries) {
        // The generation is compared too, so a delivery accepted by an earlier process of the
        // agent does not pass for the present turn. If several match, the first in list order is
        // returned.
        if (d.target_agent_id == agent_id && d.process_generation == agent->generation && d.session_id &&
            *d.session_id == session_id && d.state == DeliveryState::Accepted && !handed_over(d.id))
            return &d;
    }
    return nullptr;
}

// A write failure comes back as a Result for the caller to handle, where write_manager_snapshot
// returns plain text.
Result<std::string> write_pending_manager_event_text(const PendingManagerEvent& event) {
    return json::try_write_to_text(event, json::TextForm::Compact);
}

// Uses the same table as the stored snapshot, so the text has the task's saved member names and
// words, only without indentation.
Result<std::string> task_to_json_string(const ManagedTask& task) {
    return json::try_write_to_text(task, json::TextForm::Compact);
}

}  // namespace vantoril::manager
