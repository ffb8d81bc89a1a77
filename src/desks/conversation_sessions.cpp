/*
 * Keeps an agent session moving, one upkeep pass at a time, with everything shared through
 * AgentSessionState. A pass applies settings to the live client, creates the conversation when
 * due, copies the client's entries into the console, and then tries the waiting first prompt and
 * the waiting instruction. Both go through the same check and submit steps, where a busy failure
 * means "try again later" and other failures are final for an instruction. The rest handles the
 * user's setup actions, model, effort and permission changes, and answers whether the conversation
 * can take a message.
 */
#include "desks/conversation_sessions.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "core/record_finders.h"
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

// A missing client counts as stopped, so code that has passed this test may dereference s.client.
bool stopped(const AgentSessionState& s) { return !s.client || s.client->exited(); }

// The busy code matters: dispatch_pending_instruction keeps its text on busy and drops it on any
// other failure.
Failure agent_starting() { return fail(FailureCode::busy, std::string(kAgentStarting)); }

// Whether the conversation can take a prompt now; busy while it is starting or a turn runs.
Result<void> check_prompt(const AgentSessionState& s, std::string_view text) {
    // Must come before the stopped test, which is also true without a client and would turn a wait
    // into a final failure.
    if (!s.client) return agent_starting();
    if (stopped(s)) return fail(std::string(kAgentStopped));
    // The limit counts bytes, not characters: 65536 bytes pass and 65537 fail. Blank text is
    // refused with the same message.
    if (text.size() > kPromptBytes || base::is_blank(text)) return fail(std::string(kPromptLimit));
    const AgentClient& c = *s.client;
    // Tested before readiness, so a client that failed for good reports its error instead of
    // looking busy and leaving an instruction waiting.
    if (std::string fatal = c.fatal_error(); !fatal.empty()) return fail(std::move(fatal));
    if (!c.ready() || !c.conversation_open()) return agent_starting();
    if (c.busy() || c.turn_running()) return fail(FailureCode::busy, std::string(kTurnRunning));
    return {};
}

// Creates the provider conversation once the client is ready for it.
void create_conversation(AgentSessionState& s) {
    if (!s.setup_pending || !s.client) return;
    // Two layers of result: an empty optional means the client cannot create yet, so setup_pending
    // stays set and the next pass asks again. Once there is an answer, even a failure, the flag is
    // cleared and creation is not repeated from here.
    const std::optional<Result<void>> created = s.client->create_conversation(s.requested_model, s.allow_edits);
    if (!created) return;
    s.setup_pending = false;
    if (!*created) s.setup_error = created->error();
}

// Pauses the session with `error`, dropping a handoff awaiting review.
void pause_with(AgentSessionState& s, std::string error) {
    s.setup_error = std::move(error);
    s.switch_handoff.clear();
    s.paused = true;
}

// Hands a requested model to an ACP or Claude Code conversation: through
// its "model" configuration option when it advertises one, else as the
// session model; nothing when it is already current.
void apply_requested_model(AgentSessionState& s, ReportedSettings& settings) {
    AgentClient& c = *s.client;
    std::string model = std::move(s.requested_model);
    // A moved-from string has no guaranteed content, and an empty requested_model is what keeps
    // the next pass from applying the model again.
    s.requested_model.clear();
    s.model = model;
    const std::vector<agents::ConfigOption>& options = c.config_options();
    const auto option = std::find_if(options.begin(), options.end(), [](const agents::ConfigOption& o) {
        return base::equal_ignoring_ascii_case(o.category, "model");
    });
    Result<void> set;
    // The setting key carries the option's id, so an option with id "m1" is sent as "config:m1".
    // When the option already holds the model, set keeps its default success and nothing is sent.
    if (option != options.end()) {
        if (option->current != model) set = settings.send_session_setting("config:" + option->id, model);
    } else if (c.current_model() != model) {
        set = settings.send_session_setting("model", model);
    }
    if (!set) pause_with(s, fmt::format("Choose a model before continuing: {}", set.error()));
}

