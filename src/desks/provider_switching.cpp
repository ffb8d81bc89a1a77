/*
 * Moves an agent to another account of its provider, or restarts it on the same one, and carries
 * its conversation along. One function does the work: it refuses while anything is unsettled,
 * builds the handoff its provider supports, plans and writes the new settings, then restarts the
 * session and puts the old values back if that fails. The restart after an update and the
 * automatic step at a usage limit both end in it. The automatic step acts on at most one agent per
 * call and uses the paused flag to avoid trying the same agent again. The remaining functions only
 * read, and tell which agents a CLI environment concerns and whether one may restart now.
 */
#include "desks/provider_switching.h"

#include <cstdlib>
#include <filesystem>

#include "agents/acp/kiro_session_store.h"
#include "providers/account_switch.h"
#include "providers/accounts.h"
#include "providers/locate.h"
#include "storage/workspace_operations.h"
#include "conversation/console_state.h"
#include "desks/conversation_status.h"

namespace vantoril::app {

namespace {

namespace fs = std::filesystem;

// The Codex home the target account's sessions live in.
std::optional<fs::path> codex_home_of(std::optional<std::uint64_t> account) {
    if (account) {
        // A stored account has a home of its own under the accounts root, so the environment and
        // the user's home play no part for it.
        auto root = providers::provider_accounts_root();
        if (!root) return std::nullopt;
        return *root / providers::account_home_name(providers::ProviderCli::Codex, *account);
    }
    // Only an absolute CODEX_HOME counts. With CODEX_HOME=work/codex the lookup goes on to .codex
    // in the user's home.
    if (const char* home = std::getenv("CODEX_HOME"); home && home[0] == '/') return fs::path(home);
    if (auto home = providers::user_home_directory()) return *home / ".codex";
    return std::nullopt;
}

// Puts the rollout where the target account's Codex finds a thread by its id:
// under its home's "sessions", at the same place as in the home it came from.
// An existing file there is kept. Returns the rollout the new session resumes.
Result<std::string> hand_rollout_to(const std::string& rollout, std::optional<std::uint64_t> target) {
    auto home = codex_home_of(target);
    if (!home) return fail("Cannot locate the selected account's Codex session store");
    const fs::path source(rollout);
    // The bare file name is the fallback: a rollout with no "sessions" folder above it lands
    // directly in the target's "sessions".
    fs::path relative = source.filename();
    // Climbs from the file towards the root, so the nearest "sessions" folder decides.
    // /a/sessions/2025/r.jsonl gives 2025/r.jsonl, which becomes sessions/2025/r.jsonl under the
    // target's home. The test against the root ends the climb, since the parent of the root is the
    // root itself.
    for (fs::path at = source.parent_path(); !at.empty() && at != at.root_path(); at = at.parent_path()) {
        if (at.filename() == "sessions") {
            relative = fs::relative(source, at);
            break;
        }
    }
    const fs::path destination = *home / "sessions" / relative;
    std::error_code error;
    // Compares the files on disk and not their spelling, so a restart on the same account, or two
    // homes linked together, needs no copy. A destination that does not exist yet is not
    // equivalent, and the copy goes ahead.
    if (fs::equivalent(source, destination, error)) return rollout;
    fs::create_directories(destination.parent_path(), error);
    if (error) return fail("Cannot prepare the selected account's Codex session store: " + error.message());
    // copy_file reports an error when its destination exists, so without this test a switch back
    // to an account that already holds the rollout would fail.
    if (!fs::exists(destination, error)) {
        fs::copy_file(source, destination, error);
        if (error) return fail("Cannot hand the Codex rollout to the selected account: " + error.message());
    }
    return destination.string();
}

// A delivery to the agent whose outcome has not come back yet.
bool delivery_in_flight(const manager::ManagerSnapshot& manager, std::uint64_t agent_id) {
    using manager::DeliveryState;
    for (const auto& delivery : manager.deliveries) {
        if (delivery.target_agent_id != agent_id) continue;
        // Uncertain counts as in flight as well: the outcome is unknown, so the task may still be
        // carried out. States not named here do not hold a switch back.
        switch (delivery.state) {
        case DeliveryState::Dispatching:
        case DeliveryState::Sent:
        case DeliveryState::Accepted:
        case DeliveryState::Uncertain: return true;
        default: break;
        }
    }
    return false;
}

// No turn (an ACP prompt request among them) runs, no prompt is queued, and
// the session is not starting.
bool agent_idle(const window::AgentSession& session) {
    // Tested before the client, so a session marked busy is not idle even when it has no client.
    if (session.facts.busy) return false;
    const window::AgentClient* client = session.state->client.get();
    // Without a client there is nothing that could run or queue a prompt.
    if (!client) return true;
    if (client->starting() || client->busy() || client->turn_running()) return false;
    // A client may have no prompt queue at all; that counts as an empty one.
    const auto* queued = window::queued_prompts_of(client);
    return !queued || queued->empty();
}

}  // namespace

// Works in the order checks, handoff, launch environment, plan, file copy, settings write, session
// restart. Up to the settings write a failure returns with the settings and the session's account
// fields untouched, so a new check that can refuse belongs before that point.
Result<void> switch_agent_account(window::DeskBoard& board, window::AgentDeskRecords& records,
                                  window::WorkspaceEditor& editor, const window::AgentStartContext& context,
                                  std::size_t index, std::optional<std::uint64_t> target, bool restart) {
    if (!editor.storage_available || !editor.write || !context.manager_settled)
        return fail("Wait for current state to finish saving before switching.");
    if (index >= board.agents.size()) return fail("Agent no longer exists");
    window::AgentSession& session = board.agents[index];
    // This reference is used again after the session restart below, so the restart has to keep the
    // same state object alive.
    window::AgentSessionState& s = *session.state;
    if (!agent_idle(session))
        return fail("Wait for the current turn and pending prompts to finish, or cancel the turn first.");
    // The idle test looks at the session alone; this one asks the manager's records, where a
    // delivery can be unresolved while the client reports nothing running.
    if (delivery_in_flight(editor.manager, session.facts.agent_id))
        return fail("The previous task outcome is still pending. Switching will not duplicate it.");
    // In restart mode the caller's target is ignored, which is why the restart after an update can
    // pass none.
    if (restart) target = s.account;
    // Both sides may be none, so a switch from the provider's own login to itself is refused too.
    if (!restart && target == s.account) return fail("This agent already uses that account.");

    // The handoff: a Codex conversation, a Kiro session with its files, a
    // Claude transcript, or a Cursor or OpenCode session, which its provider
    // loads by id alone.
    const providers::AccountHandoff way = providers::provider_info(session.facts.provider).accounts.handoff;
    const bool kiro = way == providers::AccountHandoff::SessionFiles;
    const bool by_id = way == providers::AccountHandoff::SessionId;
    std::optional<providers::Handoff> handoff;
    // From here on an empty string means that the session has no conversation yet; the branches
    // below test for it before they look for a file.
    const std::string session_id = window::conversation_key(session).value_or("");
    if (kiro || by_id) {
        const window::SessionSetup* acp = s.client ? s.client->as<window::SessionSetup>() : nullptr;
        // The saved-session questions can only be put to a live client that has the session setup
        // interface.
        if (!acp || s.client->exited()) return fail("ACP connection is unavailable");
        // Before the first prompt there is nothing to hand over: the new account starts afresh.
        if (acp->fresh_session()) {
        } else if (!acp->loads_saved_sessions()) {
            return fail("This ACP provider does not advertise saved-session loading; account was not switched and no "
                        "handoff was created.");
        } else if (kiro) {
            // The saved file is looked up only when there is an id to look for. The path kept from
            // an earlier switch is passed along as well.
            handoff = VANTORIL_TRY(providers::kiro_handoff(
                session_id, session_id.empty() ? std::nullopt : s.client->locate_saved_session_file(session_id),
                s.account_switch.rollout_path));
        } else {
            if (session_id.empty()) return fail("ACP has no session to resume yet");
            // The path stays empty because the id is all the provider needs; the session file is
            // left alone for this kind further down.
            handoff = providers::Handoff{session_id, std::string()};
        }
    } else if (way == providers::AccountHandoff::Transcript) {
        if (!s.client || s.client->exited()) return fail("ACP connection is unavailable");
        const window::PromptQueue* queue = s.client->as<window::PromptQueue>();
        // True once the conversation has something in it. The idle check has already turned away a
        // running turn, so transcript rows are the usual reason.
        const bool activity = s.client->turn_running() || s.client->transcript_size() > 0 ||
                              (queue && !queue->queued_prompts().empty());
        handoff = VANTORIL_TRY(providers::claude_handoff(
            session_id, session_id.empty() ? std::nullopt : s.client->locate_saved_session_file(session_id),
            s.account_switch.rollout_path, activity));
    } else {
        // The remaining kind is the Codex rollout. A client without the account move interface is
        // refused just like a missing one, as it cannot report its session file.
        const window::AccountMove* move = s.client ? s.client->as<window::AccountMove>() : nullptr;
        if (!move) return fail("ACP connection is unavailable");
        handoff = VANTORIL_TRY(
            providers::codex_handoff(session_id, move->reported_session_file(), s.account_switch.rollout_path));
    }

    const providers::ProviderCli cli = session.facts.provider;
    // The list is indexed by the provider's enum value, and an empty entry means that its CLI has
    // not been located. The entry is dereferenced below, so this test must come first.
    if (!context.clis[static_cast<std::size_t>(cli)])
        return fail(FailureCode::provider_cli_missing, "Locate this provider first");
    // The target account's launch environment, before anything is saved: an
    // account that cannot serve this workspace leaves the agent as it was.
    const std::optional<std::size_t> workspace = storage::workspace_position(editor.settings, session.facts.workspace_id);
    if (!workspace) return fail("Workspace no longer exists");
    providers::Command program = *context.clis[static_cast<std::size_t>(cli)];
    // Resolved for each provider although only the Kiro import reads the result: a failure here is
    // what stops a switch to an account that cannot launch.
    const platform::VariableList target_env = VANTORIL_TRY(providers::resolve_launch_account_environment(
        editor.settings, target, cli, program, editor.settings.workspaces[*workspace].directory, context.keys));
    if (kiro && handoff) {
        // The session's files go to the target account's own Kiro home, where its CLI loads them.
        const std::filesystem::path imported =
            VANTORIL_TRY(agents::import_kiro_session_for_account(session_id, handoff->path, target_env));
        // Must happen before the request copies the handoff, so that the plan and the new session
        // both name the imported file and not the one in the old home.
        handoff->path = providers::path_text(imported);
    }

    providers::SwitchRequest request;
    request.agent_id = session.facts.agent_id;
    request.current = s.account;
    request.target = target;
    request.restart = restart;
    // The plan receives none, not an empty id, when there was no conversation.
    request.old_session_id = session_id.empty() ? std::nullopt : std::optional<std::string>(session_id);
    request.handoff = handoff;
    request.record = s.account_switch;
    // The plan hands back new settings and a new switch record; neither is in force until it is
    // assigned below.
    providers::SwitchOutcome outcome = VANTORIL_TRY(providers::plan_account_switch(editor.settings, request));

    // A Codex rollout goes to the target's own session store, so its Codex resumes the thread.
    std::optional<std::string> resumed_file;
    if (handoff) resumed_file = handoff->path;
    // Comes after the plan, so a refused plan copies no rollout. The resumed file is then the one
    // in the target's home, while the handoff keeps the path it was found under.
    if (handoff && way == providers::AccountHandoff::Rollout)
        resumed_file = VANTORIL_TRY(hand_rollout_to(handoff->path, target));

    // Kept for two ways back: a refused write and a failed session restart.
    storage::Settings before = editor.settings;
    editor.settings = std::move(outcome.settings);
    // Written before the session is touched, so after a failed write only the settings in memory
    // have to be put back.
    if (auto written = editor.write(editor.settings); !written) {
        editor.settings = std::move(before);
        return written.failure();
    }
    // The new session resumes the same thread from the handed-over rollout.
    const std::optional<std::uint64_t> previous_account = s.account;
    // The account, the record and the session file are saved together because they describe one
    // session; restoring just some of them would pair an account with another account's file.
    const storage::AccountSwitch previous_record = s.account_switch;
    const std::optional<std::string> previous_file = s.session_file;
    // The restart is given only the agent's index, so the new account and file must already be in
    // the state when it is called.
    s.account = target;
    s.account_switch = outcome.record;
    // Three cases: a handoff with a file stores that file, no handoff clears the field because the
    // resumed file is none, and a handoff by id keeps the old value instead of storing its empty
    // path.
    if (!handoff || !by_id) s.session_file = resumed_file;
    // The last argument tells the restart whether there is a conversation to resume.
    if (auto restarted = window::restart_agent_session(board, records, editor, context, index, handoff.has_value());
        !restarted) {
        s.account = previous_account;
        s.account_switch = previous_record;
        s.session_file = previous_file;
        editor.settings = std::move(before);
        (void)editor.write(editor.settings);
        return restarted.failure();
    }
    // A conversation resumed on the new account takes no queued work until the
    // user has looked at it; one switched before its first prompt starts afresh.
    if (!restart) s.dispatch_paused = handoff.has_value();
    const providers::SwitchNotice notice =
        providers::account_switch_notice(restart, !handoff, session.facts.provider);
    // Added only after the restart succeeded, so a switch that failed leaves no such row in the
    // console.
    conversation::append_console_status_row(s.console, notice.title, notice.text, conversation::Severity::Neutral);
    return {};
}

Result<void> restart_after_provider_update(window::DeskBoard& board, window::AgentDeskRecords& records,
                                          window::WorkspaceEditor& editor, const window::AgentStartContext& context,
                                          std::size_t index) {
    // The one check that the switch does not make itself, since it knows nothing of a running
    // installer.
    if (context.installer_running) return fail("Wait for the provider update to finish before restarting.");
    if (index >= board.agents.size()) return fail("Agent no longer exists");
    // The switch on the agent's own account: it waits for an idle agent and
    // settled storage, hands over the saved conversation and says so.
    return switch_agent_account(board, records, editor, context, index, std::nullopt, true);
}

bool desk_uses_provider_environment(const window::AgentSession& session, const storage::Settings& settings,
                                    providers::ProviderCli cli, std::string_view key) {
    if (session.stopped() || session.facts.provider != cli) return false;
    const std::optional<std::size_t> workspace = storage::workspace_position(settings, session.facts.workspace_id);
    // A workspace that is gone from the settings passes an empty folder on, and the key derivation
    // decides what comes of it.
    const std::string folder = workspace ? settings.workspaces[*workspace].directory : std::string();
    const auto derived = providers::derive_provider_environment_key(cli, folder);
    return derived && *derived == key;
}

std::vector<std::uint64_t> agents_using_provider_environment(const window::DeskBoard& board,
                                                             const storage::Settings& settings,
                                                             providers::ProviderCli cli, std::string_view key) {
    // Ids are collected in board order, and the list is empty when no desk matches.
    std::vector<std::uint64_t> agents;
    for (const window::AgentSession& a : board.agents)
        if (desk_uses_provider_environment(a, settings, cli, key)) agents.push_back(a.facts.agent_id);
    return agents;
}

// Stricter than the idle test of the switch: requests in flight, settings or setup still pending,
// and a waiting prompt or instruction also say no. It changes nothing, so it can be asked at any
// time.
bool provider_restart_allowed(const window::AgentSession& session, bool update_running,
                              const manager::ManagerSnapshot& manager) {
    // The state is tested for null here because the next line dereferences it.
    if (update_running || session.facts.exited || !session.state) return false;
    const window::AgentSessionState& s = *session.state;
    const window::AgentClient* client = s.client.get();
    if (!client || client->starting() || client->exited()) return false;
    if (client->turn_running() || client->busy() || client->requests_in_flight()) return false;
    // A client that does not report settings has none pending and passes.
    if (const auto* settings = client->as<window::ReportedSettings>(); settings && settings->settings_pending())
        return false;
    // A desk paused on a setting it could not apply may restart; it stays paused.
    if (s.setup_pending || s.pending_prompt || s.pending_instruction) return false;
    if (const auto* queued = window::queued_prompts_of(client); queued && !queued->empty()) return false;
    if (delivery_in_flight(manager, session.facts.agent_id)) return false;
    // Refuses only a client that has the session setup interface and says it cannot load saved
    // sessions; a client without that interface passes.
    if (const auto* advertised = client->as<window::SessionSetup>();
        advertised && !advertised->loads_saved_sessions())
        return false;
    // Without a session id the restarted agent would have nothing to resume.
    return client->session_id().has_value();
}

Result<void> request_agent_account_switch(window::DeskBoard& board, window::AgentDeskRecords& records,
                                          window::WorkspaceEditor& editor, const window::AgentStartContext& context,
                                          std::size_t index, std::uint64_t account) {
    // Leaves restart at its default of false, so asking for the account already in use is a
    // failure and not a restart.
    return switch_agent_account(board, records, editor, context, index, account);
}

bool advance_account_switches(window::DeskBoard& board, window::AgentDeskRecords& records,
                              window::WorkspaceEditor& editor, const window::AgentStartContext& context) {
    // The same conditions the switch itself begins with. Tested here first, a moment of unsaved
    // state just waits for a later call; otherwise the switch would fail on it and the agent would
    // be paused.
    if (!editor.storage_available || !editor.write || !context.manager_settled) return false;
    // The call returns after the first agent it acts on. If the agents at 2 and 5 have both
    // reached their limit, this call deals with 2, and 5 has to wait for a later one.
    for (std::size_t i = 0; i < board.agents.size(); ++i) {
        window::AgentSession& session = board.agents[i];
        window::AgentSessionState& s = *session.state;
        // Only a live Codex session tells its account's usage limit apart.
        const window::AgentClient* client = s.client.get();
        if (!client || client->exited() || !client->as<window::AccountMove>() || !client->usage().limit_reached)
            continue;
        // The paused flag keeps this from repeating: both failure paths below set it, so the agent
        // is passed over from then on until something clears it.
        if (session.facts.exited || !agent_idle(session) || s.dispatch_paused || !s.account_switch.automatic)
            continue;
        const std::optional<std::size_t> workspace =
            storage::workspace_position(editor.settings, session.facts.workspace_id);
        // When the workspace is gone the choice is made from an empty list.
        const auto candidates = workspace ? providers::collect_switchable_accounts(
                                                editor.settings, editor.settings.workspaces[*workspace].directory)
                                          : std::vector<storage::ProviderAccount>{};
        // The current account and the switch record go into the choice along with the candidates,
        // so earlier switches can count.
        const auto next =
            providers::choose_next_switch_account(candidates, session.facts.provider, s.account, s.account_switch);
        if (!next) {
            s.dispatch_paused = true;
            conversation::append_console_status_row(s.console, kAccountLimitSource, kNoEligibleAccount,
                                                    conversation::Severity::Warn);
            return true;
        }
        // Built before the switch, which changes the very state this text is read from.
        std::string handoff = window::build_account_switch_handoff(s);
        if (auto switched = request_agent_account_switch(board, records, editor, context, i, next->id); !switched) {
            // Without the pause the same failing switch would be tried again on the next call.
            s.dispatch_paused = true;
            editor.status = "Automatic account switch paused: " + switched.error();
        } else {
            // Stored only once the switch has succeeded, so a failed one leaves no handoff text
            // behind.
            board.agents[i].state->switch_handoff = std::move(handoff);
        }
        return true;
    }
    return false;
}

}  // namespace vantoril::app
