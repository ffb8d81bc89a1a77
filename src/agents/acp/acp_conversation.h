#pragma once
// One conversation with an Agent Client Protocol agent (Kiro CLI, Cursor,
// OpenCode): the protocol's request bookkeeping over a provider conversation.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agents/provider_conversation.h"
#include "base/result.h"
#include "json/value.h"
#include "platform/process.h"
#include "providers/locate.h"

namespace vantoril::agents {

// Limits.
inline constexpr std::size_t acp_request_limit = 32;           // outstanding client requests
inline constexpr std::size_t acp_prompt_limit = 65536;         // prompt bytes
inline constexpr std::size_t acp_turn_tool_calls = 64;
inline constexpr std::size_t acp_pending_permissions = 32;
inline constexpr std::size_t acp_permission_options = 16;
inline constexpr std::size_t acp_config_options = 16;

// The extension prefix of Kiro's own methods.
inline constexpr std::string_view kiro_extension_prefix = "_kiro.dev/";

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

// One conversation with an ACP agent (Kiro CLI, Cursor, OpenCode).
struct AcpConversation : ProviderConversation {
    // Protocol bookkeeping.
    std::uint64_t next_request_id = 1;
    std::map<std::uint64_t, PendingRequest> pending_requests;
    bool fresh_session = false;
    std::optional<std::string> kiro_home;
    bool kiro_effort_requested = false;
};

// ---- Tool output ----

void collect_tool_output_texts(const json::Value& value, std::vector<std::string>& out);
// Some byte other than a space, tab, line feed, vertical tab, form feed or carriage return.
bool has_non_whitespace(std::string_view s);

// ---- Transport ----

// Prepares the launch environment for the candidate profile and starts the
// provider child with `extra_args` in the project folder; `switches` are the
// program's own settings for the CLI (no secrets, never redacted).
Result<providers::ProviderProcess> launch_acp_provider_process(const providers::Command& launch,
                                                               const std::string& project_dir,
                                                               const platform::VariableList& launch_env,
                                                               const std::vector<std::string>& extra_args,
                                                               const platform::VariableList& switches = {});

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
// The file in which the provider keeps the saved session `session_id`: Kiro's
// <home>/sessions/cli/<id>.json when the id is ASCII letters, digits and "-"
// and the file exists; none for the other providers.
std::optional<std::string> locate_saved_session_file(const AcpConversation& c, const std::string& session_id);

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
void handle_lost_acp_frame(AcpConversation& c, const providers::DiscardedFrame& frame);

// ---- Permission answers ----

// Sends the chosen option of the pending request `request_id` (matched as a
// JSON value), queues its ApprovalResolved and drops every request of that id.
Result<void> answer_acp_permission_request(AcpConversation& c, const json::Value& request_id,
                                           std::string_view option_id);
// ACP agents ask no questions through this client: always refused.
Result<void> answer_acp_questions(AcpConversation& c, const json::Value& request_id, const json::Value& answers);
// With the allow or reject auto-mode, answers the newest request with its
// first "allow_once" or "reject_once" option.
void auto_answer_acp_permission(AcpConversation& c);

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
