// ACP agents (Kiro CLI, Cursor, OpenCode) and Claude Code behind the desks'
// agent-client interface: what their shared provider conversation answers,
// then what each wire does its own way.
#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_launch.h"
#include "agents/claude/claude_prompt.h"
#include "agents/claude/claude_wire.h"
#include "agents/permission_requests.h"
#include "desks/agent_adapters.h"
#include "desks/agent_approvals.h"
#include "desks/agent_client.h"
#include "json/writer.h"

namespace vantoril::window {
namespace {

// What an ACP and a Claude conversation answer alike, over the provider
// conversation they share.
template <class Conversation>
class ConversationClient : public AgentClient, public ReportedSettings, public TurnActivity {
public:
    // The conversation is held by value, so the pointers given out by acp_of() and claude_of()
    // stay valid for as long as the client exists.
    explicit ConversationClient(Conversation conversation) : c_(std::move(conversation)) {}

    bool exited() const override { return c_.process.exited; }
    bool ready() const override { return c_.initialized; }
    bool busy() const override { return c_.busy; }
    bool turn_running() const override { return c_.active_turn.has_value(); }
    // A prompt also waits for the replies of the client's own requests.
    bool prompt_waits() const override { return turn_running() || c_.busy; }
    bool starting() const override { return false; }
    std::optional<std::string> session_id() const override { return c_.session_id; }
    const std::string& project_dir() const override { return c_.project_dir; }

    std::vector<agents::ConversationEntry> take_entries() override { return c_.display.take_acp_transcript_entries(); }
    std::optional<std::string> take_notice() override {
        std::optional<std::string> notice = std::move(c_.display.pending_notice);
        // Moving out of an optional leaves it holding an emptied string. Without the reset the
        // next call would return that as another notice.
        c_.display.pending_notice.reset();
        return notice;
    }
    std::optional<std::vector<std::pair<std::string, std::string>>> take_restored_history(bool) override {
        if (!c_.display.transcript_reloaded) return std::nullopt;
        // The flag is cleared before the messages are looked at, so each reload is reported at
        // most once, even one that brought no messages. That is why the caller's argument is not
        // needed here.
        c_.display.transcript_reloaded = false;
        if (c_.display.messages.empty()) return std::nullopt;
        std::vector<std::pair<std::string, std::string>> history;
        for (const auto& message : c_.display.messages) history.emplace_back(message.speaker, message.text);
        return history;
    }
    std::size_t transcript_size() const override { return c_.display.messages.size(); }
    TranscriptLine transcript_line(std::size_t index) const override {
        // The index is not checked and must be below transcript_size().
        const auto& message = c_.display.messages[index];
        return {message.speaker, message.text};
    }
    bool history_trimmed() const override { return c_.display.history_trimmed; }

    bool has_pending_requests() const override { return !c_.display.pending_permissions.empty(); }
    std::optional<std::string> awaiting_label() const override {
        if (c_.display.pending_permissions.empty()) return std::nullopt;
        return "Awaiting tool permission";
    }
    void add_pending_cards(std::vector<ApprovalCard>& out) const override {
        for (const auto& pending : c_.display.pending_permissions) {
            ApprovalCard card;
            // Before the provider has named a session the card carries an empty session id.
            card.session_id = c_.session_id.value_or("");
            card.request_id = json::write_compact(pending.request_id);
            // fingerprint() uses the same function, so a card can later be compared with the
            // request it was made from.
            card.fingerprint = agents::fingerprint_acp_permission_request(c_, pending.request_id);
            // The presence of tool input is what makes a request a question. The same test picks
            // the heading, and the input itself is passed on as the card's questions further down.
            card.kind = pending.tool_input ? NoticeKind::Question : NoticeKind::Permission;
            card.heading = pending.tool_input ? "The agent has a question" : "Tool permission required";
            card.kind_line = pending.title;
            // A button's answer is the provider's own option id, which answer_choice() passes on
            // as it is, not a number as with Codex. The explanation is left empty.
            for (const auto& option : pending.options)
                card.buttons.push_back({option.name, {}, option.option_id, option.kind});
            card.questions = pending.tool_input;
            out.push_back(std::move(card));
        }
    }
    std::vector<json::Value> pending_request_ids() const override {
        std::vector<json::Value> ids;
        for (const auto& pending : c_.display.pending_permissions) ids.push_back(pending.request_id);
        return ids;
    }
    std::string fingerprint(const json::Value& request_id) const override {
        return agents::fingerprint_acp_permission_request(c_, request_id);
    }
    Result<void> answer_questions(const json::Value& request_id, const json::Value& answers) override {
        return agents::answer_acp_questions(c_, request_id, answers);
    }