// Hands the chosen effort to the provider once: its effort command, else
// the one advertised effort option that offers it; two such options pause the
// agent rather than guess which one the provider reads.
void apply_chosen_effort(AgentSessionState& s, ReportedSettings& settings) {
    AgentClient& c = *s.client;
    // Set before the attempt, so a failed one is not repeated on each pass. At this point it means
    // the effort was handed over, not that the provider accepted it.
    s.effort_confirmed = true;
    const std::string& effort = s.reasoning_effort;
    Result<void> set;
    if (EffortCommand* command = c.as<EffortCommand>()) {
        set = command->ask_effort_command(effort);
    } else {
        std::vector<const agents::ConfigOption*> matching;
        for (const agents::ConfigOption& o : c.config_options())
            if (is_reasoning_effort_option(o.category, o.id) &&
                std::any_of(o.choices.begin(), o.choices.end(),
                            [&](const agents::ConfigChoice& choice) { return choice.value == effort; }))
                matching.push_back(&o);
        // No match fails just like several. If two options both offer "high", neither is set and
        // the session pauses with the message below.
        if (matching.size() == 1)
            set = settings.send_session_setting("config:" + matching.front()->id, effort);
        else
            set = fail(fmt::format("Provider does not advertise an unambiguous reasoning-effort setting for {}", effort));
    }
    if (!set) pause_with(s, set.error());
}

// An ACP or Claude Code conversation takes the requested model, then an
// unconfirmed effort, before its first prompt, each once the provider
// acknowledged the change before it. True when the first prompt may go out.
bool advertised_settings_applied(AgentSession& session, ReportedSettings& settings) {
    AgentSessionState& s = *session.state;
    AgentClient& c = *s.client;
    // A session that is still being created or loaded, or runs a turn, takes no setting.
    if (!c.session_id() || c.turn_running() || c.busy()) return false;
    // Sending the model normally leaves a setting pending, so the next line ends this pass and the
    // effort waits for the acknowledgement.
    if (!s.requested_model.empty()) apply_requested_model(s, settings);
    if (settings.settings_pending()) return false;
    // Returns false even when the effort was sent without trouble, so a later pass can see the
    // provider's answer before the prompt goes out.
    if (!s.reasoning_effort.empty() && !s.effort_confirmed) {
        apply_chosen_effort(s, settings);
        return false;
    }
    // Read only when nothing is pending, so it reflects the outcome of the last change. A saved
    // handoff is dropped here, because it has to be reviewed again under another model.
    if (const std::string& error = settings.setting_error(); !error.empty()) {
        s.paused = true;
        if (!s.switch_handoff.empty()) {
            s.setup_error = "Model change failed. Choose a model and review the saved handoff before continuing.";
            s.switch_handoff.clear();
        }
        return false;
    }
    // Also catches a pause set by apply_requested_model earlier in this same call.
    return !s.paused;
}

// The effort the provider confirmed becomes the session's own.
void take_reported_effort(AgentSessionState& s, const ReportedSettings& settings) {
    const std::optional<std::string> reported = settings.reported_effort();
    // While a change is still pending, the reported value may be the old one, and taking it would
    // overwrite the effort just chosen.
    if (!reported || *reported == s.reasoning_effort || settings.settings_pending()) return;
    s.reasoning_effort = *reported;
    s.effort_confirmed = true;
}

}  // namespace

