#pragma once
// The desk effects a room move asks of the window, over a desk board: the
// desk takes its new room and keeps its name. Everything else is refused.
#include "commands/refusing_effects.h"
#include "desks/desk_board.h"

namespace vantoril::test {

class MovingEffects : public RefusingEffects {
public:
    explicit MovingEffects(window::DeskBoard& board) : board_(board) {}
    Result<void> rename_agent(window::WorkspaceEditor&, std::size_t session, std::string_view old_name,
                              std::string new_name) override {
        if (session >= board_.agents.size() || old_name != new_name) return fail("no");
        return {};
    }
    Result<void> move_agent(std::size_t session, storage::GroupId room) override {
        if (session >= board_.agents.size()) return fail("no");
        board_.agents[session].facts.room_id = room;
        return {};
    }

private:
    window::DeskBoard& board_;
};

}  // namespace vantoril::test
