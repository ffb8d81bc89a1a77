// The model and effort an ACP or Claude Code agent starts with: handed to the
// provider before the first prompt, each after the previous change was
// acknowledged, and a session that cannot take them pauses with its
// sentence. Against the scripted ACP agent on the real SDK (which also
// stands in for Kiro's effort command), the real OpenCode and the real
// Claude Code against a scripted model server.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/agent_frame.h"
#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_cli_support.h"
#include "agents/acp/acp_scripted_agent.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_model_server.h"
#include "agents/codex/codex_session.h"
#include "desks/agent_adapters.h"
#include "desks/conversation_sessions.h"
#include "desks/conversation_status.h"
#include "json/writer.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/two_workspaces.h"
#include "support/wait.h"
#include "support/workspace_editor_fixture.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

// One window's worth of state for a test: a board, its records and a world with two workspaces,
// driven frame by frame through upkeep. Tests write directly into the started session's state, as
// the window would, and read the outcome back from there.
struct SettingsDesks {
    // Declared first and so destroyed last: the project folder outlives the world whose settings
    // name it and the agents on the board.
    vantoril::test::TempDir project;
    test::EditorWorld world;
    DeskBoard board;
    AgentDeskRecords records;
    // Indexed by the numeric value of ProviderCli. A test fills only the slot of the provider it
    // starts; the others stay empty.
    std::array<std::optional<providers::Command>, 5> clis;

    SettingsDesks() { world.settings = test::two_workspaces(project.path()); }
    // Built anew on each call, so a command put into clis after construction reaches the next
    // start or frame.
    AgentStartContext context() const { return {clis, false}; }
    // Runs one frame. The agent facts are copied from the board before the editor is made from the
    // world, so the frame works with the agents as the previous frame left them.
    void upkeep() {
        world.agents = board.agent_facts();
        WorkspaceEditor e = world.editor();
        vantoril::test::agent_frame(board, records, e, context());
    }
    template <class Done>
    bool frames_until(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        // A frame runs before each check, so the condition is judged on fresh state and at least
        // one frame has passed by the first check.
        return vantoril::test::wait_until([&] {
            upkeep();
            return done();
        }, limit, std::chrono::milliseconds(10));
    }
    // Starts the agent with what a launch or a restore asks for.
    AgentSession* start(ProviderCli provider, const std::string& model, const std::string& effort) {
        world.agents = board.agent_facts();
        WorkspaceEditor e = world.editor();
        // Started from the same facts and editor a frame would use. On failure the caller gets
        // null, which the tests check before touching the session.
        auto started = start_structured_agent(board, records, e, context(), provider, 0, 0, std::nullopt);
        EXPECT_TRUE(started) << started.error();
        if (!started) return nullptr;
        AgentSession& session = board.agents.back();
        // Both choices go in after the start but before any upkeep, so the first frame already
        // finds them. An empty string means nothing was chosen.
        session.state->requested_model = model;
        session.state->reasoning_effort = effort;
        // Points into the board's own list. Each test puts a single agent on its board, so nothing
        // is added while the pointer is in use.
        return &session;
    }
    void stop_all() {
        // The result is dropped on purpose: an agent that cannot be stopped must not keep the
        // remaining ones from being stopped.
        for (std::size_t i = 0; i < board.agents.size(); ++i) (void)stop_agent_session(board, i);
    }
    // Runs on an early return from a failed ASSERT as well, so the agent is stopped whichever way
    // the test ends, and while all members still exist.
    ~SettingsDesks() { stop_all(); }
};

// The settings requests the scripted agent reported, one "method params" per line.
std::vector<std::string> settings_requests(const AgentSession& session) {
    std::vector<std::string> out;
    // The scripted agent reports on its stderr. A line such as "request session/set_model {...}"
    // loses its first 8 characters, the marker and its space, and becomes "session/set_model
    // {...}"; other lines are skipped.
    std::istringstream lines(session.state->client->read_stderr());
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("request ")) out.push_back(line.substr(8));
    return out;
}

