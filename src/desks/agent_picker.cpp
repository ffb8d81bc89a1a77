/*
 * Both functions read the caller's records on each call and keep nothing, so a chosen agent that
 * has since become inactive still gives its name to the closed box while the open list leaves it
 * out.
 */
#include "desks/agent_picker.h"

namespace vantoril::window {

std::string agent_picker_closed_text(std::optional<std::uint64_t> choice,
                                     std::span<const manager::AgentRecord> agents) {
    if (choice)
        for (const manager::AgentRecord& a : agents)
            if (a.id == *choice) return a.display_name;
    return std::string(kChooseAgent);
}

// The pointers refer into the caller's records and last only as long as those stay in place.
std::vector<const manager::AgentRecord*> agent_picker_offers(std::span<const manager::AgentRecord> agents,
                                                             std::optional<std::uint64_t> room) {
    std::vector<const manager::AgentRecord*> out;
    for (const manager::AgentRecord& a : agents)
        if (a.active && (!room || a.group_id == *room)) out.push_back(&a);
    return out;
}

}  // namespace vantoril::window
