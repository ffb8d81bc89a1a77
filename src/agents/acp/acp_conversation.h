#pragma once
// One conversation with an Agent Client Protocol agent (Kiro CLI, Cursor,
// OpenCode): its provider process, protocol bookkeeping, running turn, what
// the window shows and the session settings. Touched only on the window thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/claude/claude_records.h"
#include "agents/conversation.h"
#include "json/value.h"
#include "platform/job.h"
#include "platform/process.h"
#include "base/result.h"
#include "providers/frames.h"
#include "providers/locate.h"
#include "providers/provider_io.h"
#include "providers/provider_process.h"
#include "providers/tool_bridge_env.h"

namespace vantoril::agents {

using Clock = std::chrono::steady_clock;

struct ClaudeWire;  // present on Claude Code conversations only

enum class AcpProvider : std::uint8_t { Kiro = 0, Cursor = 1, OpenCode = 2, Claude = 3 };

// Limits.
inline constexpr std::size_t acp_request_limit = 32;           // outstanding client requests
inline constexpr std::size_t acp_message_limit = providers::provider_message_limit;  // serialised message bytes
inline constexpr std::size_t acp_prompt_limit = 65536;         // prompt bytes
inline constexpr std::size_t acp_poll_budget = 128;            // items per poll
inline constexpr std::size_t acp_reply_limit = 524288;         // retained reply bytes of a turn
inline constexpr std::size_t acp_kept_messages = 500;
inline constexpr std::size_t acp_kept_message_bytes = 524288;
inline constexpr std::size_t acp_activity_lines = 100;
inline constexpr std::size_t acp_activity_chars = 160;
inline constexpr std::size_t acp_turn_tool_calls = 64;
inline constexpr std::size_t acp_pending_permissions = 32;
inline constexpr std::size_t acp_permission_options = 16;
inline constexpr std::size_t acp_config_options = 16;
inline constexpr std::chrono::milliseconds acp_initialize_timeout{20000};
inline constexpr std::chrono::seconds acp_git_sweep_interval{30};

// The extension prefix of Kiro's own methods.
inline constexpr std::string_view kiro_extension_prefix = "_kiro.dev/";

// A plugin's MCP server as the launch environment names it.
struct AcpPluginServer {
    std::string name;
    std::string command;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
};

std::string redact_secret_values(std::string text, const std::vector<std::string>& secrets);

struct TranscriptMessage {
    std::string speaker;
    std::string text;
    std::optional<std::string> message_id;
    bool operator==(const TranscriptMessage&) const = default;
};

struct ActiveTurn {
    DeliveryRef delivery;  // never NoTurn while the turn is recorded
    std::uint64_t seq = 0;
    std::uint8_t origin = 0;
    bool operator==(const ActiveTurn&) const = default;
};

// What an outstanding client request was for.
struct PendingRequest {
    enum class Kind : std::uint8_t {
        KiroEffortOptions,
        KiroEffortExecute,
        Initialize,
        Authenticate,
        NewSession,
        LoadSession,
        Prompt,
        AbandonedPrompt,
        SetMode,
        SetModel,
        SetConfigOption,
    };
    Kind kind = Kind::Initialize;
    std::string session_id;
    std::string setting_id;            // mode, model or option id
    std::optional<std::string> value;  // option value or effort level
    ActiveTurn turn;                   // Prompt

    static PendingRequest of(Kind kind) { return PendingRequest{kind, {}, {}, {}, {}}; }
};

struct PermissionOption {
    std::string option_id;
    std::string name;
    std::string kind;
};

struct PendingPermission {
    std::string title;
    std::vector<PermissionOption> options;
    json::Value request_id;
    std::optional<json::Value> tool_input;
};

struct ConfigChoice {
    std::string value;
    std::string name;
    std::string description;
    bool operator==(const ConfigChoice&) const = default;
};

struct ConfigOption {
    std::string id;
    std::string name;
    std::string category;
    std::string current;
    std::vector<ConfigChoice> choices;
    bool operator==(const ConfigOption&) const = default;
};

struct SessionChoice {  // an advertised mode or model
    std::string id;
    std::string name;
    bool operator==(const SessionChoice&) const = default;
};

struct AcpConversation {
    AcpConversation() = default;
    AcpConversation(AcpConversation&&) noexcept = default;
    AcpConversation& operator=(AcpConversation&&) noexcept = default;

