// A host agent's provider document and the viewer's provider settings applied to it.
#include "desks/remote_provider_setting.h"

#include <gtest/gtest.h>

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_session.h"
#include "desks/remote_choices.h"
#include "desks/agent_adapters.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using Outcome = WorkspaceCommandOutcome;
using Setting = workspace_net::Action::ProviderSetting;

struct CodexAgent {
    AgentSessionState s;
    CodexAgent() {
        s.client = make_codex_client(std::make_unique<agents::CodexSession>());
        agents::CodexModel model{"gpt-test", {{"low", "Quick"}, {"high", "Thorough"}}, std::string("low"), true};
        agents::CodexModel other{"gpt-other", {{"medium", ""}}, std::string("medium"), false};
        codex_of(s)->settings.models = {model, other};
        codex_of(s)->settings.model_choices = {{"gpt-test", "Test"}, {"gpt-other", "Other"}};
        codex_of(s)->settings.model = "gpt-test";
        codex_of(s)->settings.effort = "low";
        codex_of(s)->state = true;
    }
    std::string revision() const { return agent_provider_document(s).find("revision")->as_string(); }
    Outcome set(std::string setting, std::string value) {
        return apply_remote_provider_setting(s, Setting{7, 1, revision(), std::move(setting), std::move(value)});
    }
};

// An ACP agent with a session, two modes, a model and a configuration option.
AgentSessionState acp_agent() {
    AgentSessionState s;
    s.client = make_acp_client(agents::AcpConversation());
    acp_of(s)->initialized = true;
    acp_of(s)->session_id = "sess-1";
    acp_of(s)->modes = {{"ask", "Ask"}, {"code", "Code"}};
    acp_of(s)->models = {{"m1", "One"}};
    acp_of(s)->config_options = {{"sandbox", "Sandbox", "other", "on", {{"on", "On", ""}, {"off", "Off", ""}}}};
    return s;
}

// The Provider document's record as a viewer reads the host's bytes.
workspace_net::ProviderDocument viewer_record(const json::Value& document) {
    auto parsed = json::parse(json::write_compact(document));
    EXPECT_TRUE(parsed.ok());
    if (!parsed.ok()) return {};
    auto read = workspace_net::read_document<workspace_net::ProviderDocument>(*parsed);
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? std::move(read).value() : workspace_net::ProviderDocument{};
}

// The document without its revision, in compact JSON: what the revision is taken over.
std::string unrevised_bytes(json::Value document) {
    document.as_object().erase("revision");
    return json::write_compact(document);
}

TEST(RemoteProviderDocument, ACodexAgentOffersWhatItsControlsShow) {
    CodexAgent a;
    const workspace_net::ProviderDocument doc = viewer_record(agent_provider_document(a.s));
    EXPECT_EQ(remote_choice_display(remote_model_picker(doc.own.state), "model"), "Test");
    EXPECT_EQ(remote_choice_rows(remote_effort_picker(doc.own.state).choices, "effort"),
              (std::vector<RemoteChoiceRow>{{"low", "low", "Quick"}, {"high", "high", "Thorough"}}));
    const workspace_net::ProviderSessionMembers& state = doc.own.state;
    ASSERT_TRUE(remote_permission_choice(state));
    EXPECT_EQ(remote_permission_choice(state)->current, 0);  // read-only while edits are off
    EXPECT_EQ(remote_permission_choice(state)->offered, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    // The revision follows the content.
    const std::string before = a.revision();
    codex_of(a.s)->settings.effort = "high";
    EXPECT_NE(a.revision(), before);
    EXPECT_EQ(a.revision().size(), 64u);
}

TEST(RemoteProviderSetting, ACodexAgentTakesModelEffortAndPermissionsForItsNextTurn) {
    struct Row {
        const char* setting;
        const char* value;
        Outcome outcome;
    } rows[] = {
        {"model", "gpt-other", Outcome::applied("Model selected for the next turn; conversation retained")},
        {"effort", "high", Outcome::applied("Host session reasoning effort set to high")},
        {"permissions", "workspace",
         Outcome::applied("Permissions selected for the next turn; pending approvals unchanged")},
        {"permissions", "Auto", Outcome::refused("Unknown Codex permissions mode")},
        {"mode", "plan", Outcome::refused("Setting is not supported by this active provider session")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.setting) + "=" + r.value);
        CodexAgent a;
        EXPECT_EQ(a.set(r.setting, r.value), r.outcome);
    }
    CodexAgent a;
    ASSERT_EQ(a.set("permissions", "full_access").kind, OutcomeClass::Applied);
    EXPECT_TRUE(a.s.allow_edits);
    EXPECT_EQ(remote_permission_choice(viewer_record(agent_provider_document(a.s)).own.state)->current, 3);
    ASSERT_EQ(a.set("permissions", "read_only").kind, OutcomeClass::Applied);
    EXPECT_FALSE(a.s.allow_edits);
    ASSERT_EQ(a.set("model", "gpt-other").kind, OutcomeClass::Applied);
    EXPECT_EQ(a.s.requested_model, "gpt-other");
    EXPECT_EQ(a.set("model", "gpt-unknown").kind, OutcomeClass::Refused);
}

