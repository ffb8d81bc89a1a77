#pragma once
// The agents' parts of one window frame, in the order the frame runs them.
#include "support/agent_frame.h"
#include "desks/agent_sessions.h"

namespace vantoril::test {

// True when the kept records were written, or the write was tried and failed.
inline bool agent_frame(window::DeskBoard& board, window::AgentDeskRecords& records, window::WorkspaceEditor& editor,
                        const window::AgentStartContext& context) {
    window::resume_one_restored_agent(board, records, editor, context);
    window::poll_conversation_startups(board, editor);
    return window::agent_frame_upkeep(board, editor);
}

}  // namespace vantoril::test
