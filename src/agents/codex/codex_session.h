#pragma once
// One Codex conversation over `codex app-server --stdio`: the child and its
// pipes, the client requests, the frame poll and the conversation state the
// window reads. Everything here runs on the thread that owns the session.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/codex/codex_environment.h"
#include "agents/codex/codex_models.h"
#include "agents/conversation.h"
#include "json/value.h"
#include "platform/process.h"
#include "base/result.h"
#include "providers/locate.h"
#include "providers/provider_io.h"
#include "providers/provider_process.h"

namespace vantoril::agents {

using CodexClock = std::chrono::steady_clock;

inline constexpr std::size_t codex_pending_request_limit = 32;
inline constexpr std::size_t codex_frame_byte_limit = providers::provider_message_limit;
inline constexpr std::size_t codex_poll_item_limit = 128;
inline constexpr std::size_t codex_prompt_byte_limit = 65536;
inline constexpr std::size_t codex_display_line_limit = 500;
inline constexpr std::size_t codex_display_byte_limit = 524288;
inline constexpr std::size_t codex_running_item_limit = 64;
inline constexpr std::size_t codex_completed_item_limit = 512;
inline constexpr std::size_t codex_model_cursor_limit = 20;
inline constexpr std::chrono::seconds codex_startup_deadline{20};
inline constexpr std::chrono::seconds codex_restore_deadline{120};
inline constexpr std::string_view codex_redaction_marker = "[redacted]";

enum class CodexPermissions { ReadOnly, Workspace, Auto, FullAccess };

struct CodexTurnContext {
    std::optional<std::uint64_t> delivery;
    std::uint64_t seq = 0;
    std::uint8_t origin = 0;
    bool operator==(const CodexTurnContext&) const = default;
};

// The delivery a turn answers, or undelivered.
inline DeliveryRef delivery_of(const CodexTurnContext& context) {
    return context.delivery ? DeliveryRef::delivery(*context.delivery) : DeliveryRef::undelivered();
}

struct CodexServerRequest {
    std::string method;
    json::Value id;
    json::Value params;
};

// A call of one of the session's dynamic tools, waiting for its result.
struct CodexToolCall {
    std::string call_id;
    std::string tool;
    json::Value request_id;
    json::Value arguments;
    bool operator==(const CodexToolCall&) const = default;
};

// What was answered to a call: a repeated call with the same tool and
// arguments gets the same result without running the tool again.
struct CodexToolReceipt {
    std::string tool;
    json::Value arguments;
    json::Value result;
};

inline constexpr std::size_t codex_tool_call_queue_limit = 16;
inline constexpr std::size_t codex_tool_receipt_limit = 512;

struct CommandDetails {
    std::optional<std::int64_t> exit_code;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::string> command;
    std::optional<std::string> cwd;
    bool operator==(const CommandDetails&) const = default;
};

struct CodexDisplayLine {
    std::string speaker;
    std::string text;
    std::optional<std::string> item_id;
    bool operator==(const CodexDisplayLine&) const = default;
};

struct CodexRunningItem {
    std::string id;
    std::string label;
};

// The Codex child and its pipes: the same record and worker threads as the
// ACP and Claude children, so one launch and one frame writer serve all three.
using CodexProcess = providers::ProviderProcess;

struct CodexSession {
    // Transport and requests.
    CodexProcess process;
    std::uint64_t next_request_id = 1;
    std::map<std::uint64_t, std::string> pending_requests;
    std::map<std::uint64_t, CodexTurnContext> pending_turn_starts;
    std::vector<std::string> secrets;
    CodexClock::time_point started_at{};
    std::function<CodexClock::time_point()> now = [] { return CodexClock::now(); };

    // Readiness and account.
    bool state = false;  // ready for threads and turns
    bool busy = false;
    bool login_settled = false;
    std::optional<std::string> isolated_api_key;
    platform::VariableList account_env;
    json::Value account;
    json::Value rate_limits;
    bool account_known = false, rate_limits_known = false, usage_limit_reached = false;

