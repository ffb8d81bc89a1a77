#pragma once
// The Claude Code stream-JSON wire: the reading of every output line, the turn
// lifecycle, the control protocol and the lines written.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/claude/claude_conversation.h"
#include "json/value.h"

namespace vantoril::agents {

inline constexpr std::size_t claude_turn_tool_calls = 64;
inline constexpr std::size_t claude_result_error_chars = 2048;
inline constexpr std::size_t claude_session_id_chars = 64;
inline constexpr std::size_t claude_listed_plugins = 8;
inline constexpr std::size_t claude_listed_plugin_errors = 8;
inline constexpr std::size_t claude_queued_text_bytes = 80;
inline constexpr std::size_t claude_models_kept = 32;

inline constexpr std::string_view claude_reply_limit_text = "Provider reply exceeded the retained reply limit";
inline constexpr std::string_view claude_reply_unavailable_text =
    "Provider reply exceeded the retained reply limit; full reply unavailable.";
inline constexpr std::string_view claude_lost_frame_denial = "A frame was lost while this turn was running";

// ---- Lines the program writes ----

json::Value claude_prompt_line(std::string_view prompt);
json::Value claude_queued_message_line(std::string_view text, std::string_view uuid);
json::Value claude_control_request_line(std::string_view request_id, json::Value request);
json::Value claude_control_success_line(std::string_view request_id, json::Value response);

// ---- Reading ----

// The key under which text of content block `block` is filed.
std::string claude_message_key(const ClaudeConversation& c, std::uint64_t block);
void read_claude_line(ClaudeConversation& c, json::Value line);
void append_claude_text_delta(ClaudeConversation& c, std::uint64_t block, std::string_view text);
void finish_claude_turn(ClaudeConversation& c, TurnOutcome outcome, std::optional<std::string> result_text);
void open_claude_provider_turn(ClaudeConversation& c);
void announce_claude_turn(ClaudeConversation& c);
// Wall-clock milliseconds, the times a turn's start and end entries carry.
std::uint64_t claude_clock_ms();
void announce_claude_session_ready(ClaudeConversation& c);
// The string "name" of the elements of a "plugins" array, in order; at most
// `claude_listed_plugins` of them.
std::vector<std::string> collect_plugin_names(const json::Value& plugins);
// The string "task_id" of the elements of a "tasks" array, in order.
std::vector<std::string> collect_task_ids(const json::Value& tasks);
// Sets `backgrounded` on the tasks a "background_tasks_changed" line names.
void mark_listed_background_tasks(std::vector<ProviderTask>& tasks, const json::Value& line);

// ---- Control protocol ----

Result<void> send_claude_control_request(ClaudeConversation& c, json::Value request, PendingControl kind);
// The Claude wire's own forms of the ACP setting changes: the same checks
// and bookkeeping on a conversation of its own type, so the desk's client
// picks the function by transport.
// The session's model and its "effort" option, each pending in
// `pending_settings` until its control response.
Result<void> set_claude_session_model(ClaudeConversation& c, const std::string& model_id);
// Another of the CLI's permission modes, pending under "mode" until its
// control response.
Result<void> set_claude_session_mode(ClaudeConversation& c, const std::string& mode_id);
Result<void> set_claude_effort(ClaudeConversation& c, const std::string& option_id, const std::string& level);
// Moves the running foreground task of this tool use (none: every foreground
// task) into the background; stops a running task by its id.
Result<void> background_claude_task(ClaudeConversation& c, const std::optional<std::string>& tool_use_id);
Result<void> stop_claude_task(ClaudeConversation& c, std::string_view task_id);
void send_claude_control_response(ClaudeConversation& c, std::string_view request_id, json::Value response);
void apply_claude_initialize_reply(ClaudeConversation& c, const json::Value& result);
void refresh_claude_effort_option(ClaudeConversation& c);
void deny_claude_permission_requests(ClaudeConversation& c, std::string_view message);
// The error reply "This control request is not supported by Quarryden".
void refuse_claude_control_request(ClaudeConversation& c, std::string_view request_id);
// Intake of a `can_use_tool` request: queued for the user, or denied at once
// without a turn or with 32 waiting; the auto-mode answers it.
void queue_claude_permission_request(ClaudeConversation& c, const std::string& request_id, const json::Value& request);
// Answers a pending permission with one of its options.
Result<void> answer_claude_permission(ClaudeConversation& c, const json::Value& request_id,
                                      std::string_view option_id);
// Answers the questions of a pending question request ({id: {"answers": [text…]}}):
// allowed with the answers set into the tool's input.
Result<void> answer_acp_questions(ClaudeConversation& c, const json::Value& request_id, const json::Value& answers);
void read_claude_control_request(ClaudeConversation& c, const json::Value& line);
// The CLI withdrew a permission request.
void read_claude_control_cancel(ClaudeConversation& c, const json::Value& line);

// ---- The per-frame loop of a Claude conversation ----

// Takes at most 128 items from the frame channel without waiting.
void run_claude_conversation(ClaudeConversation& c);
// A line the reader had to skip.
void handle_claude_discarded_frame(ClaudeConversation& c, const providers::DiscardedFrame& frame);

}  // namespace vantoril::agents
