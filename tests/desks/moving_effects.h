#pragma once
// The desk effects a room move asks of the window, over a desk board: the
// desk takes its new room and keeps its name. Everything else is refused.
#include "commands/refusing_effects.h"
#include "desks/desk_board.h"

namespace vantoril::test {

class MovingEffects : public RefusingEffects {
public:
    explicit MovingEffects(window::DeskBoard& board) : board_(board) {}
    Result<void> rename_agent(window::WorkspaceEditor&, storage::AgentId agent, std::string_view old_name,
                              std::string new_name) override {
        if (!desk_of(agent) || old_name != new_name) return fail("no");
        return {};
    }
    Result<void> move_agent(storage::AgentId agent, storage::GroupId room) override {
        window::AgentSession* desk = desk_of(agent);
        if (!desk) return fail("no");
        desk->facts.room_id = room;
        return {};
    }

private:
    window::AgentSession* desk_of(storage::AgentId agent) {
        for (window::AgentSession& a : board_.agents)
            if (a.facts.agent_id == agent.value() && !a.facts.closed) return &a;
        return nullptr;
    }
    window::DeskBoard& board_;
};

}  // namespace vantoril::test
