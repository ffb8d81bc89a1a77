#pragma once
// The one interface through which the desks reach an agent's live protocol
// client: the Codex app server, an ACP agent (Kiro CLI, Cursor, OpenCode) or
// Claude Code's stream-JSON wire. Each adapter wraps the client of agents/ and
// owns it; dropping the adapter ends the provider process and its job.
// What a protocol offers in its own form (Codex's model catalogue and
// dynamic tools, ACP's advertised session settings, Claude Code's tasks) is
// asked through neutral members that answer nothing where it has none; only
// the adapters and their tests reach a protocol's own client
// (desks/agent_adapters.h).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agents/claude/claude_records.h"
#include "agents/conversation.h"
#include "agents/settings_view.h"
#include "base/result.h"
#include "json/value.h"
#include "storage/conversation_profile.h"
#include "tools/execution/tool_call.h"

namespace vantoril::agents {
struct CodexSession;
class CodexSessionStart;
struct AcpConversation;
struct ClaudeConversation;
struct ProviderTask;
}  // namespace vantoril::agents

namespace vantoril::window {

struct ApprovalCard;

enum class AgentProtocol : std::uint8_t { Codex, Acp, Claude };

// How the session's settings are offered: a model catalogue with efforts and
// permission modes the client keeps itself, its conversation made by a setup
// form (Codex); settings the provider advertises for the session, which a
// setup step creates or loads (ACP); or neither (Claude Code, a Codex client
// still starting).
enum class SettingsForm : std::uint8_t { None, Catalogue, Advertised };

// One reasoning effort the current model offers.
struct EffortLevel {
    std::string effort;
    std::string description;
    bool operator==(const EffortLevel&) const = default;
};

// The catalogue a client keeps itself: its models (id and display name), the
// model and effort the next turn runs with, the current model's efforts and
// the description of both.
struct ModelCatalogue {
    std::vector<agents::SessionChoice> models;
    std::string model;
    std::string effort;
    std::vector<EffortLevel> efforts;
    std::string description;
};

inline constexpr std::string_view kNoEffortCommand = "This provider does not expose Kiro's effort command";

// What the session reports of its context window and plan use.
struct AgentUsage {
    // How the plan's rate limits read: Codex's fixed windows, the provider's
    // own report, or not shown.
    enum class LimitsForm : std::uint8_t { None, Fixed, Reported };
    std::optional<std::uint64_t> context_used;
    std::optional<std::uint64_t> context_window;
    std::optional<double> context_percent;
    std::optional<double> latest_credits;
    json::Value rate_limits;
    bool limit_reached = false;
    LimitsForm form = LimitsForm::None;
};

// One line of the transcript the provider kept: who spoke and what.
struct TranscriptLine {
    std::string_view speaker;
    std::string_view text;
};

class AgentClient {
public:
    virtual ~AgentClient() = default;
    virtual AgentProtocol protocol() const = 0;

    // ---- start, handshake and stop

    // Takes what the provider sent since the last frame.
    virtual void poll() = 0;
    // The provider is still being launched off the window thread.
    virtual bool starting() const { return false; }
    virtual bool exited() const = 0;
    // The handshake is done: the client takes conversation requests.
    virtual bool ready() const = 0;
    // A request of the client waits for its reply.
    virtual bool busy() const = 0;
    virtual bool turn_running() const = 0;
    // The provider session id: the Codex thread or the ACP or Claude session.
    virtual std::optional<std::string> session_id() const = 0;
    // The conversation exists: Codex has a thread and an ACP agent a session;
    // Claude Code names its conversation at launch.
    virtual bool conversation_open() const = 0;
    // The CLI names its conversation at launch: no create step comes before the first prompt.
    virtual bool names_conversation_at_launch() const { return false; }
    // Creates the provider conversation once the client is free for it;
    // nothing while it is not (Claude Code needs none: done at once).
    virtual std::optional<Result<void>> create_conversation(const std::string& model, bool allow_edits) = 0;
    // Asks the provider to continue `target` once the client is free; false
    // while it is not. A refusal becomes the client's last error. Claude Code
    // continues through its launch arguments: asked at once.
    virtual bool ask_resume(const std::string& target, const std::optional<std::string>& session_file,
                            bool allow_edits) = 0;
    // Ends the provider process and its whole process tree.
    virtual void stop() = 0;
    virtual Result<void> interrupt() = 0;
    virtual const std::string& project_dir() const = 0;

    // ---- turns and what they show