// Brings the session up to date once and is meant to be called repeatedly. Settings come first,
// then entries reach the console, then prompts are tried, so prompts are checked against the state
// this pass has produced.
void upkeep_agent_conversation(AgentSession& session) {
    AgentSessionState& s = *session.state;
    conversation::StructuredConsole& console = s.console;
    conversation::set_console_display_name(console, session.facts.name);
    conversation::set_console_provider_label(console, provider_short_name(session.facts.provider));
    conversation::align_console_epoch(console, session.facts.generation);

    if (s.client)
        if (auto notice = s.client->take_notice())
            conversation::append_console_status_row(console, "Provider", *notice, conversation::Severity::Neutral);
    // Stays true for a client with TurnSettings, which needs no acknowledged settings. It is also
    // true for a stopped session, where check_prompt holds the prompt back.
    bool first_prompt_due = true;
    if (!stopped(s)) {
        TurnSettings* own = s.client->as<TurnSettings>();
        if (own) {
            // The permissions and the chosen effort go with every turn.
            own->apply_permissions(s.codex_permissions);
            if (!s.reasoning_effort.empty() && own->own_effort() != s.reasoning_effort)
                own->apply_effort(s.reasoning_effort);
            s.effort_confirmed = true;
        }
        // Runs after the permissions above are applied, so a client with TurnSettings already has
        // them when its conversation is created.
        create_conversation(s);
        // A client that offers both interfaces uses TurnSettings alone, so its effort is not sent
        // twice by different routes.
        if (ReportedSettings* settings = s.client->as<ReportedSettings>(); settings && !own) {
            take_reported_effort(s, *settings);
            first_prompt_due = advertised_settings_applied(session, *settings);
        }
    }

    load_restored_history(s);
    std::vector<agents::ConversationEntry> entries;
    // Tests only that a client exists, not that it runs, so the last entries of an exited one
    // still reach the console.
    if (s.client) entries = s.client->take_entries();
    for (const agents::ConversationEntry& e : entries) {
        if (!std::holds_alternative<agents::event::TurnStarted>(e.event) &&
            !std::holds_alternative<agents::event::TurnEnded>(e.event) &&
            !std::holds_alternative<agents::event::StreamClosed>(e.event))
            continue;
        // Keeps the newest 256 turn and stream markers: with 256 stored, the oldest leaves before
        // the next is added.
        if (s.turn_entries.size() >= 256) s.turn_entries.pop_front();
        s.turn_entries.push_back(e);
    }
    // What a finished tool call returned may list the user's instructions that the agent read.
    std::vector<std::pair<std::string, std::optional<std::uint64_t>>> tool_outputs;
    // The outputs are copied now because the entries are moved into the console sync below and
    // cannot be read afterwards.
    for (const agents::ConversationEntry& e : entries)
        if (const auto* finished = std::get_if<agents::event::ToolFinished>(&e.event); finished && finished->output)
            tool_outputs.emplace_back(*finished->output, e.turn);
    conversation::sync_console_with_entries(console, std::move(entries));
    for (const auto& [output, turn] : tool_outputs)
        conversation::confirm_instructions_from_tool_output(console, s.composer, output, true, turn);

    // The first prompt goes out once the conversation exists, not once it is
    // recorded: a new Codex thread can be resumed only after its first turn.
    if (first_prompt_due && s.pending_prompt && check_prompt(s, *s.pending_prompt)) {
        // Taken out before sending, so a failed send is reported in setup_error and not repeated.
        // A prompt that fails check_prompt never gets here and stays for the next pass.
        const std::string prompt = std::move(*s.pending_prompt);
        s.pending_prompt.reset();
        if (auto sent = submit_agent_instruction(session, prompt); !sent) s.setup_error = sent.error();
    }
    // Tried second, so when both could go in this pass the first prompt is sent ahead of the
    // instruction.
    dispatch_pending_instruction(session);
}

// Checks only that a client exists; size, readiness and running turns are left to the caller, as
// submit_agent_instruction does through check_prompt. The number returned is what marks the
// console row as sent.
Result<std::uint64_t> send_prompt_to_agent_session(AgentSessionState& s, std::string_view text) {
    if (!s.client) return agent_starting();
    return s.client->send_turn(text, 0, std::nullopt);
}

Result<void> submit_agent_instruction(AgentSession& session, std::string_view text) {
    AgentSessionState& s = *session.state;
    VANTORIL_TRY(check_prompt(s, text));
    // The key ties the queued row to its outcome. The counter also advances when a send fails, so
    // after "prompt-7" fails the next try is "prompt-8" and cannot touch the old row.
    const std::string key = fmt::format("prompt-{}", s.next_send_key++);
    // The row is queued before the send so that both outcomes below have a row to mark.
    conversation::queue_user_instruction_row(s.console, s.composer, key, text);
    auto sent = send_prompt_to_agent_session(s, text);
    if (!sent) {
        conversation::mark_composer_send_outcome(s.console, s.composer, key, false);
        return sent.failure();
    }
    conversation::mark_sent_by_key(s.console, s.composer, key, *sent);
    set_console_summary_line(s, text);
    return {};
}