    // Process and launch context.
    providers::ProviderProcess process;
    AcpProvider provider = AcpProvider::OpenCode;
    std::string project_dir;
    std::optional<providers::ToolBridge> tool_bridge;
    std::vector<AcpPluginServer> plugin_servers;
    std::optional<std::string> kiro_home;
    Clock::time_point created_at = Clock::now();
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // Protocol bookkeeping.
    std::uint64_t next_request_id = 1;
    std::map<std::uint64_t, PendingRequest> pending_requests;
    bool initialized = false;
    bool supports_load_session = false;
    bool busy = false;
    std::optional<std::string> session_id;
    bool fresh_session = false;

    // The running turn.
    std::uint64_t turn_counter = 1;
    std::optional<ActiveTurn> active_turn;
    bool turn_announced = false;
    std::string turn_reply;
    bool turn_reply_overflowed = false;
    std::deque<std::pair<std::string, std::string>> turn_tool_calls;

    // What the window shows.
    ConversationEntries entries;
    std::deque<TranscriptMessage> messages;
    std::size_t message_bytes = 0;
    bool history_trimmed = false;
    bool transcript_reloaded = false;
    std::deque<std::string> recent_activity;
    std::string last_error;
    std::string fatal_error;
    std::optional<std::string> pending_notice;
    std::optional<std::uint64_t> context_used_tokens;
    std::optional<std::uint64_t> context_window_tokens;
    std::optional<double> context_percent;
    std::optional<double> metered_usage;
    json::Value rate_limits;
    std::deque<PendingPermission> pending_permissions;
    std::uint8_t permission_auto_mode = 0;

    // Session settings.
    std::vector<SessionChoice> modes;
    std::string current_mode;
    std::vector<SessionChoice> models;
    std::string current_model;
    std::vector<ConfigOption> config_options;
    std::string setting_error;
    std::map<std::string, std::string> pending_settings;
    bool kiro_effort_requested = false;
    std::optional<std::string> reported_effort;

