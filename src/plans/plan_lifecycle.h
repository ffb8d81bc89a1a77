/*
 * Declares two sets of rules over the manager's records: how a plan moves between Active and
 * Complete, and how a task pins the plans it refers to. An entry has to be observed into the index
 * before it can be completed, reopened or given an owner. Those three calls take the revisions the
 * caller expects along with the current content revision and refuse a mismatch. Changes are made
 * only in the index or link list passed in, so saving them is left to the caller.
 * PlanNeighbourChecks offers the same rules through a virtual interface that needs no current
 * content revision.
 */
#pragma once
// Changes to plans index entries (observe, complete, invalidate, reopen, owner
// room, orphan flag, edit guard) and the plan links of managed tasks. Every
// check comes before the first change, so a refusal changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "manager/manager_validation.h"
#include "manager/plan_records.h"

namespace vantoril::plans {

using manager::PlanCompletionLink;
using manager::PlanIndex;
using manager::PlanLink;
using manager::PlanLinkRole;
using manager::PlanMetadata;
using manager::PlanWaiver;

// Inclusive: the eighth link is accepted and the ninth refused, both when adding and when a whole
// list is validated.
inline constexpr std::size_t kTaskPlanLinkLimit = 8;
// Going past this is not an error; reopen_plan drops the oldest records instead.
inline constexpr std::size_t kReopenHistoryLimit = 16;

Result<PlanMetadata*> check_plan_revisions(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                           std::uint64_t expected_metadata_revision,
                                           std::string_view expected_content_revision,
                                           std::string_view current_content_revision);
// Call this first for a plan the index does not know; the lifecycle calls fail without an entry.
// It returns the updated or newly added entry.
Result<PlanMetadata*> observe_plan_metadata(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                            std::string_view title, std::string_view content_revision);
// The index already holds this reading of the plan: an entry that is not
// orphaned, last seen with this title and content revision.
bool plan_observation_recorded(const PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                               std::string_view title, std::string_view content_revision);
// The actor must be non-blank and at most 200 bytes; the note may be empty and has at most 4000.
// Returns the advanced metadata revision, which the caller needs as the expected value for its
// next change.
Result<std::uint64_t> complete_plan(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                    std::uint64_t expected_metadata_revision, std::string_view expected_content_revision,
                                    std::string_view current_content_revision, std::string_view actor,
                                    std::uint64_t completed_at, std::string_view note,
                                    const std::vector<PlanCompletionLink>& links, std::vector<PlanWaiver> waivers);
// Takes no expected revisions, so it cannot fail with a revision conflict. The result tells
// whether the index changed.
Result<bool> invalidate_plan_completion(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                        std::string_view reason, std::uint64_t recorded_at);
Result<std::uint64_t> reopen_plan(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                  std::uint64_t expected_metadata_revision, std::string_view expected_content_revision,
                                  std::string_view current_content_revision, std::string_view actor,
                                  std::uint64_t reopened_at, std::string_view reason);
// An empty owner clears the current one. The returned revision is the old one when the owner was
// already as asked.
Result<std::uint64_t> set_plan_owner_group(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                           std::uint64_t expected_metadata_revision,
                                           std::string_view expected_content_revision,
                                           std::string_view current_content_revision,
                                           std::optional<std::uint64_t> owner_group_id);
void mark_plan_orphaned(PlanIndex& index, std::uint64_t workspace_id, std::string_view name);
// Takes a pointer so that the result of an index lookup can be passed straight in, null included.
Result<void> ensure_plan_editable(const PlanMetadata* entry);

// ---- task plan links

Result<void> validate_plan_link(const PlanLink& link);
// True when added; an identical link already there adds nothing.
Result<bool> add_task_plan_link(std::vector<PlanLink>& links, PlanLink link);
Result<bool> remove_task_plan_link(std::vector<PlanLink>& links, std::string_view name, PlanLinkRole role);
// Checks a complete list at once: its length, each link's form, and that no name and role pair
// occurs twice.
Result<void> validate_task_plan_links(const std::vector<PlanLink>& links);

// The first alternative of PlanLinkState, so a default-constructed state reads as current.
// Reordering the variant would change that.
struct PlanLinkCurrent {
    bool operator==(const PlanLinkCurrent&) const = default;
};
struct PlanLinkDrifted {
    std::string current_content_revision;
    // 0 means that the content exists but the index has no entry for it; observed entries start at
    // 1.
    std::uint64_t current_metadata_revision = 0;
    bool operator==(const PlanLinkDrifted&) const = default;
};
struct PlanLinkMissing {
    // Both strings stay empty when the index has no entry for the plan either.
    std::string last_seen_title;
    std::string last_seen_content_revision;
    bool operator==(const PlanLinkMissing&) const = default;
};
using PlanLinkState = std::variant<PlanLinkCurrent, PlanLinkDrifted, PlanLinkMissing>;
PlanLinkState classify_plan_link(const PlanIndex& index, std::uint64_t workspace_id, const PlanLink& link,
                                 std::optional<std::string_view> current_content_revision);

// The plan rules behind the manager state's checks and plan commands. The
// remote command ledger's check is its owner's; it is passed in.
class PlanNeighbourChecks final : public manager::ManagerNeighbourChecks {
public:
    using LedgerCheck = Result<void> (*)(const std::vector<manager::Receipt>&);
    // A plain function pointer, so a free function or a lambda without captures fits, but not one
    // that carries state.
    explicit PlanNeighbourChecks(LedgerCheck ledger = nullptr) : ledger_(ledger) {}

    Result<std::string> validate_plan_name(std::string_view name) const override;
    Result<void> check_plans_index(const PlanIndex& index) const override;
    Result<void> check_task_plan_links(const std::vector<PlanLink>& links) const override;
    Result<void> check_remote_command_ledger(const std::vector<manager::Receipt>& ledger) const override;
    Result<bool> add_plan_link(std::vector<PlanLink>& links, const PlanLink& link) const override;
    Result<void> remove_plan_link(std::vector<PlanLink>& links, std::string_view name,
                                  PlanLinkRole role) const override;
    Result<bool> invalidate_plan_completion(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                            std::string_view reason, std::uint64_t recorded_at) const override;
    // The request holds only expected revisions. The current one is read from the entry's last
    // observation, so record the file's revision before this call, reopen_plan or set_plan_owner.
    Result<std::uint64_t> complete_plan(PlanIndex& index, const manager::PlanCompletionRequest& request) const override;
    Result<std::uint64_t> reopen_plan(PlanIndex& index, const manager::PlanRevisionTarget& target,
                                      std::string_view actor, std::string_view reason,
                                      std::uint64_t recorded_at) const override;
    Result<std::uint64_t> set_plan_owner(PlanIndex& index, const manager::PlanRevisionTarget& target,
                                         std::optional<std::uint64_t> owner_group_id) const override;

private:
    // May be null; check_remote_command_ledger tests it before calling.
    LedgerCheck ledger_;
};

}  // namespace vantoril::plans
