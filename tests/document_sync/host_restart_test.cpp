// A viewer through a host restart: the host's manager state (and its ledger
// of receipts) is written to its file and read back as a restarted host reads
// it, the server comes up under a new incarnation, and the viewer's awaiting
// command is queried again.
#include <gtest/gtest.h>

#include <filesystem>

#include "document_sync/fake_intake_window.h"
#include "document_sync/linked_host.h"
#include "document_sync/remote_command_ledger.h"
#include "document_sync/remote_command_run.h"
#include "document_sync/viewer_link.h"
#include "manager/manager_persistence.h"
#include "manager/manager_recovery.h"
#include "plans/plans_index.h"
#include "support/run_program.h"

namespace vantoril::document_sync {
namespace {
namespace host_restart {

using intake_fixture::FakeWindow;
using intake_fixture::LinkedHost;
using workspace_net::Action;

Action restart_settings_action() {
    Action a;
    a.value.emplace<Action::WorkspaceSettings>(Action::WorkspaceSettings{"Renamed", "/tmp", "rev"});
    return a;
}

Action restart_message_action() {
    Action a;
    a.value.emplace<Action::Message>(Action::Message{10, 1, "hello from the laptop"});
    return a;
}

// The host stops: its state is saved whole, and the new process starts from the file.
void restart_from_file(LinkedHost& host, FakeWindow& window, const std::filesystem::path& file,
                       const std::string& incarnation) {
    host.end();
    // The ledger check is the one the desk's manager service loads with.
    const manager::PersistenceServices services{
        std::make_shared<plans::PlanNeighbourChecks>(&validate_remote_command_ledger),
        std::make_shared<plans::PlansIndexFileStore>()};
    auto written = manager::write_manager_state_file(file, window.state, services);
    ASSERT_TRUE(written.ok()) << written.error();
    auto loaded = manager::load_manager_state(file, services);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    window.state = std::move(loaded).value();
    host.start(incarnation);
}

RemoteCommandEntry entry_of(LinkedHost& host, const std::string& id) {
    const auto commands = host.viewer->snapshot().commands;
    auto it = commands.find(id);
    return it == commands.end() ? RemoteCommandEntry{} : it->second;
}

struct RestartCase {
    const char* name;
    Action action;
    // How far the host got with the command before it stopped.
    enum class Stop { AfterTheRun, AfterAdmission, WhileExecuting } stop;
    ReceiptState outcome;
    std::string detail;
    int executed;
};

TEST(ViewerHostRestart, TheAwaitingCommandIsAnsweredFromTheLedgerTheRestartedHostRead) {
    using Stop = RestartCase::Stop;
    const RestartCase cases[] = {
        {"ran", restart_settings_action(), Stop::AfterTheRun, ReceiptState::Completed,
         "Host workspace settings saved", 1},
        // Admitted by the old incarnation, never run: the new one does not run it.
        {"admitted", restart_settings_action(), Stop::AfterAdmission, ReceiptState::Refused,
         "Remote target or incarnation changed", 0},
        {"executing", restart_settings_action(), Stop::WhileExecuting, ReceiptState::Uncertain,
         std::string(manager::kRemoteRestartDetail), 0},
        // A message to a host agent is queued as its delivery, which the restart cancels.
        {"message", restart_message_action(), Stop::AfterTheRun, ReceiptState::Queued,
         std::string(kMessageQueued), 0},
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::filesystem::path file = std::filesystem::path(dir.path()) / "manager-state.json";
        FakeWindow window;
        LinkedHost host(window);
        ASSERT_TRUE(host.pump_until([&] { return host.viewer->snapshot().records != nullptr; }));

        // Whatever the host answers is lost with the connection.
        host.link->cut = true;
        auto id = host.viewer->submit(c.action);
        ASSERT_TRUE(id.ok()) << id.error();
        if (c.stop == Stop::AfterTheRun) {
            ASSERT_TRUE(host.pump_until([&] {
                const auto& ledger = window.state.remote_commands;
                return !ledger.empty() && ledger.front().outcome != manager::ReceiptState::Accepted &&
                       ledger.front().outcome != manager::ReceiptState::Executing && host.intake->unrecorded_remote_outcomes.empty();
            }));
        } else {
            ASSERT_TRUE(host.pump_until([&] { return !window.state.remote_commands.empty(); }));
            ASSERT_EQ(window.state.remote_commands.front().outcome, manager::ReceiptState::Accepted);
            if (c.stop == Stop::WhileExecuting)
                window.state.remote_commands.front().outcome = manager::ReceiptState::Executing;
        }
        EXPECT_EQ(entry_of(host, id.value()).kind, RemoteCommandEntry::Kind::InFlight);

        restart_from_file(host, window, file, "inc-2");
        ASSERT_TRUE(
            host.pump_until([&] { return entry_of(host, id.value()).kind != RemoteCommandEntry::Kind::InFlight; }));
        const RemoteCommandEntry entry = entry_of(host, id.value());
        EXPECT_EQ(entry.kind, RemoteCommandEntry::Kind::Receipt);
        EXPECT_EQ(entry.outcome, c.outcome);
        EXPECT_EQ(entry.detail, c.detail);
        EXPECT_EQ(window.executed, c.executed);
        EXPECT_EQ(host.viewer->snapshot().host_incarnation, "inc-2");
    }
}

}  // namespace host_restart
}  // namespace
}  // namespace vantoril::document_sync
