/*
 * Keeps the plans index on disk as bounded JSON and looks up entries by workspace id and plan
 * name. Loading and saving pass through the same validation, so a bad index is neither handed to a
 * caller after parsing nor written out. Both directions also apply the same byte limit. The
 * functions hold no state: the caller owns the index, and lookups return pointers into it. The
 * store class at the end only forwards to the free functions.
 */
#include "plans/plans_index.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <vector>
#include <system_error>
#include <utility>

#include "base/text.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"
#include "plans/plan_files.h"

namespace vantoril::plans {
namespace {

constexpr std::string_view kTooLarge = "Plans index exceeds 2 MiB";

bool bounded_text(std::string_view text, std::size_t limit) { return !base::is_blank(text) && text.size() <= limit; }

}  // namespace

// Stops at the first offending entry and reports one message, leaving the index unchanged. Sizes
// are counted in bytes, not characters.
Result<void> validate_plans_index(const PlanIndex& index) {
    if (index.version != 1 || index.plans.size() > kPlansIndexEntryLimit)
        return fail("Unsupported or oversized plans index");
    // The first entry that repeats an earlier one's key, found from sorted
    // views (no node a plan) and refused where the walk reaches it.
    std::vector<std::tuple<std::uint64_t, std::string_view, std::size_t>> keys;
    keys.reserve(index.plans.size());
    for (std::size_t i = 0; i < index.plans.size(); ++i)
        keys.emplace_back(index.plans[i].workspace_id, index.plans[i].name, i);
    std::sort(keys.begin(), keys.end());
    // The plan count stands for "no repeat", since the walk below never reaches it. Equal keys
    // sort by position, so each one after the first in its group is a repeat, and the lowest such
    // position wins. With keys A, B, B, A at 0 to 3, the repeats are 3 and 2, and the walk refuses
    // entry 2.
    std::size_t first_repeat = index.plans.size();
    for (std::size_t k = 1; k < keys.size(); ++k)
        if (std::get<0>(keys[k]) == std::get<0>(keys[k - 1]) && std::get<1>(keys[k]) == std::get<1>(keys[k - 1]))
            first_repeat = std::min(first_repeat, std::get<2>(keys[k]));
    for (std::size_t i = 0; i < index.plans.size(); ++i) {
        const PlanMetadata& p = index.plans[i];
        VANTORIL_TRY(validate_plan_name(p.name));
        if (p.workspace_id == 0 || p.metadata_revision == 0 || i == first_repeat ||
            p.reopen_history.size() > 16 || p.last_seen_title.size() > 500 || p.last_seen_content_revision.size() > 16)
            return fail("Plans index contains invalid or duplicate metadata");
        // The rule runs one way: a plan in another status may still carry completion data, and
        // that data is checked below all the same.
        if (p.status == manager::PlanStatus::Complete && !p.completion)
            return fail("A complete plan must retain its completion metadata");
        if (!p.completion) continue;
        const manager::PlanCompletion& c = *p.completion;
        // A completion's content revision must be exactly 16 bytes, while the last seen one above
        // may be shorter or empty. The note may be empty, but the actor may not be blank.
        if (!bounded_text(c.actor, 200) || c.note.size() > 4000 || c.content_revision.size() != 16 ||
            c.waivers.size() > 1000)
            return fail("Plan completion metadata exceeds bounds");
        for (const manager::PlanWaiver& w : c.waivers)
            if (!bounded_text(w.reason, 2000) || !bounded_text(w.actor, 200))
                return fail("A waiver requires a bounded reason and actor");
    }
    return {};
}

Result<PlanIndex> load_plans_index(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // On an error file_size returns the largest value of its type, so ec must be tested first or a
    // missing file would be reported as too large. Errors fall through to the read, which tells a
    // missing file from other failures.
    if (!ec && size > kPlansIndexLimit) return fail(std::string(kTooLarge));
    auto file = platform::read_regular_file(path, kPlansIndexLimit);
    if (!file) {
        // A missing file counts as an empty index, not as a failure. This default index is
        // returned without validation.
        if (file.code() == FailureCode::not_found) return PlanIndex{};
        return file.failure();
    }
    // Checked again because the file may have grown since its size was taken, or the size query
    // may have failed.
    if (file->over_limit) return fail(std::string(kTooLarge));
    PlanIndex index = VANTORIL_TRY(json::read_record_from_bytes<PlanIndex>(file->bytes));
    VANTORIL_TRY(validate_plans_index(index));
    return index;
}

Result<void> save_plans_index(const std::filesystem::path& path, const PlanIndex& index) {
    VANTORIL_TRY(validate_plans_index(index));
    const std::string text = json::write_to_text(index, json::TextForm::Pretty);
    if (text.size() > kPlansIndexLimit) return fail(std::string(kTooLarge));
    const std::filesystem::path parent = path.parent_path();
    // Refuses a bare file name, which has no parent, and a path ending in a separator, before any
    // directory is created.
    if (parent.empty() || !path.has_filename()) return fail("Invalid plans index path");
    VANTORIL_TRY(platform::create_private_directories(parent));
    // Reached like manager-state.json beside it: a linked configuration folder is followed.
    return platform::write_file_replacing(path, text);
}

// Linear search that returns the first match or null. The pointer refers to the entry inside the
// index, so it must not be kept across changes to the plan list.
const PlanMetadata* find_plan_index_entry(const PlanIndex& index, std::uint64_t workspace_id, std::string_view name) {
    for (const PlanMetadata& p : index.plans)
        if (p.workspace_id == workspace_id && p.name == name) return &p;
    return nullptr;
}

PlanMetadata* find_plan_index_entry(PlanIndex& index, std::uint64_t workspace_id, std::string_view name) {
    // as_const selects the const overload; without it this function would call itself without end.
    // Casting the const away is allowed because the caller's index is not const.
    return const_cast<PlanMetadata*>(find_plan_index_entry(std::as_const(index), workspace_id, name));
}

Result<PlanIndex> PlansIndexFileStore::load_plans_index(const std::filesystem::path& path) const {
    // The namespace qualifier is needed: the bare name would find this member function first.
    return plans::load_plans_index(path);
}

Result<void> PlansIndexFileStore::write_plans_index(const std::filesystem::path& path, const PlanIndex& index) const {
    return save_plans_index(path, index);
}

}  // namespace vantoril::plans
