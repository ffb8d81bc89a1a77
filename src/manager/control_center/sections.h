#pragma once
// The passes of the control-center document. Each state view is read once into
// an analysis that holds everything the budgets do not change (indexes, counts,
// the ordered candidates of every list); the document of a budget is then built
// from it, showing only what that budget's limits let through.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "manager/control_center/control_center.h"
#include "manager/control_center/projection_shapes.h"

namespace vantoril::manager::control_center {

// Record id to record; of two records with one id the later is kept.
using RecordIndex = std::unordered_map<std::uint64_t, const json::Value*>;
RecordIndex index_records_by_id(const json::Array& records);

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

// What the passes read of every task and delivery, read once per call.
struct RecordFacts {
    const json::Value* record = nullptr;
    std::uint64_t id = 0;                 // 0 without an identifier
    std::optional<std::uint64_t> owner;   // a task's assignee, a delivery's target
    std::string_view state;               // "unknown_legacy" when not a text
    bool message = false;                 // a delivery of kind "message"
    const json::Array* dependencies = nullptr;  // a task's, when an array
};
std::vector<RecordFacts> read_task_facts(const json::Array& tasks);
std::vector<RecordFacts> read_delivery_facts(const json::Array& deliveries);
// The facts counted by their state.
json::Value count_facts_by_state(const std::vector<RecordFacts>& facts);

// ---- task detail projections

json::Value project_assigned_task(const json::Value& task, const JournalIndex& journals, bool include_display_text);
json::Value project_step_progress(const json::Value& task, const JournalIndex& journals);
json::Value project_result_provenance(const json::Value& task);
json::Value task_progress_entry(const json::Value& task, const JournalIndex& journals);

// ---- list candidates

// An entry of `needs_me` or `blocked` before it is built: the members it is
// ordered by (attention_order_members) and how to build it under a budget.
// Only these few members are made up front, so a list is never built whole
// just to be sorted.
struct PendingItem {
    json::Value order;
    std::function<json::Value(const ProjectionBudget&)> build;
    bool budget_dependent = false;
};
// Stable sort by the attention keys of the order members.
void sort_pending_items(std::vector<PendingItem>& items);

// ---- agents

struct AgentFacts {
    const json::Value* record = nullptr;
    std::uint64_t id = 0;
    bool active = false;
    bool busy = false;
    const json::Value* status = nullptr;  // only a canonical status
    std::string phase;
    std::string phase_detail;
    std::string status_quality;
    bool alert = false;
    std::uint64_t all_assigned = 0;
    std::vector<const json::Value*> active_tasks;     // ascending task id
    std::vector<const json::Value*> open_deliveries;  // ascending delivery id
};

struct AgentPass {
    std::vector<AgentFacts> agents;  // ascending agent id
    std::uint64_t canonical_count = 0;
    std::uint64_t legacy_count = 0;
    std::uint64_t agents_without_attributed_work_count = 0;
    std::uint64_t active_compatibility_count = 0;
    std::map<std::string, std::uint64_t> by_phase;
};
AgentPass run_agent_pass(const json::Value& state_view, const std::vector<RecordFacts>& tasks,
                         const std::vector<RecordFacts>& deliveries, std::vector<PendingItem>& needs_me);
// The entry without its two lists' items (the caller fills or measures them).
json::Value agent_entry(const AgentFacts& agent, const ProjectionBudget& budget, json::Array assignments,
                        json::Array deliveries);

// ---- tasks

struct TaskPass {
    std::vector<const json::Value*> cancelled;  // ascending task id
    std::vector<PendingItem> blockers;
    std::uint64_t assigned_task_count = 0;
    std::uint64_t missing_assignee_record_count = 0;
};
TaskPass run_task_pass(const std::vector<RecordFacts>& tasks, const RecordIndex& agents,
                       std::vector<PendingItem>& needs_me);
json::Value cancelled_task_entry(const json::Value& task);

// ---- deliveries

bool is_nonterminal_delivery_state(std::string_view state);
json::Value project_delivery(const json::Value& delivery);

struct DeliveryPass {
    std::vector<const json::Value*> messages;  // in record order
    std::vector<std::pair<std::string_view, std::vector<const json::Value*>>> exchanges;  // by correlation id
    std::uint64_t pending = 0;
    std::uint64_t failed_or_uncertain = 0;
    std::uint64_t correlated = 0;
};
DeliveryPass run_delivery_pass(const std::vector<RecordFacts>& deliveries, std::vector<PendingItem>& needs_me);
json::Value exchange_entry(std::string_view correlation_id, const std::vector<const json::Value*>& records,
                           const ProjectionBudget& budget);
// `communications` with the given exchange and record items.
json::Value communications_section(const DeliveryPass& pass, const ProjectionBudget& budget, json::Array exchanges,
                                   json::Array records);

// ---- events and workspace sections

// Event items join `needs_me`; returns `triggers`.
json::Value run_event_pass(const json::Value& state_view, std::vector<PendingItem>& needs_me);
json::Value build_source_errors(const json::Value& state_view, const ProjectionBudget& budget);
json::Value build_collaboration_counts(const json::Value& state_view);
json::Value build_legacy_limitations(std::uint64_t legacy_agent_count, const ProjectionBudget& budget);

}  // namespace vantoril::manager::control_center
