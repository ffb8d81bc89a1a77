// Local tasks sent from the task board to an agent desk.
#include "desks/view/desk_service.h"

#include "desks/agent_sessions.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"

namespace vantoril::app {

Result<void> DeskService::send_task_prompt(std::size_t agent_desk, std::string_view prompt, std::string_view summary) {
    if (agent_desk >= board_.agents.size() || !board_.agents[agent_desk].state)
        return fail("Select an active conversation in this workspace");
    window::AgentSession& session = board_.agents[agent_desk];
    VANTORIL_TRY(window::submit_agent_instruction(session, prompt));
    window::set_console_summary_line(*session.state, summary);
    return {};
}

Result<void> DeskService::give_first_prompt(std::size_t agent_desk, std::string prompt) {
    if (agent_desk >= board_.agents.size() || !board_.agents[agent_desk].state)
        return fail("The new agent is not listed");
    board_.agents[agent_desk].state->pending_prompt = std::move(prompt);
    return {};
}

}  // namespace vantoril::app
