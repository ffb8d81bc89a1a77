#pragma once
// The one interface through which the desks reach an agent's live protocol
// client: the Codex app server, an ACP agent (Kiro CLI, Cursor, OpenCode) or
// Claude Code's stream-JSON wire. Each adapter wraps the client of agents/ and
// owns it; dropping the adapter ends the provider process and its job.
// The client holds what every protocol does; what only some have is asked
// with `as<Capability>()` (desks/agent_capabilities.h). Only the adapters and
// their tests reach a protocol's own client (desks/agent_adapters.h).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/conversation.h"
#include "base/result.h"
#include "desks/agent_capabilities.h"
#include "json/value.h"

namespace vantoril::agents {
struct CodexSession;
class CodexSessionStart;
struct AcpConversation;
struct ClaudeConversation;
}  // namespace vantoril::agents

namespace vantoril::window {

struct ApprovalCard;

// An interrupt's refusal when no turn runs: nothing was sent.
inline constexpr std::string_view kNoTurnRunning = "No turn is running";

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

    // The capability the protocol offers, or null where it lacks it.
    template <class Capability>
    Capability* as() {
        return static_cast<Capability*>(capability(Capability::kId));
    }
    template <class Capability>
    const Capability* as() const {
        return static_cast<const Capability*>(const_cast<AgentClient*>(this)->capability(Capability::kId));
    }

    // ---- start, handshake and stop

    // Takes what the provider sent since the last frame.
    virtual void poll() = 0;
    // The provider is still being launched off the window thread.
    virtual bool starting() const = 0;
    virtual bool exited() const = 0;
    // The handshake is done: the client takes conversation requests.
    virtual bool ready() const = 0;
    // A request of the client waits for its reply.
    virtual bool busy() const = 0;
    virtual bool turn_running() const = 0;
    // A prompt sent now would wait: a turn runs, or the client must first
    // have the replies of its own requests.
    virtual bool prompt_waits() const = 0;
    // The provider session id: the Codex thread or the ACP or Claude session.
    virtual std::optional<std::string> session_id() const = 0;
    // The conversation exists: Codex has a thread and an ACP agent a session;
    // Claude Code names its conversation at launch.
    virtual bool conversation_open() const = 0;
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
    // Interrupts the running turn; refused while none runs.
    virtual Result<void> interrupt() = 0;
    virtual const std::string& project_dir() const = 0;

    // ---- turns and what they show

    // Sends a prompt as a new turn (origin 1 and a delivery for the manager's
    // work); the client's turn number.
    virtual Result<std::uint64_t> send_turn(std::string_view text, std::uint8_t origin,
                                            std::optional<std::uint64_t> delivery) = 0;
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
    // Requests the client sent still wait for their replies.
    virtual bool requests_in_flight() const = 0;

    // ---- models and options the session offers

    virtual std::vector<agents::SessionChoice> models() const = 0;
    virtual std::vector<agents::SessionChoice> modes() const = 0;
    // The model the provider reports; empty when none.
    virtual std::string current_model() const = 0;
    virtual const std::vector<agents::ConfigOption>& config_options() const = 0;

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
    // The notice that holds the conversation while a turn whose frames were
    // lost is awaited; empty when none.
    virtual std::string uncertain_turn_notice() const = 0;
    // The error a viewer's copy of the session shows; empty when none.
    virtual std::string session_error() const = 0;

    // ---- the saved conversation

    // The file the provider keeps for `session_id` where it keeps one.
    virtual std::optional<std::string> locate_saved_session_file(const std::string& session_id) const = 0;
    // The live conversation can be continued later (a Codex thread once its
    // rollout is written).
    virtual bool continuable() const = 0;

private:
    virtual AgentCapability* capability(CapabilityId id) = 0;
};

// The catalogue of a client that keeps one; none for the others.
std::optional<ModelCatalogue> model_catalogue_of(const AgentClient* client);

// The prompts waiting in the provider's queue; none where it keeps no such queue.
inline const std::deque<agents::QueuedUserMessage>* queued_prompts_of(const AgentClient* client) {
    const PromptQueue* queue = client ? client->as<PromptQueue>() : nullptr;
    return queue ? &queue->queued_prompts() : nullptr;
}

std::unique_ptr<AgentClient> make_codex_client(std::unique_ptr<agents::CodexSession> session);
// A Codex client whose session is still starting; its poll takes the start's
// outcome: the session, or the failure sentence as a stopped client's error.
std::unique_ptr<AgentClient> make_starting_codex_client(std::unique_ptr<agents::CodexSessionStart> start);
std::unique_ptr<AgentClient> make_acp_client(agents::AcpConversation conversation);
std::unique_ptr<AgentClient> make_claude_client(agents::ClaudeConversation conversation);

}  // namespace vantoril::window
