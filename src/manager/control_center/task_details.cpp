// Small projections of one task: its assigned-task entry, step progress and
// result provenance, and state counts of a record list.
#include <algorithm>

#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"

namespace vantoril::manager::control_center {

using json::Array;
using json::Value;

// Records by their unsigned `id`; a record without one is left out, and of
// two with the same id the later one is kept.
RecordIndex index_records_by_id(const Array& records) {
    // The index points into the given array, which must outlive it and must not be resized
    // meanwhile.
    RecordIndex index;
    index.reserve(records.size());
    for (const Value& record : records)
        if (auto id = member_id(record, "id")) index[*id] = &record;
    return index;
}

JournalIndex index_step_journals(const Array& journals) {
    JournalIndex index;
    index.reserve(journals.size());
    for (const Value& journal : journals) {
        const auto task_id = member_id(journal, "task_id");
        const auto attempt = member_id(journal, "attempt");
        // emplace leaves an existing key alone, which is what keeps the first journal; assigning
        // through [] as in index_records_by_id would keep the last.
        if (task_id && attempt) index.emplace(JournalKey{*task_id, *attempt}, &journal);
    }
    return index;
}

// Looks up the journal of the task's current attempt, so progress from an earlier attempt is not
// shown. Task 12 on attempt 2 with a journal for attempt 1 alone gives null, as does a task
// without an id or attempt.
Value project_step_progress(const Value& task, const JournalIndex& journals) {
    const auto task_id = member_id(task, "id");
    const auto attempt = member_id(task, "attempt");
    if (!task_id || !attempt) return Value();
    if (auto found = journals.find(JournalKey{*task_id, *attempt}); found != journals.end()) {
        const Value& journal = *found->second;
        std::uint64_t done = 0, failed = 0, in_progress = 0, skipped = 0;
        const Array& steps = member_array(journal, "steps");
        for (const Value& step : steps) {
            json::TextRef state = member_text(step, "state");
            // A step without a text state, or with one not named below, is counted in total alone.
            // Steps done, done, failed, "pending" and one without a state give done 2, failed 1
            // and total 5, so the four counts need not add up to the total.
            if (state == nullptr) continue;
            if (*state == "done") ++done;
            else if (*state == "failed") ++failed;
            else if (*state == "in_progress") ++in_progress;
            else if (*state == "skipped") ++skipped;
        }
        return make_object({{"attempt", Value(*attempt)},
                            {"claims_verified", Value(false)},
                            {"done", Value(done)},
                            {"failed", Value(failed)},
                            {"in_progress", Value(in_progress)},
                            {"quality", Value("worker_reported_unverified")},
                            {"skipped", Value(skipped)},
                            {"total", Value(static_cast<std::uint64_t>(steps.size()))}});
    }
    return Value();
}

// Gives null when the task has no result. Otherwise only the kind "assignee_submitted" is
// attested; run_task_pass relies on that flag to word its review items.
Value project_result_provenance(const Value& task) {
    const Value* result = task.find("result");
    if (result == nullptr || result->is_null()) return Value();
    // Kept when the provenance or its kind is absent. An unfamiliar kind is passed through as it
    // is, but with the unknown-origin label and detail below.
    std::string kind = "legacy_unknown";
    if (const Value* provenance = result->find("provenance"))
        if (json::TextRef text = member_text(*provenance, "kind")) kind = *text;
    const char* label = "legacy result with unknown origin";
    const char* detail = "Submission origin is unavailable, so this result is not presented as attested.";
    if (kind == "assignee_submitted") {
        label = "assignee-submitted result";
        detail =
            "The assignee invoked the fenced submit path; authorship is attested, while claims and evidence remain "
            "unverified.";
    } else if (kind == "session_harvested") {
        label = "session-harvested narration";
        detail =
            "Quarryden preserved final session narration; this is not an assignee submission and did not pass the "
            "submit gate.";
    }
    // Worked out before kind is moved into the object.
    const bool attested = kind == "assignee_submitted";
    return make_object({{"attested_submission", Value(attested)},
                        {"claims_verified", copied(*result, "claims_verified")},
                        {"detail", Value(detail)},
                        {"kind", Value(std::move(kind))},
                        {"label", Value(label)}});
}

Value project_assigned_task(const Value& task, const JournalIndex& journals, bool include_display_text) {
    const Value* history = task.find("amendment_history");
    // A history that is absent or not an array counts as no amendments.
    const std::uint64_t amendments = history != nullptr && history->is_array() ? history->as_array().size() : 0;
    const std::uint64_t id = id_or_zero(task, "id");
    std::vector<json::Object::Entry> entries = {
        {"amendment_count", Value(amendments)},
        {"assignee_id", copied(task, "assignee_id")},
        {"attempt", copied(task, "attempt")},
        {"cancellation", copied(task, "cancellation")},
        {"follow_up", make_section_read_hint("tasks", id)},
        {"id", Value(id)},
        {"result_provenance", project_result_provenance(task)},
        {"reviewer_id", copied(task, "reviewer_id")},
        {"revision", copied(task, "revision")},
        {"state", copied(task, "state")},
        {"step_progress", project_step_progress(task, journals)},
    };
    // The key is left out entirely when display text is off, so a reader can tell that from an
    // empty title.
    if (include_display_text) {
        json::TextRef title = member_text(task, "title");
        entries.emplace_back("title", Value(title ? truncate_utf8_owned(*title, kDisplayTextBytes) : std::string()));
    }
    return make_object(std::move(entries));
}

std::vector<RecordFacts> read_task_facts(const Array& tasks) {
    std::vector<RecordFacts> out;
    out.reserve(tasks.size());
    for (const Value& task : tasks) {
        const Value* found[4];
        // The results are read by position, so found[0] is assignee_id and found[3] is state; the
        // names and the indexes below must change together.
        members(task, {"assignee_id", "dependencies", "id", "state"}, found);
        // The initialiser follows the member order of RecordFacts. The state view and the
        // dependencies pointer refer into the record, so the facts must not outlive the array. A
        // missing id becomes 0, while a missing assignee stays empty and is not counted as
        // assigned.
        out.push_back({&task, read_id(found[2]).value_or(0), read_id(found[0]),
                       found[3] && found[3]->is_string() ? std::string_view(found[3]->as_string())
                                                         : std::string_view("unknown_legacy"),
                       false, found[1] && found[1]->is_array() ? &found[1]->as_array() : nullptr});
    }
    return out;
}

std::vector<RecordFacts> read_delivery_facts(const Array& deliveries) {
    std::vector<RecordFacts> out;
    out.reserve(deliveries.size());
    for (const Value& delivery : deliveries) {
        const Value* found[4];
        members(delivery, {"id", "kind", "state", "target_agent_id"}, found);
        // The target agent fills the owner slot that holds the assignee for tasks, and
        // dependencies keeps its null default. A kind that is absent or not a text leaves the
        // message flag false.
        out.push_back({&delivery, read_id(found[0]).value_or(0), read_id(found[3]),
                       found[2] && found[2]->is_string() ? std::string_view(found[2]->as_string())
                                                         : std::string_view("unknown_legacy"),
                       found[1] && found[1]->is_string() && found[1]->as_string() == "message"});
    }
    return out;
}

// The state counts of the workload summary, from the facts already read of
// each record, so the task and delivery arrays are walked once per call.
Value count_facts_by_state(const std::vector<RecordFacts>& facts) {
    // Few distinct states: a short list beats a map.
    std::vector<std::pair<std::string_view, std::uint64_t>> seen;
    for (const RecordFacts& f : facts) {
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == f.state; });
        if (it == seen.end()) seen.emplace_back(f.state, 1);
        else ++it->second;
    }
    // The map puts the states in name order, so the result does not depend on which was met first.
    // States queued, done, queued are tallied as queued 2, done 1 and come out as done 1, queued
    // 2. No facts give an empty object.
    std::map<std::string_view, std::uint64_t> counts(seen.begin(), seen.end());
    std::vector<json::Object::Entry> entries;
    entries.reserve(counts.size());
    for (const auto& [state, count] : counts) entries.emplace_back(std::string(state), Value(count));
    return make_object(std::move(entries));
}

