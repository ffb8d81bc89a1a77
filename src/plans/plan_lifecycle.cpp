/*
 * Applies lifecycle changes to plan entries held in a PlanIndex and keeps the rules for a task's
 * plan links. Completing, reopening and changing the owner share one route: check_plan_revisions
 * finds the entry and compares both revisions, and only when every test has passed is the entry
 * changed and its metadata revision advanced. Observation records what was last read from the file
 * without advancing that number, so a refresh alone does not make a caller's expected metadata
 * revision stale. PlanNeighbourChecks, at the end, adapts these functions to the manager's
 * interface and takes the current content revision from the entry itself.
 */
#include "plans/plan_lifecycle.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <set>

#include "base/text.h"
#include "plans/plan_files.h"
#include "plans/plans_index.h"

namespace vantoril::plans {
namespace {

using manager::PlanLinkRequirement;
using manager::PlanStatus;

// The limit is inclusive and counts bytes, not characters: 150 two-byte letters are 300 bytes and
// fail a limit of 200. Blank text fails whatever the limit.
bool bounded(std::string_view text, std::size_t limit) { return !base::is_blank(text) && text.size() <= limit; }

// Both letter cases pass here, but revisions are compared elsewhere as exact text, so the same
// digits in another case count as a different revision.
bool hex16(std::string_view text) {
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Stops at the largest value instead of wrapping. A wrap would give 0, which validate_plan_link
// refuses as a pin and classify_plan_link reports when there is no entry.
void advance(PlanMetadata& p) {
    if (p.metadata_revision != std::numeric_limits<std::uint64_t>::max()) ++p.metadata_revision;
}

}  // namespace

// On success the pointer is not null and refers to the entry to be changed. Use it before anything
// is added to index.plans, since growth may move the entries.
Result<PlanMetadata*> check_plan_revisions(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                           std::uint64_t expected_metadata_revision,
                                           std::string_view expected_content_revision,
                                           std::string_view current_content_revision) {
    VANTORIL_TRY(validate_plan_name(name));
    PlanMetadata* p = find_plan_index_entry(index, workspace_id, name);
    if (!p) return fail("Plan metadata not found; refresh the plan list first");
    // Both halves must match. With metadata 5 and an unchanged file, a caller that expects
    // metadata 4 is refused, because someone changed the entry since it was read; new file content
    // is refused the same way when the metadata number still fits.
    if (expected_metadata_revision == p->metadata_revision && expected_content_revision == current_content_revision)
        return p;
    return fail(fmt::format("Plan revision conflict: current metadata={} content={}; expected metadata={} content={}",
                            p->metadata_revision, current_content_revision, expected_metadata_revision,
                            expected_content_revision));
}

// An orphaned entry gives false even when title and revision match, because observe_plan_metadata
// still has to run to clear the flag.
bool plan_observation_recorded(const PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                               std::string_view title, std::string_view content_revision) {
    const PlanMetadata* entry = find_plan_index_entry(index, workspace_id, name);
    return entry && !entry->orphaned && entry->last_seen_title == title &&
           entry->last_seen_content_revision == content_revision;
}

// Updates the entry or creates it, and leaves the metadata revision of an existing one alone. An
// entry at revision 7 stays at 7 when new content is seen; a caller holding the older content is
// then stopped by the content half of check_plan_revisions.
Result<PlanMetadata*> observe_plan_metadata(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                            std::string_view title, std::string_view content_revision) {
    VANTORIL_TRY(validate_plan_name(name));
    // Tested before the lookup, so a bad observation neither alters an entry nor creates one. An
    // empty title is accepted, and 500 bytes is the longest.
    if (!hex16(content_revision) || title.size() > 500 || workspace_id == 0)
        return fail("Observed plan metadata is invalid");
    if (PlanMetadata* p = find_plan_index_entry(index, workspace_id, name)) {
        p->last_seen_title = title;
        p->last_seen_content_revision = content_revision;
        // Seeing the file again revives the entry with its status, completion record and reopen
        // history as they were.
        p->orphaned = false;
        return p;
    }
    PlanMetadata entry;
    entry.workspace_id = workspace_id;
    entry.name = name;
    // Starts at 1 because 0 is not a valid pin for a link and stands for "no entry" in
    // PlanLinkDrifted.
    entry.metadata_revision = 1;
    entry.last_seen_title = title;
    entry.last_seen_content_revision = content_revision;
    index.plans.push_back(std::move(entry));
    // The address is taken after the insertion, which may have moved the storage. Pointers
    // returned by earlier calls should not be kept across one that adds an entry.
    return &index.plans.back();
}

// Closes a plan once each required link is either done or waived. A plan that is already complete
// is accepted too: its completion record, including an invalidation recorded in it, is replaced by
// the new one.
Result<std::uint64_t> complete_plan(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                    std::uint64_t expected_metadata_revision, std::string_view expected_content_revision,
                                    std::string_view current_content_revision, std::string_view actor,
                                    std::uint64_t completed_at, std::string_view note,
                                    const std::vector<PlanCompletionLink>& links, std::vector<PlanWaiver> waivers) {
    if (!bounded(actor, 200) || note.size() > 4000) return fail("Plan completion actor or note exceeds bounds");
    PlanMetadata* p = find_plan_index_entry(index, workspace_id, name);
    if (!p) return fail("Plan metadata not found; refresh the plan list first");
    p = VANTORIL_TRY(check_plan_revisions(index, workspace_id, name, expected_metadata_revision,
                                          expected_content_revision, current_content_revision));
    for (const PlanWaiver& w : waivers)
        if (!bounded(w.reason, 2000) || !bounded(w.actor, 200)) return fail("A waiver requires a bounded reason and actor");
    // The key is task and role together, so a task linked in two roles needs a separate waiver for
    // each, and a second waiver for the same pair is refused.
    std::set<std::pair<std::uint64_t, PlanLinkRole>> waived;
    for (const PlanWaiver& w : waivers) {
        if (!waived.emplace(w.task_id, w.role).second) return fail("Duplicate plan completion waiver");
        // Only a required link can be waived; naming an optional or unknown one is an error.
        // Whether the task is done is not looked at, so a waiver for a finished task still passes.
        const bool matches = std::any_of(links.begin(), links.end(), [&](const PlanCompletionLink& l) {
            return l.task_id == w.task_id && l.role == w.role && l.requirement == PlanLinkRequirement::Required;
        });
        if (!matches) return fail("A waiver must name an existing required link");
    }
    std::string unfinished;
    for (const PlanCompletionLink& l : links) {
        // With required links to tasks 3 (done), 5 (open but waived) and 9 (open), only 9 reaches
        // the list. Links that are not required never block completion.
        if (l.requirement != PlanLinkRequirement::Required || l.task_done || waived.contains({l.task_id, l.role})) continue;
        if (!unfinished.empty()) unfinished += ", ";
        unfinished += fmt::format("{} ({})", l.task_title, l.task_id);
    }
    // The last refusal. Changes to the entry start right after it, so a new check belongs above
    // this line to keep a refused call without effect.
    if (!unfinished.empty()) return fail("Required linked tasks are unfinished: " + unfinished);
    p->status = PlanStatus::Complete;
    advance(*p);
    // Stores the content revision that was completed, which reopen_plan later copies into the
    // history. The closing nullopt means not invalidated. The waivers are moved out here, so they
    // cannot be used afterwards.
    p->completion = manager::PlanCompletion{std::string(actor), completed_at, std::string(current_content_revision),
                                            std::string(note), std::move(waivers), std::nullopt};
    return p->metadata_revision;
}

// Marks the completion as no longer valid but leaves the status Complete, so ensure_plan_editable
// goes on refusing edits until a reopen. True means a record was made now; false means there was
// nothing to do, and an earlier invalidation keeps its reason and time. The reason is tested last,
// so a blank one is no error on an active plan.
Result<bool> invalidate_plan_completion(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                        std::string_view reason, std::uint64_t recorded_at) {
    PlanMetadata* p = find_plan_index_entry(index, workspace_id, name);
    if (!p) return fail("Plan metadata not found");
    if (p->status == PlanStatus::Active) return false;
    // Status and completion record are separate fields and can disagree; this guards the
    // dereferences below.
    if (!p->completion) return fail("Complete plan is missing completion metadata");
    if (p->completion->invalidated) return false;
    if (!bounded(reason, 2000)) return fail("Completion invalidation requires a bounded reason");
    p->completion->invalidated = manager::CompletionInvalidation{std::string(reason), recorded_at};
    advance(*p);
    return true;
}

Result<std::uint64_t> reopen_plan(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                  std::uint64_t expected_metadata_revision, std::string_view expected_content_revision,
                                  std::string_view current_content_revision, std::string_view actor,
                                  std::uint64_t reopened_at, std::string_view reason) {
    if (!bounded(actor, 200) || !bounded(reason, 2000)) return fail("Plan reopen requires a bounded actor and reason");
    PlanMetadata* p = VANTORIL_TRY(check_plan_revisions(index, workspace_id, name, expected_metadata_revision,
                                                        expected_content_revision, current_content_revision));
    if (p->status == PlanStatus::Active) return fail("Only a complete plan can be reopened");
    // Copied before the reset below destroys the record that holds it. It stays empty when a
    // complete plan has no completion record, which does not prevent reopening.
    std::string prior = p->completion ? p->completion->content_revision : std::string();
    p->status = PlanStatus::Active;
    advance(*p);
    p->completion.reset();
    p->reopen_history.push_back({std::string(actor), reopened_at, std::string(reason), std::move(prior)});
    // Drops the oldest entries from the front. At 17 entries the erased range ends at 17 - 16 = 1,
    // so one goes and the newest 16 stay; a longer list is cut to 16 in the same step.
    if (p->reopen_history.size() > kReopenHistoryLimit)
        p->reopen_history.erase(p->reopen_history.begin(),
                                p->reopen_history.end() - static_cast<std::ptrdiff_t>(kReopenHistoryLimit));
    return p->metadata_revision;
}

Result<std::uint64_t> set_plan_owner_group(PlanIndex& index, std::uint64_t workspace_id, std::string_view name,
                                           std::uint64_t expected_metadata_revision,
                                           std::string_view expected_content_revision,
                                           std::string_view current_content_revision,
                                           std::optional<std::uint64_t> owner_group_id) {
    PlanMetadata* p = VANTORIL_TRY(check_plan_revisions(index, workspace_id, name, expected_metadata_revision,
                                                        expected_content_revision, current_content_revision));
    // Setting the owner it already has, or clearing one that is not set, succeeds without
    // advancing the revision, so other callers' expected numbers stay valid.
    if (p->owner_group_id != owner_group_id) {
        p->owner_group_id = owner_group_id;
        advance(*p);
    }
    return p->metadata_revision;
}

// Does nothing when there is no entry and leaves the metadata revision alone. The entry is kept,
// so its last seen title and revision remain available to classify_plan_link.
void mark_plan_orphaned(PlanIndex& index, std::uint64_t workspace_id, std::string_view name) {
    if (PlanMetadata* p = find_plan_index_entry(index, workspace_id, name)) p->orphaned = true;
}

// Reads the status, not the completion record: a plan marked complete whose
// completion record is missing is still refused, as the plan tool refuses it.
Result<void> ensure_plan_editable(const PlanMetadata* entry) {
    // A null entry passes: a plan that the index does not know has no completion to protect.
    if (entry && entry->status == PlanStatus::Complete)
        return fail("This plan is complete; reopen it before editing content");
    return {};
}

// ---- links

Result<void> validate_plan_link(const PlanLink& link) {
    VANTORIL_TRY(validate_plan_name(link.name));
    // Matches what observe_plan_metadata can record: 16 hex digits for the content, and a metadata
    // revision that starts at 1.
    if (!hex16(link.pinned_content_revision) || link.pinned_metadata_revision == 0)
        return fail("Plan link requires valid pinned content and metadata revisions");
    return {};
}

namespace {
std::string link_limit_text() { return fmt::format("A task may link at most {} plans", kTaskPlanLinkLimit); }
}  // namespace

// A link is identified by name and role. The same plan in another role is a new link; the same
// pair with another requirement or pin is refused, not updated, so changing settings means
// removing the link and adding it again.
Result<bool> add_task_plan_link(std::vector<PlanLink>& links, PlanLink link) {
    VANTORIL_TRY(validate_plan_link(link));
    for (const PlanLink& l : links) {
        if (l.name != link.name || l.role != link.role) continue;
        if (l.requirement == link.requirement && l.pinned_content_revision == link.pinned_content_revision &&
            l.pinned_metadata_revision == link.pinned_metadata_revision)
            return false;
        return fail("That plan and role are already linked with different settings");
    }
    // Tested after the duplicate scan, so repeating an existing link on a full list of 8 returns
    // false instead of the limit error.
    if (links.size() >= kTaskPlanLinkLimit) return fail(link_limit_text());
    links.push_back(std::move(link));
    return true;
}

// Matches name and role, so the plan's links in other roles stay. A pair that is not there is an
// error; success is always true.
Result<bool> remove_task_plan_link(std::vector<PlanLink>& links, std::string_view name, PlanLinkRole role) {
    VANTORIL_TRY(validate_plan_name(name));
    if (std::erase_if(links, [&](const PlanLink& l) { return l.name == name && l.role == role; }) == 0)
        return fail("Task plan link not found");
    return true;
}

Result<void> validate_task_plan_links(const std::vector<PlanLink>& links) {
    if (links.size() > kTaskPlanLinkLimit) return fail(link_limit_text());
    // The keys are views of the names inside links, which is sound because the list is not changed
    // while the set lives.
    std::set<std::pair<std::string_view, PlanLinkRole>> seen;
    for (const PlanLink& l : links) {
        VANTORIL_TRY(validate_plan_link(l));
        if (!seen.emplace(l.name, l.role).second) return fail("Task plan links must be unique by plan name and role");
    }
    return {};
}

// Without a current content revision the link is missing, whatever the index holds. With one, it
// is current when the content equals the pin and an entry exists, otherwise drifted. The pinned
// metadata revision is not compared, so a change of owner leaves a link current.
PlanLinkState classify_plan_link(const PlanIndex& index, std::uint64_t workspace_id, const PlanLink& link,
                                 std::optional<std::string_view> current_content_revision) {
    const PlanMetadata* entry = find_plan_index_entry(index, workspace_id, link.name);
    if (current_content_revision) {
        if (entry && *current_content_revision == link.pinned_content_revision) return PlanLinkCurrent{};
        return PlanLinkDrifted{std::string(*current_content_revision), entry ? entry->metadata_revision : 0};
    }
    if (!entry) return PlanLinkMissing{};
    // Passes on the last seen title and revision, so a caller can still describe a plan whose
    // content is gone.
    return PlanLinkMissing{entry->last_seen_title, entry->last_seen_content_revision};
}

// ---- the manager's neighbour checks

Result<std::string> PlanNeighbourChecks::validate_plan_name(std::string_view name) const {
    // The plans:: prefix is needed: inside the class the bare name finds this member, which would
    // call itself without end.
    return plans::validate_plan_name(name);
}
Result<void> PlanNeighbourChecks::check_plans_index(const PlanIndex& index) const {
    return validate_plans_index(index);
}
Result<void> PlanNeighbourChecks::check_task_plan_links(const std::vector<PlanLink>& links) const {
    return validate_task_plan_links(links);
}
Result<void> PlanNeighbourChecks::check_remote_command_ledger(const std::vector<manager::Receipt>& ledger) const {
    // Without a check passed to the constructor, every ledger is accepted.
    if (ledger_) return ledger_(ledger);
    return {};
}
Result<bool> PlanNeighbourChecks::add_plan_link(std::vector<PlanLink>& links, const PlanLink& link) const {
    return add_task_plan_link(links, link);
}
Result<void> PlanNeighbourChecks::remove_plan_link(std::vector<PlanLink>& links, std::string_view name,
                                                   PlanLinkRole role) const {
    // The free function returns true or fails, so its value says nothing more and only the error
    // is passed on.
    VANTORIL_TRY(remove_task_plan_link(links, name, role));
    return {};
}
Result<bool> PlanNeighbourChecks::invalidate_plan_completion(PlanIndex& index, std::uint64_t workspace_id,
                                                             std::string_view name, std::string_view reason,
                                                             std::uint64_t recorded_at) const {
    return plans::invalidate_plan_completion(index, workspace_id, name, reason, recorded_at);
}
// The current content revision is the one last observed: callers record the
// file's revision in the index just before a lifecycle change.
Result<std::uint64_t> PlanNeighbourChecks::complete_plan(PlanIndex& index,
                                                         const manager::PlanCompletionRequest& r) const {
    const PlanMetadata* entry = find_plan_index_entry(index, r.target.workspace_id, r.target.name);
    // A copy, so the argument does not point into the entry that the call is about to change. When
    // there is no entry the empty text is never compared, because the call fails first.
    const std::string current = entry ? entry->last_seen_content_revision : std::string();
    return plans::complete_plan(index, r.target.workspace_id, r.target.name, r.target.expected_metadata_revision,
                                r.target.expected_content_revision, current, r.actor, r.recorded_at, r.note, r.links,
                                r.waivers);
}
Result<std::uint64_t> PlanNeighbourChecks::reopen_plan(PlanIndex& index, const manager::PlanRevisionTarget& t,
                                                       std::string_view actor, std::string_view reason,
                                                       std::uint64_t recorded_at) const {
    const PlanMetadata* entry = find_plan_index_entry(index, t.workspace_id, t.name);
    // As in complete_plan, the copy keeps the argument independent of the entry, whose completion
    // record is cleared during the call.
    const std::string current = entry ? entry->last_seen_content_revision : std::string();
    return plans::reopen_plan(index, t.workspace_id, t.name, t.expected_metadata_revision, t.expected_content_revision,
                              current, actor, recorded_at, reason);
}
Result<std::uint64_t> PlanNeighbourChecks::set_plan_owner(PlanIndex& index, const manager::PlanRevisionTarget& t,
                                                          std::optional<std::uint64_t> owner_group_id) const {
    const PlanMetadata* entry = find_plan_index_entry(index, t.workspace_id, t.name);
    // The expected content revision is thus checked against the last observation, not the file, so
    // an unobserved edit does not cause a conflict here.
    const std::string current = entry ? entry->last_seen_content_revision : std::string();
    return set_plan_owner_group(index, t.workspace_id, t.name, t.expected_metadata_revision,
                                t.expected_content_revision, current, owner_group_id);
}

}  // namespace vantoril::plans
