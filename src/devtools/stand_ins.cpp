#include "devtools/stand_ins.h"

namespace vantoril::app {
namespace {

// No terminal desk or plugin terminal exists: starts are refused, and no
// command finds a terminal to act on.
class UnavailableCommandEffects final : public window::CommandEffects {
public:
    Result<void> launch_terminal(const window::TerminalLaunchRequest&) override { return fail(kNoDesks); }
    Result<void> restart_terminal_desk(window::DeskId) override { return fail(kNoDesks); }
    Result<void> remove_terminal_desk(window::DeskId) override { return fail(kNoDesks); }
    Result<void> write_terminal_input(window::DeskId, std::span<const std::uint8_t>) override { return fail(kNoDesks); }
    Result<void> resize_terminal(window::DeskId, std::uint16_t, std::uint16_t) override { return fail(kNoDesks); }
    Result<void> stop_terminal(window::DeskId) override { return fail(kNoDesks); }
    Result<void> set_terminal_activity(window::DeskId, std::string) override { return fail(kNoDesks); }
    Result<void> rename_terminal(window::DeskId, std::string_view, std::string_view) override { return fail(kNoDesks); }
    Result<void> move_terminal(window::DeskId, storage::GroupId) override { return fail(kNoDesks); }
    bool has_plugin_terminal(std::uint64_t, std::uint64_t) const override { return false; }
    Result<void> plugin_terminal_input(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>) override {
        return fail("Plugin terminals are not available in this build");
    }
    std::optional<providers::Command> located_provider_cli(std::string_view) const override { return std::nullopt; }
    Result<std::uint64_t> start_agent(window::WorkspaceEditor&, providers::ProviderCli, std::size_t, std::size_t,
                                      std::optional<std::uint64_t>) override {
        return fail("Agent desks are not available in this build");
    }
    Result<void> interrupt_agent(storage::AgentId) override { return fail("Agent desks are not available in this build"); }
    Result<void> stop_agent(storage::AgentId) override { return fail("Agent desks are not available in this build"); }
    Result<void> restart_agent(window::WorkspaceEditor&, storage::AgentId) override { return fail("Agent desks are not available in this build"); }
    Result<void> retire_agent(window::WorkspaceEditor&, storage::AgentId) override { return fail("Agent desks are not available in this build"); }

private:
    static constexpr const char* kNoDesks = "Terminal desks are not available in this build";
};

// No desk exists, so nothing runs or starts.
class UnavailableDesks final : public Desks {
public:
    bool terminal_running() const override { return false; }
    bool terminal_start_pending() const override { return false; }
    bool agent_running() const override { return false; }
    bool installer_running() const override { return false; }
    DeskFacts facts() const override { return {}; }
    void room_deleted(storage::WorkspaceId, storage::GroupId, storage::GroupId) override {}
    void workspace_deleted(storage::WorkspaceId) override {}
    void frame_upkeep(window::WorkspaceEditor&) override {}
    Result<void> launch_terminal_agent(window::WorkspaceEditor&, const window::TerminalLaunchRequest&) override {
        return fail("Terminal desks are not available in this build");
    }
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli, std::size_t,
                                                 std::size_t, std::optional<std::uint64_t>) override {
        return fail("Agent desks are not available in this build");
    }
    void restore_at_startup(window::WorkspaceEditor&) override {}
    bool draw_selected_desk(ui::Frame&, ui::Rect, window::WorkspaceEditor&) override { return false; }
    window::CommandEffects& command_effects(window::WorkspaceEditor&) override { return effects_; }

private:
    UnavailableCommandEffects effects_;
};

}  // namespace

std::unique_ptr<Desks> unavailable_desks() { return std::make_unique<UnavailableDesks>(); }

}  // namespace vantoril::app
