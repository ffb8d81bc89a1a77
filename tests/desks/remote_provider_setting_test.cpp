// A host agent's provider document and the viewer's provider settings applied to it.
#include "desks/remote_provider_setting.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/codex/codex_session.h"
#include "base/sha256.h"
#include "desks/remote_choices.h"
#include "desks/agent_adapters.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "workspace_net/remote_documents.h"

namespace vantoril::window {
namespace {

using Outcome = WorkspaceCommandOutcome;
using Setting = workspace_net::Action::ProviderSetting;

// The revision of an agent session's provider document.
std::string session_revision(const AgentSessionState& s) {
    // The document is built for generation 1, the same one the settings in most tests here carry.
    // The revision must be present, since the result of find is dereferenced unchecked; a state
    // without a session has one as well. The returned string is a copy, as the document is gone
    // after this statement.
    return agent_provider_document(s, 1).find("revision")->as_string();
}

// A Codex agent with two models, of which gpt-test with effort low is chosen, and with no thread.
// Tests change its state directly or send settings through set.
struct CodexAgent {
    AgentSessionState s;
    CodexAgent() {
        s.client = make_codex_client(std::make_unique<agents::CodexSession>());
        // Efforts belong to a model: gpt-test has low and high, gpt-other only medium. The efforts
        // offered to the viewer are therefore those of the chosen model.
        agents::CodexModel model{"gpt-test", {{"low", "Quick"}, {"high", "Thorough"}}, std::string("low"), true};
        agents::CodexModel other{"gpt-other", {{"medium", ""}}, std::string("medium"), false};
        codex_of(s)->settings.models = {model, other};
        // The names shown to the viewer come from this list, since the models above hold only ids.
        codex_of(s)->settings.model_choices = {{"gpt-test", "Test"}, {"gpt-other", "Other"}};
        codex_of(s)->settings.model = "gpt-test";
        codex_of(s)->settings.effort = "low";
        codex_of(s)->state = true;
    }
    std::string revision() const { return session_revision(s); }
    Outcome set(std::string setting, std::string value) {
        // The revision is computed afresh for each call, so a refusal seen through this helper is
        // about the setting or its value and not about staleness. It also allows several settings
        // in a row, although each change moves the revision.
        return apply_remote_provider_setting(s, Setting{7, 1, revision(), std::move(setting), std::move(value)});
    }
};

// An ACP agent with a session, two modes, a model and a configuration option.
AgentSessionState acp_agent() {
    AgentSessionState s;
    s.client = make_acp_client(agents::AcpConversation());
    acp_of(s)->initialized = true;
    // A session id is required for settings to be taken; one test resets it to get the refusal for
    // an unavailable session.
    acp_of(s)->session_id = "sess-1";
    acp_of(s)->modes = {{"ask", "Ask"}, {"code", "Code"}};
    acp_of(s)->models = {{"m1", "One"}};
    // The option's members are id, name, category, current value and choices, and a choice is a
    // value, a name and a description. No current mode or model is set, so those places in the
    // settings tuple are empty strings.
    acp_of(s)->config_options = {{"sandbox", "Sandbox", "other", "on", {{"on", "On", ""}, {"off", "Off", ""}}}};
    return s;
}

// A viewer's setting of a session agent and what comes of it on a fresh agent:
// the refusal named, or none where it is advertised and so sent (no provider
// here: uncertain).
struct SettingRow {
    const char* setting;
    const char* value;
    std::optional<Outcome> outcome;
};
// Takes a function that makes an agent instead of an agent, so that a setting sent for one row
// cannot leave an acknowledgement pending that would refuse the next row.
void expect_setting_rows(const std::function<AgentSessionState()>& agent, std::span<const SettingRow> rows) {
    for (const SettingRow& r : rows) {
        SCOPED_TRACE(std::string(r.setting) + "=" + r.value);
        AgentSessionState s = agent();
        const Outcome outcome =
            apply_remote_provider_setting(s, Setting{7, 1, session_revision(s), r.setting, r.value});
        if (r.outcome) EXPECT_EQ(outcome, *r.outcome);
        else EXPECT_EQ(outcome.kind, OutcomeClass::Uncertain) << outcome.text;
    }
}

// The Provider document's record as a viewer reads the host's bytes.
workspace_net::ProviderDocument viewer_record(const json::Value& document) {
    // Going through text and back makes the test depend on what the bytes say, not on how the host
    // holds the value in memory.
    auto parsed = json::parse(json::write_compact(document));
    EXPECT_TRUE(parsed.ok());
    if (!parsed.ok()) return {};
    auto read = workspace_net::read_document<workspace_net::ProviderDocument>(*parsed);
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? std::move(read).value() : workspace_net::ProviderDocument{};
}

// The document without its revision, in compact JSON.
std::string unrevised_bytes(json::Value document) {
    // The parameter is a copy, so the caller's document keeps its revision.
    document.as_object().erase("revision");
    return json::write_compact(document);
}

// The same without the members every session's state carries beside its record.
std::string session_record_bytes(json::Value document) {
    // The host's state holds these three keys, while the viewer's ProviderSessionMembers writes
    // none of them. They have to go before the two texts can be compared. The state of an agent
    // without a session is an empty object, which has none of them to erase.
    if (json::Value* state = document.as_object().find("state"); state && state->is_object())
        for (const char* key : {"history_trimmed", "rate_limits", "uncertain"}) state->as_object().erase(key);
    return unrevised_bytes(std::move(document));
}

// Follows the choices from the host's settings through the document to the pickers the viewer
// draws.
TEST(RemoteProviderDocument, ACodexAgentOffersWhatItsControlsShow) {
    CodexAgent a;
    const workspace_net::ProviderDocument doc = viewer_record(agent_provider_document(a.s, 1));
    EXPECT_EQ(remote_choice_display(remote_model_picker(doc.own.state), "model"), "Test");
    // A row is a value, a label and a description. An effort has no name of its own, so its id
    // serves as the label too.
    EXPECT_EQ(remote_choice_rows(remote_effort_picker(doc.own.state).choices, "effort"),
              (std::vector<RemoteChoiceRow>{{"low", "low", "Quick"}, {"high", "high", "Thorough"}}));
    const workspace_net::ProviderSessionMembers& state = doc.own.state;
    ASSERT_TRUE(remote_permission_choice(state));
    EXPECT_EQ(remote_permission_choice(state)->current, 0);  // read-only while edits are off
    // The numbers follow the order read_only, workspace, auto, full_access, so 0 is read_only, and
    // full_access is 3 in a later test.
    EXPECT_EQ(remote_permission_choice(state)->offered, (std::vector<std::uint8_t>{0, 1, 2, 3}));
    // The revision follows the content.
    const std::string before = a.revision();
    // The effort is changed in place without a setting being sent, so the new revision can only
    // come from the content.
    codex_of(a.s)->settings.effort = "high";
    EXPECT_NE(a.revision(), before);
    // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(a.revision().size(), 64u);
}

// Checks both the wording of each outcome and the state it leaves. Permission names are matched by
// exact case: "Auto" is refused although "auto" is among the options offered. A mode is refused
// because a Codex session does not support that setting.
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
    // Each row gets its own agent, so that the outcome does not depend on the rows before it.
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.setting) + "=" + r.value);
        CodexAgent a;
        EXPECT_EQ(a.set(r.setting, r.value), r.outcome);
    }
    // From here one agent takes several settings in turn, which shows that a later permission
    // replaces an earlier one.
    CodexAgent a;
    ASSERT_EQ(a.set("permissions", "full_access").kind, OutcomeClass::Applied);
    // The permission also drives the edit flag: full_access turns it on, and read_only below turns
    // it off again.
    EXPECT_TRUE(a.s.allow_edits);
    EXPECT_EQ(remote_permission_choice(viewer_record(agent_provider_document(a.s, 1)).own.state)->current, 3);
    ASSERT_EQ(a.set("permissions", "read_only").kind, OutcomeClass::Applied);
    EXPECT_FALSE(a.s.allow_edits);
    ASSERT_EQ(a.set("model", "gpt-other").kind, OutcomeClass::Applied);
    // The choice is recorded as the requested model, to be used by the next turn.
    EXPECT_EQ(a.s.requested_model, "gpt-other");
    EXPECT_EQ(a.set("model", "gpt-unknown").kind, OutcomeClass::Refused);
}

