// A host agent's provider document and the viewer's provider settings applied to it.
#include "desks/remote_provider_setting.h"

#include <gtest/gtest.h>

#include "agents/acp/acp_conversation.h"
#include "agents/codex/codex_session.h"
#include "desks/remote_choices.h"
#include "desks/agent_adapters.h"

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

TEST(RemoteProviderDocument, ACodexAgentOffersWhatItsControlsShow) {
    CodexAgent a;
    const json::Value doc = agent_provider_document(a.s);
    const json::Value& state = provider_state(doc);
    EXPECT_EQ(remote_choice_display(state, "models", "model", "selected_model"), "Test");
    EXPECT_EQ(remote_choice_rows(state, "efforts", "effort"),
              (std::vector<RemoteChoiceRow>{{"low", "low", "Quick"}, {"high", "high", "Thorough"}}));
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
    EXPECT_EQ(remote_permission_choice(provider_state(agent_provider_document(a.s)))->current, 3);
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
    auto agent = [] {
        AgentSessionState s;
        s.client = make_acp_client(agents::AcpConversation());
        acp_of(s)->initialized = true;
        acp_of(s)->session_id = "sess-1";
        acp_of(s)->modes = {{"ask", "Ask"}, {"code", "Code"}};
        acp_of(s)->models = {{"m1", "One"}};
        acp_of(s)->config_options = {{"sandbox", "Sandbox", "other", "on", {{"on", "On", ""}, {"off", "Off", ""}}}};
        return s;
    };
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

}  // namespace
}  // namespace vantoril::window
