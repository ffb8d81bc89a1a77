#pragma once
// Plan records: the plans index (plans-index.json) with each plan's metadata, and
// the plan links that managed tasks hold.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace vantoril::manager {

enum class PlanStatus : std::uint8_t { Active, Complete };
const json::EnumDesc& json_enum(PlanStatus*);
enum class PlanLinkRole : std::uint8_t { ImplementationSpec, Deliverable, Evidence };
const json::EnumDesc& json_enum(PlanLinkRole*);
enum class PlanLinkRequirement : std::uint8_t { Required, Supporting };
const json::EnumDesc& json_enum(PlanLinkRequirement*);
// The task text that moves between a task and a plan file.
enum class TaskField : std::uint8_t { Description, AcceptanceCriteria };
const json::EnumDesc& json_enum(TaskField*);

// Read only inside a plan completion or a plan_status command, by the
// declaration's generic reader in object or array form.
struct PlanWaiver {
    std::uint64_t task_id = 0;
    PlanLinkRole role = PlanLinkRole::ImplementationSpec;
    std::string reason;
    std::string actor;
    std::uint64_t recorded_at = 0;  // seconds
    bool operator==(const PlanWaiver&) const = default;
};

struct PlanReopenRecord {
    std::string actor;
    std::uint64_t reopened_at = 0;  // seconds
    std::string reason;
    std::string prior_content_revision;
    bool operator==(const PlanReopenRecord&) const = default;
};

// Read only inside a plan completion, as PlanWaiver is.
struct CompletionInvalidation {
    std::string reason;
    std::uint64_t recorded_at = 0;  // seconds
    bool operator==(const CompletionInvalidation&) const = default;
};

struct PlanCompletion {
    std::string actor;
    std::uint64_t completed_at = 0;  // seconds
    std::string content_revision;
    std::string note;
    std::vector<PlanWaiver> waivers;
    std::optional<CompletionInvalidation> invalidated;
    bool operator==(const PlanCompletion&) const = default;
};

struct PlanMetadata {
    std::uint64_t workspace_id = 0;
    std::string name;
    PlanStatus status = PlanStatus::Active;
    std::uint64_t metadata_revision = 0;
    std::optional<PlanCompletion> completion;
    std::optional<std::uint64_t> owner_group_id;
    std::vector<PlanReopenRecord> reopen_history;
    std::string last_seen_title;
    std::string last_seen_content_revision;
    bool orphaned = false;
    bool operator==(const PlanMetadata&) const = default;
};

// Root of plans-index.json.
struct PlanIndex {
    std::uint32_t version = 1;
    std::vector<PlanMetadata> plans;
    bool operator==(const PlanIndex&) const = default;
};

struct PlanLink {
    std::string name;
    PlanLinkRole role = PlanLinkRole::ImplementationSpec;
    PlanLinkRequirement requirement = PlanLinkRequirement::Required;
    std::string pinned_content_revision;
    std::uint64_t pinned_metadata_revision = 0;
    std::uint64_t linked_at = 0;  // seconds
    bool operator==(const PlanLink&) const = default;
};

// A journal plan that no task references: a task field move that was written
// but never admitted, or the file a re-inline left behind. The runtime finds
// them at start-up and the host lists them for re-linking or removal; unknown
// keys are skipped, every field is required, in the object and the array form.
struct FieldMoveOrphan {
    std::uint64_t workspace_id = 0;
    std::string name;
    std::uint64_t task_id = 0;
    std::uint64_t task_revision = 0;
    TaskField field = TaskField::Description;
    std::string plan_revision;
    std::uint64_t total_bytes = 0;
    std::string excerpt;
    std::uint64_t content_bytes = 0;
    std::string content_digest;
    bool operator==(const FieldMoveOrphan&) const = default;
};

// Each record is declared once; its text and value readers and writers and
// its key matching all come from that declaration, not from per-record code:
// json::try_write_to_value, json::read_from_value, json::match_field and
// json::match_variant serve every plan record and word, so none has named
// reader, writer or matcher functions of its own, except the reader of a
// completion's waivers given as an array.
const json::RecordDesc& json_record(PlanWaiver*);
Result<std::vector<PlanWaiver>> read_plan_waiver_list_from_array(json::Array elements);
const json::RecordDesc& json_record(PlanReopenRecord*);
const json::RecordDesc& json_record(CompletionInvalidation*);
const json::RecordDesc& json_record(PlanCompletion*);
const json::RecordDesc& json_record(PlanMetadata*);
const json::RecordDesc& json_record(PlanIndex*);
const json::RecordDesc& json_record(PlanLink*);
const json::RecordDesc& json_record(FieldMoveOrphan*);

// The action words of the plan and task-lifecycle manager commands.
enum class PlanStatusAction : std::uint8_t { Complete, Reopen, SetOwner };
const json::EnumDesc& json_enum(PlanStatusAction*);
enum class PlanLinkAction : std::uint8_t { Add, Remove, SetRequirement };
const json::EnumDesc& json_enum(PlanLinkAction*);
enum class TaskLifecycleAction : std::uint8_t { Reopen };
const json::EnumDesc& json_enum(TaskLifecycleAction*);

}  // namespace vantoril::manager
