/*
 * Steps the update state through checks, downloads and launches without real threads, waiting or a
 * network. The fixture's workers queue each piece of work, run_threads runs it on the test's own
 * thread, and a further call to spawn_update_worker takes in the report. Time is only a value
 * passed in, counted from a fixed start. A test therefore sets the answer, spawns, runs, and
 * spawns again before it looks at the state.
 */
#include <gtest/gtest.h>

#include "updates/update_state.h"
#include "features/updates/view/update_banner.h"

namespace vantoril::updates {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Release release_of(std::string version) {
    Release r;
    r.version = std::move(version);
    r.notes = "notes";
    r.assets["linux-x86_64"] = {"https://x/downloads/a", std::string(64, 'a'), 3};
    return r;
}

struct StateFixture : ::testing::Test {
    Clock::time_point start{};
    UpdateState state = new_update_state(start);
    std::vector<std::function<void()>> threads;
    std::vector<Result<CheckOutcome>> check_answers;
    // A download that runs before its test has set an answer fails with this text.
    Result<VerifiedInstaller> download_answer = fail("unset");
    std::vector<std::string> launched;
    Result<void> launch_answer;
    bool threads_start = true;
    UpdateWorkers workers;

    StateFixture() {
        workers.start_thread = [this](std::function<void()> work) {
            // False stands for a thread that could not be started; the work is then dropped, not
            // queued.
            if (!threads_start) return false;
            threads.push_back(std::move(work));
            return true;
        };
        workers.check = [this](const UpdateSite&) {
            // There must be an answer waiting for each check that runs, because front on an empty
            // vector is undefined.
            auto answer = check_answers.front();
            check_answers.erase(check_answers.begin());
            return answer;
        };
        workers.download = [this](const Release&, const UpdateSite&, const std::optional<std::filesystem::path>&) {
            return download_answer;
        };
        workers.launch = [this](const VerifiedInstaller& i) {
            launched.push_back(i.path.string());
            return launch_answer;
        };
    }
    void run_threads() {
        // The queue is moved out first, so work that starts another thread would add to the
        // emptied queue and not to the vector being walked.
        auto work = std::move(threads);
        threads.clear();
        for (auto& w : work) w();
    }
    // One check answered at `at`.
    void check_at(Clock::time_point at, Result<CheckOutcome> answer) {
        // The first spawn starts the check and the second, at the same time point, collects its
        // report. No other work may be queued on entry, or the count of 1 fails.
        check_answers.push_back(std::move(answer));
        spawn_update_worker(state, at, workers);
        ASSERT_EQ(threads.size(), 1u);
        run_threads();
        spawn_update_worker(state, at, workers);
    }
};

TEST_F(StateFixture, ChecksAreDueAfterEightSecondsThenHourly) {
    EXPECT_EQ(spawn_update_worker(state, start + 7s, workers), 1000ms);
    EXPECT_TRUE(threads.empty());
    check_at(start + 8s, CheckOutcome{NoUpdate{}});
    EXPECT_FALSE(view::update_button_label(state)) << "no release: no button";
    // One second short of an hour after the first check, nothing starts; at 3600 seconds the next
    // one does.
    spawn_update_worker(state, start + 8s + 3599s, workers);
    EXPECT_TRUE(threads.empty());
    check_at(start + 8s + 3600s, CheckOutcome{release_of("0.1.5")});
    EXPECT_EQ(view::update_button_label(state), "Update 0.1.5 available");
}

TEST_F(StateFixture, LaterChecksKeepTheKnownRelease) {
    check_at(start + 8s, CheckOutcome{release_of("0.2.0")});
    // An answer of no update leaves the known release in place, and so does the failed check after
    // it, which only sets the error.
    check_at(start + 8s + 3600s, CheckOutcome{NoUpdate{}});  // an older or the running version
    EXPECT_EQ(state.release->version, "0.2.0");
    check_at(start + 8s + 7200s, fail("Update signature verification failed"));
    EXPECT_EQ(state.release->version, "0.2.0");
    EXPECT_EQ(state.error, "Update signature verification failed");
}

TEST_F(StateFixture, DownloadOpensTheDialogAndStopsChecks) {
    check_at(start + 8s, CheckOutcome{release_of("0.2.0")});
    download_answer = fail("Installer integrity verification failed");
    start_update_download(state, workers);
    EXPECT_EQ(view::update_button_label(state), "Downloading update\u2026");
    spawn_update_worker(state, start + 8s + 4000s, workers);  // due, but a download runs
    // The single queued piece of work is the download; the due check has not been added.
    ASSERT_EQ(threads.size(), 1u);
    run_threads();
    check_answers.push_back(CheckOutcome{release_of("0.3.0")});
    spawn_update_worker(state, start + 8s + 4000s, workers);  // back to idle: the due check starts
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_TRUE(state.dialog_open);
    EXPECT_EQ(state.error, "Installer integrity verification failed");
    EXPECT_FALSE(state.installer);

    download_answer = VerifiedInstaller{"/cache/verified-abc123/Polvane-Setup", 3, {}};
    state.dialog_open = false;
    start_update_download(state, workers);  // the running check's report is dropped
    EXPECT_FALSE(state.error);
    // Two pieces of work run here: the check, which answers 0.3.0, and then the download. The
    // release still being 0.2.0 below shows that the check's answer was not taken.
    run_threads();
    spawn_update_worker(state, start + 9000s, workers);
    EXPECT_TRUE(state.dialog_open);
    ASSERT_TRUE(state.installer);
    EXPECT_EQ(state.release->version, "0.2.0");
    spawn_update_worker(state, start + 20000s, workers);
    EXPECT_TRUE(threads.empty()) << "no check once an installer is ready";
}

TEST_F(StateFixture, LaunchOnlyWhenConfirmedAndFailureKeepsTheInstaller) {
    // Without confirmation the call succeeds and does nothing, so success alone does not mean that
    // an installer was started.
    EXPECT_TRUE(launch_update_installer(state, workers));  // not confirmed: nothing
    EXPECT_TRUE(launched.empty());
    state.install_confirmed = true;
    auto missing = launch_update_installer(state, workers);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Verified installer is missing");
    // A missing installer is reported before the worker is called, and the confirmation stays set.
    EXPECT_TRUE(state.install_confirmed);

    state.installer = VerifiedInstaller{"/cache/verified-abc123/Polvane-Setup", 3, {}};
    launch_answer = fail("Could not start installer: Permission denied");
    auto failed = launch_update_installer(state, workers);
    ASSERT_FALSE(failed);
    show_installer_failure(state, failed.error());
    EXPECT_TRUE(state.dialog_open);
    EXPECT_FALSE(state.install_confirmed);
    // The installer is kept after a failed start, so the user can confirm again without a new
    // download.
    EXPECT_TRUE(state.installer);
    EXPECT_TRUE(state.error->starts_with("Could not start installer: "));

    state.install_confirmed = true;
    launch_answer = {};
    EXPECT_TRUE(launch_update_installer(state, workers));
    EXPECT_FALSE(state.install_confirmed);
    // The two launches are the one that failed and the one that worked; the calls without
    // confirmation or installer never reached the worker.
    EXPECT_EQ(launched.size(), 2u);
}

TEST_F(StateFixture, ThreadThatCannotStartIsReported) {
    threads_start = false;
    spawn_update_worker(state, start + 8s, workers);
    // No worker is recorded for a thread that did not start, so the state does not wait for a
    // report that cannot come.
    EXPECT_FALSE(state.worker);
    EXPECT_TRUE(state.error);
    // Set by hand, since no check could run to find a release for the download.
    state.release = release_of("0.2.0");
    start_update_download(state, workers);
    EXPECT_FALSE(state.downloading);
    EXPECT_EQ(state.error, "Could not start the download");
}

}  // namespace
}  // namespace vantoril::updates