namespace {

Result<void> apply_session_action(AgentSessionState& s, const ProviderSessionAction& action) {
    using Kind = ProviderSessionAction::Kind;
    if (stopped(s)) return fail(std::string(kAgentStopped));
    // Splits the actions: both create kinds require that no saved session exists, and both retry
    // kinds require one, so a saved session is not replaced by a new one.
    const std::optional<std::string> saved = s.resume_target;
    switch (action.kind) {
    case Kind::AcpCreate:
    case Kind::AcpRetry: {
        AgentClient& c = *s.client;
        SessionSetup* advertised = c.as<SessionSetup>();
        if (!advertised) return fail("Provider is not an ACP session");
        if (!c.ready() || c.turn_running() || c.conversation_open())
            return fail("Provider is no longer ready for session setup");
        if (action.kind == Kind::AcpCreate && saved) return fail("Retry the original saved session first");
        if (action.kind == Kind::AcpRetry && !saved) return fail("No saved session to retry");
        auto done = action.kind == Kind::AcpCreate ? advertised->create_session_now()
                                                   : advertised->load_saved_session_now(*saved, s.session_file);
        // Cleared whatever the result, so the upkeep pass does not create a second conversation on
        // its own.
        s.setup_pending = false;
        return done;
    }
    case Kind::RetryResume: {
        const AgentClient& c = *s.client;
        if (!c.as<SetupForm>()) return fail("This provider does not use Codex session setup");
        if (!c.ready() || c.turn_running() || c.conversation_open() || !saved)
            return fail("Saved session is no longer ready for retry");
        // Nothing is sent to the client here; clearing the error and the asked flag only makes the
        // session eligible for another resume.
        s.setup_error.clear();
        s.resume_asked = false;  // the next frame resumes it
        return {};
    }
    case Kind::Create: {
        AgentClient& c = *s.client;
        SetupForm* catalogue = c.as<SetupForm>();
        TurnSettings* own = c.as<TurnSettings>();
        if (!catalogue || !own) return fail("This provider does not use Codex session setup");
        if (!c.ready() || c.turn_running() || c.conversation_open() || saved)
            return fail("Provider is no longer ready to create a conversation");
        // An empty model skips the check and is passed on as empty; a named one must match an
        // advertised id exactly.
        if (!action.model.empty()) {
            const std::vector<agents::SessionChoice> choices = c.models();
            const bool listed = std::any_of(choices.begin(), choices.end(),
                                            [&](const agents::SessionChoice& m) { return m.id == action.model; });
            if (!listed) return fail("Model is not advertised by this provider");
        }
        // Brings the permissions in line with the edit choice. ReadOnly with edits allowed becomes
        // Workspace, and any other mode with edits refused becomes ReadOnly. A mode that already
        // agrees is kept, and an unset one stays unset.
        if (s.codex_permissions) {
            const bool read_only = *s.codex_permissions == storage::Permissions::ReadOnly;
            if (read_only && action.allow_edits) s.codex_permissions = storage::Permissions::Workspace;
            else if (!read_only && !action.allow_edits) s.codex_permissions = storage::Permissions::ReadOnly;
        }
        own->apply_permissions(s.codex_permissions);
        // The choices are stored before the client answers, so they remain in the session even if
        // creation fails.
        s.allow_edits = action.allow_edits;
        s.coordination = action.coordination;
        s.requested_model = action.model;
        s.setup_pending = false;
        return catalogue->create_conversation_now(action.model, action.allow_edits);
    }
    case Kind::DisableCoordination: {
        AgentClient& c = *s.client;
        WindowToolCalls* calls = c.as<WindowToolCalls>();
        if (!c.as<SetupForm>() || !calls) return fail("This provider does not use Codex session setup");
        if (!c.conversation_open() || !s.coordination) return fail("Workspace coordination is not enabled for this session");
        // The conversation stays open; only the flag and the queued calls change.
        s.coordination = false;
        // The calls already queued are answered now, as failed.
        while (const std::optional<tools::ToolCall> call = calls->take_tool_call())
            (void)calls->answer_tool_call_text(*call, true, "Coordination disabled by user");
        return {};
    }
    }
    // Each case above returns, so only a kind without a case gets here, and it counts as success.
    return {};
}

}  // namespace

Result<void> apply_provider_session_action(AgentSession& session, const ProviderSessionAction& action) {
    return apply_session_action(*session.state, action);
}

void seed_setup_form(AgentSessionState& s) {
    InspectorState& form = s.inspector;
    // Seeds once, so later calls do not overwrite what the user has edited in the form.
    if (form.setup_seeded) return;
    form.setup_model = s.requested_model;
    form.setup_allow_edits = s.allow_edits;
    form.setup_coordination = s.coordination;
    form.setup_seeded = true;
}

bool conversation_awaits_setup(const AgentSessionState& s) {
    // A pending automatic setup or a saved session to resume rules this out, since either would
    // compete with a newly created conversation. The stopped test also protects the dereference
    // below.
    if (stopped(s) || s.setup_pending || s.resume_target) return false;
    const AgentClient& c = *s.client;
    if (!c.ready() || c.busy() || c.conversation_open() || c.turn_running() || !c.fatal_error().empty()) return false;
    return c.as<SetupForm>() != nullptr || c.as<SessionSetup>() != nullptr;
}

