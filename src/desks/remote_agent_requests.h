#pragma once
// A viewer's or a control's answers to what a live agent session waits on,
// and its requests about the provider's own tasks, checked against the
// session's pending lists before anything is sent.
#include <string_view>

#include "base/result.h"
#include "commands/workspace_commands.h"
#include "json/value.h"
#include "desks/agent_sessions.h"

namespace vantoril::window {

// Stops the running task `task`, or moves it (every foreground task when
// `task` is empty) into the background. Errors of a sent request are uncertain.
WorkspaceCommandOutcome control_agent_provider_task(AgentSessionState& s, std::string_view task, bool background);

// Reads a question request's answers text as JSON ({id: {"answers": [text…]}})
// and checks it against the request's questions ("Invalid answers" when it is
// not JSON).
Result<json::Value> parse_question_answers(std::string_view answers, const json::Value& questions);

// Answers the pending request whose id text is `request` and whose
// fingerprint is `binding`: Codex takes "accept" or "decline", the other
// providers an advertised option id; a question request takes its answers as
// a JSON object.
WorkspaceCommandOutcome answer_agent_provider_request(AgentSession& session, std::string_view request,
                                                      std::string_view binding, std::string_view choice);

}  // namespace vantoril::window
