// What the conversation drawer does with a submitted text: "/effort" runs as
// a command (Codex and ACP forms), other text waits as the pending
// instruction; the permission modes and the provider task panel's texts.
#include "desks/drawer_commands.h"

#include <gtest/gtest.h>

#include <functional>

#include "agents/acp/acp_conversation.h"
#include "agents/claude/claude_conversation.h"
#include "agents/claude/claude_prompt.h"
#include "agents/codex/codex_session.h"
#include "desks/conversation_sessions.h"
#include "desks/permission_modes.h"
#include "desks/provider_task_rows.h"
#include "desks/agent_adapters.h"
#include "json/writer.h"

namespace vantoril::window {
namespace {

const conversation::ConsoleEntry* last_row(const AgentSessionState& s) {
    return s.console.rows.empty() ? nullptr : &s.console.rows.back();
}

// A session over a Codex session whose model advertises low and high.
struct CodexDesk {
    AgentSessionState s;
    CodexDesk() {
        s.client = make_codex_client(std::make_unique<agents::CodexSession>());
        agents::CodexModel model{"gpt-test", {{"low", ""}, {"high", ""}}, std::string("low"), true};
        codex_of(s)->settings.models = {model};
        codex_of(s)->settings.model = "gpt-test";
        codex_of(s)->state = true;
    }
};

TEST(CodexDrawerText, EffortAloneDescribesTheModelAndSendsNothing) {
    CodexDesk desk;
    desk.s.composer.draft = "/effort";
    EXPECT_FALSE(handle_codex_drawer_text(desk.s, "/effort"));
    EXPECT_FALSE(desk.s.pending_instruction);
    ASSERT_NE(last_row(desk.s), nullptr);
    EXPECT_EQ(last_row(desk.s)->name, "Effort");
    EXPECT_NE(last_row(desk.s)->output.find("gpt-test advertises"), std::string::npos) << last_row(desk.s)->output;
    EXPECT_EQ(desk.s.composer.draft, "");
}

TEST(CodexDrawerText, EffortWithALevelSetsItAndNamesWhenItApplies) {
    struct Case {
        bool running;
        std::string note;
    } cases[] = {
        {true, "Reasoning effort set to high. It applies to the next turn; the turn already running keeps the previous "
               "setting."},
        {false, "Reasoning effort set to high. It applies to the next turn you send."},
    };
    for (const Case& c : cases) {
        CodexDesk desk;
        if (c.running) codex_of(desk.s)->current_turn = agents::CodexTurnContext{};
        EXPECT_TRUE(handle_codex_drawer_text(desk.s, "/effort HIGH"));
        EXPECT_EQ(codex_of(desk.s)->settings.effort, "high");
        EXPECT_EQ(desk.s.reasoning_effort, "high");
        EXPECT_TRUE(desk.s.effort_confirmed);
        ASSERT_NE(last_row(desk.s), nullptr);
        EXPECT_EQ(last_row(desk.s)->output, c.note);
    }
}

TEST(CodexDrawerText, ARefusedLevelIsShownAndTheEffortStays) {
    CodexDesk desk;
    EXPECT_FALSE(handle_codex_drawer_text(desk.s, "/effort extreme"));
    EXPECT_EQ(codex_of(desk.s)->settings.effort, "");
    ASSERT_NE(last_row(desk.s), nullptr);
    EXPECT_EQ(last_row(desk.s)->name, "Effort");
    EXPECT_NE(last_row(desk.s)->output.find("The setting is unchanged."), std::string::npos);
    EXPECT_FALSE(desk.s.pending_instruction);
}

TEST(CodexDrawerText, OtherTextWaitsAsThePendingInstructionWithItsDraft) {
    CodexDesk desk;
    desk.s.composer.draft = "/efforts are nice";
    EXPECT_FALSE(handle_codex_drawer_text(desk.s, "/efforts are nice"));
    EXPECT_EQ(desk.s.pending_instruction, "/efforts are nice");
    EXPECT_EQ(desk.s.composer.draft, "/efforts are nice") << "the draft stays until it is sent";
    EXPECT_TRUE(desk.s.console.rows.empty());
}

TEST(AcpDrawerText, EffortWithTwoMoreWordsIsRefusedAndTheTextStaysAsTheDraft) {
    AgentSessionState s;
    s.composer.draft = "/effort very high";
    handle_acp_drawer_text(s, "/effort very high");
    EXPECT_EQ(s.composer.draft, "/effort very high");
    EXPECT_FALSE(s.pending_instruction);
    ASSERT_GE(s.console.rows.size(), 2u);
    EXPECT_EQ(s.console.rows.back().name, "Provider");
    EXPECT_EQ(s.console.rows.back().output, kEffortUsage);
}

TEST(AcpDrawerText, EffortOnAProviderWithoutKirosCommandIsRefusedAndKept) {
    AgentSessionState s;
    s.composer.draft = "/effort high";
    handle_acp_drawer_text(s, "/effort high");
    EXPECT_EQ(s.composer.draft, "/effort high");
    ASSERT_FALSE(s.console.rows.empty());
    EXPECT_EQ(s.console.rows.back().output, "This provider does not expose Kiro's effort command");
    handle_acp_drawer_text(s, "please fix the build");
    EXPECT_EQ(s.pending_instruction, "please fix the build");
}

// A Claude Code desk whose CLI is the test's channel, in a running turn.
struct RunningClaudeDesk {
    AgentSessionState s;
    providers::Channel<json::Value>::Receiver written;
    providers::Channel<providers::ProviderFrame>::Sender cli;
    RunningClaudeDesk() {
        auto [out_tx, out_rx] = providers::Channel<json::Value>::make(64);
        auto [in_tx, in_rx] = providers::Channel<providers::ProviderFrame>::make(16);
        written = std::move(out_rx);
        cli = std::move(in_tx);
        agents::ClaudeConversation c;
        c.process = providers::ProviderProcess::over_channels(std::move(out_tx), std::move(in_rx), {});
        c.initialized = true;
        c.session_id = "sess-1";
        s.client = make_claude_client(std::move(c));
        EXPECT_TRUE(agents::send_claude_prompt(*claude_of(s), "work").ok());
        while (written.try_receive()) {
        }
    }
};

TEST(ClaudeDrawerText, AMessageDuringTheTurnIsWrittenIntoItAndShownAsQueued) {
    RunningClaudeDesk desk;
    ASSERT_TRUE(desk.s.client->as<PromptQueue>()->takes_turn_messages());
    desk.s.composer.draft = "also check the docs";
    handle_acp_drawer_text(desk.s, "also check the docs");
    EXPECT_FALSE(desk.s.pending_instruction);
    EXPECT_EQ(desk.s.composer.draft, "");
    ASSERT_TRUE(desk.written.try_receive());
    ASSERT_EQ(claude_of(desk.s)->queued_user_messages.size(), 1u);
    ASSERT_NE(last_row(desk.s), nullptr);
    EXPECT_EQ(last_row(desk.s)->output, "also check the docs");
    // The row says it is queued while Claude lists the message as queued, and
    // no longer once Claude started reading it.
    const std::optional<std::string> queued{std::string{conversation::kQueuedInstructionStatus}};
    forget_unqueued_prompt_trackers(desk.s);
    EXPECT_EQ(last_row(desk.s)->status, queued);
    claude_of(desk.s)->queued_user_messages.front().state = "started";
    forget_unqueued_prompt_trackers(desk.s);
    EXPECT_EQ(last_row(desk.s)->status, std::nullopt);
    EXPECT_TRUE(desk.s.console.prompt_trackers.empty());
}

TEST(ClaudeDrawerText, WhenTheTurnCannotTakeItTheRefusalShowsUnderProviderAndTheDraftStays) {
    RunningClaudeDesk desk;
    for (int i = 0; i < 8; ++i) claude_of(desk.s)->queued_user_messages.push_back({"u", "m", "queued"});
    desk.s.composer.draft = "one more";
    handle_acp_drawer_text(desk.s, "one more");
    EXPECT_FALSE(desk.s.pending_instruction);
    EXPECT_EQ(desk.s.composer.draft, "one more");
    ASSERT_NE(last_row(desk.s), nullptr);
    EXPECT_EQ(last_row(desk.s)->name, "Provider");
    EXPECT_EQ(last_row(desk.s)->output, "Too many messages are waiting; let Claude read them first");
    EXPECT_FALSE(desk.written.try_receive());
}

TEST(ClaudeDrawerText, OutsideATurnThatTakesMessagesTheTextWaitsAsThePrompt) {
    struct Case {
        std::string_view name;
        std::function<void(agents::ClaudeConversation&)> change;
    } cases[] = {
        {"turn ended", [](agents::ClaudeConversation& c) { c.busy = false; c.active_turn.reset(); }},
        {"no turn recorded", [](agents::ClaudeConversation& c) { c.active_turn.reset(); }},
        {"permission waiting",
         [](agents::ClaudeConversation& c) {
             c.display.pending_permissions.push_back({"Run", {}, json::Value(std::int64_t{3}), std::nullopt});
         }},
    };
    for (const Case& k : cases) {
        RunningClaudeDesk desk;
        k.change(*claude_of(desk.s));
        EXPECT_FALSE(desk.s.client->as<PromptQueue>()->takes_turn_messages()) << k.name;
        handle_acp_drawer_text(desk.s, "next");
        EXPECT_EQ(desk.s.pending_instruction, "next") << k.name;
        EXPECT_FALSE(desk.written.try_receive()) << k.name;
    }
    AgentSessionState acp;
    agents::AcpConversation conversation;
    acp.client = make_acp_client(std::move(conversation));
    EXPECT_EQ(acp.client->as<PromptQueue>(), nullptr) << "an ACP turn takes no message";
}

TEST(ClaudeDeskSettings, TheModeComboReachesTheCliAsAPermissionMode) {
    RunningClaudeDesk desk;
    agents::ClaudeConversation& c = *claude_of(desk.s);
    c.modes = {{"default", "Ask before tools"}, {"plan", "Plan only"}};
    c.current_mode = "default";
    // What the inspector's "Mode" combo lists and shows: Claude Code has no settings view of its own.
    EXPECT_FALSE(desk.s.client->as<SessionSetup>());
    ASSERT_EQ(desk.s.client->modes().size(), 2u);
    EXPECT_EQ(desk.s.client->modes()[1].name, "Plan only");
    ReportedSettings& settings = *desk.s.client->as<ReportedSettings>();
    EXPECT_EQ(settings.current_mode(), "default");
    EXPECT_EQ(settings.send_session_setting("mode", "plan").error(),
              "Wait for the active turn to finish before changing mode");
    c.busy = false;
    c.active_turn.reset();
    ASSERT_TRUE(settings.send_session_setting("mode", "plan").ok());
    EXPECT_TRUE(settings.setting_pending("mode"));
    auto written = desk.written.try_receive();
    ASSERT_TRUE(written);
    EXPECT_NE(json::write_compact(*written).find(R"("subtype":"set_permission_mode")"), std::string::npos);
}

TEST(PendingInstruction, WaitsWhileTheProviderStartsAndDropsOnAStoppedAgentKeepingTheDraft) {
    AgentSession session;
    session.state = std::make_unique<AgentSessionState>();
    session.state->pending_instruction = "hello";
    dispatch_pending_instruction(session);
    EXPECT_EQ(session.state->pending_instruction, "hello") << "no provider yet: it waits";

    CodexDesk desk;
    session.state = std::make_unique<AgentSessionState>(std::move(desk.s));
    session.state->composer.draft = "hello";
    session.state->pending_instruction = "hello";
    dispatch_pending_instruction(session);
    EXPECT_EQ(session.state->pending_instruction, "hello") << "no thread yet: it waits";

    codex_of(*session.state)->process.exited = true;
    dispatch_pending_instruction(session);
    EXPECT_FALSE(session.state->pending_instruction);
    EXPECT_EQ(session.state->setup_error, "Agent is stopped");
    EXPECT_EQ(session.state->composer.draft, "hello") << "the text stays in the composer";
    EXPECT_TRUE(session.state->console.rows.empty());
}

TEST(PermissionModes, NamesMatchExactlyAndThePickerShowsWhatWillApply) {
    EXPECT_EQ(permission_mode_by_name("read_only"), 0);
    EXPECT_EQ(permission_mode_by_name("workspace"), 1);
    EXPECT_EQ(permission_mode_by_name("auto"), 2);
    EXPECT_EQ(permission_mode_by_name("full_access"), 3);
    EXPECT_EQ(permission_mode_by_name("Full_Access"), std::nullopt);
    EXPECT_EQ(permission_mode_label(4), "Read-only");
    EXPECT_EQ(permission_mode_label(2), "Auto (sandboxed)");
    EXPECT_EQ(permission_mode_hover(1), "Allow workspace edits; Codex asks before expanding sandbox access. Applies "
                                        "to the next turn; does not answer pending approvals.");
    EXPECT_EQ(shown_permission_mode(std::nullopt, true), 1);
    EXPECT_EQ(shown_permission_mode(std::nullopt, false), 0);
    EXPECT_EQ(shown_permission_mode(storage::Permissions::FullAccess, false), 3);
}

TEST(PermissionModes, AModeSetByNameReachesTheCodexSessionAndLeavesPendingApprovalsAlone) {
    CodexDesk desk;
    codex_of(desk.s)->pending_server_requests.push_back({"item/commandExecution/requestApproval", json::Value(7), {}});
    struct Case {
        std::string name;
        agents::CodexPermissions mode;
        bool allow_edits;
    } cases[] = {
        {"full_access", agents::CodexPermissions::FullAccess, true},
        {"read_only", agents::CodexPermissions::ReadOnly, false},
        {"auto", agents::CodexPermissions::Auto, true},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(set_codex_permission_mode_by_name(desk.s, c.name).ok()) << c.name;
        EXPECT_EQ(codex_of(desk.s)->permission_mode, c.mode);
        EXPECT_EQ(desk.s.allow_edits, c.allow_edits);
    }
    EXPECT_EQ(set_codex_permission_mode_by_name(desk.s, "Auto").error(), "Unknown Codex permissions mode");
    EXPECT_EQ(codex_of(desk.s)->permission_mode, agents::CodexPermissions::Auto);
    EXPECT_EQ(codex_of(desk.s)->pending_server_requests.size(), 1u);
}

TEST(CodexFooterChoice, AModelAndAnEffortChangedTogetherApplyTheModelOnly) {
    CodexDesk desk;
    agents::CodexModel other{"gpt-other", {{"medium", ""}}, std::string("medium"), false};
    codex_of(desk.s)->settings.models.push_back(other);
    codex_of(desk.s)->settings.model_choices = {{"gpt-test", "Test"}, {"gpt-other", "Other"}};
    apply_codex_footer_choice(desk.s, "gpt-other", "high", kPermissionModeNone);
    EXPECT_EQ(codex_of(desk.s)->settings.model, "gpt-other");
    EXPECT_EQ(desk.s.requested_model, "gpt-other");
    EXPECT_NE(codex_of(desk.s)->settings.effort, "high") << "the effort follows the model's support";

    apply_codex_footer_choice(desk.s, "gpt-other", "medium", 2);
    EXPECT_EQ(codex_of(desk.s)->settings.effort, "medium");
    EXPECT_TRUE(desk.s.effort_confirmed);
    EXPECT_EQ(codex_of(desk.s)->permission_mode, agents::CodexPermissions::Auto);
    EXPECT_TRUE(desk.s.allow_edits);

    apply_codex_footer_choice(desk.s, "gpt-other", "extreme", kPermissionModeNone);
    EXPECT_NE(desk.s.setup_error.find("The setting is unchanged."), std::string::npos) << desk.s.setup_error;
    EXPECT_EQ(codex_of(desk.s)->settings.effort, "medium");
}

TEST(EffortOptions, CategoryOrIdentifierMatchesIgnoringCase) {
    agents::ConfigOption model{"m", "Model", "Model", "a", {}};
    agents::ConfigOption effort{"REASONING_EFFORT", "Effort", "other", "low", {}};
    agents::ConfigOption neither{"mode", "Mode", "mode", "x", {}};
    EXPECT_TRUE(is_effort_option(effort));
    EXPECT_FALSE(is_effort_option(neither));
    const std::vector<agents::ConfigOption> options = {neither, model, effort};
    EXPECT_EQ(find_model_option(options), &options[1]);
    EXPECT_EQ(find_effort_option(options), &options[2]);
}

TEST(ProviderTaskRows, NamesFactsSummariesAndBoundedDetails) {
    agents::ProviderTask shell;
    shell.id = "t1";
    shell.kind = "local_bash";
    shell.description = "npm test";
    shell.duration_ms = 12999;
    EXPECT_EQ(provider_task_title(shell), "Shell \u00b7 npm test");
    EXPECT_EQ(provider_task_facts(shell, {}), "12s");
    shell.backgrounded = true;
    shell.tool_uses = 0;
    EXPECT_EQ(provider_task_facts(shell, {}), "12s \u00b7 background");
    shell.total_tokens = 300;
    shell.tool_uses = 4;
    EXPECT_EQ(provider_task_facts(shell, {}), "12s \u00b7 300 tokens \u00b7 4 tool calls \u00b7 background");

    agents::ProviderTask agent;
    agent.kind = "local_agent";
    EXPECT_EQ(provider_task_title(agent), "Subagent \u00b7 Task");
    agent.subagent_type = "reviewer";
    EXPECT_EQ(provider_task_name(agent), "reviewer");

    EXPECT_EQ(first_summary_line("\r\n  \nfirst\r\nsecond"), "first");
    std::string twenty;
    for (int i = 0; i < 20; ++i) twenty += "line\n";
    twenty.pop_back();
    EXPECT_EQ(bounded_detail_lines(twenty, 12).size(), 13u);
    EXPECT_EQ(bounded_detail_lines(twenty, 12).back(), "\u2026");
    EXPECT_EQ(bounded_detail_lines(twenty, 6).size(), 7u);
    EXPECT_EQ(bounded_detail_lines("a\nb", 6).size(), 2u);
    // Exactly the limit shows no "…"; one line more does, and the lines kept are the first ones.
    EXPECT_EQ(bounded_detail_lines("1\n2\n3\n4\n5\n6\n", 6),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(bounded_detail_lines("1\r\n2\n3\n4\n5\n6\n7", 6),
              (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "\u2026"}));
    EXPECT_EQ(first_summary_line(" \n\t\r\n"), "");
    EXPECT_EQ(first_summary_line("only"), "only");

    ProviderTaskPanelState state;
    toggle_expanded(state, "t1");
    toggle_expanded(state, "gone");
    keep_listed_expanded(state, {shell});
    EXPECT_EQ(state.expanded, std::vector<std::string>{"t1"});
    toggle_expanded(state, "t1");
    EXPECT_TRUE(state.expanded.empty());
}

}  // namespace
}  // namespace vantoril::window