TEST(RemoteProviderSetting, AStaleRevisionChangesNothing) {
    CodexAgent a;
    const Outcome stale = apply_remote_provider_setting(a.s, Setting{7, 1, "old", "permissions", "full_access"});
    EXPECT_EQ(stale, Outcome::refused("Provider configuration changed; refresh before changing it"));
    EXPECT_FALSE(a.s.allow_edits);
    EXPECT_FALSE(a.s.codex_permissions);
}

TEST(RemoteProviderSetting, AnAcpAgentTakesOnlyWhatItAdvertises) {
    auto agent = [] { return acp_agent(); };
    const Outcome not_advertised = Outcome::refused("Provider setting is not advertised or is awaiting acknowledgement");
    struct Row {
        const char* setting;
        const char* value;
        std::optional<Outcome> outcome;  // none: advertised, so sent (no provider here: uncertain)
    } rows[] = {
        {"mode", "plan", not_advertised},   {"model", "m2", not_advertised},
        {"config:sandbox", "maybe", not_advertised}, {"config:", "on", not_advertised},
        {"effort", "high", not_advertised}, {"mode", "code", std::nullopt},
        {"config:sandbox", "off", std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.setting) + "=" + r.value);
        AgentSessionState s = agent();
        const std::string revision = agent_provider_document(s).find("revision")->as_string();
        const Outcome outcome = apply_remote_provider_setting(s, Setting{7, 1, revision, r.setting, r.value});
        if (r.outcome) EXPECT_EQ(outcome, *r.outcome);
        else EXPECT_NE(outcome.kind, OutcomeClass::Refused) << outcome.text;
    }
    // Awaiting acknowledgement, or busy with a turn.
    AgentSessionState pending = agent();
    acp_of(pending)->pending_settings["mode"] = "ask";
    const std::string revision = agent_provider_document(pending).find("revision")->as_string();
    EXPECT_EQ(apply_remote_provider_setting(pending, Setting{7, 1, revision, "mode", "code"}), not_advertised);
    AgentSessionState no_session = agent();
    acp_of(no_session)->session_id.reset();
    EXPECT_EQ(apply_remote_provider_setting(
                  no_session, Setting{7, 1, agent_provider_document(no_session).find("revision")->as_string(), "mode",
                                      "code"}),
              Outcome::refused("Provider session is unavailable or busy"));
}

