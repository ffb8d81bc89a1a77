#pragma once
// The passes of the control-center document, in build order.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "manager/control_center/control_center.h"

namespace vantoril::manager::control_center {

// Agent id to record; of two records with one id the later is kept.
using RecordIndex = std::unordered_map<std::uint64_t, const json::Value*>;
RecordIndex index_records_by_id(const json::Array& records);

// ---- task detail projections

// The first journal of each (task id, attempt) pair.
struct JournalKey {
    std::uint64_t task_id = 0;
    std::uint64_t attempt = 0;
    bool operator==(const JournalKey&) const = default;
};
struct JournalKeyHash {
    std::size_t operator()(const JournalKey& k) const noexcept { return k.task_id * 0x9E3779B97F4A7C15ULL ^ k.attempt; }
};
using JournalIndex = std::unordered_map<JournalKey, const json::Value*, JournalKeyHash>;
JournalIndex index_step_journals(const json::Array& journals);

json::Value project_assigned_task(const json::Value& task, const JournalIndex& journals, bool include_display_text);
json::Value project_step_progress(const json::Value& task, const JournalIndex& journals);
json::Value project_result_provenance(const json::Value& task);
json::Value count_by_state(const json::Array& records);
// The progress entries of the tasks sorted by id, the first `limit` of them.
json::Array build_task_progress_entries(const json::Array& tasks, const JournalIndex& journals, std::uint64_t limit);

// ---- agents

struct AgentPass {
    json::Array entries;
    std::uint64_t canonical_count = 0;
    std::uint64_t legacy_count = 0;
    std::uint64_t agents_without_attributed_work_count = 0;
    std::map<std::string, std::uint64_t> by_phase;
};
AgentPass run_agent_pass(const json::Value& state_view, const ProjectionBudget& budget, json::Array& needs_me);

// ---- tasks

struct TaskPass {
    json::Array cancelled;  // in task order; the caller sorts by id
    json::Array blockers;   // in task order; the caller sorts
    std::uint64_t assigned_task_count = 0;
    std::uint64_t missing_assignee_record_count = 0;
};
TaskPass run_task_pass(const json::Value& state_view, const RecordIndex& agents, const ProjectionBudget& budget,
                       json::Array& needs_me);

// ---- deliveries

bool is_nonterminal_delivery_state(std::string_view state);
json::Value project_delivery(const json::Value& delivery);
// Delivery items join `needs_me`; returns `communications` and the number of
// message records.
json::Value run_delivery_pass(const json::Value& state_view, const ProjectionBudget& budget, json::Array& needs_me,
                              std::uint64_t& message_record_count);

// ---- events and workspace sections

// Event items join `needs_me`; returns `triggers`.
json::Value run_event_pass(const json::Value& state_view, json::Array& needs_me);
json::Value build_source_errors(const json::Value& state_view, const ProjectionBudget& budget);
json::Value build_collaboration_counts(const json::Value& state_view);
json::Value build_legacy_limitations(std::uint64_t legacy_agent_count, const ProjectionBudget& budget);

}  // namespace vantoril::manager::control_center
