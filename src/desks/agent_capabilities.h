#pragma once
// What only some clients offer, each a small interface beside the agent client
// named by what a caller does with it: a caller asks `client.as<PromptQueue>()`
// and carries on without it where the answer is null. Which wire a client
// speaks is for the client to know; no caller reads one from these.
#include <cstdint>
#include <deque>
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

namespace vantoril::window {

enum class CapabilityId : std::uint8_t {
    TurnSettings,
    SetupForm,
    ReportedSettings,
    SessionSetup,
    EffortCommand,
    TurnActivity,
    BackgroundTasks,
    PromptQueue,
    PeerMessages,
    AccountMove,
    WindowToolCalls,
    ViewerDecisions,
    NativeTools,
};

class AgentCapability {
public:
    virtual ~AgentCapability() = default;
};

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

// The effort and permissions go with every turn the client sends, kept by the
// client itself (also while its session starts).
class TurnSettings : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::TurnSettings;
    virtual std::string own_effort() const = 0;
    virtual void apply_effort(const std::string& effort) = 0;
    virtual void apply_permissions(std::optional<storage::Permissions> permissions) = 0;
};

// A model catalogue with efforts the client keeps itself, its conversation
// made by a setup form (once its session has started).
class SetupForm : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::SetupForm;
    virtual ModelCatalogue model_catalogue() const = 0;
    // Sets the model, or the effort (the level set comes back), for the next turn.
    virtual Result<void> set_own_model(std::string_view model) = 0;
    virtual Result<std::string> set_own_effort(std::string_view effort) = 0;
    // The setup form's create step, sent at once.
    virtual Result<void> create_conversation_now(const std::string& model, bool allow_edits) = 0;
    // Where the provider's CLI was found, shown beside a setup error.
    virtual std::string location_label() const = 0;
};

// Settings the provider reports and takes ("mode", "model", "config:<id>"),
// each change sent and acknowledged later.
class ReportedSettings : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::ReportedSettings;
    virtual std::string current_mode() const = 0;
    virtual std::optional<std::string> reported_effort() const = 0;
    // Changes sent and not yet acknowledged: any, or one of `setting`.
    virtual bool settings_pending() const = 0;
    virtual bool setting_pending(const std::string& setting) const = 0;
    virtual Result<void> send_session_setting(const std::string& setting, const std::string& value) = 0;
    // The last refused change, which the user may dismiss.
    virtual std::string& setting_error() = 0;
    // How permission requests are answered without asking (0 ask, 1 allow, 2 reject).
    virtual std::uint8_t& permission_policy() = 0;
    // The settings as a viewer reads them.
    virtual agents::SettingsView settings_view() const = 0;
};

// A setup step creates or loads the provider's session, whose settings are
// offered as the provider advertises them.
class SessionSetup : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::SessionSetup;
    virtual agents::SettingsView advertised_settings() const = 0;
    virtual Result<void> create_session_now() = 0;
    // Loads the saved session `target` (its file beside, when known).
    virtual Result<void> load_saved_session_now(const std::string& target,
                                                const std::optional<std::string>& session_file) = 0;
    // The provider advertised loading a saved session by its id.
    virtual bool loads_saved_sessions() const = 0;
    // A session made new in this run that nothing was sent to yet and that shows no activity.
    virtual bool fresh_session() const = 0;
};

// The provider's own effort command.
class EffortCommand : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::EffortCommand;
    // Shows (no level) or sets the reasoning effort; the answer comes back as a notice.
    virtual Result<void> ask_effort_command(const std::optional<std::string>& level) = 0;
};

// The running turn's tool calls (id and title), oldest first, and the
// provider's recent activity lines.
class TurnActivity : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::TurnActivity;
    virtual const std::deque<std::pair<std::string, std::string>>& turn_tool_calls() const = 0;
    virtual const std::deque<std::string>& activity_timeline() const = 0;
};

// The provider's own background tasks, which the user may stop or send to the background.
class BackgroundTasks : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::BackgroundTasks;
    virtual const std::vector<agents::ProviderTask>& provider_tasks() const = 0;
    // Stops one task, or moves the running work (`tool_use`'s, or the foreground's) to the background.
    virtual Result<void> stop_provider_task(std::string_view task) = 0;
    virtual Result<void> background_provider_task(const std::optional<std::string>& tool_use) = 0;
};

// Prompts written during a running turn wait in the provider's queue, oldest
// first; the running turn takes a message now, read after the current tool
// call (with no request waiting).
class PromptQueue : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::PromptQueue;
    virtual const std::deque<agents::QueuedUserMessage>& queued_prompts() const = 0;
    virtual bool takes_turn_messages() const = 0;
    virtual Result<void> send_turn_message(std::string_view text) = 0;
};

// The provider takes another agent's message into the running conversation.
class PeerMessages : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::PeerMessages;
    virtual Result<void> send_peer_message(std::string_view sender, std::string_view text) = 0;
};

// The conversation moves with an account switch: the new account's session
// continues it from the file the client reported.
class AccountMove : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::AccountMove;
    virtual std::optional<std::string> reported_session_file() const = 0;
};

// The provider queues its calls of the window's tools for the window to
// answer: the oldest taken, and the answer sent (a value or a refusal's text;
// a text, marked as an error or not; or content items, text and images).
class WindowToolCalls : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::WindowToolCalls;
    virtual std::optional<tools::ToolCall> take_tool_call() = 0;
    virtual Result<void> answer_tool_call(const tools::ToolCall& call,
                                          const std::variant<json::Value, std::string>& outcome) = 0;
    virtual Result<void> answer_tool_call_text(const tools::ToolCall& call, bool is_error, std::string_view text) = 0;
    virtual Result<void> answer_tool_call_items(const tools::ToolCall& call, bool success, json::Array items) = 0;
    // Refuses every queued call, as not executable by this build.
    virtual void refuse_queued_tool_calls() = 0;
};

// Pending requests take a decision ("accept" or "decline") from a viewer, and
// a question's answers always come as JSON.
class ViewerDecisions : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::ViewerDecisions;
    // The button answer of a decision; none for another word.
    virtual std::optional<std::string> decision_answer(std::string_view decision) const = 0;
};

// The provider calls the application's tools as tools of its own, without
// the text bridge of the manager's prompts.
class NativeTools : public AgentCapability {
public:
    static constexpr CapabilityId kId = CapabilityId::NativeTools;
};

// The capabilities `Self` implements, found by id: the adapters' answer to `capability`.
template <class... Capabilities, class Self>
AgentCapability* offer(Self& self, CapabilityId id) {
    AgentCapability* found = nullptr;
    ((found = found ? found : id == Capabilities::kId ? static_cast<Capabilities*>(&self) : nullptr), ...);
    return found;
}

}  // namespace vantoril::window
