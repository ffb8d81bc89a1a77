/*
 * Builds a ManagerView from a projection document and keeps the latest one in the caller's
 * StreamedViewCache. The sections are read one by one into their own parts of a fresh snapshot, so
 * a section that fails to read costs only its own records. Tasks and agents are then indexed by
 * id, and the finished view replaces the cached one together with the document it came from.
 */
#include "manager/runtime/manager_projection.h"

#include <iterator>
#include <optional>
#include <vector>

#include "json/record.h"
#include "manager/plan_records.h"
#include "manager/runtime/projection_sections.h"

namespace vantoril::manager::runtime {
namespace {

// The section's array, copied; none when the key is missing or holds another kind.
std::optional<json::Array> section_elements(const json::Value& document, std::string_view key) {
    const json::Value* found = document.find(key);
    if (!found || !found->is_array()) return std::nullopt;
    return found->as_array();
}

// The section's records replace `out`; a section that does not read leaves it empty.
template <class C, class Out>
void take_section(const json::Value& document, std::string_view key, Result<C> (*reader)(json::Array), Out& out) {
    std::optional<json::Array> elements = section_elements(document, key);
    if (!elements) return;
    // The reader judges the array as a whole, so a failure returns before `out` is touched.
    Result<C> read = reader(std::move(*elements));
    if (!read.ok()) return;
    C records = std::move(read).value();
    out.assign(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
}

// The steps section, element by element.
void read_steps(const json::Value& document, std::vector<TaskStepJournal>& out) {
    std::optional<json::Array> elements = section_elements(document, "steps");
    if (!elements) return;
    // Records gather here and reach `out` only after the last element reads: with five steps and
    // an unreadable third, none is kept, not even the first two.
    std::vector<TaskStepJournal> records;
    for (json::Value& element : *elements) {
        auto record = json::read_from_value<TaskStepJournal>(std::move(element));
        if (!record) return;
        records.push_back(std::move(record).value());
    }
    out = std::move(records);
}

}  // namespace

std::shared_ptr<const ManagerView> refresh_manager_projection_cache(StreamedViewCache& cache,
                                                                    std::shared_ptr<const json::Value> document) {
    // Pointers are compared, not contents: an equal document in a new object is rebuilt. A null
    // document never matches, so it gives a new empty view on each call.
    if (cache.document && cache.document == document) return cache.view;
    if (cache.builds != UINT64_MAX) ++cache.builds;
    auto view = std::make_shared<ManagerView>();
    ManagerSnapshot& s = view->state;
    if (document) {
        const json::Value& d = *document;
        take_section(d, "audit", &read_audit_section, s.audit);
        take_section(d, "handoffs", &read_handoffs_section, s.handoffs.receipts);
        take_section(d, "tool_receipts", &read_tool_receipts_section, s.receipts);
        take_section(d, "tasks", &read_tasks_section, s.tasks);
        take_section(d, "agents", &read_agents_section, s.agents);
        take_section(d, "rooms", &read_rooms_section, s.groups);
        take_section(d, "roles", &read_roles_section, s.managers);
        take_section(d, "templates", &read_templates_section, s.templates);
        take_section(d, "deliveries", &read_deliveries_section, s.deliveries);
        take_section(d, "launches", &read_launches_section, s.launches);
        take_section(d, "events", &read_events_section, s.pending_events);
        take_section(d, "outcomes", &read_outcomes_section, s.outcomes);
        read_steps(d, s.task_step_journals);
        take_section(d, "plans", &read_plans_section, s.plans.plans);
    }
    // The positions are indexes into the vectors filled above, so this must follow the sections. A
    // repeated id keeps its last position: ids 7, 9, 7 leave 7 at position 2.
    for (std::size_t i = 0; i < s.tasks.size(); ++i) view->task_positions[s.tasks[i].id] = i;
    for (std::size_t i = 0; i < s.agents.size(); ++i) view->agent_positions[s.agents[i].id] = i;
    view->stamp = cache.builds;
    // Only the cache's pointer is replaced; a caller still holding the earlier view keeps it
    // unchanged.
    cache.view = std::move(view);
    cache.document = std::move(document);
    return cache.view;
}

}  // namespace vantoril::manager::runtime
