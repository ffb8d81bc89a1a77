// The conversation of a structured agent driven by the window's frame: the
// real Codex and Claude Code CLIs, each against a scripted model server on
// loopback, answer a prompt sent from the desk, and the console shows the
// instruction, the reply and the turn's end. Also the status texts and the
// setters' refusals.
#include "support/agent_frame.h"
#include "desks/conversation_sessions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/claude/claude_cli_support.h"
#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_model_server.h"
#include "agents/codex/codex_model_server.h"
#include "agents/codex/codex_session.h"
#include "providers/accounts.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "support/two_workspaces.h"
#include "desks/conversation_status.h"
#include "support/workspace_editor_fixture.h"
#include "desks/agent_adapters.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using providers::ProviderCli;

using vantoril::test::npm_bin;

struct SessionDesks {
    // Members are destroyed in reverse order, so the project directory outlives the board and the
    // world whose settings point into it.
    vantoril::test::TempDir project;
    test::EditorWorld world;
    DeskBoard board;
    AgentDeskRecords records;
    // One slot per provider, indexed by the ProviderCli value. A test fills the slot of the
    // provider it starts and leaves the others empty.
    std::array<std::optional<providers::Command>, 5> clis;

    SessionDesks() { world.settings = test::two_workspaces(project.path()); }
    WorkspaceEditor editor() {
        // The agents' facts are taken from the board before each editor is made. An editor kept
        // from an earlier frame would not have been built from the present facts.
        world.agents = board.agent_facts();
        return world.editor();
    }
    AgentStartContext context() const { return {clis, false}; }
    void upkeep() {
        // One frame's work with a newly made editor, so that changes made by the previous frame
        // are seen.
        WorkspaceEditor e = editor();
        vantoril::test::agent_frame(board, records, e, context());
    }
    // Runs a frame before each check, so done() looks at state that has just been updated. Nothing
    // else here drives the agent: without these frames a reply from the process would not reach
    // the console. Waits up to 90 seconds by default, with 20 ms between attempts.
    template <class Done>
    bool frames_until(Done done, std::chrono::seconds limit = std::chrono::seconds(90)) {
        return vantoril::test::wait_until([&] {
            upkeep();
            return done();
        }, limit, std::chrono::milliseconds(20));
    }
    // Starts the agent, waits until it takes a prompt, sends one through the
    // desk and waits for the console's turn note.
    void run_turn(ProviderCli provider, const std::string& reply) {
        // A fatal assertion in this function returns from it but not from the test that called it,
        // so callers keep the call as their last statement.
        WorkspaceEditor e = editor();
        auto started = start_structured_agent(board, records, e, context(), provider, 0, 0, std::nullopt);
        ASSERT_TRUE(started) << started.error();
        // The board starts empty and one agent is started, so index 0 is that agent throughout,
        // and the reference can serve all the steps below.
        AgentSession& session = board.agents.at(0);
        // A prompt sent before the provider is ready would be refused as busy, so the turn cannot
        // start until the label says "Ready". The message on failure adds the setup error, which
        // usually tells why it did not get there.
        ASSERT_TRUE(frames_until([&] { return agent_status_label(session) == "Ready"; }))
            << agent_status_label(session) << " " << agent_session_setup_error(session).value_or("");
        // The draft is filled as if typed, so that the check after the submission shows it being
        // cleared by an accepted instruction. A refused one keeps its text, as a later test shows.
        session.state->composer.draft = "Say hello";
        ASSERT_TRUE(submit_agent_instruction(session, "Say hello").ok());
        EXPECT_EQ(session.state->composer.draft, "");
        EXPECT_EQ(session.state->summary_line, "Say hello");
        const auto& console = session.state->console;
        // The note is the sign that the turn is over. Checking rows earlier could catch a reply
        // that is still growing.
        ASSERT_TRUE(frames_until([&] { return console.last_turn_note.has_value(); }))
            << agent_session_setup_error(session).value_or("") << " rows " << console.rows.size();

        // At least the instruction, the reply and the turn note. It is a lower bound because a
        // provider may add rows of its own in between.
        ASSERT_GE(console.rows.size(), 3u);
        const auto& instruction = console.rows.front();
        EXPECT_EQ(instruction.name, "You");
        EXPECT_EQ(instruction.output, "Say hello");
        EXPECT_EQ(instruction.status, "sent");
        EXPECT_EQ(instruction.key.row_class, conversation::kInstructionRowClass);
        // The reply is found by author and panel, not by position, for the same reason. The fatal
        // check that follows keeps the end iterator from being dereferenced.
        const auto reply_row = std::find_if(console.rows.begin(), console.rows.end(), [&](const auto& r) {
            return r.author == conversation::Author::Agent && r.panel == conversation::Panel::Text;
        });
        ASSERT_NE(reply_row, console.rows.end());
        EXPECT_EQ(reply_row->output, reply);
        EXPECT_EQ(reply_row->name, session.facts.name);
        const auto& note = console.rows.back();
        EXPECT_EQ(note.name, "turn");
        // Just the beginning is compared, since the measured time differs from run to run.
        EXPECT_TRUE(note.output.starts_with("Worked for ")) << note.output;
        for (const auto& row : console.rows) {
            // Rows of one turn share the anchor of the instruction that opened it, and they carry
            // the generation of the session that produced them. A row still active after the note
            // would appear as unfinished work.
            EXPECT_EQ(row.key.anchor, instruction.key.anchor) << row.id << " " << row.output;
            EXPECT_EQ(row.epoch, session.facts.generation);
            EXPECT_FALSE(row.active) << row.id;
        }
        EXPECT_EQ(console.turn_outcome, conversation::TurnOutcome::Completed);
        EXPECT_EQ(agent_status_code(session), 3);  // Turn finished
        EXPECT_EQ(session.facts.console_status, DeskStatus::TurnFinished);
        EXPECT_EQ(last_agent_message_text(*session.state), reply);
        // The desk's text is back to "Ready" while the status code says that a turn finished: the
        // label and the code answer different questions.
        EXPECT_EQ(agent_desk_content(session, world.settings).status_line, "Ready");
        // Stops the agent while the model server and the temporary home still exist; both belong
        // to the calling test and outlive this fixture.
        ASSERT_TRUE(stop_agent_session(board, 0));
    }
};