    // Thread and turn.
    std::optional<std::string> thread_id;
    std::optional<std::string> turn_id;
    std::optional<CodexTurnContext> current_turn;
    std::uint64_t turn_counter = 1;
    bool turn_start_reported = false;
    std::optional<std::string> restore_thread_id;
    std::optional<std::string> rollout_path;
    std::optional<std::string> uncertain_turn_id;
    std::string lost_frame_notice;
    std::string last_error;
    bool history_imported = false, history_truncated = false;

    // Settings: model, effort, reported effort and the catalogue.
    CodexModelSettings settings;
    std::optional<CodexPermissions> permission_mode;
    std::vector<std::string> model_cursors;

    // Tools and server requests: the app's tools as the caller gave them, the
    // plugins' tools of the launch environment, and both as a thread gets them.
    std::vector<json::Value> catalogue_tools;
    std::vector<json::Value> plugin_tools;
    std::vector<json::Value> dynamic_tools;
    std::deque<CodexServerRequest> pending_server_requests;
    std::deque<CodexToolCall> tool_call_queue;
    std::map<std::string, CodexToolReceipt> tool_receipts;

    // Display.
    ConversationEntries entries;
    std::deque<CodexDisplayLine> display_lines;
    std::size_t display_bytes = 0;
    std::vector<CodexRunningItem> running_items;
    std::deque<std::string> completed_item_ids;
    std::optional<std::uint64_t> token_usage_total, context_window;

