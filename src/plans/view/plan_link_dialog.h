#pragma once
// The task inspector's "Link plan" dialog: plan, role and requirement
// choices, then "Add link" and "Cancel".
#include <cstdint>
#include <string>
#include <vector>

#include "plans/plan_link_form.h"

namespace vantoril::plans::view {

// The combos' selectable choices, the current one shown selected; a chosen
// one is written back.
void draw_plan_link_role_choices(manager::PlanLinkRole& role);
void draw_plan_link_requirement_choices(manager::PlanLinkRequirement& requirement);

// `plans` are the names of the workspace's existing plans.
void draw_plan_link_dialog(PlanLinkForm& form, std::uint64_t task_id, const std::vector<std::string>& plans,
                           const PlanLinkService& link);
void draw_plan_link_buttons(PlanLinkForm& form, std::uint64_t task_id, const PlanLinkService& link);

}  // namespace vantoril::plans::view