TEST(ConversationSessions, ARealCodexAgentAnswersAPromptFromItsDesk) {
    // Without the CLI the test ends here, before a server or a directory is made.
    if (!vantoril::test::require_peer((npm_bin / "codex").string())) return;
    // The server comes first because its port goes into the configuration written below.
    vantoril::test::ScriptedModelServer model("Hello from the scripted model");
    vantoril::test::TempDir dir;
    const fs::path home = dir.path();
    fs::create_directories(home / "codex");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the CLI can read it. Both retry counts are 0, so a failed request shows up at once
    // and does not use up the waiting time.
    std::ofstream(home / "codex" / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
           "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
           "base_url = \"http://127.0.0.1:"
        << model.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    // Both variables point into the temporary directory, so the CLI reads this configuration and
    // not the person's own. They must be set before run_turn, because a child process gets its
    // environment when it starts.
    vantoril::test::ScopedEnv env;
    env.set("HOME", home.string());
    env.set("CODEX_HOME", (home / "codex").string());
    SessionDesks desks;
    // Slot 0 is the one that ProviderCli::Codex selects; the next test computes its slot from the
    // enum value.
    desks.clis[0] = providers::Command{(npm_bin / "codex").string(), {}};
    desks.run_turn(ProviderCli::Codex, "Hello from the scripted model");
}

TEST(ConversationSessions, ARealClaudeCodeAgentAnswersAPromptFromItsDesk) {
    if (!vantoril::test::require_peer((npm_bin / "claude").string())) return;
    vantoril::test::ClaudeModelServer model("Hello from the scripted model.");
    // The base URL goes into the environment below, so there is no point in going on without a
    // listening server.
    ASSERT_TRUE(model.ok());
    vantoril::test::TempDir home;
    vantoril::test::ScopedEnv env;
    // Has to come before the agent is started, since the process inherits these settings at
    // launch.
    vantoril::test::set_offline_claude_env(env, home.path(), model.base_url());
    SessionDesks desks;
    desks.clis[static_cast<std::size_t>(ProviderCli::ClaudeCode)] =
        providers::Command{(npm_bin / "claude").string(), {}};
    desks.run_turn(ProviderCli::ClaudeCode, "Hello from the scripted model.");
}

// ---- without a provider

AgentSession bare_session() {
    AgentSession s;
    // The state is created but its client is left unset: that is what "without its provider" means
    // in the tests below. Tests that need a provider put a client in afterwards.
    s.state = std::make_unique<AgentSessionState>();
    s.facts.name = "Codex 7";
    s.facts.generation = 1;
    return s;
}

TEST(ConversationSessions, ASessionWithoutItsProviderRefusesEverythingAndKeepsTheText) {
    AgentSession session = bare_session();
    session.state->composer.draft = "keep me";
    // The refusal must leave no trace: the draft stays in the composer and no "You" row appears,
    // so the same text can be sent again later.
    const Result<void> refused = submit_agent_instruction(session, "keep me");
    EXPECT_EQ(refused.error(), "Agent is starting");
    EXPECT_EQ(refused.code(), FailureCode::busy);  // it may wait for the provider
    EXPECT_EQ(session.state->composer.draft, "keep me");
    EXPECT_TRUE(session.state->console.rows.empty());
    EXPECT_FALSE(send_prompt_to_agent_session(*session.state, "x"));
    // The same missing client gives another answer here: an instruction may wait for a start,
    // whereas an action on the provider has nothing to act on.
    EXPECT_EQ(apply_provider_session_action(session, {}).error(), "Agent is stopped");
    EXPECT_EQ(set_codex_console_model(*session.state, "m").error(), "Provider is not ready");
    EXPECT_EQ(set_codex_console_effort(*session.state, "high").error(), "Provider is not ready");
    EXPECT_EQ(set_codex_permission_mode_by_name(*session.state, "auto").error(), "Provider is not ready");
    // The name is checked before readiness, as "auto" on the line above gets as far as the missing
    // provider. The match is case-sensitive, so "Auto" is unknown.
    EXPECT_EQ(set_codex_permission_mode_by_name(*session.state, "Auto").error(), "Unknown Codex permissions mode");
    EXPECT_EQ(agent_status_label(session), "Stopped");
    EXPECT_EQ(agent_status_code(session), 8);
    // Having no provider is not an error by itself. A text appears once setup_error is filled.
    EXPECT_EQ(agent_session_setup_error(session), std::nullopt);
    session.state->setup_error = "Local app tools could not start: no port";
    EXPECT_EQ(agent_session_setup_error(session), "Local app tools could not start: no port");
    // Three stages of one label: nothing requested gives the provider's default, a requested
    // effort is marked pending, and the mark goes once the provider has confirmed it.
    EXPECT_EQ(current_console_effort_label(*session.state), "Provider default");
    session.state->reasoning_effort = "high";
    EXPECT_EQ(current_console_effort_label(*session.state), "high \u00B7 pending");
    session.state->effort_confirmed = true;
    EXPECT_EQ(current_console_effort_label(*session.state), "high");
}

TEST(ConversationSessions, ACodexStartUpThatFailsOnItsWorkerStopsTheSessionAndSaysSo) {
    SessionDesks desks;
    // A program that exits at once with a failure code and answers nothing, so the start-up
    // conversation cannot succeed.
    desks.clis[0] = providers::Command{"/bin/false", {}};
    WorkspaceEditor e = desks.editor();
    auto started = start_structured_agent(desks.board, desks.records, e, desks.context(), ProviderCli::Codex, 0, 0,
                                          std::nullopt);
    // Starting still reports success: the failure happens on the worker and comes to light through
    // polling.
    ASSERT_TRUE(started) << started.error();
    AgentSession& session = desks.board.agents.at(0);
    // Polls the start-up directly and not through whole frames, with the same editor each time, so
    // that the status text written by the poll can be read from it afterwards.
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        poll_conversation_startup(session, e);
        return session.state->client->exited();
    }, std::chrono::seconds(30), std::chrono::milliseconds(20)));
    // The worker may end between a poll and the exit check: one more poll takes its result.
    poll_conversation_startup(session, e);
    const std::optional<std::string> error = agent_session_setup_error(session);
    ASSERT_TRUE(error.has_value());
    // The person sees in the status line the same text that the session keeps as its setup error.
    EXPECT_EQ(e.status, *error);
    EXPECT_EQ(agent_status_label(session), "Stopped");
    // The client exists but has exited, so the answer is "stopped". Compare the session without a
    // client above, which says "starting" and may be tried again.
    EXPECT_EQ(submit_agent_instruction(session, "x").error(), "Agent is stopped");
    EXPECT_EQ(apply_provider_session_action(session, {}).error(), "Agent is stopped");
}

