// Killing the program at each step of the save-and-dispatch loop and starting
// it again loses no delivery and sends none twice. A child process runs the
// loop and a window stand-in that logs each send durably, and kills itself
// with SIGKILL at the chosen step; the parent restarts from the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "manager/manager_deliveries.h"
#include "manager/manager_persistence.h"
#include "runtime_support.h"
#include "support/files.h"

namespace vantoril::manager::runtime {
namespace {

using testing::RuntimeFixture;

enum class KillAt {
    Never,
    SaveQueued,        // the save holding the dispatching delivery is in flight
    Released,          // acknowledged and handed to the window, not yet sent
    Sent,              // sent to the agent, outcome not recorded
    OutcomeRecorded,   // outcome recorded, not saved
    OutcomeSaved,      // outcome saved
};

void append_durably(const std::filesystem::path& log, std::uint64_t id) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const std::string line = std::to_string(id) + "\n";
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0)
        ::_exit(3);
    ::close(fd);
}

void die_if(KillAt at, KillAt here) {
    if (at == here) ::kill(::getpid(), SIGKILL);
}

Result<void> worker_live(ManagerSnapshot& s) {
    for (AgentRecord& a : s.agents) {
        a.active = true;
        a.busy = false;
        a.session_id = "session-" + std::to_string(a.id);
    }
    return {};
}

// Frames of the loop with the window's part: each released delivery is sent
// (logged) and its outcome recorded. Runs for a bounded time.
void run_frames(ManagerRuntime& rt, const std::filesystem::path& log, KillAt at, int frames) {
    bool outcome_pending_save = false;
    for (int i = 0; i < frames; ++i) {
        const bool had_save = rt.save_in_flight.has_value();
        run_manager_dispatch(rt, 600);
        if (!had_save && rt.save_in_flight && !outcome_pending_save) die_if(at, KillAt::SaveQueued);
        if (had_save && !rt.save_in_flight && outcome_pending_save) {
            outcome_pending_save = false;
            die_if(at, KillAt::OutcomeSaved);
        }
        while (!rt.deliveries_to_send.empty()) {
            const Delivery d = rt.deliveries_to_send.front();
            rt.deliveries_to_send.pop_front();
            die_if(at, KillAt::Released);
            append_durably(log, d.id);
            die_if(at, KillAt::Sent);
            record_delivery_send_outcome(rt, d.id, d.id + 1000);
            outcome_pending_save = true;
            die_if(at, KillAt::OutcomeRecorded);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::map<std::uint64_t, int> sends_in(const std::filesystem::path& log) {
    std::map<std::uint64_t, int> out;
    if (!std::filesystem::exists(log)) return out;
    std::istringstream in(test::read_file(log));
    for (std::uint64_t id; in >> id;) ++out[id];
    return out;
}

ManagerSnapshot seed_state() {
    ManagerSnapshot s = default_manager_state();
    for (std::uint64_t id : {10u, 11u}) {
        AgentRecord worker;
        worker.id = id;
        worker.workspace_id = 1;
        worker.group_id = 2;
        worker.display_name = "Worker " + std::to_string(id);
        worker.generation = 1;
        s.agents.push_back(worker);
    }
    s.groups.push_back(GroupRecord{2, 1, "Room"});
    return s;
}

class CrashRestart : public ::testing::TestWithParam<KillAt> {};

TEST_P(CrashRestart, NoDeliveryLostAndNoneSentTwice) {
    RuntimeFixture f;
    const std::filesystem::path log = std::filesystem::path(f.dir.path()) / "sends.log";
    {
        auto seed = new_manager_runtime(f.path, f.services(), true);
        ASSERT_TRUE(write_manager_state_file(f.path, seed_state(), f.services()).ok());
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto rt = new_manager_runtime(f.path, f.services(), true);
        if (!rt->storage_error.empty()) ::_exit(4);
        auto queued = run_gated_mutation(*rt, [](ManagerSnapshot& s) -> Result<void> {
            VANTORIL_TRY(worker_live(s));
            VANTORIL_TRY(queue_delivery(s, 1, 10, std::nullopt, 0, DeliveryKind::UserInstruction, "first", std::nullopt));
            VANTORIL_TRY(queue_delivery(s, 1, 11, std::nullopt, 0, DeliveryKind::UserInstruction, "second", std::nullopt));
            return {};
        });
        if (!queued) ::_exit(6);
        run_frames(*rt, log, GetParam(), 600);
        rt->persistence->close_and_join();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (GetParam() == KillAt::Never) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child reached its kill point";
    }

    // What the killed run left on disk: every delivery it sent was saved as
    // dispatching (or later) before it was sent.
    auto on_disk = read_manager_snapshot(test::read_file(f.path));
    ASSERT_TRUE(on_disk.ok()) << on_disk.error();
    const auto sent_before = sends_in(log);
    for (const auto& [id, count] : sent_before) {
        EXPECT_EQ(count, 1) << "delivery " << id;
        const Delivery* d = find_delivery(*on_disk, id);
        ASSERT_TRUE(d) << "delivery " << id << " was sent but never saved";
        EXPECT_NE(d->state, DeliveryState::Queued) << "delivery " << id << " was sent before its save";
    }

    // Restart: the worker comes back, and the loop runs again.
    f.rt = new_manager_runtime(f.path, f.services(), true);
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    ASSERT_TRUE(run_gated_mutation(*f.rt, worker_live).ok());
    run_frames(*f.rt, log, KillAt::Never, 200);
    f.settle();
    ASSERT_TRUE(f.rt->storage_error.empty()) << f.rt->storage_error;
    for (const auto& [id, count] : sends_in(log)) EXPECT_EQ(count, 1) << "delivery " << id << " sent twice";
    // Every delivery that the killed run saved is still there, and each one
    // the restart did not send says why.
    for (const Delivery& before : on_disk->deliveries) {
        const Delivery* after = find_delivery(f.rt->state, before.id);
        ASSERT_TRUE(after) << "delivery " << before.id << " lost";
        if (!sends_in(log).count(before.id)) {
            EXPECT_TRUE(after->state == DeliveryState::Cancelled || after->state == DeliveryState::Uncertain)
                << "delivery " << before.id;
        }
        if (after->state == DeliveryState::Cancelled || after->state == DeliveryState::Uncertain) {
            EXPECT_TRUE(after->last_error.has_value()) << "delivery " << before.id;
        }
    }
    if (GetParam() == KillAt::Never) {
        EXPECT_EQ(sends_in(log).size(), 2u);
        EXPECT_EQ(on_disk->deliveries.size(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(EachStep, CrashRestart,
                         ::testing::Values(KillAt::Never, KillAt::SaveQueued, KillAt::Released, KillAt::Sent,
                                           KillAt::OutcomeRecorded, KillAt::OutcomeSaved));

}  // namespace
}  // namespace vantoril::manager::runtime
