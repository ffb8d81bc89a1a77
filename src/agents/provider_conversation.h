#pragma once
// What a conversation with a provider child holds whatever its wire: the
// child and its launch context, the session's lifecycle, the running turn,
// the session settings and what the window shows. Touched only on the window
// thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/conversation.h"
#include "agents/conversation_display.h"
#include "base/result.h"
#include "json/value.h"
#include "providers/frames.h"
#include "providers/provider_process.h"
#include "providers/tool_bridge_env.h"

namespace vantoril::agents {

using Clock = std::chrono::steady_clock;

enum class AcpProvider : std::uint8_t { Kiro = 0, Cursor = 1, OpenCode = 2, Claude = 3 };

// The speaker of the provider's own messages: its stored name ("Kiro", "Claude", ...).
std::string_view acp_provider_speaker(AcpProvider provider);

// Limits.
inline constexpr std::size_t provider_conversation_message_limit = providers::provider_message_limit;  // serialised message bytes
inline constexpr std::size_t provider_poll_budget = 128;            // items per poll
inline constexpr std::size_t provider_reply_limit = 524288;         // retained reply bytes of a turn
inline constexpr std::chrono::milliseconds provider_initialize_timeout{20000};
inline constexpr std::chrono::seconds provider_git_sweep_interval{30};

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

// The running turn's sequence number, or none.
std::optional<std::uint64_t> running_turn(const ProviderConversation& c);
void cancel_pending_settings_on_stop(ProviderConversation& c);
// Whether the session may be asked to change to `model_id` now: a session,
// no running turn, a model it advertises and no change already waiting.
Result<void> check_session_model_change(const ProviderConversation& c, const std::string& model_id);
Result<void> send_acp_frame(ProviderConversation& c, const json::Value& message);
void terminate_acp_provider(ProviderConversation& c);
std::string read_acp_provider_stderr(const ProviderConversation& c);

// Poll steps.
inline constexpr std::string_view provider_stream_ended_text = "Provider protocol stream ended";
inline constexpr std::string_view provider_initialize_timeout_text = "Provider initialization timed out";
// Stops the child and the pending setting changes; with push_acp_transcript_entry the text is
// shown as the stream's end.
void tear_down_provider(ProviderConversation& c, const std::string& text, bool push_entry);
// Ends orphaned git processes in the child's job, once a sweep interval.
void sweep_provider_git_orphans(ProviderConversation& c);
// What a closed stream ends the conversation with: its clean end, or the
// redacted read failure.
std::string closed_stream_text(const ProviderConversation& c, const providers::ClosedFrame& closed);
// The child runs but was not initialised within the time-out.
bool initialize_timed_out(const ProviderConversation& c);

}  // namespace vantoril::agents