// Both halves are needed: the prompt leaves pending_prompt when it is sent, while the turn's note
// shows that a turn has come to its end.
bool first_prompt_answered(const AgentSession& session) {
    return !session.state->pending_prompt && session.state->console.last_turn_note.has_value();
}

// Streamed behind assertions, so it is evaluated only when one fails. It copes with a session that
// has no client.
std::string diagnostics(const AgentSession& session) {
    return "setup_error: " + agent_session_setup_error(session).value_or("") +
           "\nstderr: " + (session.state->client ? session.state->client->read_stderr() : std::string());
}

TEST(ConversationSettings, TheModelThenTheEffortGoOutBeforeTheFirstPrompt) {
    // The model and effort are both what is asked for and what must be shown afterwards. The
    // requests are the complete expected list in order, so an extra, missing or swapped request
    // fails the case; an empty list means that nothing may be sent.
    struct Case {
        const char* what;
        const char* scenario;
        ProviderCli provider;
        std::string model;
        std::string effort;
        std::vector<std::string> requests;
    };
    // The client writes the members of its parameters in ascending order.
    const Case cases[] = {
        {"model option and effort option", "settings", ProviderCli::OpenCode, "beta", "high",
         {R"(session/set_config_option {"configId":"model","sessionId":"scripted-1","value":"beta"})",
          R"(session/set_config_option {"configId":"effort","sessionId":"scripted-1","value":"high"})"}},
        // The requested model is already current: nothing is sent for it.
        {"current model", "settings", ProviderCli::Cursor, "alpha", "", {}},
        // Kiro: the session model, then its own effort command; its effort option stays unused.
        {"kiro", "kiro", ProviderCli::KiroCli, "beta", "high",
         // Its effort levels are asked for once the session exists and again after a model change.
         {R"(_kiro.dev/commands/options {"command":"effort","partial":"","sessionId":"scripted-1"})",
          R"(session/set_model {"modelId":"beta","sessionId":"scripted-1"})",
          R"(_kiro.dev/commands/options {"command":"effort","partial":"","sessionId":"scripted-1"})",
          R"(_kiro.dev/commands/options {"command":"effort","partial":"","sessionId":"scripted-1"})",
          R"(_kiro.dev/commands/execute {"command":{"args":{"value":"high"},"command":"effort"},"sessionId":"scripted-1"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto command = agents::scripted::agent_command(c.scenario);
        if (!command) return;
        // A new world for each case keeps the stderr of one agent, and so its list of requests,
        // apart from the next.
        SettingsDesks desks;
        desks.clis[static_cast<std::size_t>(c.provider)] = *command;
        AgentSession* session = desks.start(c.provider, c.model, c.effort);
        ASSERT_NE(session, nullptr);
        // Set before the first frame, so the prompt is already waiting while the settings are
        // still outstanding and could overtake them if nothing held it back.
        session->state->pending_prompt = "stop end_turn";
        // A pause ends the wait too, so a setting that is not taken fails at the next check
        // instead of using up the whole time limit.
        ASSERT_TRUE(desks.frames_until([&] { return first_prompt_answered(*session) || session->state->paused; }))
            << diagnostics(*session);
        EXPECT_FALSE(session->state->paused) << diagnostics(*session);
        EXPECT_EQ(session->state->setup_error, "");
        // The request is used up once the model is in place, also when it was current from the
        // start: "alpha" moves from requested_model to model without a message.
        EXPECT_EQ(session->state->requested_model, "");
        EXPECT_EQ(session->state->model, c.model);
        EXPECT_EQ(current_console_model_label(*session->state), c.model);
        EXPECT_EQ(session->state->reasoning_effort, c.effort);
        // Without a chosen effort the label is left open, since the agent may show a level of its
        // own.
        if (!c.effort.empty()) {
            EXPECT_EQ(current_console_effort_label(*session->state), c.effort);
        }
        // Compared as a whole and in order. For Kiro this puts set_model second and the effort
        // command fifth, with the level queries around them.
        EXPECT_EQ(settings_requests(*session), c.requests);
    }
}

// A restored agent takes its saved model and effort once its saved session has loaded.
TEST(ConversationSettings, ARestoredAgentTakesItsSavedModelAndEffortOnceItsSessionLoaded) {
    auto command = agents::scripted::agent_command("kiro");
    if (!command) return;
    SettingsDesks desks;
    desks.clis[static_cast<std::size_t>(ProviderCli::KiroCli)] = *command;
    // A saved profile written by hand. The workspace and group are given both as positions and as
    // ids; the ids are read from the same first entries, so the two ways of finding the place
    // agree.
    storage::ConversationProfile profile;
    profile.agent_id = 7;
    profile.name = "Kiro 7";
    profile.provider = ProviderCli::KiroCli;
    profile.workspace = 0;
    profile.workspace_id = desks.world.settings.workspaces[0].id.value();
    profile.group = 0;
    profile.group_id = desks.world.settings.workspaces[0].group_ids[0].value();
    profile.thread_id = "saved-7";
    profile.runtime.model = "beta";
    profile.runtime.reasoning_effort = "high";
    // The resume runs outside upkeep, so the facts are refreshed here in the same order: first the
    // board's agents, then the editor.
    desks.world.agents = desks.board.agent_facts();
    WorkspaceEditor e = desks.world.editor();
    auto resumed = resume_conversation_profile(desks.board, desks.records, e, desks.context(), profile, true);
    ASSERT_TRUE(resumed) << resumed.error();
    AgentSession& session = desks.board.agents.at(0);
    AgentSessionState& s = *session.state;
    // Put in after the resume and before the first frame, so the prompt has to wait for the load
    // as well as for both settings.
    s.pending_prompt = "stop end_turn";
    ASSERT_TRUE(desks.frames_until([&] { return first_prompt_answered(session) || s.paused; })) << diagnostics(session);
    EXPECT_FALSE(s.paused) << diagnostics(session);
    // The saved id shows that the old session was loaded; a newly created one would carry the
    // agent's own id, such as "scripted-1".
    EXPECT_EQ(s.client->session_id(), "saved-7");
    const std::vector<std::string> requests = settings_requests(session);
    // Guards the front() and back() below, which are undefined on an empty list.
    ASSERT_FALSE(requests.empty());
    // The load must come first, because the later requests name the session it brings back.
    EXPECT_TRUE(requests.front().starts_with("session/load ")) << requests.front();
    // Searched for rather than expected at a fixed place, because queries for the effort levels
    // may stand on either side of it.
    EXPECT_NE(std::find(requests.begin(), requests.end(), R"(session/set_model {"modelId":"beta","sessionId":"saved-7"})"),
              requests.end());
    // The effort command is the last request of all, which also places it after the model change
    // found above.
    EXPECT_EQ(requests.back(),
              R"(_kiro.dev/commands/execute {"command":{"args":{"value":"high"},"command":"effort"},"sessionId":"saved-7"})");
    EXPECT_EQ(current_console_effort_label(s), "high");
}

// Each case runs in two halves: the setting fails and the first prompt is held, then an
// instruction from the user lifts the pause and lets the held prompt go out. All cases use the
// OpenCode slot and differ only in scenario, choices and handoff.
TEST(ConversationSettings, ASettingThatCannotBeAppliedPausesTheSessionUntilTheUserSendsOne) {
    struct Case {
        const char* what;
        const char* scenario;
        std::string model;
        std::string effort;
        // Whether a saved handoff is waiting when the model fails.
        bool handoff;
        std::string error;
    };
    const Case cases[] = {
        {"two effort options offer it", "settings-twice", "", "high", false,
         "Provider does not advertise an unambiguous reasoning-effort setting for high"},
        {"no effort option offers it", "settings", "", "extreme", false,
         "Provider does not advertise an unambiguous reasoning-effort setting for extreme"},
        {"model not offered", "settings", "gamma", "", true,
         "Choose a model before continuing: Configuration value is not advertised by this provider"},
        // The provider refuses the change: its refusal pauses, and a handoff awaiting review asks for both.
        {"model refused with a handoff", "settings", "broken", "", true,
         "Model change failed. Choose a model and review the saved handoff before continuing."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto command = agents::scripted::agent_command(c.scenario);
        if (!command) return;
        SettingsDesks desks;
        desks.clis[static_cast<std::size_t>(ProviderCli::OpenCode)] = *command;
        AgentSession* session = desks.start(ProviderCli::OpenCode, c.model, c.effort);
        ASSERT_NE(session, nullptr);
        AgentSessionState& s = *session->state;
        s.pending_prompt = "stop end_turn";
        if (c.handoff) s.switch_handoff = "Saved conversation";
        // An answered prompt ends the wait as well, so a session that wrongly carries on fails at
        // once on the pause check below.
        ASSERT_TRUE(desks.frames_until([&] { return s.paused || first_prompt_answered(*session); }))
            << diagnostics(*session);
        ASSERT_TRUE(s.paused);
        EXPECT_EQ(s.setup_error, c.error);
        EXPECT_EQ(agent_session_setup_error(*session), c.error);
        // In the handoff cases this shows that the pause took the text out of the field; in the
        // others it was empty from the start.
        EXPECT_TRUE(s.switch_handoff.empty());
        EXPECT_EQ(agent_status_code(*session), 5);  // the sentence shows until the user acts
        // The first prompt is held while paused.
        for (int i = 0; i < 20; ++i) desks.upkeep();
        EXPECT_TRUE(s.pending_prompt.has_value());
        EXPECT_FALSE(s.client->turn_running());

        // The user's own instruction resolves the pause; the held prompt follows it.
        s.setup_error.clear();
        // An instruction has its own field beside pending_prompt, so both can wait together
        // without one replacing the other.
        s.pending_instruction = "stop end_turn";
        // The prompt leaves its field before its turn is over, so the wait also asks that no turn
        // is running.
        ASSERT_TRUE(desks.frames_until([&] { return !s.pending_prompt && !s.client->turn_running(); }))
            << diagnostics(*session);
        EXPECT_FALSE(s.paused);
        EXPECT_EQ(s.setup_error, "");
    }
}

// OpenCode offers an effort option for some models only. No prompt is sent:
// its turns need a model service off this machine.
TEST(ConversationSettings, TheRealOpenCodeTakesTheModelAndAnEffortOnlyWhereTheModelOffersOne) {
    const fs::path opencode = vantoril::test::npm_bin / "opencode";
    if (!vantoril::test::require_peer(opencode.string())) return;
    struct Case {
        const char* model;
        std::string paused_with;  // empty: the effort is taken
    };
    // Both models are asked for "high"; only what the model offers decides between taking it and
    // pausing.
    const Case cases[] = {
        {"opencode/beam-free", ""},
        {"opencode/big-pickle", "Provider does not advertise an unambiguous reasoning-effort setting for high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        // Declared before the environment and the desks. Destruction runs the other way round: the
        // agent is stopped first, while its home folder and environment still stand.
        vantoril::test::TempDir home;
        vantoril::test::ScopedEnv env;
        // HOME and the four XDG folders all point below the temporary folder, so OpenCode neither
        // reads nor changes the configuration and data of the person running the test.
        env.set("HOME", home.path());
        for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            env.set(xdg, home.path() + "/" + xdg);
        env.set("OPENCODE_DISABLE_AUTOUPDATE", "1");
        SettingsDesks desks;
        desks.clis[static_cast<std::size_t>(ProviderCli::OpenCode)] =
            providers::Command{opencode.string(), {}};
        AgentSession* session = desks.start(ProviderCli::OpenCode, c.model, "high");
        ASSERT_NE(session, nullptr);
        AgentSessionState& s = *session->state;
        // With no prompt there is no answered turn to wait for, so success is read from the
        // options: the effort option shows "high" as current and no settings change is still
        // waiting for its acknowledgement.
        const auto effort_taken = [&] {
            for (const agents::ConfigOption& o : s.client->config_options())
                if (o.id == "effort" && o.current == "high")
                    return !s.client->as<ReportedSettings>()->settings_pending();
            return false;
        };
        // Three ways to end: the pause, the effort taken, or a process that exited, which would
        // otherwise hold the test for the full 90 seconds.
        ASSERT_TRUE(desks.frames_until([&] { return s.paused || effort_taken() || s.client->exited(); },
                                       std::chrono::seconds(90)))
            << diagnostics(*session);
        EXPECT_EQ(s.paused, !c.paused_with.empty());
        EXPECT_EQ(s.setup_error, c.paused_with);
        // Holds for the paused case too: the model goes first and stays applied when the effort
        // after it cannot be.
        EXPECT_EQ(current_console_model_label(s), c.model);
        // Empty in both cases: the pause is told through setup_error alone, and the client reports
        // no failed change.
        EXPECT_EQ(s.client->as<ReportedSettings>()->setting_error(), "");
        // True even where the session paused over the effort, so this flag does not say that the
        // chosen level was taken.
        EXPECT_TRUE(s.effort_confirmed);
    }
}

TEST(ConversationSettings, TheRealClaudeCodeTakesTheModelAndTheEffortBeforeTheFirstPrompt) {
    if (!vantoril::test::require_peer((vantoril::test::npm_bin / "claude").string())) return;
    // Created before the desks and so destroyed after them: the server stays up for as long as the
    // agent may call it.
    vantoril::test::ClaudeModelServer model("Hello from the scripted model.");
    ASSERT_TRUE(model.ok());
    vantoril::test::TempDir home;
    vantoril::test::ScopedEnv env;
    // Must precede the start, since the agent process takes its environment when it is launched.
    // It directs Claude Code to the scripted server's address.
    vantoril::test::set_offline_claude_env(env, home.path(), model.base_url());
    SettingsDesks desks;
    desks.clis[static_cast<std::size_t>(ProviderCli::ClaudeCode)] =
        providers::Command{(vantoril::test::npm_bin / "claude").string(), {}};
    AgentSession* session = desks.start(ProviderCli::ClaudeCode, "opus", "low");
    ASSERT_NE(session, nullptr);
    AgentSessionState& s = *session->state;
    s.pending_prompt = "Say hello";
    ASSERT_TRUE(desks.frames_until([&] { return first_prompt_answered(*session) || s.paused || s.client->exited(); },
                                   std::chrono::seconds(90)))
        << diagnostics(*session);
    EXPECT_FALSE(s.paused) << diagnostics(*session);
    // The choice is followed through each layer: the desk's state, the client's current model, the
    // effort reported back and the label shown to the user.
    EXPECT_EQ(s.model, "opus");
    EXPECT_EQ(s.client->current_model(), "opus");
    EXPECT_EQ(s.client->as<ReportedSettings>()->reported_effort(), "low");
    EXPECT_EQ(current_console_effort_label(s), "low");
    const agents::ClaudeConversation* claude = claude_of(*s.client);
    ASSERT_NE(claude, nullptr);
    // Searched for anywhere in the recent activity, since the turn may add entries after it.
    EXPECT_NE(std::find(claude->display.recent_activity.begin(), claude->display.recent_activity.end(),
                        "Effort \u00b7 low"),
              claude->display.recent_activity.end());
}

// Codex takes the chosen effort with every turn; it never waits for a confirmation.
TEST(ConversationSettings, ACodexSessionTakesTheChosenEffortEveryFrame) {
    // A bare session object with no process and no board: upkeep alone has to carry the choice
    // into the client.
    AgentSession session;
    session.state = std::make_unique<AgentSessionState>();
    session.facts.name = "Codex 3";
    session.state->client = make_codex_client(std::make_unique<agents::CodexSession>());
    session.state->reasoning_effort = "low";
    upkeep_agent_conversation(session);
    EXPECT_EQ(session.state->client->as<TurnSettings>()->own_effort(), "low");
    EXPECT_TRUE(session.state->effort_confirmed);
    // A change made elsewhere is put back to the chosen one.
    session.state->reasoning_effort = "high";
    upkeep_agent_conversation(session);
    EXPECT_EQ(session.state->client->as<TurnSettings>()->own_effort(), "high");
    // No choice: the session's own (a default it reported) stays.
    session.state->reasoning_effort.clear();
    // The "high" from the step before plays the session's own level. An upkeep that copied the
    // empty choice would erase it.
    upkeep_agent_conversation(session);
    EXPECT_EQ(session.state->client->as<TurnSettings>()->own_effort(), "high");
}


// Turning coordination off answers the tool calls Codex already queued, as failed.
TEST(ConversationSettings, DisablingCoordinationAnswersTheQueuedToolCalls) {
    // The test holds the far end of both channels, so whatever the session writes to Codex can be
    // read from out_rx.
    auto [out_tx, out_rx] = providers::Channel<json::Value>::make(16);
    auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(16);
    auto codex = std::make_unique<agents::CodexSession>();
    codex->process = providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), {});
    // This flag and the thread id are set by hand, which spares the test the opening exchange with
    // an app-server.
    codex->state = true;
    codex->thread_id = "thread-1";
    // The numbers 4 and 5 are the ids of the requests; an answer has to repeat its number, not the
    // "call-1" text, to be matched.
    codex->tool_call_queue.push_back({"call-1", "quarryden_inspect", json::Value(std::int64_t{4}), json::Value(json::Object{})});
    codex->tool_call_queue.push_back({"call-2", "quarryden_launch", json::Value(std::int64_t{5}), json::Value(json::Object{})});
    AgentSession session;
    session.state = std::make_unique<AgentSessionState>();
    session.state->client = make_codex_client(std::move(codex));
    const ProviderSessionAction disable{ProviderSessionAction::Kind::DisableCoordination};
    // Coordination is still off here, so the action is refused and, as the next check shows, the
    // queued calls stay unanswered.
    EXPECT_EQ(apply_provider_session_action(session, disable).error(),
              "Workspace coordination is not enabled for this session");
    EXPECT_FALSE(out_rx.try_receive());
    session.state->coordination = true;
    ASSERT_TRUE(apply_provider_session_action(session, disable));
    EXPECT_FALSE(session.state->coordination);
    // Emptied together with the answers, so no call is left to be run or answered a second time.
    EXPECT_TRUE(codex_of(*session.state->client)->tool_call_queue.empty());
    std::vector<std::string> answers;
    while (auto line = out_rx.try_receive()) answers.push_back(json::write_compact(*line));
    // The loop above drained the channel, so this is everything that was written: one answer for
    // each call and nothing else.
    ASSERT_EQ(answers.size(), 2u);
    for (const std::string& answer : answers)
        EXPECT_NE(answer.find("Coordination disabled by user"), std::string::npos) << answer;
    // The answers go out in the order the calls were queued, 4 before 5.
    EXPECT_NE(answers[0].find(R"("id":4)"), std::string::npos) << answers[0];
    EXPECT_NE(answers[1].find(R"("id":5)"), std::string::npos) << answers[1];
}

}  // namespace
}  // namespace vantoril::window
