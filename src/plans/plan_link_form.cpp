/*
 * Hands the form's plan, role and requirement to the link service; an unset service fails like a
 * refused link, and an empty plan does nothing.
 */
#include "plans/plan_link_form.h"

namespace vantoril::plans {

void add_plan_link_from_form(PlanLinkForm& form, std::uint64_t task_id, const PlanLinkService& link) {
    if (form.plan.empty()) return;
    auto linked = link ? link(task_id, form.plan, form.role, form.requirement)
                       : Result<void>(fail("Plan links are not available"));
    if (!linked) {
        form.error = linked.error();
        return;
    }
    form.open = false;
    form.plan.clear();
    form.changed = true;
}

}  // namespace vantoril::plans
