#pragma once
// The "Link plan" dialog's state, owned by the task inspector, and what
// "Add link" does with it.
#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "manager/plan_records.h"

namespace vantoril::plans {

struct PlanLinkForm {
    bool open = false;
    std::string plan;  // empty while none is chosen
    manager::PlanLinkRole role = manager::PlanLinkRole::ImplementationSpec;
    manager::PlanLinkRequirement requirement = manager::PlanLinkRequirement::Required;
    std::string error;
    bool changed = false;
};

// Links the chosen plan to the task with the chosen role and requirement.
using PlanLinkService = std::function<Result<void>(std::uint64_t task_id, const std::string& plan,
                                                   manager::PlanLinkRole role,
                                                   manager::PlanLinkRequirement requirement)>;

// "Add link": on success the dialog closes, the plan is emptied and
// `changed` is set; a failure keeps the dialog and its choices with the text.
void add_plan_link_from_form(PlanLinkForm& form, std::uint64_t task_id, const PlanLinkService& link);

}  // namespace vantoril::plans
