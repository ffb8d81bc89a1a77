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
    // The structured agents it was asked to start (each refused).
    struct Start {
        providers::ProviderCli provider;
        std::size_t workspace, room;
        std::optional<std::uint64_t> account;
        bool operator==(const Start&) const = default;
    };
    std::vector<Start> starts;

    app::DeskFacts facts() const override { return listed; }
    window::CommandEffects& command_effects(window::WorkspaceEditor&) override { return effects; }
    void room_deleted(storage::WorkspaceId, storage::GroupId, storage::GroupId) override {}
    void workspace_deleted(storage::WorkspaceId) override {}
    void frame_upkeep(window::WorkspaceEditor&) override {}
    Result<void> launch_terminal_agent(window::WorkspaceEditor&, const window::TerminalLaunchRequest&) override {
        return fail("no");
    }
    Result<std::uint64_t> start_structured_agent(window::WorkspaceEditor&, providers::ProviderCli provider,
                                                 std::size_t workspace, std::size_t room,
                                                 std::optional<std::uint64_t> account) override {
        starts.push_back({provider, workspace, room, account});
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