    std::vector<agents::SessionChoice> models() const override { return c_.models; }
    std::vector<agents::SessionChoice> modes() const override { return c_.modes; }
    std::string current_model() const override { return c_.current_model; }
    const std::vector<agents::ConfigOption>& config_options() const override { return c_.config_options; }

    // Fills in what both wires keep in the shared display state. The form comes from
    // limits_form(), which each derived client defines, and limit_reached stays at its default for
    // a derived class to set.
    AgentUsage usage() const override {
        AgentUsage u;
        u.context_used = c_.display.context_used_tokens;
        u.context_window = c_.display.context_window_tokens;
        u.context_percent = c_.display.context_percent;
        u.latest_credits = c_.display.metered_usage;
        u.rate_limits = c_.display.rate_limits;
        u.form = limits_form();
        return u;
    }
    // A failed setting is not counted here, so setup_error() can return a text while this is
    // false.
    bool has_error() const override { return !c_.display.fatal_error.empty() || !c_.display.last_error.empty(); }
    std::string fatal_error() const override { return c_.display.fatal_error; }
    // The order decides which text is shown when several are set: the setting's error, then the
    // fatal error, then the last error.
    std::optional<std::string> setup_error() const override {
        if (!c_.setting_error.empty()) return c_.setting_error;
        if (!c_.display.fatal_error.empty()) return c_.display.fatal_error;
        if (!c_.display.last_error.empty()) return c_.display.last_error;
        return std::nullopt;
    }
    // What the provider does now names the running turn only; a finished
    // turn leaves its errors.
    std::string detail_line() const override {
        if (!c_.display.fatal_error.empty()) return c_.display.fatal_error;
        if (!c_.display.last_error.empty()) return c_.display.last_error;
        // The empty check must stay in front of back(), which is undefined on an empty deque.
        if (c_.active_turn && !c_.display.recent_activity.empty()) return c_.display.recent_activity.back();
        return {};
    }
    // Unlike detail_line(), this does not ask whether a turn is running, so after a turn it can
    // still return the last activity recorded.
    std::optional<std::string> current_activity() const override {
        if (c_.display.recent_activity.empty()) return std::nullopt;
        return c_.display.recent_activity.back();
    }
    // Callers can write or clear the error through this reference. setting_error() and
    // permission_policy() give the same direct access to their fields.
    std::string& last_error() override { return c_.display.last_error; }
    std::string read_stderr() const override { return agents::read_acp_provider_stderr(c_); }
    bool continuable() const override { return true; }
    std::string session_error() const override { return c_.display.fatal_error; }

    std::string current_mode() const override { return c_.current_mode; }
    std::optional<std::string> reported_effort() const override { return c_.reported_effort; }
    bool settings_pending() const override { return !c_.pending_settings.empty(); }
    bool setting_pending(const std::string& setting) const override { return c_.pending_settings.count(setting) != 0; }
    std::string& setting_error() override { return c_.setting_error; }
    std::uint8_t& permission_policy() override { return c_.display.permission_auto_mode; }
    agents::SettingsView settings_view() const override { return agents::provider_settings_view(c_); }

    // This and activity_timeline() return the conversation's own containers, not copies, so what
    // must outlast the next poll() has to be copied.
    const std::deque<std::pair<std::string, std::string>>& turn_tool_calls() const override {
        return c_.turn_tool_calls;
    }
    const std::deque<std::string>& activity_timeline() const override { return c_.display.recent_activity; }

