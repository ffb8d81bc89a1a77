#include "desks/conversation_sessions.h"

#include <fmt/format.h>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_prompt.h"
#include "agents/claude/claude_wire.h"
#include "agents/codex/codex_session.h"
#include "base/text.h"
#include "conversation/structured_console_sync.h"
#include "desks/conversation_status.h"
#include "desks/permission_modes.h"

namespace vantoril::window {

namespace {

constexpr std::string_view kAgentStarting = "Agent is starting";
constexpr std::string_view kAgentStopped = "Agent is stopped";
constexpr std::string_view kTurnRunning = "Wait for the active turn to finish";
constexpr std::string_view kPromptLimit = "Enter a prompt up to 64 KiB";
constexpr std::size_t kPromptBytes = 65536;

agents::ProviderConversation* provider_conversation(AgentSessionState& s) {
    if (s.acp) return s.acp.get();
    if (s.claude) return s.claude.get();
    return nullptr;
}

bool stopped(const AgentSessionState& s) {
    if (s.codex) return s.codex->process.exited;
    if (s.acp) return s.acp->process.exited;
    if (s.claude) return s.claude->process.exited;
    return true;
}

std::optional<agents::CodexPermissions> codex_mode_of(std::optional<storage::Permissions> p) {
    if (!p) return std::nullopt;
    switch (*p) {
    case storage::Permissions::ReadOnly: return agents::CodexPermissions::ReadOnly;
    case storage::Permissions::Workspace: return agents::CodexPermissions::Workspace;
    case storage::Permissions::Auto: return agents::CodexPermissions::Auto;
    case storage::Permissions::FullAccess: return agents::CodexPermissions::FullAccess;
    }
    return std::nullopt;
}

// Why the conversation cannot take a prompt now, if it cannot.
std::optional<std::string> prompt_refusal(const AgentSessionState& s, std::string_view text) {
    if (!s.codex && !s.acp && !s.claude) return std::string(kAgentStarting);
    if (stopped(s)) return std::string(kAgentStopped);
    if (text.size() > kPromptBytes || base::is_blank(text)) return std::string(kPromptLimit);
    if (s.codex) {
        const agents::CodexSession& c = *s.codex;
        if (!c.state || !c.thread_id) return std::string(kAgentStarting);
        if (c.busy || c.current_turn || c.turn_id) return std::string(kTurnRunning);
        return std::nullopt;
    }
    const agents::ProviderConversation& c = s.acp ? static_cast<const agents::ProviderConversation&>(*s.acp)
                                                  : static_cast<const agents::ProviderConversation&>(*s.claude);
    if (!c.display.fatal_error.empty()) return c.display.fatal_error;
    if (!c.initialized || (s.acp && !c.session_id)) return std::string(kAgentStarting);
    if (c.busy || c.active_turn) return std::string(kTurnRunning);
    return std::nullopt;
}

std::vector<agents::ConversationEntry> take_entries(AgentSessionState& s) {
    if (s.codex) return agents::take_codex_transcript_entries(*s.codex);
    if (auto* c = provider_conversation(s)) return c->display.take_entries();
    return {};
}

// Creates the provider conversation once the client is ready for it.
void create_conversation(AgentSessionState& s) {
    if (!s.setup_pending) return;
    if (s.codex) {
        agents::CodexSession& c = *s.codex;
        if (!c.state || c.busy || c.current_turn || c.thread_id) return;
        s.setup_pending = false;
        auto started = agents::start_codex_thread(c, s.requested_model, s.allow_edits);
        if (!started) s.setup_error = started.error();
    } else if (s.acp) {
        agents::AcpConversation& c = *s.acp;
        if (!c.initialized || c.busy || c.active_turn || c.session_id) return;
        s.setup_pending = false;
        auto created = agents::create_acp_session(c);
        if (!created) s.setup_error = created.error();
    } else {
        s.setup_pending = false;
    }
}

}  // namespace

void upkeep_agent_conversation(AgentSession& session) {
    AgentSessionState& s = *session.state;
    conversation::StructuredConsole& console = s.console;
    conversation::set_console_display_name(console, session.facts.name);
    conversation::set_console_provider_label(console, provider_short_name(session.facts.provider));
    conversation::align_console_epoch(console, session.facts.generation);

    if (auto* c = provider_conversation(s)) {
        if (c->display.pending_notice) {
            conversation::append_console_status_row(console, "Provider", *c->display.pending_notice);
            c->display.pending_notice.reset();
        }
    }
    if (s.codex && !stopped(s)) s.codex->permission_mode = codex_mode_of(s.codex_permissions);
    if (!stopped(s)) create_conversation(s);

    load_restored_history(s);
    std::vector<agents::ConversationEntry> entries = take_entries(s);
    for (const agents::ConversationEntry& e : entries) {
        if (!std::holds_alternative<agents::event::TurnStarted>(e.event) &&
            !std::holds_alternative<agents::event::TurnEnded>(e.event) &&
            !std::holds_alternative<agents::event::StreamClosed>(e.event))
            continue;
        if (s.turn_entries.size() >= 256) s.turn_entries.pop_front();
        s.turn_entries.push_back(e);
    }
    conversation::sync_console_with_entries(console, std::move(entries));

    if (s.pending_prompt && !prompt_refusal(s, *s.pending_prompt)) {
        const std::string prompt = std::move(*s.pending_prompt);
        s.pending_prompt.reset();
        if (auto refused = submit_agent_instruction(session, prompt)) s.setup_error = *refused;
    }
    dispatch_pending_instruction(session);
}

Result<std::uint64_t> send_prompt_to_agent_session(AgentSessionState& s, std::string_view text) {
    if (s.codex) return agents::start_codex_turn(*s.codex, text, 0, std::nullopt);
    if (s.acp) return agents::send_acp_prompt(*s.acp, text, 0, agents::DeliveryRef::undelivered());
    if (s.claude) return agents::send_claude_prompt(*s.claude, text);
    return fail(std::string(kAgentStarting));
}

std::optional<std::string> submit_agent_instruction(AgentSession& session, std::string_view text) {
    AgentSessionState& s = *session.state;
    if (auto refused = prompt_refusal(s, text)) return refused;
    const std::string key = fmt::format("prompt-{}", s.next_send_key++);
    conversation::queue_user_instruction_row(s.console, s.composer, key, text);
    auto sent = send_prompt_to_agent_session(s, text);
    if (!sent) {
        conversation::mark_composer_send_outcome(s.console, s.composer, key, false);
        return sent.error();
    }
    conversation::mark_sent_by_key(s.console, s.composer, key, *sent);
    set_console_summary_line(s, text);
    return std::nullopt;
}

std::optional<std::string> apply_provider_session_action(AgentSession& session, const ProviderSessionAction& action) {
    using Kind = ProviderSessionAction::Kind;
    AgentSessionState& s = *session.state;
    if (stopped(s)) return std::string(kAgentStopped);
    const std::optional<std::string> saved = s.resume_target;
    switch (action.kind) {
    case Kind::AcpCreate:
    case Kind::AcpRetry: {
        if (!s.acp) return std::string("Provider is not an ACP session");
        agents::AcpConversation& c = *s.acp;
        if (!c.initialized || c.active_turn || c.session_id) return std::string("Provider is no longer ready for session setup");
        if (action.kind == Kind::AcpCreate && saved) return std::string("Retry the original saved session first");
        if (action.kind == Kind::AcpRetry && !saved) return std::string("No saved session to retry");
        auto done = action.kind == Kind::AcpCreate ? agents::create_acp_session(c)
                                                   : agents::load_acp_saved_session(c, *saved, s.session_file);
        s.setup_pending = false;
        if (!done) return done.error();
        return std::nullopt;
    }
    case Kind::RetryResume: {
        if (!s.codex) return std::string("This provider does not use Codex session setup");
        agents::CodexSession& c = *s.codex;
        if (!c.state || c.current_turn || c.thread_id || !saved) return std::string("Saved session is no longer ready for retry");
        s.setup_error.clear();
        s.resume_asked = false;  // the next frame resumes it
        return std::nullopt;
    }
    case Kind::Create: {
        if (!s.codex) return std::string("This provider does not use Codex session setup");
        agents::CodexSession& c = *s.codex;
        if (!c.state || c.current_turn || c.thread_id || saved)
            return std::string("Provider is no longer ready to create a conversation");
        if (!action.model.empty()) {
            const auto& choices = c.settings.model_choices;
            const bool listed = std::any_of(choices.begin(), choices.end(),
                                            [&](const agents::CodexModelChoice& m) { return m.model == action.model; });
            if (!listed) return std::string("Model is not advertised by this provider");
        }
        if (s.codex_permissions) {
            const bool read_only = *s.codex_permissions == storage::Permissions::ReadOnly;
            if (read_only && action.allow_edits) s.codex_permissions = storage::Permissions::Workspace;
            else if (!read_only && !action.allow_edits) s.codex_permissions = storage::Permissions::ReadOnly;
        }
        c.permission_mode = codex_mode_of(s.codex_permissions);
        s.allow_edits = action.allow_edits;
        s.coordination = action.coordination;
        s.requested_model = action.model;
        s.setup_pending = false;
        auto started = agents::start_codex_thread(c, action.model, action.allow_edits);
        if (!started) return started.error();
        return std::nullopt;
    }
    case Kind::DisableCoordination: {
        if (!s.codex) return std::string("This provider does not use Codex session setup");
        if (!s.codex->thread_id || !s.coordination) return std::string("Workspace coordination is not enabled for this session");
        s.coordination = false;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::optional<std::string> set_codex_console_model(AgentSessionState& s, std::string_view model) {
    if (!s.codex) return std::string("Provider is not ready");
    auto set = agents::set_codex_session_model(s.codex->settings, model);
    if (!set) return set.error();
    s.requested_model = std::string(model);
    s.reasoning_effort = s.codex->settings.effort;
    return std::nullopt;
}

Result<std::string> set_codex_console_effort(AgentSessionState& s, std::string_view effort) {
    if (!s.codex) return fail("Provider is not ready");
    std::string set = VANTORIL_TRY(agents::set_codex_reasoning_effort(s.codex->settings, effort));
    s.reasoning_effort = set;
    s.effort_confirmed = true;
    return set;
}

std::optional<std::string> set_codex_permission_mode_by_name(AgentSessionState& s, std::string_view name) {
    const std::optional<std::uint8_t> mode = permission_mode_by_name(name);
    if (!mode) return std::string("Unknown Codex permissions mode");
    if (!s.codex) return std::string("Provider is not ready");
    apply_codex_permission_mode(s, *mode);
    return std::nullopt;
}

void apply_codex_permission_mode(AgentSessionState& s, std::uint8_t mode) {
    if (mode > 3) return;
    s.codex_permissions = permissions_of_mode(mode);
    s.allow_edits = mode != 0;
    if (s.codex) s.codex->permission_mode = codex_mode_of(s.codex_permissions);
}

bool conversation_can_take_instructions(const AgentSessionState& s) {
    if (stopped(s)) return false;
    if (s.codex) return s.codex->state && s.codex->thread_id.has_value();
    const agents::ProviderConversation* c = s.acp ? static_cast<const agents::ProviderConversation*>(s.acp.get())
                                                  : static_cast<const agents::ProviderConversation*>(s.claude.get());
    // Claude Code names its session with the first turn; ACP agents need one created first.
    return c && c->initialized && (s.claude || c->session_id.has_value()) && c->display.fatal_error.empty();
}

bool conversation_turn_running(const AgentSessionState& s) {
    if (s.codex) return s.codex->current_turn.has_value() || s.codex->turn_id.has_value();
    if (s.acp) return s.acp->active_turn.has_value();
    if (s.claude) return s.claude->active_turn.has_value();
    return false;
}

bool conversation_stopped(const AgentSessionState& s) { return stopped(s); }

void dispatch_pending_instruction(AgentSession& session) {
    AgentSessionState& s = *session.state;
    if (!s.pending_instruction) return;
    if (auto refused = prompt_refusal(s, *s.pending_instruction)) {
        // A turn that runs or a provider that is still starting: it waits.
        if (*refused == kTurnRunning || *refused == kAgentStarting) return;
        s.pending_instruction.reset();
        s.setup_error = *refused;
        return;
    }
    const std::string text = std::move(*s.pending_instruction);
    s.pending_instruction.reset();
    if (auto refused = submit_agent_instruction(session, text)) s.setup_error = *refused;
}

std::vector<DeskConsoleRow> desk_console_rows(const conversation::StructuredConsole& console, std::size_t count) {
    std::vector<DeskConsoleRow> out;
    const std::size_t first = console.rows.size() > count ? console.rows.size() - count : 0;
    for (std::size_t i = first; i < console.rows.size(); ++i) {
        const conversation::ConsoleEntry& row = console.rows[i];
        DeskConsoleRow shown;
        shown.name = row.name;
        shown.status = row.status.value_or("");
        std::string text = row.panel == conversation::Panel::Text ? row.display_text
                           : row.display_text.empty()             ? row.title
                                                                  : row.title + "\n" + row.display_text;
        if (text.size() > kDeskConsoleTextBytes) {
            std::size_t cut = kDeskConsoleTextBytes;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            text.resize(cut);
        }
        shown.text = std::move(text);
        shown.author = row.author;
        shown.severity = row.severity;
        out.push_back(std::move(shown));
    }
    return out;
}

}  // namespace vantoril::window
