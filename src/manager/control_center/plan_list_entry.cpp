/*
 * Maps a plan summary to the JSON object of a list result; a missing revision becomes null, so the
 * same five keys are present either way.
 */
#include "manager/control_center/plan_list_entry.h"

#include "manager/control_center/projection_shapes.h"

namespace vantoril::manager::control_center {

json::Value plan_list_entry(const PlanListSummary& plan) {
    return make_object({{"bytes", json::Value(plan.bytes)},
                        {"name", json::Value(plan.name)},
                        {"revision", plan.revision ? json::Value(*plan.revision) : json::Value()},
                        {"title", json::Value(plan.title)},
                        {"updated", json::Value(plan.updated)}});
}

}  // namespace vantoril::manager::control_center
