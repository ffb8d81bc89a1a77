/*
 * Gives tests a CommandEffects that changes nothing and keeps no state, so an effect seen in a
 * test comes from the code under test or from a method the test replaced. Calls returning a Result
 * fail, with a bare "no" for terminals and the basic agent controls and with the agent desk
 * sentence for the rest. Calls returning an outcome are refused as not ready. Lookups answer with
 * false, nullopt, null or an empty string, and calls returning void do nothing.
 */
#pragma once
// Command effects that refuse everything; a test overrides what it watches.
#include "commands/workspace_commands.h"

namespace vantoril::test {

// None of the methods is final, so a test derives from this class and replaces only the calls it
// needs. The override marks tie each signature to the base: if one changes there, the build breaks
// here instead of leaving a method that is no longer called.
class RefusingEffects : public window::CommandEffects {
public:
    Result<void> launch_terminal(const window::TerminalLaunchRequest&) override { return fail("no"); }
    Result<void> restart_terminal_desk(window::DeskId) override { return fail("no"); }
    Result<void> remove_terminal_desk(window::DeskId) override { return fail("no"); }
    Result<void> write_terminal_input(window::DeskId, std::span<const std::uint8_t>) override { return fail("no"); }
    Result<void> resize_terminal(window::DeskId, std::uint16_t, std::uint16_t) override { return fail("no"); }
    Result<void> stop_terminal(window::DeskId) override { return fail("no"); }
    Result<void> set_terminal_activity(window::DeskId, std::string) override { return fail("no"); }
    Result<void> rename_terminal(window::DeskId, std::string_view, std::string_view) override { return fail("no"); }
    Result<void> move_terminal(window::DeskId, storage::GroupId) override { return fail("no"); }
    // Agrees with plugin_terminal_input below, which fails for the same pair of numbers: there is
    // no terminal to find and none to write to.
    bool has_plugin_terminal(std::uint64_t, std::uint64_t) const override { return false; }
    Result<void> plugin_terminal_input(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) override {
        return fail("no");
    }
    std::optional<providers::Command> located_provider_cli(std::string_view) const override { return std::nullopt; }
    // Failure means no number is ever handed back, so a test that needs a started agent must
    // override this and return one.
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli, std::size_t,
                                                 std::size_t, std::optional<std::uint64_t>) override {
        return fail("no");
    }
    Result<void> interrupt_agent(storage::AgentId) override { return fail("no"); }
    Result<void> stop_agent(storage::AgentId) override { return fail("no"); }
    Result<void> restart_agent(window::WorkspaceEditor&, storage::AgentId) override { return fail("no"); }
    Result<void> retire_agent(window::WorkspaceEditor&, storage::AgentId) override { return fail("no"); }
    // No agent desk exists for the rest.
    Result<std::uint64_t> start_named_agent(window::WorkspaceEditor&, providers::ProviderCli, std::size_t, std::size_t,
                                            std::optional<std::uint64_t>, const window::NamedAgentStart&) override {
        return fail(kNoAgentDesks);
    }
    Result<void> rename_agent(window::WorkspaceEditor&, storage::AgentId, std::string_view, std::string) override {
        return fail(kNoAgentDesks);
    }
    Result<void> move_agent(storage::AgentId, storage::GroupId) override { return fail(kNoAgentDesks); }
    Result<std::uint64_t> resume_kept_agent(window::WorkspaceEditor&, const storage::ConversationProfile&) override {
        return fail(kNoAgentDesks);
    }
    Result<std::uint64_t> open_history_agent(window::WorkspaceEditor&, const storage::ProviderSessionRecord&) override {
        return fail(kNoAgentDesks);
    }
    Result<void> switch_account(window::WorkspaceEditor&, storage::AgentId, std::uint64_t) override {
        return fail(kNoAgentDesks);
    }
    // With no return value there is no way to report a refusal, so the call is simply dropped. A
    // test that must know it happened has to override it; the same goes for
    // drop_from_startup_queue and forget_kept_agent.
    void enable_queued_work(storage::AgentId) override {}
    std::optional<std::string> provider_revision(storage::AgentId) override { return std::nullopt; }
    window::WorkspaceCommandOutcome apply_provider_setting(storage::AgentId,
                                                           const workspace_net::Action::ProviderSetting&) override {
        return window::WorkspaceCommandOutcome::refused(kNotReady);
    }
    Result<void> provider_session_action(storage::AgentId, const workspace_net::ProviderSessionAction&) override {
        return fail(kNoAgentDesks);
    }
    void drop_from_startup_queue(storage::AgentId) override {}
    void forget_kept_agent(storage::AgentId) override {}
    // Null stands for no switch. An override returns a plain pointer, so the record it points to
    // must outlive the caller's use of it.
    const storage::AccountSwitch* account_switch(storage::AgentId) override { return nullptr; }
    Result<void> set_account_switch(storage::AgentId, const storage::AccountSwitch&) override {
        return fail(kNoAgentDesks);
    }
    std::string agent_model(storage::AgentId) override { return {}; }
    Result<void> update_provider_cli(storage::AgentId) override { return fail(kNoAgentDesks); }
    window::WorkspaceCommandOutcome control_provider_task(storage::AgentId, std::string_view, bool) override {
        return window::WorkspaceCommandOutcome::refused(kNotReady);
    }
    window::WorkspaceCommandOutcome answer_provider_request(storage::AgentId, std::string_view, std::string_view,
                                                            std::string_view) override {
        return window::WorkspaceCommandOutcome::refused(kNotReady);
    }
    // A test whose command needs the manager overrides this with a pointer to a runtime that the
    // test keeps alive itself.
    manager::runtime::ManagerRuntime* manager_runtime() override { return nullptr; }

private:
    // Private, so a derived test cannot name these texts and has to spell out the one it expects.
    // The bodies above may use them before this point because member function bodies are compiled
    // against the complete class.
    static constexpr const char* kNoAgentDesks = "Agent desks are not available in this build";
    static constexpr const char* kNotReady = "Provider is not ready";
};

}  // namespace vantoril::test