TEST(ConversationStatus, PromptSummariesAndPreviews) {
    struct Line {
        const char* text;
        std::optional<std::string> first;
    };
    // Blank lines are skipped, the first line with text is trimmed of spaces and the carriage
    // return, and the rest is ignored. Text made of white space alone has no first line at all.
    const Line lines[] = {{"\n  \r\n  fix the build \r\nmore", "fix the build"},
                          {" \t\n\r\n", std::nullopt},
                          {"one", "one"}};
    for (const Line& l : lines) EXPECT_EQ(first_prompt_line(l.text), l.first) << l.text;
    // A long line is cut to 120 characters, with no ellipsis added.
    EXPECT_EQ(first_prompt_line(std::string(130, 'a')), std::string(120, 'a'));
    // Five lines with a limit of three: the first three stay and an ellipsis on its own line
    // stands for the rest. Exactly three lines get no ellipsis, and CRLF becomes a plain line
    // break.
    EXPECT_EQ(first_lines_preview("1\n2\n3\n4\n5", 3), "1\n2\n3\n\u2026");
    EXPECT_EQ(first_lines_preview("1\r\n2\n3", 3), "1\n2\n3");
}

TEST(ConversationStatus, TheHandoffKeepsTheNewestTranscriptThatFits) {
    AgentSession session = bare_session();
    // Without a client there is no transcript, and the preamble stands alone. It ends in a blank
    // line, so the first entry can follow it directly.
    EXPECT_EQ(build_account_switch_handoff(*session.state), std::string(kHandoffPreamble));
    EXPECT_TRUE(kHandoffPreamble.ends_with("determined.\n\n"));

    session.state->client = make_acp_client(agents::AcpConversation());
    // A reference into the client's conversation: each assignment below replaces the transcript
    // that the handoff reads.
    auto& messages = acp_of(*session.state)->display.messages;
    // With its "OpenCode: " prefix of 10 characters the middle entry comes to 24,000, and "You:
    // new" has already used 8. The short first entry would fit in the space left, but is not
    // taken: the handoff has no gaps.
    messages = {{"You", "old question", std::nullopt},
                {"OpenCode", std::string(23990, 'a'), std::nullopt},
                {"You", "new", std::nullopt}};
    // The middle entry no longer fits beside the newest: the walk stops there.
    EXPECT_EQ(build_account_switch_handoff(*session.state), std::string(kHandoffPreamble) + "You: new");
    // Although the newest entries are chosen first, they are written in the order they were said,
    // with a blank line between them.
    messages = {{"You", "first", std::nullopt}, {"OpenCode", "second", std::nullopt}};
    EXPECT_EQ(build_account_switch_handoff(*session.state),
              std::string(kHandoffPreamble) + "You: first\n\nOpenCode: second");
    EXPECT_EQ(last_agent_message_text(*session.state), "second");
    // An entry that is too long is left out whole, not shortened, even if it is the newest and
    // nothing else remains.
    messages = {{"You", std::string(24001, 'b'), std::nullopt}};
    EXPECT_EQ(build_account_switch_handoff(*session.state), std::string(kHandoffPreamble));
}

