#include "manager/runtime/manager_projection.h"

#include <vector>

#include "json/record.h"
#include "manager/plan_records.h"

namespace vantoril::manager::runtime {
namespace {

// The section's records, or none when the value is not an array or any record fails.
template <class T>
void read_section(const json::Value& document, std::string_view key, std::vector<T>& out) {
    const json::Value* found = document.find(key);
    if (!found || !found->is_array()) return;
    std::vector<T> records;
    for (const json::Value& element : found->as_array()) {
        auto record = json::read_from_value<T>(element);
        if (!record) return;
        records.push_back(std::move(record).value());
    }
    out = std::move(records);
}

}  // namespace

std::shared_ptr<const ManagerView> refresh_manager_projection_cache(StreamedViewCache& cache,
                                                                    std::shared_ptr<const json::Value> document) {
    if (cache.document && cache.document == document) return cache.view;
    if (cache.builds != UINT64_MAX) ++cache.builds;
    auto view = std::make_shared<ManagerView>();
    ManagerSnapshot& s = view->state;
    if (document) {
        const json::Value& d = *document;
        read_section(d, "audit", s.audit);
        read_section(d, "handoffs", s.handoffs.receipts);
        read_section(d, "tool_receipts", s.receipts);
        read_section(d, "tasks", s.tasks);
        read_section(d, "agents", s.agents);
        read_section(d, "rooms", s.groups);
        read_section(d, "roles", s.managers);
        read_section(d, "templates", s.templates);
        read_section(d, "deliveries", s.deliveries);
        read_section(d, "launches", s.launches);
        read_section(d, "events", s.pending_events);
        read_section(d, "outcomes", s.outcomes);
        read_section(d, "steps", s.task_step_journals);
        read_section(d, "plans", s.plans.plans);
    }
    for (std::size_t i = 0; i < s.tasks.size(); ++i) view->task_positions[s.tasks[i].id] = i;
    for (std::size_t i = 0; i < s.agents.size(); ++i) view->agent_positions[s.agents[i].id] = i;
    view->stamp = cache.builds;
    cache.view = std::move(view);
    cache.document = std::move(document);
    return cache.view;
}

}  // namespace vantoril::manager::runtime