    // Sends a prompt as a new turn (origin 1 and a delivery for the manager's
    // work); the client's turn number.
    virtual Result<std::uint64_t> send_turn(std::string_view text, std::uint8_t origin,
                                            std::optional<std::uint64_t> delivery) = 0;
    // The running turn takes a message of the user now, read after the
    // current tool call (Claude Code, with no request waiting).
    virtual bool takes_turn_messages() const { return false; }
    virtual Result<void> send_turn_message(std::string_view) {
        return fail("This provider cannot take a message during a turn; wait or interrupt");
    }
    virtual std::vector<agents::ConversationEntry> take_entries() = 0;
    // The provider's notice to show once, if any.
    virtual std::optional<std::string> take_notice() = 0;
    // A resumed conversation's earlier turns, once the provider gave them
    // back; `shown` says the console already holds them.
    virtual std::optional<std::vector<std::pair<std::string, std::string>>> take_restored_history(bool shown) = 0;
    virtual std::size_t transcript_size() const = 0;
    virtual TranscriptLine transcript_line(std::size_t index) const = 0;
    // The speaker of the agent's own messages in the transcript.
    virtual std::string_view agent_speaker() const = 0;
    virtual bool history_trimmed() const = 0;

    // ---- requests that wait for the user, and the one answer path

    virtual bool has_pending_requests() const = 0;
    // The status line while the oldest request waits.
    virtual std::optional<std::string> awaiting_label() const = 0;
    // The card of every pending request, oldest first; the caller names the agent.
    virtual void add_pending_cards(std::vector<ApprovalCard>& out) const = 0;
    virtual std::vector<json::Value> pending_request_ids() const = 0;
    // Names one pending request exactly; any change of session, turn or request changes it.
    virtual std::string fingerprint(const json::Value& request_id) const = 0;
    // A button's answer: an option id, or a Codex choice number "0"…"4".
    virtual Result<void> answer_choice(const json::Value& request_id, std::string_view answer) = 0;
    virtual Result<void> answer_questions(const json::Value& request_id, const json::Value& answers) = 0;

    // ---- models, modes and settings the session advertises

    // The models and modes the session advertises.
    virtual std::vector<agents::SessionChoice> models() const = 0;
    virtual std::vector<agents::SessionChoice> modes() const = 0;
    // The model the provider reports; empty when none.
    virtual std::string current_model() const = 0;
    // The mode the provider reports; empty when none.
    virtual std::string current_mode() const { return {}; }
    virtual const std::vector<agents::ConfigOption>& config_options() const = 0;
    // The effort the client sets itself (Codex); none where the provider reports it.
    virtual std::optional<std::string> own_effort() const = 0;
    virtual std::optional<std::string> reported_effort() const = 0;
    // Setting changes sent and not yet acknowledged.
    virtual bool settings_pending() const = 0;
    // A sent change of `setting` awaits its acknowledgement.
    virtual bool setting_pending(const std::string&) const { return false; }
    virtual Result<void> send_session_setting(const std::string&, const std::string&) {
        return fail("Provider is not ready");
    }
    // The permissions the next turn runs with, where the client applies them.
    virtual void apply_permissions(std::optional<storage::Permissions> permissions) = 0;
    // The effort the next turn runs with, where the client sets it itself (Codex).
    virtual void apply_effort(const std::string&) {}

    // ---- usage, errors and activity

    virtual AgentUsage usage() const = 0;
    virtual bool has_error() const = 0;
    // Why the conversation takes no prompt at all; empty while it takes them.
    virtual std::string fatal_error() const = 0;
    // The client's error that setup shows, if any.
    virtual std::optional<std::string> setup_error() const = 0;
    // The provider's error, else its latest activity.
    virtual std::string detail_line() const = 0;
    // What the running turn does now, if the provider said.
    virtual std::optional<std::string> current_activity() const = 0;
    // The dismissible error line of the desk.
    virtual std::string& last_error() = 0;
    virtual std::string read_stderr() const = 0;

    // ---- the saved conversation

    // The file the provider writes the conversation to, as it reported it.
    virtual std::optional<std::string> reported_session_file() const = 0;
    // The file the provider keeps for `session_id` where it keeps one.
    virtual std::optional<std::string> saved_session_file(const std::string& session_id) const = 0;
    // The live conversation can be continued later (a Codex thread once its
    // rollout is written).
    virtual bool continuable() const = 0;

    // ---- what the provider keeps beside the conversation

    // Refuses every tool call the provider queued for the window, as not
    // executable by this build; nothing where the provider queues none.
    virtual void refuse_queued_tool_calls() {}
    // The provider takes another agent's message into the running conversation.
    virtual bool takes_peer_messages() const { return false; }
    virtual Result<void> send_peer_message(std::string_view, std::string_view) {
        return fail("This provider takes no peer messages");
    }
    // The conversation moves with an account switch: the new account's
    // session continues it from the file the client reported.
    virtual bool moves_with_account() const { return false; }
    // The provider advertised loading a saved session by its id (ACP's loadSession).
    virtual bool loads_saved_sessions() const { return false; }
    // An ACP session made new in this run that nothing was sent to yet and
    // that shows no activity.
    virtual bool fresh_session() const { return false; }
    // The provider's own background tasks; none where it keeps none.
    virtual const std::vector<agents::ProviderTask>* provider_tasks() const { return nullptr; }
    // The prompts written during a running turn that wait in the provider's
    // queue, oldest first; none where the provider keeps no such queue.
    virtual const std::deque<agents::QueuedUserMessage>* queued_prompts() const { return nullptr; }
    // Asks the provider to stop one of its tasks, or to move the running
    // work (`tool_use`'s, or the foreground's) to the background.
    virtual Result<void> stop_provider_task(std::string_view) { return fail("This provider does not expose its tasks"); }
    virtual Result<void> background_provider_task(const std::optional<std::string>&) {
        return fail("This provider does not expose its tasks");
    }