TEST(RemoteProviderSetting, AStaleRevisionChangesNothing) {
    CodexAgent a;
    // The setting itself is one that a Codex agent accepts, so the old revision is the only reason
    // for the refusal.
    const Outcome stale = apply_remote_provider_setting(a.s, Setting{7, 1, "old", "permissions", "full_access"});
    EXPECT_EQ(stale, Outcome::refused("Provider configuration changed; refresh before changing it"));
    // Both places where a permission could leave a mark are checked, so a refusal that came after
    // a partial change would show.
    EXPECT_FALSE(a.s.allow_edits);
    EXPECT_FALSE(a.s.codex_permissions);
}

TEST(RemoteProviderSetting, AnAcpAgentTakesOnlyWhatItAdvertises) {
    auto agent = [] { return acp_agent(); };
    // One text covers both reasons, so the tests tell them apart by setup: the rows use an agent
    // with nothing pending, and the pending case asks for an advertised value.
    const Outcome not_advertised = Outcome::refused("Provider setting is not advertised or is awaiting acknowledgement");
    // A configuration option is named by "config:" and its id, so "config:sandbox" with "off"
    // finds the option and one of its choices. "maybe" is not a choice, and "config:" alone names
    // no option. The last two rows are advertised and have no refusal to expect.
    const SettingRow rows[] = {
        {"mode", "plan", not_advertised},   {"model", "m2", not_advertised},
        {"config:sandbox", "maybe", not_advertised}, {"config:", "on", not_advertised},
        {"effort", "high", not_advertised}, {"mode", "code", std::nullopt},
        {"config:sandbox", "off", std::nullopt},
    };
    expect_setting_rows(agent, rows);
    // Awaiting acknowledgement, or busy with a turn.
    AgentSessionState pending = agent();
    acp_of(pending)->pending_settings["mode"] = "ask";
    // The revision has to be read after the pending setting is put in, because pending settings
    // are part of it. Read earlier, it would be stale, and the refusal would be the wrong one.
    const std::string revision = session_revision(pending);
    EXPECT_EQ(apply_remote_provider_setting(pending, Setting{7, 1, revision, "mode", "code"}), not_advertised);
    AgentSessionState no_session = agent();
    // The mode asked for is still advertised, so what refuses it is the missing session, and with
    // a different text.
    acp_of(no_session)->session_id.reset();
    EXPECT_EQ(apply_remote_provider_setting(no_session, Setting{7, 1, session_revision(no_session), "mode", "code"}),
              Outcome::refused("Provider session is unavailable or busy"));
}

