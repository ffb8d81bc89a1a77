#include "manager/plan_records.h"

namespace vantoril::manager {

using json::defaulted;
using json::field;
using json::FieldDesc;
using json::Presence;
using json::RecordDesc;

namespace {
// Display names by variant, shown in messages and labels.
constexpr std::string_view kPlanLinkRequirementShown[] = {"Required", "Supporting"};
constexpr std::string_view kTaskFieldShown[] = {"Description", "AcceptanceCriteria"};
}  // namespace

VANTORIL_JSON_UNIT_ENUM(PlanStatus, "PlanStatus", "active", "complete")
VANTORIL_JSON_UNIT_ENUM(PlanLinkRole, "PlanLinkRole", "implementation_spec", "deliverable", "evidence")
VANTORIL_JSON_UNIT_ENUM_SHOWN(PlanLinkRequirement, "PlanLinkRequirement", kPlanLinkRequirementShown, "required", "supporting")
VANTORIL_JSON_UNIT_ENUM_SHOWN(TaskField, "TaskField", kTaskFieldShown, "description", "acceptance_criteria")

const RecordDesc& json_record(PlanWaiver*) {
    using R = PlanWaiver;
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"), field<&R::role>("role"), field<&R::reason>("reason"),
        field<&R::actor>("actor"),     field<&R::recorded_at>("recorded_at"),
    };
    static const RecordDesc desc{"struct PlanWaiver", fields};
    return desc;
}

const RecordDesc& json_record(PlanReopenRecord*) {
    using R = PlanReopenRecord;
    static const FieldDesc fields[] = {
        field<&R::actor>("actor"),
        field<&R::reopened_at>("reopened_at"),
        field<&R::reason>("reason"),
        field<&R::prior_content_revision>("prior_content_revision"),
    };
    static const RecordDesc desc{"struct PlanReopenRecord", fields};
    return desc;
}

const RecordDesc& json_record(CompletionInvalidation*) {
    using R = CompletionInvalidation;
    static const FieldDesc fields[] = {field<&R::reason>("reason"), field<&R::recorded_at>("recorded_at")};
    static const RecordDesc desc{"struct CompletionInvalidation", fields};
    return desc;
}

Result<std::vector<PlanWaiver>> read_plan_waiver_list_from_array(json::Array elements) {
    return json::read_list_elements<PlanWaiver>(std::move(elements));
}

const RecordDesc& json_record(PlanCompletion*) {
    using R = PlanCompletion;
    static const FieldDesc fields[] = {
        field<&R::actor>("actor"),
        field<&R::completed_at>("completed_at"),
        field<&R::content_revision>("content_revision"),
        field<&R::note>("note"),
        json::array_read_by<&R::waivers, &read_plan_waiver_list_from_array>(defaulted<&R::waivers>("waivers")),
        defaulted<&R::invalidated>("invalidated", true),
    };
    static const RecordDesc desc{"struct PlanCompletion", fields};
    return desc;
}

const RecordDesc& json_record(PlanMetadata*) {
    using R = PlanMetadata;
    static const FieldDesc fields[] = {
        field<&R::workspace_id>("workspace_id"),
        field<&R::name>("name"),
        field<&R::status>("status"),
        field<&R::metadata_revision>("metadata_revision"),
        defaulted<&R::completion>("completion", true),
        defaulted<&R::owner_group_id>("owner_group_id", true),
        defaulted<&R::reopen_history>("reopen_history"),
        defaulted<&R::last_seen_title>("last_seen_title"),
        defaulted<&R::last_seen_content_revision>("last_seen_content_revision"),
        defaulted<&R::orphaned>("orphaned"),
    };
    static const RecordDesc desc{"struct PlanMetadata", fields};
    return desc;
}

const RecordDesc& json_record(PlanIndex*) {
    using R = PlanIndex;
    static const FieldDesc fields[] = {field<&R::version>("version"), defaulted<&R::plans>("plans")};
    static const RecordDesc desc{"struct PlanIndex", fields};
    return desc;
}

const RecordDesc& json_record(PlanLink*) {
    using R = PlanLink;
    static const FieldDesc fields[] = {
        field<&R::name>("name"),
        field<&R::role>("role"),
        field<&R::requirement>("requirement"),
        field<&R::pinned_content_revision>("pinned_content_revision"),
        field<&R::pinned_metadata_revision>("pinned_metadata_revision"),
        field<&R::linked_at>("linked_at"),
    };
    static const RecordDesc desc{"struct PlanLink", fields};
    return desc;
}

const RecordDesc& json_record(FieldMoveOrphan*) {
    using R = FieldMoveOrphan;
    static const FieldDesc fields[] = {
        field<&R::workspace_id>("workspace_id"),
        field<&R::name>("name"),
        field<&R::task_id>("task_id"),
        field<&R::task_revision>("task_revision"),
        field<&R::field>("field"),
        field<&R::plan_revision>("plan_revision"),
        json::usize_field<&R::total_bytes>("total_bytes"),
        field<&R::excerpt>("excerpt"),
        json::usize_field<&R::content_bytes>("content_bytes"),
        field<&R::content_digest>("content_digest"),
    };
    // Open, with its array form.
    static const RecordDesc desc{"struct FieldMoveOrphan", fields, true, true};
    return desc;
}

VANTORIL_JSON_UNIT_ENUM(PlanStatusAction, "PlanStatusAction", "complete", "reopen", "set_owner")
VANTORIL_JSON_UNIT_ENUM(PlanLinkAction, "PlanLinkAction", "add", "remove", "set_requirement")
VANTORIL_JSON_UNIT_ENUM(TaskLifecycleAction, "TaskLifecycleAction", "reopen")

}  // namespace vantoril::manager