TEST(ConversationStatus, StatusTextAndCodeFollowTheAcpConversation) {
    struct Case {
        const char* what;
        void (*set)(agents::AcpConversation&, AgentSessionState&);
        const char* label;
        std::uint8_t code;
    };
    // Each row starts from a default conversation and sets just what it needs. The first three
    // follow the start-up: not initialized, initialized without a session id, then both, with code
    // 1 until the session exists and 0 after that.
    const Case cases[] = {
        {"connecting", [](agents::AcpConversation&, AgentSessionState&) {}, "Connecting", 1},
        {"setup", [](agents::AcpConversation& c, AgentSessionState&) { c.initialized = true; }, "Setup", 1},
        {"ready",
         [](agents::AcpConversation& c, AgentSessionState&) {
             c.initialized = true;
             c.session_id = "s";
         },
         "Ready", 0},
        {"working",
         [](agents::AcpConversation& c, AgentSessionState&) {
             c.initialized = true;
             c.session_id = "s";
             c.active_turn = agents::ActiveTurn{agents::DeliveryRef::undelivered(), 1, 0};
             // With a turn active, the label repeats the recorded activity and is not a fixed
             // word.
             c.display.recent_activity = {"Started \u00b7 Read notes.txt"};
         },
         "Started \u00b7 Read notes.txt", 2},
        {"permission",
         [](agents::AcpConversation& c, AgentSessionState&) {
             c.initialized = true;
             c.session_id = "s";
             c.display.pending_permissions.emplace_back();
         },
         "Awaiting tool permission", 4},
        {"error",
         [](agents::AcpConversation& c, AgentSessionState&) {
             c.initialized = true;
             c.session_id = "s";
             c.display.last_error = "boom";
         },
         "Provider error \u2014 open inspector", 5},
        {"paused",
         [](agents::AcpConversation& c, AgentSessionState& s) {
             c.initialized = true;
             c.session_id = "s";
             // Pausing changes the code and leaves the label at "Ready", so code that needs to
             // know about a pause cannot go by the text.
             s.paused = true;
         },
         "Ready", 7},
        {"limit",
         [](agents::AcpConversation& c, AgentSessionState& s) {
             c.initialized = true;
             c.session_id = "s";
             // The limit is read from the console's turn outcome, not from the conversation, and
             // again shows in the code alone.
             s.console.turn_outcome = conversation::TurnOutcome::LimitReached;
         },
         "Ready", 6},
        {"stopped while asking",
         [](agents::AcpConversation& c, AgentSessionState&) {
             // The permission is still pending, but an exited process comes first: nobody is left
             // to receive the answer.
             c.display.pending_permissions.emplace_back();
             c.process.exited = true;
         },
         "Stopped", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentSession session = bare_session();
        // The client must be in place before the row's setter runs, because acp_of reaches the
        // conversation through it.
        session.state->client = make_acp_client(agents::AcpConversation());
        c.set(*acp_of(*session.state), *session.state);
        EXPECT_EQ(agent_status_label(session), c.label);
        EXPECT_EQ(agent_status_code(session), c.code);
    }
}

TEST(ConversationStatus, StatusTextAndCodeFollowTheCodexSession) {
    struct Case {
        const char* what;
        void (*set)(agents::CodexSession&, AgentSessionState&);
        const char* label;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"connecting", [](agents::CodexSession&, AgentSessionState&) {}, "Connecting", 1},
        {"setup", [](agents::CodexSession& c, AgentSessionState&) { c.state = true; }, "Setup", 1},
        {"ready",
         [](agents::CodexSession& c, AgentSessionState&) {
             c.state = true;
             c.thread_id = "t";
         },
         "Ready", 0},
        {"file change",
         [](agents::CodexSession& c, AgentSessionState&) {
             c.state = true;
             c.thread_id = "t";
             // Two requests wait at once, and the label names the file change, which is at the
             // front of the queue. The next row, with the command request alone, shows the other
             // label.
             c.pending_server_requests.push_back({"item/fileChange/requestApproval", json::Value(1), {}});
             c.pending_server_requests.push_back({"item/commandExecution/requestApproval", json::Value(2), {}});
         },
         "Awaiting file-change approval", 4},
        {"command",
         [](agents::CodexSession& c, AgentSessionState&) {
             c.state = true;
             c.thread_id = "t";
             c.pending_server_requests.push_back({"item/commandExecution/requestApproval", json::Value(2), {}});
         },
         "Awaiting command approval", 4},
        {"question",
         [](agents::CodexSession& c, AgentSessionState&) {
             c.state = true;
             c.thread_id = "t";
             c.pending_server_requests.push_back({"item/tool/requestUserInput", json::Value(3), {}});
         },
         "Awaiting your answer", 4},
        {"limit",
         [](agents::CodexSession& c, AgentSessionState&) {
             c.state = true;
             c.thread_id = "t";
             // Label and code part ways here: the text still asks for the answer the provider
             // waits for, while the code reports the limit, 6, ahead of the pending question, 4.
             c.usage_limit_reached = true;
             c.pending_server_requests.push_back({"item/tool/requestUserInput", json::Value(3), {}});
         },
         "Awaiting your answer", 6},
        {"error",
         [](agents::CodexSession& c, AgentSessionState&) {
             c.state = true;
             c.thread_id = "t";
             c.last_error = "boom";
         },
         "Provider error \u2014 open inspector", 5},
        {"setup error before any session",
         [](agents::CodexSession&, AgentSessionState& s) { s.setup_error = "Cannot start"; }, "Connecting", 5},
        {"finished", [](agents::CodexSession& c, AgentSessionState& s) {
             c.state = true;
             c.thread_id = "t";
             // A completed turn gives code 3 where an untouched ready session gives 0, under the
             // same label.
             s.console.turn_outcome = conversation::TurnOutcome::Completed;
         },
         "Ready", 3},
        {"stopped while asking",
         [](agents::CodexSession& c, AgentSessionState&) {
             // As with the other provider, the exit outranks the question that was still open.
             c.pending_server_requests.push_back({"item/tool/requestUserInput", json::Value(3), {}});
             c.process.exited = true;
         },
         "Stopped", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AgentSession session = bare_session();
        auto codex = std::make_unique<agents::CodexSession>();
        // The reference is taken before ownership moves to the client. Moving a unique_ptr does
        // not move the object it points to, so raw stays valid as long as the client keeps that
        // object.
        agents::CodexSession& raw = *codex;
        session.state->client = make_codex_client(std::move(codex));
        c.set(raw, *session.state);
        // Both are checked in each row because neither follows from the other. The setup error
        // row, for example, keeps the label "Connecting" while its code is already 5.
        EXPECT_EQ(agent_status_label(session), c.label);
        EXPECT_EQ(agent_status_code(session), c.code);
    }
}

TEST(ConversationStatus, SetupErrorAndModelLabel) {
    AgentSession session = bare_session();
    auto codex = std::make_unique<agents::CodexSession>();
    agents::CodexSession& raw = *codex;
    session.state->client = make_codex_client(std::move(codex));
    EXPECT_EQ(agent_session_setup_error(session), std::nullopt);
    // With no setup error of the session's own, the provider's last error is what gets reported.
    raw.last_error = "handshake failed";
    EXPECT_EQ(agent_session_setup_error(session), "handshake failed");
    // Both errors are now set, and the session's own text wins over the provider's.
    session.state->setup_error = "Local app tools could not start";
    EXPECT_EQ(agent_session_setup_error(session), "Local app tools could not start");
    // Both texts are cleared first, since either would hide the general message that an exited
    // process gets when nothing more exact is known.
    session.state->setup_error.clear();
    raw.last_error.clear();
    raw.process.exited = true;
    EXPECT_EQ(agent_session_setup_error(session), "Provider process stopped before setup completed");

    // The model in effect comes before a requested one.
    AgentSessionState s;
    // With no model in effect yet, the requested one is shown. The request is still set when model
    // is filled below, so the second check proves the precedence.
    s.requested_model = "next";
    EXPECT_EQ(current_console_model_label(s), "next");
    s.model = "current";
    EXPECT_EQ(current_console_model_label(s), "current");
}

}  // namespace
}  // namespace vantoril::window
