#pragma once
// The conversation part of an agent's desk: the newest console rows under the
// card and a one-line prompt field with its Send button.
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "window/agent_approvals.h"
#include "window/conversation_sessions.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kAgentConsoleTop = 256.0f;  // below the card, from the area's top
inline constexpr float kAgentPromptHeight = 30.0f;
inline constexpr float kAgentSendWidth = 90.0f;
inline constexpr std::size_t kAgentConsoleRowsShown = 60;
inline constexpr std::string_view kSendPrompt = "Send";
inline constexpr std::string_view kPromptHint = "Instruction for the agent";

struct AgentDeskConsoleLayout {
    ui::Rect rows;    // the listed rows, newest at the bottom
    ui::Rect prompt;  // the prompt field
    ui::Rect send;    // the Send button
};
AgentDeskConsoleLayout agent_desk_console_layout(ui::Rect area);

// What the desk shows of the conversation and what its controls asked.
struct AgentDeskConsoleView {
    std::vector<DeskConsoleRow> rows;
    std::string* draft = nullptr;  // the composer's text, edited in place
    bool send = false;             // Send was clicked or Enter pressed in the field
    float reserved_bottom = 0.0f;  // kept free above the prompt (a request's card)
    const ApprovalCard* card = nullptr;   // the oldest request the agent waits on
    std::optional<ApprovalAnswer> answer;  // what its buttons answered
    QuestionForm* form = nullptr;          // the answers typed into its questions
};

// Draws inside the desk's panel window.
void draw_agent_desk_console(ui::Frame& frame, ImDrawList& painter, ui::Rect area, AgentDeskConsoleView& view);

}  // namespace vantoril::window::view
