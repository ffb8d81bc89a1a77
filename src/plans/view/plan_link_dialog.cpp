/*
 * Draws the dialog that links an existing plan to a task, using ImGui combos that write straight
 * into the caller's form. The form carries the choices from frame to frame, and nothing is stored
 * here. Adding the link is left to the form's own function, which gets the task id and the service
 * passed in. The choice lists and the button row are separate functions, so they can be drawn
 * without the whole dialog.
 */
#include "plans/view/plan_link_dialog.h"

#include <imgui.h>

#include "json/record.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/panel.h"

namespace vantoril::plans::view {
namespace {

using manager::PlanLinkRequirement;
using manager::PlanLinkRole;

// The roles read as the task side names them, with the spaced
// "Implementation spec" rather than the record's "ImplementationSpec".
constexpr const char* kRoles[] = {"Implementation spec", "Deliverable", "Evidence"};
// The requirement's display names (literals, so each ends in a NUL).
const char* const kRequirements[] = {json::display_name(PlanLinkRequirement::Required).data(),
                                     json::display_name(PlanLinkRequirement::Supporting).data()};

// Enumerator values serve as positions in the name table, so the table must follow the enum's
// order from 0. A reordered enum or table would show one choice and store another.
template <class E, std::size_t N> void draw_choices(E& value, const char* const (&names)[N]) {
    const auto current = static_cast<std::size_t>(value);
    for (std::size_t i = 0; i < N; ++i)
        if (ImGui::Selectable(names[i], i == current)) value = static_cast<E>(i);
}

template <class E, std::size_t N>
void choice(const char* label, E& value, const char* const (&names)[N], void (*draw)(E&)) {
    const auto current = static_cast<std::size_t>(value);
    // A value beyond the table shows an empty preview instead of reading past its end. EndCombo
    // may only be called when BeginCombo returned true, hence the early return.
    if (!ImGui::BeginCombo(label, current < N ? names[current] : "")) return;
    draw(value);
    ImGui::EndCombo();
}

}  // namespace

void draw_plan_link_role_choices(PlanLinkRole& role) { draw_choices(role, kRoles); }

void draw_plan_link_requirement_choices(PlanLinkRequirement& requirement) {
    draw_choices(requirement, kRequirements);
}

std::string plan_choice_text(const PlanChoice& choice) { return choice.label + " \u00B7 " + choice.name; }

void draw_plan_choices(const std::vector<PlanChoice>& plans, std::string& chosen) {
    for (const PlanChoice& plan : plans) {
        // Scopes each entry's ImGui ID by plan name, so an entry's identity does not rest on its
        // displayed text alone.
        ImGui::PushID(plan.name.c_str());
        if (ImGui::Selectable(plan_choice_text(plan).c_str(), plan.name == chosen)) chosen = plan.name;
        ImGui::PopID();
    }
}

void draw_plan_link_dialog(ui::Frame& frame, PlanLinkForm& form, std::uint64_t task_id,
                           const std::vector<PlanChoice>& plans, const PlanLinkService& link) {
    ImFont* bold = frame.fonts().font(ui::FontFamily::ProportionalBold, ImGui::GetFontSize());
    // The font may be null; the same test guards push and pop so that the font stack stays
    // balanced.
    if (bold) ImGui::PushFont(bold);
    ImGui::TextUnformatted("Link plan");
    if (bold) ImGui::PopFont();
    // The closed combo shows the chosen plan's name, while its entries show label and name. The
    // name is also what the form stores.
    if (ImGui::BeginCombo("Plan", form.plan.empty() ? "Choose existing plan" : form.plan.c_str())) {
        draw_plan_choices(plans, form.plan);
        ImGui::EndCombo();
    }
    choice("Role", form.role, kRoles, draw_plan_link_role_choices);
    choice("Requirement", form.requirement, kRequirements, draw_plan_link_requirement_choices);
    draw_plan_link_buttons(form, task_id, link);
}

void draw_plan_link_buttons(PlanLinkForm& form, std::uint64_t task_id, const PlanLinkService& link) {
    // A link can only be added for a chosen plan, so the button is given whether the form's plan
    // name is filled in.
    if (window::view::draw_button("Add link", !form.plan.empty())) add_plan_link_from_form(form, task_id, link);
    ImGui::SameLine();
    // Only closes the form. The other fields keep their values, and open_plan_link_form replaces
    // them when it is next opened.
    if (ImGui::Button("Cancel")) form.open = false;
}

}  // namespace vantoril::plans::view
