// The Codex start on a worker of its own, with the real Codex CLI of the
// build's npm folder in a private Codex home: one outcome a start, the
// sentence of a failed launch, a worker that ends without an outcome, and a
// start given up before anyone took its session.
#include "agents/codex/codex_start_worker.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "codex_home.h"
#include "codex_model_server.h"
#include "support/peers.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;
const fs::path worker_codex_cli = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";
using vantoril::test::CodexHome;

// The start's outcome, polled every 10 ms for at most 60 s.
std::optional<CodexStartOutcome> await_outcome(CodexSessionStart& start) {
    std::optional<CodexStartOutcome> outcome;
    vantoril::test::wait_until([&] { return (outcome = start.poll()).has_value(); }, std::chrono::seconds(60),
                               std::chrono::milliseconds(10));
    return outcome;
}

// Processes whose environment holds `entry` ("NAME=value").
int processes_with_environment(const std::string& entry) {
    int found = 0;
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string environment = vantoril::test::read_proc_file(std::string("/proc/") + e->d_name + "/environ");
        for (std::size_t at = 0; at < environment.size();) {
            const std::size_t end = environment.find('\0', at);
            if (environment.compare(at, end == std::string::npos ? std::string::npos : end - at, entry) == 0) {
                ++found;
                break;
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    closedir(proc);
    return found;
}

class CodexStartWorker : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vantoril::test::require_peer(worker_codex_cli.string())) return;
    }
    test::ScriptedModelServer model_{"Hello from the scripted model"};
    CodexHome home_{model_.port()};
};

TEST_F(CodexStartWorker, HandsOverOneRunningSessionThatAnswersInitialize) {
    if (HasFatalFailure()) return;
    auto start = CodexSessionStart::begin({worker_codex_cli.string(), {}}, home_.project.string(), home_.overrides(), {});
    std::optional<CodexStartOutcome> outcome = await_outcome(*start);
    ASSERT_TRUE(outcome) << "the worker sent nothing";
    ASSERT_TRUE(*outcome) << outcome->error();
    CodexSession& session = ***outcome;
    ASSERT_TRUE(vantoril::test::wait_until([&] {
        poll_codex_session(session);
        return session.state || session.process.exited;
    }, std::chrono::seconds(60), std::chrono::milliseconds(20)));
    EXPECT_TRUE(session.state) << session.last_error << "\n" << read_codex_provider_stderr(session);
    EXPECT_EQ(session.project_dir, home_.project.string());
    // One outcome a start: after it the channel holds nothing more to hand over.
    EXPECT_EQ(start->poll()->error(), codex_startup_disconnected);
}

TEST_F(CodexStartWorker, AFailedLaunchHandsOverItsSentence) {
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        providers::Command command;
        std::string directory;
        std::string sentence;
    };
    const Case cases[] = {
        {"project folder gone", {worker_codex_cli.string(), {}}, (home_.project / "gone").string(),
         "Project folder does not exist"},
        {"a WSL folder", {worker_codex_cli.string(), {}}, "\\\\wsl$\\Ubuntu\\home\\me", std::string(wsl_launch_unavailable_sentence)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = CodexSessionStart::begin(c.command, c.directory, home_.overrides(), {});
        std::optional<CodexStartOutcome> outcome = await_outcome(*start);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error(), c.sentence);
    }
}

TEST(CodexStartWorkerLost, AWorkerThatEndsWithoutAnOutcomeReadsAsDisconnected) {
    struct Case {
        const char* name;
        std::function<void(CodexStartChannel::Sender)> body;
    };
    const Case cases[] = {
        {"returns without sending", [](CodexStartChannel::Sender) {}},
        {"throws", [](CodexStartChannel::Sender) { throw std::runtime_error("lost"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodexSessionStart start(c.body);
        std::optional<CodexStartOutcome> outcome = await_outcome(start);
        ASSERT_TRUE(outcome);
        ASSERT_FALSE(*outcome);
        EXPECT_EQ(outcome->error(), "Conversation startup disconnected");
    }
}

TEST_F(CodexStartWorker, AStartGivenUpBeforeItsOutcomeLeavesNoAppServerRunning) {
    if (HasFatalFailure()) return;
    const std::string marker = "CODEX_HOME=" + home_.codex_home.string();
    for (int round = 0; round < 3; ++round) {
        // Dropped at once: the worker is joined, and a session it still sent
        // ends with its own teardown.
        auto start = CodexSessionStart::begin({worker_codex_cli.string(), {}}, home_.project.string(), home_.overrides(), {});
        start.reset();
    }
    EXPECT_TRUE(vantoril::test::wait_until([&] { return processes_with_environment(marker) == 0; },
                                           std::chrono::seconds(30), std::chrono::milliseconds(50)))
        << "an app-server of a dropped start still runs";
}

}  // namespace
}  // namespace vantoril::agents
