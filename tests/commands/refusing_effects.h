#pragma once
// Command effects that refuse everything; a test overrides what it watches.
#include "commands/workspace_commands.h"

namespace vantoril::test {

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
    bool has_plugin_terminal(std::uint64_t, std::uint64_t) const override { return false; }
    Result<void> plugin_terminal_input(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) override {
        return fail("no");
    }
    std::optional<providers::Command> located_provider_cli(std::string_view) const override { return std::nullopt; }
    Result<std::uint64_t> start_agent(window::WorkspaceEditor&, providers::ProviderCli, std::size_t, std::size_t,
                                      std::optional<std::uint64_t>) override {
        return fail("no");
    }
    Result<void> interrupt_agent(storage::AgentId) override { return fail("no"); }
    Result<void> stop_agent(storage::AgentId) override { return fail("no"); }
    Result<void> restart_agent(window::WorkspaceEditor&, storage::AgentId) override { return fail("no"); }
    Result<void> retire_agent(window::WorkspaceEditor&, storage::AgentId) override { return fail("no"); }
};

}  // namespace vantoril::test
