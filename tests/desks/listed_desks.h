#pragma once
// Desks whose facts a test sets, with the command effects it watches; they
// start nothing.
#include "desks/desks.h"

namespace vantoril::test {

template <class Effects>
class ListedDesks final : public app::Desks {
public:
    app::DeskFacts listed;
    Effects effects;

    app::DeskFacts facts() const override { return listed; }
    window::CommandEffects& command_effects(window::WorkspaceEditor&) override { return effects; }
    void room_deleted(storage::WorkspaceId, storage::GroupId, storage::GroupId) override {}
    void workspace_deleted(storage::WorkspaceId) override {}
    void frame_upkeep(window::WorkspaceEditor&) override {}
    Result<void> launch_terminal_agent(window::WorkspaceEditor&, const window::TerminalLaunchRequest&) override {
        return fail("no");
    }
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli, std::size_t,
                                                 std::size_t, std::optional<std::uint64_t>) override {
        return fail("no");
    }
    void restore_at_startup(window::WorkspaceEditor&) override {}
    bool draw_selected_desk(ui::Frame&, ui::Rect, window::WorkspaceEditor&) override { return false; }
    bool terminal_running() const override { return false; }
    bool terminal_start_pending() const override { return false; }
    bool agent_running() const override { return false; }
    bool installer_running() const override { return false; }
};

}  // namespace vantoril::test