// The host's session state, written as bytes, is the record the viewer reads.
TEST(RemoteProviderDocument, TheSessionsMembersReachTheViewerAsTheHostFilledThem) {
    using workspace_net::ProviderSessionDocument;
    using workspace_net::ProviderSessionMembers;
    using workspace_net::SessionChoice;
    ProviderSessionMembers codex;
    codex.models = std::vector<SessionChoice>{{"gpt-test", "Test"}, {"gpt-other", "Other"}};
    codex.selected_model = std::optional<std::string>("gpt-test");
    codex.efforts = std::vector<SessionChoice>{{"low", "Quick"}, {"high", "Thorough"}};
    codex.effort = "low";
    codex.permissions = "read_only";
    codex.permission_options = std::vector<std::string>{"read_only", "workspace", "auto", "full_access"};
    codex.ready = true;
    codex.has_thread = false;
    ProviderSessionMembers acp;
    acp.models = std::vector<SessionChoice>{{"m1", "One"}};
    acp.modes = std::vector<SessionChoice>{{"ask", "Ask"}, {"code", "Code"}};
    acp.config_options = std::vector<agents::ConfigOption>{
        {"sandbox", "Sandbox", "other", "on", {{"on", "On", ""}, {"off", "Off", ""}}}};
    acp.ready = true;
    acp.has_session = true;
    // A model without a name is labelled with its id; a recorded session can be resumed.
    AgentSessionState unnamed = acp_agent();
    acp_of(unnamed)->models = {{"m2", ""}};
    acp_of(unnamed)->session_id.reset();
    unnamed.resume_target = "thread-1";
    ProviderSessionMembers unnamed_members = acp;
    unnamed_members.models = std::vector<SessionChoice>{{"m2", "m2"}};
    unnamed_members.has_session = false;
    CodexAgent codex_agent;
    const AgentSessionState acp_host = acp_agent();
    AgentSessionState none;
    struct Row {
        const char* why;
        const AgentSessionState* host;
        ProviderSessionDocument viewer;
    } rows[] = {
        {"Codex", &codex_agent.s, {false, codex}},
        {"ACP", &acp_host, {false, acp}},
        {"ACP, unnamed model, resumable", &unnamed, {true, unnamed_members}},
        {"no session", &none, {false, {}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const json::Value sent = agent_provider_document(*r.host);
        const workspace_net::ProviderDocument read = viewer_record(sent);
        EXPECT_EQ(read.own, r.viewer);
        // The record written again gives the host's bytes.
        EXPECT_EQ(json::write_compact(json::write_to_value(r.viewer)), unrevised_bytes(sent));
        EXPECT_EQ(read.desk.revision, std::string(sent.find("revision")->as_string()));
    }
}

// The bytes and revision of a given state, as the host gave them before its
// members were a record.
TEST(RemoteProviderDocument, AGivenStateKeepsItsBytesAndRevision) {
    CodexAgent codex;
    const AgentSessionState acp = acp_agent();
    AgentSessionState none;
    struct Row {
        const char* why;
        const AgentSessionState* state;
        const char* bytes;
        const char* revision;
    } rows[] = {
        {"Codex", &codex.s,
         R"({"has_resume":false,"state":{"effort":"low","efforts":[["low","Quick"],["high","Thorough"]],)"
         R"("has_thread":false,"models":[["gpt-test","Test"],["gpt-other","Other"]],)"
         R"("permission_options":["read_only","workspace","auto","full_access"],"permissions":"read_only",)"
         R"("ready":true,"selected_model":"gpt-test"}})",
         "2221fd90a6432d91b15cd7233a7b508e2e3c60f7c20d3db220da527cc6cbcfd6"},
        {"ACP", &acp,
         R"({"has_resume":false,"state":{"config_options":[{"category":"other","choices":)"
         R"([{"description":"","name":"On","value":"on"},{"description":"","name":"Off","value":"off"}],)"
         R"("current":"on","id":"sandbox","name":"Sandbox"}],"has_session":true,"models":[["m1","One"]],)"
         R"("modes":[["ask","Ask"],["code","Code"]],"ready":true}})",
         "3264525b7bd26892a1bc7340f18fbf97dea0e2b06c0dd9dd69f78582e8b42e2d"},
        {"no session", &none, R"({"has_resume":false,"state":{}})",
         "86b4695fd04dd32cb07f0a337d57a5e1a6e5ea0160ea15ec44cf717a35ff22d7"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const json::Value document = agent_provider_document(*r.state);
        EXPECT_EQ(unrevised_bytes(document), r.bytes);
        EXPECT_EQ(std::string(document.find("revision")->as_string()), r.revision);
        EXPECT_EQ(provider_document_revision(r.state), std::string(r.revision));
    }
}

}  // namespace
}  // namespace vantoril::window
