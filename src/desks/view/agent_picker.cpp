/*
 * Draws a combo box over the agents that agent_picker_offers returns for a room and writes the
 * clicked agent's id into the caller's choice. The caller owns the choice and learns of a new one
 * from the result.
 */
#include "desks/view/agent_picker.h"

#include <imgui.h>

#include <string>

#include "desks/agent_picker.h"

namespace vantoril::window::view {

bool draw_agent_picker(std::string_view label, std::optional<std::uint64_t>& choice,
                       std::span<const manager::AgentRecord> agents, std::optional<std::uint64_t> room, float width) {
    const std::string id(label);
    const std::string closed = agent_picker_closed_text(choice, agents);
    bool changed = false;
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo(id.c_str(), closed.c_str())) {
        for (const manager::AgentRecord* a : agent_picker_offers(agents, room)) {
            // The agent's id, not its name, identifies the row, so agents with equal display names
            // stay separate entries.
            ImGui::PushID(static_cast<int>(a->id));
            const bool selected = choice == a->id;
            if (ImGui::Selectable(a->display_name.c_str(), selected) && !selected) {
                choice = a->id;
                changed = true;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return changed;
}

}  // namespace vantoril::window::view
