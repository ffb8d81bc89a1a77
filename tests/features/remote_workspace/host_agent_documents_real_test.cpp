// The approvals and conversation documents a viewer reads of a real Codex and
// Claude Code agent, each turn against a scripted model on loopback: the
// document names the waiting request, an answer with a stale binding is
// refused, the document's binding answers it, the model gets the tool's
// result and the conversation document holds the transcript.
#include "features/remote_workspace/host_agent_documents.h"

#include <gtest/gtest.h>

#include "agents/codex/codex_session.h"
#include "desks/agent_sessions.h"
#include "desks/approval_desks.h"
#include "desks/remote_agent_requests.h"
#include "desks/remote_provider_setting.h"
#include "features/remote_workspace/remote_workspace_sections.h"
#include "json/writer.h"
#include "providers/accounts.h"
#include "support/approval_model_server.h"
#include "support/peers.h"
#include "desks/agent_adapters.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::app {
namespace {
namespace real_agent_docs {

namespace fs = std::filesystem;
using providers::ProviderCli;
using window::approval_fixture::npm_bin;
using Wire = vantoril::test::ToolCallModelServer::Wire;

// One provider run. The enum value chooses the branches in the test body and the slot in
// desks.clis, program is the file name under npm_bin, and wire is handed to the scripted model
// server. Nothing checks that the three agree, so a new row at the end of the suite has to pair
// them correctly.
struct Case {
    ProviderCli provider;
    const char* program;
    Wire wire;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a parameter is printed as raw bytes, the pointer included.
void PrintTo(const Case& c, std::ostream* out) { *out << c.program; }

class RealAgentDocuments : public ::testing::TestWithParam<Case> {};

// The turn is held at its waiting approval through the document, card, state and action checks,
// and is answered only near the end. Checks such as can_steer depend on that order, so anything
// that describes the waiting state belongs before the real answer.
TEST_P(RealAgentDocuments, AViewersAnswerNamesTheRequestTheApprovalsDocumentShows) {
    const Case c = GetParam();
    if (!vantoril::test::require_peer((npm_bin / c.program).string())) return;
    // The transcript check at the end searches for this same text, so the two strings have to
    // change together.
    vantoril::test::ToolCallModelServer model(c.wire, "Done: the probe file is in place");
    vantoril::test::TempDir home;
    // A child process takes its environment when it starts, so every variable is set before
    // desks.ask. Locals are destroyed in reverse order: the desks go first, then the environment
    // is released, then the temporary home and the model server.
    vantoril::test::ScopedEnv env;
    env.set("HOME", home.path());
    // The variable's name doubles as the directory name, so XDG_CONFIG_HOME points at
    // XDG_CONFIG_HOME inside the temporary home. This keeps the settings of whoever runs the test
    // out of the agent's configuration.
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.set(xdg, home.path() + "/" + xdg);
    // The two providers learn the model's address in different ways: Codex gets it through the
    // files written to its home directory, Claude Code through environment variables.
    if (c.provider == ProviderCli::Codex) {
        window::approval_fixture::write_codex_home(home.path(), model.address());
        env.set("CODEX_HOME", (fs::path(home.path()) / "codex").string());
    } else {
        env.set("CLAUDE_CONFIG_DIR", home.path() + "/.claude");
        env.set("ANTHROPIC_BASE_URL", "http://" + model.address());
        env.set("ANTHROPIC_API_KEY", "test-key-for-the-scripted-endpoint");
        env.set("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1");
        env.set("DISABLE_AUTOUPDATER", "1");
    }
    window::approval_fixture::Desks desks;
    // The slot is the enum's numeric value, and the command has no extra arguments. It has to be
    // filled before desks.ask, which is given only the provider.
    desks.clis[static_cast<std::size_t>(c.provider)] =
        providers::Command{(npm_bin / c.program).string(), {}};
    auto card = desks.ask(c.provider);
    ASSERT_TRUE(card);
    window::AgentSession& session = desks.board.agents.at(0);

    // The parsed elements below are references into this value, so it must outlive them. It is a
    // snapshot: the list checked after the answer is built anew.
    const json::Value approvals = build_approvals_document(session.facts, session.state.get());
    ASSERT_EQ(approvals.as_array().size(), 1u) << json::write_compact(approvals);
    const json::Value& waiting = approvals.as_array()[0];
    const std::string request = waiting.find("request")->as_string();
    const std::string binding = waiting.find("binding")->as_string();
    // The card from the host's side and the document must identify the request by the same pair,
    // or an answer made from one would not fit the other.
    EXPECT_EQ(request, card->request_id);
    EXPECT_EQ(binding, card->fingerprint);
    // Codex is answered with this fixed word. For Claude Code the choice is an option's id, looked
    // up by the name a user sees; if no option is named Allow the string stays empty and the test
    // stops before it answers with nothing.
    std::string choice = "accept";
    if (c.provider == ProviderCli::Codex) {
        EXPECT_NE(json::write_compact(*waiting.find("details")).find("touch approved.txt"), std::string::npos)
            << json::write_compact(waiting);
    } else {
        choice.clear();
        for (const json::Value& option : waiting.find("options")->as_array())
            if (option.find("name")->as_string() == "Allow") choice = option.find("id")->as_string();
        ASSERT_FALSE(choice.empty()) << json::write_compact(waiting);
    }

    // The viewer's card for the request offers that decision, and its button
    // sends the answer action for the desk's generation.
    const auto approvals_read = workspace_net::read_document<workspace_net::ApprovalsDocument>(approvals);
    ASSERT_TRUE(approvals_read.ok()) << approvals_read.error();
    // The cards are made from the parsed record rather than from the raw JSON, so this step also
    // covers the reader a viewer uses.
    const std::vector<window::RemoteApprovalCard> cards = window::remote_approval_cards(&approvals_read.value());
    ASSERT_EQ(cards.size(), 1u);
    const std::string label = c.provider == ProviderCli::Codex ? "Approve" : "Allow";
    auto decision = std::find_if(cards[0].decisions.begin(), cards[0].decisions.end(),
                                 [&](const window::RemoteApprovalDecision& d) { return d.label == label; });
    ASSERT_NE(decision, cards[0].decisions.end()) << json::write_compact(waiting);
    // The choice is reached by two routes, from the raw options above and from the label on the
    // viewer's button, and both must end at the same value.
    EXPECT_EQ(decision->choice, choice);
    // The state pointer taken from this document keeps showing the values of this moment, even
    // when session.state is changed below. That is why error_of builds a fresh document on each
    // call.
    const json::Value provider = build_provider_document(desks.world.settings.workspaces[0], session.facts,
                                                         session.state.get(), false);
    // The session state names the session's own error before the start-up error.
    const json::Value* state = provider.find("state");
    ASSERT_TRUE(state && state->is_object()) << json::write_compact(provider);
    // The raw string is a pair of quote characters: the member is present as an empty string,
    // neither null nor missing.
    EXPECT_EQ(json::write_compact(*state->find("error")), R"("")");
    EXPECT_TRUE(state->find("busy")->is_bool());
    // The errors are put into the live state one after the other. With the start-up error alone
    // the document shows "Start-up failed"; with the Codex error set as well it shows "Provider
    // reported an error".
    session.state->setup_error = "Start-up failed";
    auto error_of = [&]() -> std::string {
        const json::Value document = build_provider_document(desks.world.settings.workspaces[0], session.facts,
                                                             session.state.get(), false);
        return std::string(document.find("state")->find("error")->as_string());
    };
    EXPECT_EQ(error_of(), "Start-up failed");
    if (agents::CodexSession* codex = window::codex_of(*session.state)) {
        EXPECT_TRUE(state->find("effort_summary")->is_string());
        codex->last_error = "Provider reported an error";
        EXPECT_EQ(error_of(), "Provider reported an error");
        codex->last_error.clear();
    }
    // Both injected errors are gone from here on, so the revision check and the answer run on the
    // session as the agent left it.
    session.state->setup_error.clear();
    // While the approval waits, Claude Code's turn takes no steering message.
    if (c.provider == ProviderCli::ClaudeCode) {
        // A member that is false differs from one that is absent: Claude Code's state has
        // can_steer with the value false, while Codex's state lacks the key altogether, as the
        // other branch checks.
        EXPECT_EQ(json::write_compact(*state->find("can_steer")), "false") << json::write_compact(*state);
        EXPECT_TRUE(state->find("queued")->is_array());
        EXPECT_TRUE(state->find("active_items")->is_array());
        EXPECT_FALSE(state->find("settings")) << "Claude Code takes no setting from a viewer";
        EXPECT_TRUE(state->find("mode")->is_string());
    } else {
        EXPECT_FALSE(state->find("can_steer"));
        EXPECT_TRUE(state->find("history_trimmed")->is_bool());
    }
    // The right side is computed now from the live state, the left was written when the document
    // was built. They agree only if both use the same state and generation.
    EXPECT_EQ(std::string(provider.find("revision")->as_string()),
              window::provider_document_revision(session.state.get(), session.facts.generation));
    const auto provider_read = workspace_net::read_document<workspace_net::ProviderDocument>(provider);
    ASSERT_TRUE(provider_read.ok()) << provider_read.error();
    auto action =
        window::remote_approval_action(&provider_read.value(), session.facts.agent_id, cards[0], decision->choice);
    ASSERT_TRUE(action.ok()) << action.error();
    // std::get throws if the action holds another alternative, so a wrong kind of action fails the
    // test here. The result is a reference into action.
    const auto& answer = std::get<workspace_net::Action::Approval>(action.value().value);
    EXPECT_EQ(answer.generation, session.facts.generation);
    EXPECT_EQ(answer.request, request);
    EXPECT_EQ(answer.binding, binding);

    // Request and choice are correct and only the binding is altered, so the refusal can be put
    // down to the binding. It must come before the real answer, while the request is still
    // waiting.
    const window::WorkspaceCommandOutcome stale =
        window::answer_agent_provider_request(session, request, binding + "-stale", choice);
    EXPECT_EQ(stale.kind, window::OutcomeClass::Refused) << stale.text;
    EXPECT_FALSE(fs::exists(fs::path(desks.project.path()) / "approved.txt"));

    // The values come from the viewer's action, not from the strings read earlier, which closes
    // the path from document to card to action to answer.
    const window::WorkspaceCommandOutcome answered =
        window::answer_agent_provider_request(session, answer.request, answer.binding, answer.choice);
    ASSERT_EQ(answered.kind, window::OutcomeClass::Applied) << answered.text;
    // Applied reports on the answer alone. The tool and the model's last reply come later, so
    // frames are run until the console has a note for the finished turn; the checks below would be
    // too early without this wait.
    ASSERT_TRUE(desks.frames_until([&] { return session.state->console.last_turn_note.has_value(); }));
    EXPECT_GE(model.tool_results_seen(), 1);
    EXPECT_TRUE(fs::exists(fs::path(desks.project.path()) / "approved.txt"));
    EXPECT_EQ(json::write_compact(build_approvals_document(session.facts, session.state.get())), "[]");

    auto conversation = build_conversation_document(session.state->console);
    ASSERT_TRUE(conversation.ok()) << conversation.error();
    const std::string transcript = json::write_compact(conversation.value());
    // The first text is looked for as the prompt's side of the turn, the second as the model's
    // reply, so a page with only one of them fails.
    EXPECT_NE(transcript.find("Run the approval probe"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("Done: the probe file is in place"), std::string::npos) << transcript;
    (void)window::stop_agent_session(desks.board, 0);
}

// A real OpenCode agent, offline in an empty home: its Provider document has
// the ACP state, and the revision the viewer sends back is the one the host
// checks.
TEST(RealAgentDocumentsAcp, AnOpenCodeAgentsStateIsTheAcpForm) {
    const fs::path opencode = npm_bin / "opencode";
    if (!vantoril::test::require_peer(opencode.string())) return;
    vantoril::test::TempDir home;
    vantoril::test::ScopedEnv env;
    env.set("HOME", home.path());
    for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        env.set(xdg, home.path() + "/" + xdg);
    env.set("OPENCODE_DISABLE_AUTOUPDATE", "1");
    window::approval_fixture::Desks desks;
    desks.clis[static_cast<std::size_t>(ProviderCli::OpenCode)] =
        providers::Command{opencode.string(), {}};
    window::WorkspaceEditor e = desks.editor();
    auto started = window::start_structured_agent(desks.board, desks.records, e, {desks.clis, false},
                                                  ProviderCli::OpenCode, 0, 0, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    window::AgentSession& session = desks.board.agents.at(0);
    // The client is tested before it is used because it may still be null, and the failure message
    // guards against the same case. Waiting for a session id and an idle client makes the
    // has_session and empty active_items checks below stable.
    ASSERT_TRUE(desks.frames_until([&] {
        return session.state->client && session.state->client->session_id() && !session.state->client->busy();
    })) << window::agent_session_setup_error(session).value_or("") << "\n"
        << (session.state->client ? session.state->client->read_stderr() : std::string());

    const json::Value provider =
        build_provider_document(desks.world.settings.workspaces[0], session.facts, session.state.get(), false);
    const json::Value* state = provider.find("state");
    ASSERT_TRUE(state && state->is_object()) << json::write_compact(provider);
    for (const char* key : {"settings", "has_session", "active_items", "recent_activity", "ready", "busy", "error",
                            "model", "mode", "setting_error", "uncertain", "models", "modes", "pending_settings",
                            "context_used", "context_size", "context_percent", "reported_credits", "rate_limits",
                            "history_trimmed", "config_options", "tasks", "queued", "can_steer"})
        EXPECT_TRUE(state->find(key)) << key << " in " << json::write_compact(*state);
    EXPECT_FALSE(state->find("selected_model")) << "a Codex member";
    EXPECT_EQ(json::write_compact(*state->find("has_session")), "true");
    EXPECT_EQ(json::write_compact(*state->find("can_steer")), "false");
    EXPECT_EQ(json::write_compact(*state->find("active_items")), "[]");
    EXPECT_EQ(json::write_compact(*state->find("queued")), "[]");
    // The model is written twice, once for the state and once in the settings view, and the two
    // must not drift apart.
    EXPECT_EQ(state->find("model")->as_string(), state->find("settings")->find("current_model")->as_string());
    const std::string revision(provider.find("revision")->as_string());
    EXPECT_EQ(revision, window::provider_document_revision(session.state.get(), session.facts.generation));
    // The viewer's record reads the same revision, which a stale one does not match.
    const auto read = workspace_net::read_document<workspace_net::ProviderDocument>(provider);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value().desk.revision, revision);
    // Agent id and generation are the right ones, which leaves the revision as the mismatch. The
    // exact text is compared so that a refusal for another reason does not pass.
    const window::WorkspaceCommandOutcome stale = window::apply_remote_provider_setting(
        *session.state, workspace_net::Action::ProviderSetting{session.facts.agent_id, session.facts.generation,
                                                               "stale", "mode", "build"});
    EXPECT_EQ(stale.text, "Provider configuration changed; refresh before changing it");
    (void)window::stop_agent_session(desks.board, 0);
}

// The program is a C string, so it is compared through std::string; a bare comparison would look
// at addresses. Every program other than codex is named Claude, and since test names must be
// unique a third row needs a name of its own.
INSTANTIATE_TEST_SUITE_P(Providers, RealAgentDocuments,
                         ::testing::Values(Case{ProviderCli::Codex, "codex", Wire::Responses},
                                           Case{ProviderCli::ClaudeCode, "claude", Wire::Messages}),
                         [](const auto& info) { return info.param.program == std::string("codex") ? "Codex" : "Claude"; });

}  // namespace real_agent_docs
}  // namespace
}  // namespace vantoril::app
