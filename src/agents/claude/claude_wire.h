#pragma once
// The Claude Code stream-JSON wire: the per-conversation wire record, the
// reading of every output line, the turn lifecycle and the lines written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agents/acp/acp_conversation.h"
#include "json/value.h"
#include "platform/process.h"
#include "providers/locate.h"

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

// What an outstanding control request of the program was for.
struct PendingControl {
    enum class Kind : std::uint8_t {
        Initialize,
        GetSettings,
        Interrupt,
        SetPermissionMode,
        SetModel,
        ApplyFlagSettings,
        GetContextUsage,
        GetUsage,
        TaskAction,
    };
    Kind kind = Kind::Initialize;
    std::string data;  // mode, model, effort value or action label
    bool operator==(const PendingControl&) const = default;
};

struct ClaudeWire {
    providers::Command launch_command;
    platform::VariableList launch_env;
    std::string config_dir;
    std::string session_identity;
    std::optional<std::string> assistant_message_id;
    std::optional<std::string> resume_target;
    std::optional<std::string> history_file;
    std::map<std::string, PendingControl> pending_controls;
    std::uint64_t next_control_id = 1;
    std::map<std::string, std::string> streamed_texts;
    std::map<std::string, std::pair<json::Value, json::Value>> permission_inputs;
    std::map<std::string, std::vector<std::string>> model_effort_levels;
    bool interrupt_requested = false;
    bool resume_pending = false;
};

// ---- Lines the program writes ----

json::Value claude_prompt_line(std::string_view prompt);
json::Value claude_queued_message_line(std::string_view text, std::string_view uuid);
json::Value claude_control_request_line(std::string_view request_id, json::Value request);
json::Value claude_control_success_line(std::string_view request_id, json::Value response);

// ---- Reading ----

// The key under which text of content block `block` is filed.
std::string claude_message_key(const AcpConversation& c, std::uint64_t block);
void read_claude_line(AcpConversation& c, json::Value line);
void append_claude_text_delta(AcpConversation& c, std::uint64_t block, std::string_view text);
void finish_claude_turn(AcpConversation& c, TurnOutcome outcome, std::optional<std::string> result_text);
void open_claude_provider_turn(AcpConversation& c);
void announce_claude_turn(AcpConversation& c);
void announce_claude_session_ready(AcpConversation& c);
// Sets `backgrounded` on the tasks a "background_tasks_changed" line names.
void mark_claude_tasks_backgrounded(std::vector<ProviderTask>& tasks, const json::Value& line);

// ---- Control protocol ----

Result<void> send_claude_control_request(AcpConversation& c, json::Value request, PendingControl kind);
void send_claude_control_response(AcpConversation& c, std::string_view request_id, json::Value response);
void apply_claude_initialize_reply(AcpConversation& c, const json::Value& result);
void refresh_claude_effort_option(AcpConversation& c);
void deny_claude_permission_requests(AcpConversation& c, std::string_view message);

// ---- The per-frame loop of a Claude conversation ----

// Takes at most 128 items from the frame channel without waiting.
void run_claude_conversation(AcpConversation& c);
// A line the reader had to skip.
void handle_claude_discarded_frame(AcpConversation& c, const providers::DiscardedFrame& frame);

}  // namespace vantoril::agents