    // Claude Code only.
    std::shared_ptr<ClaudeWire> claude_wire;
    std::vector<ProviderTask> tasks;
    std::deque<QueuedUserMessage> queued_user_messages;
};

// ---- State (bounded display data) ----

void push_acp_transcript_entry(AcpConversation& c, ConversationEvent event, std::optional<std::uint64_t> turn);
std::vector<ConversationEntry> take_acp_transcript_entries(AcpConversation& c);
// The running turn's sequence number, or none.
std::optional<std::uint64_t> running_turn(const AcpConversation& c);
void append_acp_message_chunk(AcpConversation& c, const std::string& speaker, std::string_view text,
                              const std::optional<std::string>& message_id);
void trim_acp_messages(AcpConversation& c);
void append_recent_activity_text(AcpConversation& c, std::string_view text);
// Drops control characters and keeps the first `limit` characters.
std::string cut_display_text(std::string_view text, std::size_t limit = acp_activity_chars);
// The first `limit` characters of a text.
std::string first_characters(std::string_view text, std::size_t limit);
enum class TaskStatus : std::uint8_t { Running = 0, Completed, Failed, Stopped };
TaskStatus classify_task_status_text(std::string_view text);
inline constexpr std::string_view default_tool_label = "Tool";
void collect_tool_output_texts(const json::Value& value, std::vector<std::string>& out);
void cancel_pending_settings_on_stop(AcpConversation& c);

// ---- Transport ----

Result<void> send_acp_frame(AcpConversation& c, const json::Value& message);
Result<void> send_acp_request(AcpConversation& c, std::string_view method, json::Value params, PendingRequest kind);
void terminate_acp_provider(AcpConversation& c);
std::string read_acp_provider_stderr(const AcpConversation& c);

// ---- Session setup ----

// Finds the Kiro home of a launch environment.
std::optional<std::string> resolve_kiro_home(const platform::VariableList& launch_env);
Result<AcpConversation> start_acp_conversation(const providers::Command& launch, const std::string& project_dir,
                                               AcpProvider provider, const platform::VariableList& launch_env);
// Builds the conversation around an already running process and sends initialize.
Result<AcpConversation> start_acp_conversation_with(providers::ProviderProcess process, const std::string& project_dir,
                                                    AcpProvider provider, const platform::VariableList& launch_env);
Result<void> create_acp_session(AcpConversation& c);
json::Value build_mcp_servers_param(const AcpConversation& c);
Result<void> load_acp_saved_session(AcpConversation& c, const std::string& session_id,
                                    const std::optional<std::string>& transcript_path);

// ---- Prompts, cancellation, stop ----

Result<std::uint64_t> send_acp_prompt(AcpConversation& c, std::string_view text, std::uint8_t origin,
                                      DeliveryRef delivery);
Result<void> send_acp_prompt_text(AcpConversation& c, std::string_view text);
Result<void> cancel_acp_turn(AcpConversation& c);
void stop_acp_session(AcpConversation& c);
void abandon_acp_turn(AcpConversation& c, bool frame_lost);
void clear_given_up_turn(AcpConversation& c);

// ---- The frame poll and its handlers ----

// Polls the provider's frames; a conversation with a Claude wire is polled by
// run_claude_conversation.
void run_acp_conversation(AcpConversation& c);
// Poll steps shared by the ACP and Claude wires.
// Stops the child and the pending work; with push_entry the text is shown as the stream's end.
void tear_down_acp_provider(AcpConversation& c, const std::string& text, bool push_entry);
// Ends orphaned git processes in the child's job, once a sweep interval.
void sweep_acp_git_orphans(AcpConversation& c);
// Tears down after the provider closed its stream: its clean end or the redacted read failure.
void close_acp_stream(AcpConversation& c, const providers::ClosedFrame& closed);
// Tears down a conversation not initialised within the time-out.
void check_acp_initialize_timeout(AcpConversation& c);
void apply_acp_session_update(AcpConversation& c, const json::Value& notification);
void apply_kiro_metadata(AcpConversation& c, const json::Value& notification);
void handle_acp_reply(AcpConversation& c, const json::Value& message);
void handle_acp_agent_request(AcpConversation& c, const json::Value& message);
void handle_acp_discarded_frame(AcpConversation& c, const providers::DiscardedFrame& frame);

// ---- Session settings ----

void apply_advertised_settings(AcpConversation& c, const json::Value& result);
std::optional<SessionChoice> read_session_mode(const json::Value& value);
std::optional<SessionChoice> read_session_model(const json::Value& value);
std::optional<ConfigOption> read_config_option(const json::Value& value);
std::optional<ConfigChoice> read_config_choice(const json::Value& value);
void replace_config_options(AcpConversation& c, const json::Value& value);
Result<void> set_acp_session_mode(AcpConversation& c, const std::string& mode_id);
Result<void> set_acp_session_model(AcpConversation& c, const std::string& model_id);
Result<void> set_acp_config_option(AcpConversation& c, const std::string& option_id, const std::string& value);
Result<void> run_kiro_effort_command(AcpConversation& c, const std::optional<std::string>& level);
// `answer` is the result, or the (redacted) error text of an error reply.
void apply_setting_reply(AcpConversation& c, const PendingRequest& request,
                         const std::variant<json::Value, std::string>& answer);

}  // namespace vantoril::agents