// Claude Code's stream-JSON session takes a viewer's setting through the same
// session interface as an ACP agent: only what it advertises, while nothing
// awaits acknowledgement.
TEST(RemoteProviderSetting, AClaudeAgentTakesOnlyWhatItAdvertisesAsAnAcpAgentDoes) {
    // Makes a new agent on each call, as the row helper needs. The conversation is filled before
    // it is moved into the client.
    auto agent = [] {
        AgentSessionState s;
        agents::ClaudeConversation c;
        c.initialized = true;
        c.session_id = "sess-1";
        c.modes = {{"default", "Default"}, {"plan", "Plan"}};
        c.models = {{"sonnet", "Sonnet"}};
        // Effort is a configuration option here, so a viewer has to ask for "config:effort". The
        // plain names "effort" and "permissions", which a Codex agent takes, are refused in the
        // rows below.
        c.config_options = {{"effort", "Effort", "effort", "low", {{"low", "Low", ""}, {"high", "High", ""}}}};
        s.client = make_claude_client(std::move(c));
        return s;
    };
    const Outcome not_advertised = Outcome::refused("Provider setting is not advertised or is awaiting acknowledgement");
    const SettingRow rows[] = {
        {"mode", "bypass", not_advertised}, {"model", "opus", not_advertised},
        {"config:effort", "max", not_advertised}, {"effort", "high", not_advertised},
        {"permissions", "auto", not_advertised}, {"mode", "plan", std::nullopt},
        {"model", "sonnet", std::nullopt}, {"config:effort", "high", std::nullopt},
    };
    expect_setting_rows(agent, rows);
    AgentSessionState pending = agent();
    // "plan" is advertised and would be sent on a fresh agent, so the mode still awaiting
    // acknowledgement is what refuses it. The revision is again read after this change.
    claude_of(pending)->pending_settings["mode"] = "default";
    const std::string revision = session_revision(pending);
    EXPECT_EQ(apply_remote_provider_setting(pending, Setting{7, 1, revision, "mode", "plan"}), not_advertised);
}

