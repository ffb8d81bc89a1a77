#pragma once
// The task inspector's "Link plan" dialog: plan, role and requirement
// choices, then "Add link" and "Cancel".
#include <cstdint>
#include <string>
#include <vector>

#include "plans/plan_link_form.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::plans::view {

// The combos' selectable choices, the current one shown selected; a chosen
// one is written back.
void draw_plan_link_role_choices(manager::PlanLinkRole& role);
void draw_plan_link_requirement_choices(manager::PlanLinkRequirement& requirement);

// One entry of the "Plan" combo: the label its caller gives (the plan's
// title) and the plan's name.
struct PlanChoice {
    std::string label, name;
};
// The entry's text: the label, " · ", the name.
std::string plan_choice_text(const PlanChoice& choice);
// The combo's entries; the one named `chosen` is selected, a click on another
// makes its name the chosen one.
void draw_plan_choices(const std::vector<PlanChoice>& plans, std::string& chosen);

// `plans` are the workspace's existing plans.
void draw_plan_link_dialog(ui::Frame& frame, PlanLinkForm& form, std::uint64_t task_id, const std::vector<PlanChoice>& plans,
                           const PlanLinkService& link);
void draw_plan_link_buttons(PlanLinkForm& form, std::uint64_t task_id, const PlanLinkService& link);

}  // namespace vantoril::plans::view