    // ---- settings in the protocol's own form

    virtual SettingsForm settings_form() const { return SettingsForm::None; }
    // The session takes the "mode", "model" and "config:<id>" settings it
    // advertises, each sent to the provider and acknowledged later.
    bool sends_session_settings() const { return settings_form() == SettingsForm::Advertised; }
    // The catalogue of a Catalogue client; none for the others.
    virtual std::optional<ModelCatalogue> model_catalogue() const { return std::nullopt; }
    // Sets the catalogue's model, or its effort (the level set comes back),
    // for the next turn.
    virtual Result<void> set_own_model(std::string_view) { return fail("Provider is not ready"); }
    virtual Result<std::string> set_own_effort(std::string_view) { return fail("Provider is not ready"); }
    // The settings an Advertised session offers, with the changes sent and
    // its last settings error; none for the others.
    virtual std::optional<agents::SettingsView> advertised_settings() const { return std::nullopt; }
    // The last refused setting change, which the user may dismiss; none
    // where the conversation keeps no such line.
    virtual std::string* setting_error() { return nullptr; }
    // How permission requests are answered without asking (0 ask, 1 allow,
    // 2 reject), where the client answers them itself.
    virtual std::uint8_t* permission_policy() { return nullptr; }
    // Asks the provider's own effort command to show (no level) or set the
    // reasoning effort; its answer comes back as a notice.
    virtual Result<void> ask_effort_command(const std::optional<std::string>&) {
        return fail(std::string(kNoEffortCommand));
    }

    // ---- the setup form's steps, sent at once

    // Creates the conversation with `model` and edits allowed or not; loads
    // the saved conversation `target` (its file beside, when known).
    virtual Result<void> create_conversation_now(const std::string&, bool) { return fail("Provider is not ready"); }
    virtual Result<void> load_saved_conversation_now(const std::string&, const std::optional<std::string>&) {
        return fail("Provider is not ready");
    }
    // Where the provider's CLI was found, shown beside a setup error; empty
    // where the client does not say.
    virtual std::string location_label() const { return {}; }

    // ---- what a running turn shows

    // The tool calls of the running turn (id and title), oldest first, and
    // the provider's recent activity lines; none where the client keeps none.
    virtual const std::deque<std::pair<std::string, std::string>>* turn_tool_calls() const { return nullptr; }
    virtual const std::deque<std::string>* activity_timeline() const { return nullptr; }
    // Requests the client sent still wait for their replies.
    virtual bool requests_in_flight() const { return false; }
    // The notice that holds the conversation while a turn whose frames were
    // lost is awaited; empty when none.
    virtual std::string uncertain_turn_notice() const { return {}; }
    // The session's settings as a viewer reads them, whichever way the
    // provider takes them; none for a Codex session.
    virtual std::optional<agents::SettingsView> session_settings_view() const { return std::nullopt; }
    // The error a viewer's copy of the session shows; empty when none.
    virtual std::string session_error() const { return fatal_error(); }

    // ---- requests a viewer answers

    // Pending requests take a decision ("accept" or "decline") from a viewer,
    // and a question's answers always come as JSON; otherwise a viewer names
    // one of the option ids the card's buttons carry.
    virtual bool answers_by_decision() const { return false; }
    // The button answer of a viewer's decision; none for another word.
    virtual std::optional<std::string> decision_answer(std::string_view) const { return std::nullopt; }

    // ---- tools the window offers the provider

    // The provider queues its calls of the window's tools for the window to
    // answer: the oldest taken, and the answer sent (a value or a refusal's
    // text; or a text, marked as an error or not).
    virtual bool answers_tool_calls() const { return false; }
    virtual std::optional<tools::ToolCall> take_tool_call() { return std::nullopt; }
    virtual Result<void> answer_tool_call(const tools::ToolCall&, const std::variant<json::Value, std::string>&) {
        return fail("Provider is not ready");
    }
    virtual Result<void> answer_tool_call_text(const tools::ToolCall&, bool, std::string_view) {
        return fail("Provider is not ready");
    }
    // Content items (text and images) as the answer.
    virtual Result<void> answer_tool_call_items(const tools::ToolCall&, bool, json::Array) {
        return fail("Provider is not ready");
    }
};

std::unique_ptr<AgentClient> make_codex_client(std::unique_ptr<agents::CodexSession> session);
// A Codex client whose session is still starting; its poll takes the start's
// outcome: the session, or the failure sentence as a stopped client's error.
std::unique_ptr<AgentClient> make_starting_codex_client(std::unique_ptr<agents::CodexSessionStart> start);
std::unique_ptr<AgentClient> make_acp_client(agents::AcpConversation conversation);
std::unique_ptr<AgentClient> make_claude_client(agents::ClaudeConversation conversation);

}  // namespace vantoril::window