// The host's session state, written as bytes, is the record the viewer reads.
TEST(RemoteProviderDocument, TheSessionsMembersReachTheViewerAsTheHostFilledThem) {
    using workspace_net::ProviderSessionDocument;
    using workspace_net::ProviderSessionMembers;
    using workspace_net::SessionChoice;
    // The expected records are written by hand and compared in both directions: the host's bytes
    // must read as this record, and the record must write those bytes again. Members left unset
    // are not written, so Codex has no modes and the ACP agent no efforts.
    ProviderSessionMembers codex;
    codex.models = std::vector<SessionChoice>{{"gpt-test", "Test"}, {"gpt-other", "Other"}};
    codex.selected_model = std::optional<std::string>("gpt-test");
    codex.efforts = std::vector<SessionChoice>{{"low", "Quick"}, {"high", "Thorough"}};
    codex.effort = "low";
    codex.permissions = "read_only";
    codex.permission_options = std::vector<std::string>{"read_only", "workspace", "auto", "full_access"};
    codex.ready = true;
    // Codex reports has_thread where an ACP agent reports has_session; each form fills only its
    // own member.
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
    // Starting from the ACP record keeps the expectation down to the two members that differ.
    ProviderSessionMembers unnamed_members = acp;
    unnamed_members.models = std::vector<SessionChoice>{{"m2", "m2"}};
    unnamed_members.has_session = false;
    CodexAgent codex_agent;
    const AgentSessionState acp_host = acp_agent();
    AgentSessionState none;
    struct Row {
        const char* why;
        const AgentSessionState* host;
        // The first member of the record tells whether a session can be resumed, and the second is
        // the state. Only the row with a resume target has true there.
        ProviderSessionDocument viewer;
    } rows[] = {
        {"Codex", &codex_agent.s, {false, codex}},
        {"ACP", &acp_host, {false, acp}},
        {"ACP, unnamed model, resumable", &unnamed, {true, unnamed_members}},
        {"no session", &none, {false, {}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const json::Value sent = agent_provider_document(*r.host, 1);
        const workspace_net::ProviderDocument read = viewer_record(sent);
        // This covers only the part read from the session. The revision is kept in the desk part
        // of the record and is compared separately below.
        EXPECT_EQ(read.own, r.viewer);
        // The record written again gives the host's bytes.
        EXPECT_EQ(json::write_compact(json::write_to_value(r.viewer)), session_record_bytes(sent));
        EXPECT_EQ(read.desk.revision, std::string(sent.find("revision")->as_string()));
    }
}

// The bytes and revision of a given state: the revision is the digest of
// [settings tuple, account switch, kept], written out here.
TEST(RemoteProviderDocument, AGivenStateKeepsItsBytesAndRevision) {
    // The expected texts are exact, so a renamed member, another order or a changed default shows
    // up here, even where a reader would see no difference. The keys of an object stand in
    // alphabetical order.
    CodexAgent codex;
    const AgentSessionState acp = acp_agent();
    AgentSessionState none;
    // The account switch of an untouched agent. It is the same for the three rows, with or without
    // a session.
    constexpr std::string_view kSwitch =
        R"({"allow_paid":false,"attempted":[],"automatic":false,"eligible":[],"handoff":"",)"
        R"("new_session_pending":false,"previous_session":null,"rollout_path":null})";
    constexpr std::string_view kSandbox =
        R"({"category":"other","choices":[{"description":"","name":"On","value":"on"},)"
        R"({"description":"","name":"Off","value":"off"}],"current":"on","id":"sandbox","name":"Sandbox"})";
    struct Row {
        const char* why;
        const AgentSessionState* state;
        const char* bytes;
        // The text that is hashed, an array of three entries. The settings tuple begins with the
        // generation, here 1. It has nine entries for Codex and six for ACP, and without a session
        // it is null, which still gives a revision.
        std::string preimage;
    } rows[] = {
        {"Codex", &codex.s,
         R"({"has_resume":false,"state":{"effort":"low","efforts":[["low","Quick"],["high","Thorough"]],)"
         R"("has_thread":false,"history_trimmed":false,"models":[["gpt-test","Test"],["gpt-other","Other"]],)"
         R"("permission_options":["read_only","workspace","auto","full_access"],"permissions":"read_only",)"
         R"("rate_limits":null,"ready":true,"selected_model":"gpt-test","uncertain":""}})",
         R"([[1,null,"gpt-test","low",[["low","Quick"],["high","Thorough"]],false,null,false,false],)" + std::string(kSwitch) + ",true]"},
        {"ACP", &acp,
         R"({"has_resume":false,"state":{"config_options":[{"category":"other","choices":)"
         R"([{"description":"","name":"On","value":"on"},{"description":"","name":"Off","value":"off"}],)"
         R"("current":"on","id":"sandbox","name":"Sandbox"}],"has_session":true,"history_trimmed":false,)"
         R"("models":[["m1","One"]],"modes":[["ask","Ask"],["code","Code"]],"rate_limits":null,"ready":true,)"
         R"("uncertain":""}})",
         R"([[1,"sess-1","","",{},[)" + std::string(kSandbox) + "]]," + std::string(kSwitch) + ",true]"},
        {"no session", &none, R"({"has_resume":false,"state":{}})", "[null," + std::string(kSwitch) + ",true]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const json::Value document = agent_provider_document(*r.state, 1);
        EXPECT_EQ(unrevised_bytes(document), r.bytes);
        // The array is put together from the host's own tuple, switch and flag, so a mismatch
        // shows which part has moved, where a digest would only show that something had.
        EXPECT_EQ(json::write_compact(json::Value(json::Array{provider_settings_tuple(*r.state, 1),
                                                              json::write_to_value(r.state->account_switch),
                                                              json::Value(r.state->kept)})),
                  r.preimage);
        // The digest is checked where the viewer finds it, in the document, and then from the
        // function that computes it without building a document. The two must agree, because a
        // setting is judged against the revision the viewer was given.
        EXPECT_EQ(std::string(document.find("revision")->as_string()), base::sha256_hex(r.preimage));
        EXPECT_EQ(provider_document_revision(r.state, 1), base::sha256_hex(r.preimage));
    }
}

// The revision follows the settings, the account switch and the kept flag,
// and nothing a turn reports.
TEST(RemoteProviderDocument, TheRevisionChangesWithTheSettingsOnly) {
    // Each case makes one change to a fresh agent and says whether the revision must move. The
    // flag picks the Codex or the ACP form.
    struct Case {
        const char* change;
        bool codex;
        std::function<void(AgentSessionState&)> apply;
        bool changes;
    };
    // What counts is whether the change reaches the tuple, the account switch or the kept flag. An
    // effort's description counts because the Codex tuple holds the list of efforts with their
    // descriptions. Token use, rate limits, activity and a running turn are in none of the three,
    // so a viewer's revision stays good while a turn reports them.
    const std::vector<Case> cases = {
        {"chosen effort", true, [](AgentSessionState& s) { codex_of(s)->settings.effort = "high"; }, true},
        {"effort description", true,
         [](AgentSessionState& s) { codex_of(s)->settings.models[0].efforts[1].description = "Slow"; }, true},
        {"permission mode", true, [](AgentSessionState& s) { s.codex_permissions = storage::Permissions::FullAccess; },
         true},
        {"edits allowed", true, [](AgentSessionState& s) { s.allow_edits = true; }, true},
        {"coordination", true, [](AgentSessionState& s) { s.coordination = true; }, true},
        {"resumable", true, [](AgentSessionState& s) { s.resume_target = "thread-9"; }, true},
        {"account switch", true, [](AgentSessionState& s) { s.account_switch.automatic = true; }, true},
        {"temporary agent", true, [](AgentSessionState& s) { s.kept = false; }, true},
        {"Codex context usage", true, [](AgentSessionState& s) { codex_of(s)->token_usage_total = 900; }, false},
        {"Codex rate limits", true,
         [](AgentSessionState& s) { codex_of(s)->rate_limits = *json::parse(R"({"primary":{"used_percent":5}})"); },
         false},
        {"ACP configuration option", false, [](AgentSessionState& s) { acp_of(s)->config_options[0].current = "off"; },
         true},
        {"ACP mode", false, [](AgentSessionState& s) { acp_of(s)->current_mode = "ask"; }, true},
        {"ACP model", false, [](AgentSessionState& s) { acp_of(s)->current_model = "m1"; }, true},
        {"ACP pending setting", false, [](AgentSessionState& s) { acp_of(s)->pending_settings["mode"] = "ask"; }, true},
        {"ACP session", false, [](AgentSessionState& s) { acp_of(s)->session_id = "sess-2"; }, true},
        {"ACP account switch", false, [](AgentSessionState& s) { s.account_switch.eligible = {4}; }, true},
        {"ACP activity", false,
         [](AgentSessionState& s) { acp_of(s)->display.append_recent_activity_text("Started · Read file"); }, false},
        {"ACP context usage", false,
         [](AgentSessionState& s) {
             acp_of(s)->display.context_used_tokens = 1200;
             acp_of(s)->display.context_percent = 12.5;
         },
         false},
        {"ACP advertised models", false,
         [](AgentSessionState& s) {
             // The new model does alter the document's list of models, but the ACP tuple holds no
             // such list. The document can therefore change while its revision stays the same.
             acp_of(s)->models.push_back({"m3", "Three"});
         },
         false},
        {"ACP turn", false, [](AgentSessionState& s) { acp_of(s)->busy = true; }, false},
    };
    for (const Case& c : cases) {
        CodexAgent codex;
        AgentSessionState acp = acp_agent();
        // This is a reference to one of the two agents, not a copy, so the change below is made to
        // the agent that is measured.
        AgentSessionState& s = c.codex ? codex.s : acp;
        // The revision is taken before the change is applied and must hold a value, as it is
        // dereferenced unchecked.
        const std::string before = *provider_document_revision(&s, 1);
        c.apply(s);
        const std::string after = *provider_document_revision(&s, 1);
        EXPECT_EQ(after != before, c.changes) << c.change;
        // The revision inside the document must follow the change too, or a viewer would send one
        // that the host refuses.
        EXPECT_EQ(session_revision(s), after) << c.change;
    }
    // A restarted process (a new generation) changes it too, for both forms;
    // a setting sent for the old one is refused as stale.
    CodexAgent codex;
    AgentSessionState acp = acp_agent();
    for (AgentSessionState* s : {&codex.s, &acp}) {
        EXPECT_NE(provider_document_revision(s, 1), provider_document_revision(s, 2));
        // Six entries are the ACP form and nine the Codex form, and both start with the
        // generation. That first entry is why the same settings give another revision after a
        // restart.
        EXPECT_EQ(provider_settings_tuple(*s, 2).as_array().size(), s == &acp ? 6u : 9u);
        EXPECT_EQ(provider_settings_tuple(*s, 2).as_array()[0], json::Value(std::uint64_t{2}));
    }
    // The revision belongs to generation 1 while the setting names generation 2, so the two do not
    // match although nothing else in the agent has changed. The model asked for is one the agent
    // would take, which leaves staleness as the only reason.
    const std::string at_one = *provider_document_revision(&codex.s, 1);
    EXPECT_EQ(apply_remote_provider_setting(codex.s, Setting{7, 2, at_one, "model", "gpt-other"}).text,
              "Provider configuration changed; refresh before changing it");
}

}  // namespace
}  // namespace vantoril::window