Value task_progress_entry(const Value& task, const JournalIndex& journals) {
    // Kept optional so that the follow-up hint receives no id when the task has none, although the
    // id shown is then 0.
    const auto id = member_id(task, "id");
    return make_object({{"attempt", copied(task, "attempt")},
                        {"follow_up", make_section_read_hint("tasks", id)},
                        {"id", Value(id.value_or(0))},
                        {"step_progress", project_step_progress(task, journals)}});
}

void sort_pending_items(std::vector<PendingItem>& items) {
    // Each item's key is read once and the keys are compared, rather than two
    // items read again for every comparison: that tripled the document's
    // build time at the manager's limits.
    std::vector<AttentionSortKey> keys;
    keys.reserve(items.size());
    for (const PendingItem& item : items) keys.push_back(attention_item_sort_key(item.order));
    // Sorts positions instead of items, so the keys stay put while they are compared. Keys 3, 1, 3
    // give the positions 1, 0, 2, with the two equal keys in their first order.
    std::vector<std::size_t> at(items.size());
    for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
    std::stable_sort(at.begin(), at.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<PendingItem> sorted;
    sorted.reserve(items.size());
    // Each position occurs once in the permutation, so no item is moved from twice.
    for (std::size_t i : at) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

}  // namespace vantoril::manager::control_center