    Conversation& conversation() { return c_; }

protected:
    // Called from the shared usage(), so a new derived client has to say how its limits are to be
    // shown before it compiles.
    virtual AgentUsage::LimitsForm limits_form() const = 0;

    // Protected so that the derived clients can pass the whole conversation to the functions of
    // their own wire.
    Conversation c_;
};

// Adds the ACP wire to the shared client: sessions are created or loaded by explicit requests, and
// settings are sent by name. One class serves several providers, so differences between them are
// decided at run time from c_.provider.
class AcpClient final : public ConversationClient<agents::AcpConversation>,
                        public SessionSetup,
                        public EffortCommand {
public:
    using ConversationClient::ConversationClient;

    void poll() override { agents::run_acp_conversation(c_); }
    bool conversation_open() const override { return c_.session_id.has_value(); }

    std::optional<Result<void>> create_conversation(const std::string&, bool) override {
        // Nullopt means nothing was sent, because the agent is not initialised, is busy, has a
        // turn or already has a session. The model and edit arguments are not used when an ACP
        // session is created.
        if (!c_.initialized || c_.busy || c_.active_turn || c_.session_id) return std::nullopt;
        return agents::create_acp_session(c_);
    }
    bool ask_resume(const std::string& target, const std::optional<std::string>& session_file, bool) override {
        // False means the load was not asked for yet. After asking, the answer is true even on
        // failure, and the failure's text goes to last_error.
        if (!c_.initialized || c_.busy) return false;
        auto asked = agents::load_acp_saved_session(c_, target, session_file);
        if (!asked) c_.display.last_error = asked.error();
        return true;
    }
    void stop() override { agents::stop_acp_session(c_); }
    // A cancel would be sent to no turn.
    Result<void> interrupt() override {
        if (!turn_running()) return fail(std::string(kNoTurnRunning));
        return agents::cancel_acp_turn(c_);
    }

    Result<std::uint64_t> send_turn(std::string_view text, std::uint8_t origin,
                                    std::optional<std::uint64_t> delivery) override {
        // A prompt without a delivery number is marked explicitly as undelivered, so a missing
        // number is not mistaken for a real one such as 0.
        return agents::send_acp_prompt(c_, text, origin,
                                       delivery ? agents::DeliveryRef::delivery(*delivery)
                                                : agents::DeliveryRef::undelivered());
    }
    std::string_view agent_speaker() const override { return agents::acp_provider_speaker(c_.provider); }
    Result<void> answer_choice(const json::Value& request_id, std::string_view answer) override {
        return agents::answer_acp_permission_request(c_, request_id, answer);
    }

    agents::SettingsView advertised_settings() const override { return agents::provider_settings_view(c_); }
    Result<void> send_session_setting(const std::string& setting, const std::string& value) override {
        // Options share one namespace with "mode" and "model", and the prefix keeps them apart:
        // "config:mode" sets an option called "mode", while plain "mode" switches the session's
        // mode.
        constexpr std::string_view kConfigPrefix = "config:";
        if (setting == "mode") return agents::set_acp_session_mode(c_, value);
        if (setting == "model") return agents::set_acp_session_model(c_, value);
        if (setting.starts_with(kConfigPrefix))
            return agents::set_acp_config_option(c_, setting.substr(kConfigPrefix.size()), value);
        return fail("Unknown provider setting");
    }

    // Kiro keeps a session's transcript under its home's sessions/cli.
    std::optional<std::string> locate_saved_session_file(const std::string& session_id) const override {
        return agents::locate_saved_session_file(c_, session_id);
    }

    // This runs the Kiro command without looking at the provider; capability() withholds the
    // interface from the others.
    Result<void> ask_effort_command(const std::optional<std::string>& level) override {
        return agents::run_kiro_effort_command(c_, level);
    }
    // Goes straight to the request without the checks of create_conversation(), so the caller gets
    // a Result in every case. load_saved_session_now() relates to ask_resume() in the same way,
    // except that it returns the error instead of storing it.
    Result<void> create_session_now() override { return agents::create_acp_session(c_); }
    Result<void> load_saved_session_now(const std::string& target,
                                        const std::optional<std::string>& session_file) override {
        return agents::load_acp_saved_session(c_, target, session_file);
    }
    bool requests_in_flight() const override { return !c_.pending_requests.empty(); }
    // A prompt given up after a lost frame waits for the provider's confirmation.
    std::string uncertain_turn_notice() const override {
        // The pending request decides whether there is a notice, and the fatal error only supplies
        // its text. Once the abandoned prompt has left the map this returns an empty string, even
        // if the fatal error is still set.
        for (const auto& [id, request] : c_.pending_requests)
            if (request.kind == agents::PendingRequest::Kind::AbandonedPrompt) return c_.display.fatal_error;
        return {};
    }
    bool loads_saved_sessions() const override { return c_.supports_load_session; }
    bool fresh_session() const override {
        // Untouched: nothing kept or trimmed, nothing waiting for an answer, no fatal error.
        return c_.fresh_session && c_.session_id && !c_.busy && !c_.active_turn && c_.display.messages.empty() &&
               !c_.display.history_trimmed && c_.display.pending_permissions.empty() && c_.display.fatal_error.empty();
    }

private:
    AgentUsage::LimitsForm limits_form() const override { return AgentUsage::LimitsForm::None; }
    // Only Kiro CLI has the effort command.
    AgentCapability* capability(CapabilityId id) override {
        // The class inherits EffortCommand whatever its provider is, so this test has to come
        // before the general offer, which looks at types and not at the provider.
        if (id == CapabilityId::EffortCommand && c_.provider != agents::AcpProvider::Kiro) return nullptr;
        return offer<ReportedSettings, TurnActivity, SessionSetup, EffortCommand>(*this, id);
    }
};

// Adds the Claude wire to the shared client. It has no step that creates or loads a session, so it
// does not offer SessionSetup. In exchange it offers background tasks and a queue of messages for
// the running turn.
class ClaudeClient final : public ConversationClient<agents::ClaudeConversation>,
                           public BackgroundTasks,
                           public PromptQueue,
                           public NativeTools {
public:
    using ConversationClient::ConversationClient;

    // The conversation exists once the CLI is initialised; no create step
    // waits for it.
    void poll() override {
        agents::run_claude_conversation(c_);
        // Tested after the run, so an initialisation that arrives in this poll is used in it. The
        // adoption is repeated on every idle poll, not done once, so it has to tolerate a session
        // that is already adopted.
        if (c_.initialized && !c_.busy) agents::adopt_claude_session(c_);
    }
    bool conversation_open() const override { return c_.session_id.has_value(); }
    AgentUsage usage() const override {
        // The qualified name is needed, since a plain usage() would call this override again
        // without end. limits_form() inside the base version still resolves to this class.
        AgentUsage u = ConversationClient::usage();
        u.limit_reached = c_.wire.usage_limit_reached;
        return u;
    }

    // Claude Code names its conversation at launch; once the CLI is
    // initialised the conversation takes that name, nothing is sent.
    std::optional<Result<void>> create_conversation(const std::string&, bool) override {
        // Nullopt tells the caller that the CLI is not ready for it yet. Past this check the
        // result is a success in every case.
        if (!c_.initialized || c_.busy) return std::nullopt;
        agents::adopt_claude_session(c_);
        return Result<void>{};
    }
    // Claude Code continues a conversation through its launch arguments.
    bool ask_resume(const std::string&, const std::optional<std::string>&, bool) override { return true; }
    void stop() override {
        agents::terminate_acp_provider(c_);
        agents::cancel_pending_settings_on_stop(c_);
        // Comes last, so a fatal error recorded by either call above does not outlast the stop.
        // last_error is not cleared here.
        c_.display.fatal_error.clear();
    }
    Result<void> interrupt() override {
        if (!turn_running()) return fail(std::string(kNoTurnRunning));
        return agents::interrupt_claude_turn(c_);
    }

    Result<std::uint64_t> send_turn(std::string_view text, std::uint8_t origin,
                                    std::optional<std::uint64_t> delivery) override {
        return agents::send_claude_prompt(c_, text, origin,
                                          delivery ? agents::DeliveryRef::delivery(*delivery)
                                                   : agents::DeliveryRef::undelivered());
    }
    bool takes_turn_messages() const override {
        // Here busy is required, the reverse of starting a prompt: the text joins a turn that is
        // already running. A pending permission rules it out until it is answered.
        return c_.initialized && c_.busy && c_.session_id && c_.active_turn && c_.display.pending_permissions.empty();
    }
    Result<void> send_turn_message(std::string_view text) override {
        // The value of a successful queue call is dropped, since the caller learns only whether it
        // worked.
        VANTORIL_TRY(agents::queue_claude_message(c_, text));
        return {};
    }
    std::string_view agent_speaker() const override { return "Claude"; }
    Result<void> answer_choice(const json::Value& request_id, std::string_view answer) override {
        return agents::answer_claude_permission(c_, request_id, answer);
    }

    // The history file a resume was given, else the one Claude Code keeps for
    // the session in its configuration folder.
    std::optional<std::string> locate_saved_session_file(const std::string& session_id) const override {
        return agents::locate_saved_session_file(c_, session_id);
    }

    // The model and the effort go through control requests; the window
    // offers no picker for them, the start-up applies the requested ones.
    Result<void> send_session_setting(const std::string& setting, const std::string& value) override {
        constexpr std::string_view kConfigPrefix = "config:";
        if (setting == "mode") return agents::set_claude_session_mode(c_, value);
        if (setting == "model") return agents::set_claude_session_model(c_, value);
        // Whatever follows the prefix is handed to set_claude_effort() as the setting's name, so
        // every "config:" setting takes the effort route here.
        if (setting.starts_with(kConfigPrefix))
            return agents::set_claude_effort(c_, setting.substr(kConfigPrefix.size()), value);
        return fail("Unknown provider setting");
    }

    // Its requests are control requests, each waited for while the client is busy.
    bool requests_in_flight() const override { return c_.busy; }
    std::string uncertain_turn_notice() const override { return {}; }

    // This and queued_prompts() return references into the conversation, whose content may change
    // with the next poll().
    const std::vector<agents::ProviderTask>& provider_tasks() const override { return c_.tasks; }
    const std::deque<agents::QueuedUserMessage>& queued_prompts() const override { return c_.queued_user_messages; }
    Result<void> stop_provider_task(std::string_view task) override { return agents::stop_claude_task(c_, task); }
    Result<void> background_provider_task(const std::optional<std::string>& tool_use) override {
        return agents::background_claude_task(c_, tool_use);
    }

private:
    AgentUsage::LimitsForm limits_form() const override { return AgentUsage::LimitsForm::Reported; }
    AgentCapability* capability(CapabilityId id) override {
        // The list has to name the shared base's two interfaces as well, because the base class
        // does not answer capability() itself.
        return offer<ReportedSettings, TurnActivity, BackgroundTasks, PromptQueue, NativeTools>(*this, id);
    }
};

}  // namespace

// Matches the concrete class, so a Claude client gives null although both derive from the same
// template. The pointer is borrowed, and the client remains the owner.
agents::AcpConversation* acp_of(AgentClient& client) {
    auto* acp = dynamic_cast<AcpClient*>(&client);
    return acp ? &acp->conversation() : nullptr;
}

agents::ClaudeConversation* claude_of(AgentClient& client) {
    auto* claude = dynamic_cast<ClaudeClient*>(&client);
    return claude ? &claude->conversation() : nullptr;
}

// The conversation is moved into the client, so from here on it is reached through the client or
// through acp_of().
std::unique_ptr<AgentClient> make_acp_client(agents::AcpConversation conversation) {
    return std::make_unique<AcpClient>(std::move(conversation));
}

std::unique_ptr<AgentClient> make_claude_client(agents::ClaudeConversation conversation) {
    return std::make_unique<ClaudeClient>(std::move(conversation));
}

}  // namespace vantoril::window