Result<void> create_conversation_for_message(AgentSessionState& s) {
    if (!conversation_awaits_setup(s)) return fail("Provider is no longer ready to create a conversation");
    ProviderSessionAction action;
    // The check above guarantees a live client with SetupForm or SessionSetup. Without SetupForm,
    // the action goes on with its default kind and values.
    if (s.client->as<SetupForm>()) {
        // If the form was never seeded, this fills it from the session, so the values read below
        // are the session's own.
        seed_setup_form(s);
        action.kind = ProviderSessionAction::Kind::Create;
        action.model = s.inspector.setup_model;
        action.allow_edits = s.inspector.setup_allow_edits;
        action.coordination = s.inspector.setup_coordination;
    }
    return apply_session_action(s, action);
}

Result<void> set_codex_console_model(AgentSessionState& s, std::string_view model) {
    SetupForm* catalogue = s.client ? s.client->as<SetupForm>() : nullptr;
    if (!catalogue) return fail("Provider is not ready");
    // A refusal returns here, leaving the session's model and effort as they were.
    VANTORIL_TRY(catalogue->set_own_model(model));
    s.requested_model = std::string(model);
    // Read back from the catalogue because the effort in force may differ after a model change.
    s.reasoning_effort = catalogue->model_catalogue().effort;
    return {};
}

Result<std::string> set_codex_console_effort(AgentSessionState& s, std::string_view effort) {
    SetupForm* catalogue = s.client ? s.client->as<SetupForm>() : nullptr;
    if (!catalogue) return fail("Provider is not ready");
    std::string set = VANTORIL_TRY(catalogue->set_own_effort(effort));
    // Stores the value the client returned rather than the text asked for, so the session shows
    // what was really set.
    s.reasoning_effort = set;
    s.effort_confirmed = true;
    return set;
}

Result<void> set_codex_permission_mode_by_name(AgentSessionState& s, std::string_view name) {
    const std::optional<std::uint8_t> mode = permission_mode_by_name(name);
    if (!mode) return fail("Unknown Codex permissions mode");
    if (!s.client || !s.client->as<SetupForm>()) return fail("Provider is not ready");
    apply_codex_permission_mode(s, *mode);
    return {};
}

void apply_codex_permission_mode(AgentSessionState& s, std::uint8_t mode) {
    // Modes run from 0 to 3 and higher values are ignored without an error. Mode 0 turns edits
    // off; modes 1 to 3 turn them on.
    if (mode > 3) return;
    // Stored even without a client; the upkeep pass applies the permissions again once one with
    // TurnSettings is running.
    s.codex_permissions = permissions_of_mode(mode);
    s.allow_edits = mode != 0;
    if (TurnSettings* own = s.client ? s.client->as<TurnSettings>() : nullptr)
        own->apply_permissions(s.codex_permissions);
}

bool conversation_can_take_instructions(const AgentSessionState& s) {
    if (stopped(s)) return false;
    // Claude Code names its session with the first turn; ACP agents need one created first.
    const AgentClient& c = *s.client;
    // Unlike check_prompt, this ignores a running turn, so it stays true during one and an
    // instruction given then waits its turn.
    return c.ready() && c.conversation_open() && c.fatal_error().empty();
}

bool composer_can_send(const AgentSessionState& s) {
    // A conversation still awaiting setup counts too, because create_conversation_for_message can
    // open it for the message.
    return conversation_can_take_instructions(s) || conversation_awaits_setup(s);
}

bool conversation_turn_running(const AgentSessionState& s) {
    return s.client && s.client->turn_running();
}

bool conversation_stopped(const AgentSessionState& s) { return stopped(s); }

void dispatch_pending_instruction(AgentSession& session) {
    AgentSessionState& s = *session.state;
    if (!s.pending_instruction) return;
    // Failures other than busy drop the text and show the reason. A 70000-byte instruction, for
    // example, is discarded at once when a client exists, even if a turn is running.
    if (auto ready = check_prompt(s, *s.pending_instruction); !ready) {
        // A turn that runs or a provider that is still starting: it waits.
        if (ready.code() == FailureCode::busy) return;
        s.pending_instruction.reset();
        s.setup_error = ready.error();
        return;
    }
    // Emptied before sending, so a failed send is not repeated on the next pass. The pause flags
    // are cleared only after a successful send.
    const std::string text = std::move(*s.pending_instruction);
    s.pending_instruction.reset();
    // The user's own instruction resolves a pause.
    if (auto sent = submit_agent_instruction(session, text); !sent) s.setup_error = sent.error();
    // The user's own prompt lets queued work go to the agent again.
    else s.paused = s.dispatch_paused = false;
}

}  // namespace vantoril::window
