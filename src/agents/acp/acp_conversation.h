#pragma once
// One conversation with an Agent Client Protocol agent (Kiro CLI, Cursor,
// OpenCode), and the part it shares with a Claude Code conversation: the
// provider process, the session's lifecycle, the running turn, the session
// settings and what the window shows. Touched only on the window thread.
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

#include "agents/conversation.h"
#include "agents/conversation_display.h"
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

enum class AcpProvider : std::uint8_t { Kiro = 0, Cursor = 1, OpenCode = 2, Claude = 3 };

// Limits.
inline constexpr std::size_t acp_request_limit = 32;           // outstanding client requests
inline constexpr std::size_t acp_message_limit = providers::provider_message_limit;  // serialised message bytes
inline constexpr std::size_t acp_prompt_limit = 65536;         // prompt bytes
inline constexpr std::size_t acp_poll_budget = 128;            // items per poll
inline constexpr std::size_t acp_reply_limit = 524288;         // retained reply bytes of a turn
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

// What a conversation with a provider child holds whatever its wire: the
// child and its launch context, the session's lifecycle, the running turn, the
// session settings and what the window shows. AcpConversation speaks ACP over
// it; ClaudeConversation (agents/claude) the Claude Code stream-JSON wire.
struct ProviderConversation {
    // Process and launch context.
    providers::ProviderProcess process;
    AcpProvider provider = AcpProvider::OpenCode;
    std::string project_dir;
    std::optional<providers::ToolBridge> tool_bridge;
    std::vector<AcpPluginServer> plugin_servers;
    Clock::time_point created_at = Clock::now();
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // Session lifecycle.
    bool initialized = false;
    bool supports_load_session = false;
    bool busy = false;
    std::optional<std::string> session_id;

    // The running turn.
    std::uint64_t turn_counter = 1;
    std::optional<ActiveTurn> active_turn;
    bool turn_announced = false;
    std::string turn_reply;
    bool turn_reply_overflowed = false;
    std::deque<std::pair<std::string, std::string>> turn_tool_calls;

    // Session settings.
    std::vector<SessionChoice> modes;
    std::string current_mode;
    std::vector<SessionChoice> models;
    std::string current_model;
    std::vector<ConfigOption> config_options;
    std::string setting_error;
    std::map<std::string, std::string> pending_settings;
    std::optional<std::string> reported_effort;

    ConversationDisplay display;

protected:
    // Only whole ACP or Claude conversations exist.
    ProviderConversation() = default;
    ProviderConversation(ProviderConversation&&) noexcept = default;
    ProviderConversation& operator=(ProviderConversation&&) noexcept = default;
};

// One conversation with an ACP agent (Kiro CLI, Cursor, OpenCode).
struct AcpConversation : ProviderConversation {
    // Protocol bookkeeping.
    std::uint64_t next_request_id = 1;
    std::map<std::uint64_t, PendingRequest> pending_requests;
    bool fresh_session = false;
    std::optional<std::string> kiro_home;
    bool kiro_effort_requested = false;
};

// ---- Shared by the ACP and Claude wires ----

// The running turn's sequence number, or none.
std::optional<std::uint64_t> running_turn(const ProviderConversation& c);
void cancel_pending_settings_on_stop(ProviderConversation& c);
Result<void> send_acp_frame(ProviderConversation& c, const json::Value& message);
void terminate_acp_provider(ProviderConversation& c);
std::string read_acp_provider_stderr(const ProviderConversation& c);

// Poll steps.
inline constexpr std::string_view provider_stream_ended_text = "Provider protocol stream ended";
inline constexpr std::string_view provider_initialize_timeout_text = "Provider initialization timed out";
// Stops the child and the pending setting changes; with push_entry the text is
// shown as the stream's end.
void tear_down_provider(ProviderConversation& c, const std::string& text, bool push_entry);
// Ends orphaned git processes in the child's job, once a sweep interval.
void sweep_provider_git_orphans(ProviderConversation& c);
// What a closed stream ends the conversation with: its clean end, or the
// redacted read failure.
std::string closed_stream_text(const ProviderConversation& c, const providers::ClosedFrame& closed);
// The child runs but was not initialised within the time-out.
bool initialize_timed_out(const ProviderConversation& c);

// ---- Tool output ----

void collect_tool_output_texts(const json::Value& value, std::vector<std::string>& out);

// ---- Transport ----

Result<void> send_acp_request(AcpConversation& c, std::string_view method, json::Value params, PendingRequest kind);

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

// Polls the agent's frames, at most 128 per call.
void run_acp_conversation(AcpConversation& c);
// tear_down_provider, then forgets the prompts given up on.
void tear_down_acp_provider(AcpConversation& c, const std::string& text, bool push_entry);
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
