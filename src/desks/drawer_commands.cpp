/*
 * Decides what happens to text entered at an agent desk and to the model, effort and mode picked
 * for it. An effort command is handled in place of a send, and other text is either queued with
 * the provider or left in pending_instruction for a later step. Results of commands show up as
 * console rows, while failed picks go to the session's setup error or the inspector's result text.
 * Provider abilities are looked up on the client each time, and a missing one takes the refusal or
 * fallback path.
 */
#include "desks/drawer_commands.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "agents/codex/codex_models.h"
#include "base/text.h"
#include "core/record_finders.h"
#include "desks/conversation_sessions.h"
#include "desks/permission_modes.h"

namespace vantoril::window {

namespace {

constexpr std::string_view kEffortAuthor = "Effort";
constexpr std::string_view kProviderAuthor = "Provider";
constexpr conversation::Severity kNeutral = conversation::Severity::Neutral;

// A command runs in place of a send: its text leaves the composer.
void take_draft(conversation::ComposerState& composer, const std::string& text) {
    // The draft is cleared only if it still equals the text handled, so anything typed since then
    // stays.
    if (composer.draft == text) composer.draft.clear();
}

// Splits on whitespace, so "  /effort   high " gives two words and blank text gives none.
std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

}  // namespace

// True only when a new effort level was set. Ordinary text, or an effort command before a
// catalogue is known, is held as the pending instruction with the draft left alone.
bool handle_codex_drawer_text(AgentSessionState& s, const std::string& text) {
    const std::optional<agents::EffortSlashCommand> command = agents::parse_effort_slash_command(text);
    const std::optional<ModelCatalogue> catalogue = model_catalogue_of(s.client.get());
    if (!command || !catalogue) {
        s.pending_instruction = text;
        return false;
    }
    take_draft(s.composer, text);
    // Without a level the command is a question, answered with the catalogue's description.
    if (!command->level) {
        conversation::append_console_status_row(s.console, kEffortAuthor, catalogue->description, kNeutral);
        return false;
    }
    // Read before the change, so the row's wording follows the state in which the command was
    // given.
    const bool running = conversation_turn_running(s);
    Result<std::string> set = set_codex_console_effort(s, *command->level);
    if (!set) {
        conversation::append_console_status_row(s.console, kEffortAuthor, set.error(), kNeutral);
        return false;
    }
    conversation::append_console_status_row(
        s.console, kEffortAuthor,
        fmt::format("Reasoning effort set to {}. {}", *set, running ? kEffortNextTurnRunning : kEffortNextTurn),
        kNeutral);
    return true;
}

void forget_unqueued_prompt_trackers(AgentSessionState& s) {
    if (s.console.prompt_trackers.empty()) return;
    std::vector<conversation::PendingPrompt> pending;
    // A client without a queue leaves the list empty, so no tracker is then matched by a queued
    // prompt.
    if (const auto* queued = queued_prompts_of(s.client.get()))
        for (const agents::QueuedUserMessage& m : *queued) pending.push_back({m.uuid, m.state});
    (void)conversation::prune_unqueued_prompt_trackers(s.console, pending);
}

void forget_unqueued_prompt_trackers(std::span<AgentSession> agents) {
    for (AgentSession& session : agents)
        if (session.state) forget_unqueued_prompt_trackers(*session.state);
}

void handle_acp_drawer_text(AgentSessionState& s, const std::string& text) {
    const std::vector<std::string> words = words_of(text);
    if (words.empty() || words.front() != "/effort") {
        PromptQueue* queue = s.client ? s.client->as<PromptQueue>() : nullptr;
        // Without a queue that takes messages during a turn, the text waits as the pending
        // instruction and no row is added.
        if (!queue || !queue->takes_turn_messages()) {
            s.pending_instruction = text;
            return;
        }
        // Counted before the send to tell whether the message was queued. If 2 were waiting and 3
        // are now, the last one is this message; if there are still 2, the last belongs to an
        // earlier message and must not be tied to the new row.
        const std::size_t waiting = queue->queued_prompts().size();
        if (Result<void> sent = queue->send_turn_message(text); sent) {
            const std::string row = conversation::append_queued_instruction_row(s.console, s.composer, text);
            // The row shows the message while the provider lists it as queued.
            if (const auto& queued = queue->queued_prompts(); queued.size() > waiting)
                conversation::track_queued_prompt(s.console, queued.back().uuid, row);
        } else {
            conversation::mark_instruction_not_sent(s.console, s.composer, text);
            conversation::append_console_status_row(s.console, kProviderAuthor, sent.error(), kNeutral);
        }
        return;
    }
    take_draft(s.composer, text);
    // One level at most: "/effort high" is two words and goes on, while "/effort very high" is
    // three and gets the usage text.
    if (words.size() > 2) {
        conversation::mark_instruction_not_sent(s.console, s.composer, text);
        conversation::append_console_status_row(s.console, kProviderAuthor, kEffortUsage, kNeutral);
        return;
    }
    const std::optional<std::string> level = words.size() == 2 ? std::optional<std::string>(words[1]) : std::nullopt;
    EffortCommand* command = s.client ? s.client->as<EffortCommand>() : nullptr;
    // A missing client or ability becomes an ordinary failure, so it shares the error rows below
    // with a request the provider refused.
    Result<void> asked =
        command ? command->ask_effort_command(level) : Result<void>(fail(std::string(kNoEffortCommand)));
    if (asked) {
        conversation::append_console_status_row(s.console, kProviderAuthor, kCheckingEffort, kNeutral);
        return;
    }
    conversation::mark_instruction_not_sent(s.console, s.composer, text);
    conversation::append_console_status_row(s.console, kProviderAuthor, asked.error(), kNeutral);
}

void apply_codex_footer_choice(AgentSessionState& s, const std::string& model, const std::string& effort,
                               std::uint8_t mode) {
    // The mode is applied before the catalogue is looked up, so it takes effect even when no
    // catalogue is known yet.
    if (mode != kPermissionModeNone) apply_codex_permission_mode(s, mode);
    const std::optional<ModelCatalogue> catalogue = model_catalogue_of(s.client.get());
    if (!catalogue) return;
    // A model change goes first, and effort is compared only when the model stays the same. With
    // model A at low effort, picking B at high sets just the model.
    if (model != catalogue->model) {
        if (auto set = set_codex_console_model(s, model); !set) s.setup_error = set.error();
    } else if (effort != catalogue->effort) {
        auto set = set_codex_console_effort(s, effort);
        if (!set) s.setup_error = set.error();
    }
}

// Either field may mark the option as effort, so both are tried.
bool is_effort_option(const agents::ConfigOption& option) {
    return is_effort_key(option.category) || is_effort_key(option.id);
}

// The first match wins. The pointer leads into the caller's vector and lasts only as long as that
// stays unchanged; null means there is no such option.
const agents::ConfigOption* find_model_option(const std::vector<agents::ConfigOption>& options) {
    for (const agents::ConfigOption& option : options)
        if (base::equal_ignoring_ascii_case(option.category, "model")) return &option;
    return nullptr;
}

const agents::ConfigOption* find_effort_option(const std::vector<agents::ConfigOption>& options) {
    for (const agents::ConfigOption& option : options)
        if (is_effort_option(option)) return &option;
    return nullptr;
}

namespace {

// "model", or a configuration option of the model category.
bool is_model_setting(const AgentClient& client, std::string_view key) {
    constexpr std::string_view kConfigPrefix = "config:";
    if (key == "model") return true;
    if (!key.starts_with(kConfigPrefix)) return false;
    // The rest of the key is an option id: "config:x" looks for the option "x", whose category
    // then decides. An id the client does not list is not a model setting.
    key.remove_prefix(kConfigPrefix.size());
    for (const agents::ConfigOption& o : client.config_options())
        if (o.id == key) return base::equal_ignoring_ascii_case(o.category, "model");
    return false;
}

}  // namespace

void apply_acp_setting_changes(AgentSessionState& s, const std::vector<SettingChange>& changes) {
    constexpr std::string_view kConfigPrefix = "config:";
    AgentClient* client = s.client && s.client->as<SessionSetup>() ? s.client.get() : nullptr;
    ReportedSettings* settings = client ? client->as<ReportedSettings>() : nullptr;
    for (const auto& [key, value] : changes) {
        // Settings are found only through a client, so past this test the client is not null
        // either, which the model check below depends on.
        if (!settings) {
            s.inspector.setting_result = "Provider is not ready";
            continue;
        }
        // Only "model" and keys with the configuration prefix are sent; any other key fails here
        // without reaching the provider.
        Result<void> done = key == "model" || key.starts_with(kConfigPrefix)
                                ? settings->send_session_setting(key, value)
                                : Result<void>(fail("Unknown provider setting"));
        s.inspector.setting_result = done ? std::string() : done.error();
        // A model the person picks is the one a restart asks for.
        if (done && is_model_setting(*client, key)) s.model = value;
    }
}

}  // namespace vantoril::window
