// What the desks read of the providers: an installer running holds back
// starts, and the saved accounts a live agent, a terminal desk or a pending
// start uses are in use.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "desks/agent_sessions.h"
#include "desks/terminal_desks.h"
#include "desks/view/desk_service.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

// An installer that runs until the test ends it.
struct HeldInstaller final : providers::InstallerProcess {
    std::shared_ptr<std::optional<providers::InstallerEnd>> end;
    std::string screen() override { return {}; }
    std::optional<providers::InstallerEnd> poll() override { return *end; }
    Result<void> kill() override { return {}; }
    Result<void> stop() override { return {}; }
};

TEST(DeskServiceProviders, AnInstallerRunningHoldsBackStarts) {
    test::TempDir dir;
    const fs::path bin = fs::path(dir.path()) / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"bash", "curl"}) fs::create_symlink(fs::path("/usr/bin") / tool, bin / tool);
    test::ScopedEnv env;
    env.set("HOME", dir.path());
    env.set("PATH", bin.string());
    auto end = std::make_shared<std::optional<providers::InstallerEnd>>();
    providers::ProviderMaintenance maintenance(
        [end](const providers::InstallPlan&) -> Result<std::unique_ptr<providers::InstallerProcess>> {
            auto process = std::make_unique<HeldInstaller>();
            process->end = end;
            return std::unique_ptr<providers::InstallerProcess>(std::move(process));
        });
    DeskService desks;
    desks.set_provider_maintenance(&maintenance);
    EXPECT_FALSE(desks.installer_running());
    ASSERT_TRUE(maintenance.start_update(providers::ProviderCli::Cursor, "linux", dir.path(), true));
    EXPECT_TRUE(desks.installer_running());
    *end = providers::InstallerEnd{false, "Exited with code 1"};
    ASSERT_TRUE(maintenance.poll_update());
    EXPECT_FALSE(desks.installer_running());
}

TEST(DeskServiceProviders, AccountsInUseAreThoseOfLiveAgentsTerminalsAndPendingStarts) {
    DeskService desks;
    window::DeskBoard& board = desks.board();
    auto agent = [&](std::uint64_t account, bool exited) {
        window::AgentSession session;
        session.state = std::make_unique<window::AgentSessionState>();
        session.state->account = account;
        session.facts.exited = exited;
        board.agents.push_back(std::move(session));
    };
    agent(3, false);
    agent(4, true);  // exited: its account is free again
    window::TerminalDesk terminal;
    terminal.state = std::make_unique<window::TerminalDeskState>();
    terminal.state->launch.account = 5;
    board.terminals.push_back(std::move(terminal));
    window::PendingTerminalStart pending;
    pending.state = std::make_unique<window::PendingStartState>();
    pending.state->launch.account = 6;
    board.pending.push_back(std::move(pending));
    window::TerminalDesk own_login;
    own_login.state = std::make_unique<window::TerminalDeskState>();
    board.terminals.push_back(std::move(own_login));
    EXPECT_EQ(desks.accounts_in_use(), (std::set<std::uint64_t>{3, 5, 6}));
}

}  // namespace
}  // namespace vantoril::app