    // Location.
    std::string project_dir;
    std::string location_label;
    std::optional<WslLocation> wsl_location;
    std::optional<std::filesystem::path> codex_home;
};

// --- Start-up and transport. ---

// Prepares the environment from `overrides` (an account's entries, then the
// launch's; none are read from settings here), launches, and sends initialize.
// `catalogue_tools` are the app's tools, offered to each thread as dynamic tools.
Result<std::unique_ptr<CodexSession>> start_codex_session(const providers::Command& provider,
                                                          const std::string& project_dir,
                                                          const platform::VariableList& overrides,
                                                          std::vector<json::Value> catalogue_tools);
// A session that only shakes hands: it offers no tools.
Result<std::unique_ptr<CodexSession>> start_codex_session_for_check(const providers::Command& provider,
                                                                    const std::string& project_dir);
// `server_args` declare MCP servers ("-c" overrides) after "app-server --stdio".
Result<providers::ProviderProcess> launch_codex_app_server(const providers::Command& provider,
                                                           const std::string& project_dir,
                                                           const platform::VariableList& prepared,
                                                           const std::vector<std::string>& server_args);
// Fills the session from a launched process and the prepared environment
// (steps shared with tests, which pass a process without a child).
Result<std::unique_ptr<CodexSession>> open_codex_session(providers::ProviderProcess process,
                                                         const std::string& project_dir,
                                                         const platform::VariableList& prepared,
                                                         std::vector<json::Value> catalogue_tools);

Result<void> send_codex_frame(CodexSession& session, json::Value value);
Result<void> send_codex_request(CodexSession& session, std::string method, json::Value params);

void push_codex_transcript_entry(CodexSession& session, ConversationEvent event, bool turn_present,
                                 std::uint64_t turn_seq, std::optional<std::string> text = std::nullopt,
                                 std::optional<std::uint64_t> number = std::nullopt, CommandDetails details = {});
void push_codex_event_entry(CodexSession& session, ConversationEvent event, bool turn_present,
                            std::uint64_t turn_seq);
std::vector<ConversationEntry> take_codex_transcript_entries(CodexSession& session);

CommandDetails read_command_execution_details(const json::Value& item);
// True when the two tools' "name" members differ as JSON values (absent is null).
bool tool_name_differs(const json::Value& a, const json::Value& b);
// The catalogue tools, then the plugin tools; a later tool replaces an earlier
// one of the same name.
void prepare_codex_dynamic_tools(CodexSession& session);
// The notice of a resumed thread that lacks the `missing` plugin tools; its
// agent can reach them through quarryden_plugin when the thread holds it.
std::string resumed_thread_tools_notice(const std::vector<std::string>& missing, bool plugin_tool_held);
// The string "text" of each element of a history item's "content", in order.
std::vector<std::string> collect_item_texts(const json::Value& content);
// The BRINMARSH_ISOLATED_ACCOUNT and CODEX_HOME entries of a launch environment, in order.
platform::VariableList select_isolation_variables(const platform::VariableList& env);
// The non-empty values of the entries whose name holds "KEY" or "TOKEN", in order.
std::vector<std::string> collect_secret_values(const platform::VariableList& env);
// The ids of the pending "turn/start", "turn/steer" and "turn/interrupt" requests, ascending.
std::vector<std::uint64_t> collect_turn_request_ids(const std::map<std::uint64_t, std::string>& pending);
// The newest line spoken by "You" or "Codex"; none when there is none.
const CodexDisplayLine* find_last_speaker_entry(const std::deque<CodexDisplayLine>& lines);
std::string read_codex_provider_stderr(const CodexSession& session);
void redact_json_strings(json::Value& value, const std::vector<std::string>& secrets);
std::string redact_secret_text(std::string_view text, std::string_view secret);
std::string redact_secrets(std::string text, const std::vector<std::string>& secrets);
void stop_codex_session(CodexSession& session);
void terminate_codex_process(CodexSession& session);
std::string codex_path_for_display(const CodexSession& session, std::string_view path);
// Where a session in this folder runs: "WSL · <distribution> · Linux Codex and
// login" for a WSL folder, else "Local · <folder>".
std::string codex_location_label(std::string_view project_dir);
json::Value unavailable_account_value();

// --- Threads and turns. ---

Result<void> start_codex_thread(CodexSession& session, std::string model, bool allow_edits);
Result<void> resume_codex_thread(CodexSession& session, const std::string& thread_id, bool allow_edits,
                                 const std::optional<std::string>& saved_file);
Result<std::uint64_t> start_codex_turn(CodexSession& session, std::string_view prompt, std::uint8_t origin,
                                       std::optional<std::uint64_t> delivery);
Result<void> send_codex_prompt_text(CodexSession& session, std::string_view prompt);
Result<void> send_codex_peer_message(CodexSession& session, std::string_view sender, std::string_view message);
Result<void> interrupt_codex_turn(CodexSession& session);
void apply_codex_turn_policies(const std::optional<CodexPermissions>& mode, json::Object& params);
// "approvalPolicy" and "sandbox" of a thread request.
void apply_codex_thread_policies(const std::optional<CodexPermissions>& mode, bool allow_edits, json::Object& params);

// --- What the server sends. ---

void poll_codex_session(CodexSession& session);

inline constexpr std::string_view codex_lost_request_text =
    "Quarryden lost this turn's protocol state and cannot decide this request";
inline constexpr std::string_view codex_lost_turn_notice =
    "A frame was lost while a turn was running. Quarryden asked the provider to stop that turn and is waiting for it "
    "to confirm; no new turn can be sent until then, or press Stop.";
inline constexpr std::string_view codex_uncertain_turn_ended =
    "The provider reported that the uncertain turn has ended; this conversation is available again";
// Gives up the running turn's protocol state: waiting requests are refused,
// the turn ends as lost; with `interrupt` the provider is asked to stop it
// and new turns wait until it confirms.
void abandon_codex_turn_state(CodexSession& session, bool interrupt);
// While a turn's end is awaited: consumes the notifications of that turn.
bool filter_uncertain_turn_notification(CodexSession& session, const std::string& method, const json::Value& params);
void handle_codex_notification(CodexSession& session, const std::string& method, const json::Value& params);
void append_codex_display_line(CodexSession& session, std::string speaker, std::string text,
                               std::optional<std::string> item_id);
std::string describe_codex_item(const json::Value& item);

}  // namespace vantoril::agents
