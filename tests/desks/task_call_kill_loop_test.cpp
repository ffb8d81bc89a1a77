// A manager's quarryden_task create calls, sent over its desk's loopback
// endpoint to a child process that runs the window's frame steps (the
// manager's save-and-dispatch loop, then the tool dispatch) on the real state
// files. The child is killed with SIGKILL at random moments while a call is
// under way and started again from its files; as with a real provider, its
// desk learns the provider session a little after its endpoint opened, and
// that session is either the same at every start or a new one. The call that
// a kill cut is sent again with the same request ID. Every ID must end
// acknowledged, with exactly one task each and the same answer each time, and
// no answer of the window may say that an effect may exist.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/window_state.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/manager_service.h"
#include "desks/tool_dispatch.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/manager_roles.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/settings.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_bridge.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kManager = 7;
constexpr int kKills = 110;

// Agent 7 is the running workspace manager of Harbour.
manager::ManagerSnapshot seeded_manager() { return vantoril::test::harbour_manager_state(kManager); }

std::string title_of(const std::string& id) { return "Crate " + id; }

json::Value create_arguments(const std::string& id) { return vantoril::test::create_task_arguments(title_of(id)); }

// The window of the child: one manager desk whose endpoint's address and
// token go to `ready`, and the frames until it is killed. As with a real
// provider, the desk learns its session some time after its endpoint opened.
[[noreturn]] void run_window(const fs::path& project, const fs::path& ready, const std::string& session,
                             std::chrono::microseconds session_after) {
    storage::Settings settings = vantoril::test::harbour_settings(project, 4);
    DeskBoard board;
    AgentSession desk;
    desk.facts.name = "Manager";
    desk.facts.agent_id = kManager;
    desk.facts.generation = 1;
    desk.facts.live_handle = 1;
    desk.facts.workspace_id = storage::WorkspaceId{10};
    desk.facts.room_id = storage::GroupId{11};
    desk.facts.has_protocol_session = true;
    desk.facts.handshake_done = true;
    desk.state = std::make_unique<AgentSessionState>();
    tools::EnvironmentList variables;
    auto endpoint = tools::start_local_tool_endpoint(variables);
    if (!endpoint) ::_exit(3);
    desk.state->tool_endpoint.emplace(std::move(*endpoint));
    board.agents.push_back(std::move(desk));

    auto manager = app::make_manager_service(&board);
    manager->open(true);
    manager::runtime::ManagerRuntime* runtime = manager->live_runtime();
    std::string lines = runtime && runtime->storage_error.empty() ? "ok\n" : "storage\n";
    for (const auto& [name, value] : variables)
        if (name == "BRINMARSH_QUARRYDEN_ENDPOINT" || name == "BRINMARSH_QUARRYDEN_TOKEN") lines += value + "\n";
    vantoril::test::write_file(ready.string() + ".part", lines);
    fs::rename(ready.string() + ".part", ready);

    WindowState window;
    std::string status;
    WorkspaceEditor editor{settings, window, status, manager->snapshot(), {}, true, false, {}, nullptr};
    ui::RepaintScheduler repaint;
    ToolDispatchState dispatch;
    const auto session_at = std::chrono::steady_clock::now() + session_after;
    for (;;) {
        AgentDeskFacts& facts = board.agents[0].facts;
        if (!facts.provider_session_id && std::chrono::steady_clock::now() >= session_at) {
            facts.provider_session_id = session;
            facts.has_provider_session_id = true;
        }
        manager->frame_step(settings, repaint);
        ToolDispatchContext context{board, manager->live_runtime(), settings, status, repaint, {}, {}};
        context.editor = &editor;
        context.manager_accepts_writes = true;
        dispatch_agent_app_tool_calls(dispatch, context);
        std::this_thread::sleep_for(1ms);
    }
}

struct Window {
    pid_t pid = -1;
    std::string endpoint, token;
};

enum class Sessions { Kept, NewAtEachStart };

class TaskCallKillLoop : public ::testing::TestWithParam<Sessions> {
protected:
    void SetUp() override {
        env_.set("XDG_CONFIG_HOME", dir_.path() + "/config");
        env_.set("XDG_DATA_HOME", dir_.path() + "/data");
        project_ = fs::path(dir_.path()) / "harbour";
        fs::create_directories(project_);
        auto path = manager::manager_state_path();
        ASSERT_TRUE(path) << path.error();
        state_file_ = *path;
        vantoril::test::write_file_with_folders(state_file_, manager::write_manager_snapshot(seeded_manager()));
    }

    Window start(int run, std::chrono::microseconds session_after) {
        const fs::path ready = fs::path(dir_.path()) / "ready";
        fs::remove(ready);
        const std::string session =
            GetParam() == Sessions::Kept ? std::string("thread-kept") : "thread-" + std::to_string(run);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives a failed test
            run_window(project_, ready, session, session_after);
        }
        Window w;
        w.pid = pid;
        running_ = pid;
        if (pid < 0 || !vantoril::test::wait_until([&] { return fs::exists(ready); }, 30s)) return w;
        const std::string text = vantoril::test::read_file(ready);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (lines.size() == 3 && lines[0] == "ok") {
            w.endpoint = lines[1];
            w.token = lines[2];
        }
        return w;
    }

    void TearDown() override {
        if (running_ > 0) {
            ::kill(running_, SIGKILL);
            ::waitpid(running_, nullptr, 0);
        }
    }

    void kill_window(Window& w) {
        running_ = -1;
        if (w.pid <= 0) return;
        ::kill(w.pid, SIGKILL);
        int status = 0;
        ::waitpid(w.pid, &status, 0);
        w.pid = -1;
    }

    // Sends the call of `id` and keeps what came back; true when it was acknowledged.
    bool send(const Window& w, const std::string& id) {
        const auto started = std::chrono::steady_clock::now();
        auto line = tools::send_local_tool_request(w.endpoint, w.token, "quarryden_task", create_arguments(id), id);
        const auto took = std::chrono::steady_clock::now() - started;
        ++sends_[id];
        if (!line) {
            last_[id] = line.error();
            return false;
        }
        last_[id] = *line;
        // The window knows whether the call took effect: its answer never
        // says that the effect may exist.
        EXPECT_EQ(line->find("may exist"), std::string::npos) << id << ": " << *line;
        auto reply = json::parse(*line);
        const json::Value* success = reply ? reply->find("success") : nullptr;
        const json::Value* result = reply ? reply->find("result") : nullptr;
        if (!success || !success->is_bool() || !success->as_bool() || !result) return false;
        const std::string answer = json::write_compact(*result);
        if (const auto earlier = acknowledged_.find(id); earlier != acknowledged_.end()) {
            EXPECT_EQ(earlier->second, answer) << id << " was answered differently the second time";
        }
        acknowledged_[id] = answer;
        // A kill lands anywhere within about twice a call's usual time.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took);
        usual_ = (usual_ * 7 + micros) / 8;
        return true;
    }

    pid_t running_ = -1;  // the child a failed assertion would leave
    vantoril::test::TempDir dir_;
    vantoril::test::ScopedEnv env_;
    fs::path project_, state_file_;
    std::map<std::string, std::string> acknowledged_;  // id -> the result it was answered with
    std::map<std::string, std::string> last_;          // id -> the last thing its send got back
    std::map<std::string, int> sends_;
    std::chrono::microseconds usual_{10000};
};

TEST_P(TaskCallKillLoop, EveryCutCallIsCompletedOnceAfterARestart) {
    std::mt19937 random(std::random_device{}());
    std::vector<std::string> ids;
    std::optional<std::string> pending;  // sent, not acknowledged
    auto next_id = [&] {
        if (pending) return *pending;
        ids.push_back("crate-" + std::to_string(ids.size() + 1));
        pending = ids.back();
        return *pending;
    };

    // Sends the call until it is acknowledged: a call refused while the
    // window starts is sent again.
    auto until_acknowledged = [&](const Window& w, const std::string& id) {
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (!send(w, id)) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    };
    auto session_delay = [&] { return std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)); };

    for (int run = 0; run < kKills; ++run) {
        Window w = start(run, session_delay());
        ASSERT_FALSE(w.endpoint.empty()) << "run " << run << ": the window did not start";
        // Perhaps a call that finishes, then one that the kill cuts somewhere.
        // All receipts stay within the 256 kept in full.
        if (std::uniform_int_distribution<int>(0, 1)(random) == 1) {
            const std::string id = next_id();
            ASSERT_TRUE(until_acknowledged(w, id)) << id << " was not acknowledged; the last answer: " << last_[id];
            pending.reset();
        }
        const std::string cut = next_id();
        bool cut_acknowledged = false;
        std::thread sender([&] { cut_acknowledged = send(w, cut); });
        const auto delay = std::uniform_int_distribution<std::int64_t>(0, 2 * usual_.count())(random);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill_window(w);
        sender.join();
        if (cut_acknowledged) pending.reset();
    }

    // The last run is not killed: what is still open is sent until it is acknowledged.
    Window w = start(kKills, session_delay());
    ASSERT_FALSE(w.endpoint.empty()) << "the last window did not start";
    if (pending) {
        ASSERT_TRUE(until_acknowledged(w, *pending))
            << *pending << " was never acknowledged; sent " << sends_[*pending]
            << " times, the last answer: " << last_[*pending];
        pending.reset();
    }
    // Every acknowledged call is answered from its receipt, not run again.
    for (const std::string& id : ids) EXPECT_TRUE(until_acknowledged(w, id)) << id << ": " << last_[id];
    kill_window(w);

    auto saved = manager::read_manager_snapshot(vantoril::test::read_file(state_file_));
    ASSERT_TRUE(saved.ok()) << saved.error();
    std::map<std::string, int> tasks;
    for (const manager::ManagedTask& t : saved->tasks) ++tasks[t.title];
    for (const std::string& id : ids) {
        EXPECT_TRUE(acknowledged_.count(id)) << id << " lost; the last answer: " << last_[id];
        EXPECT_EQ(tasks[title_of(id)], 1) << id << " made " << tasks[title_of(id)] << " tasks";
    }
    EXPECT_EQ(saved->tasks.size(), ids.size());
}

INSTANTIATE_TEST_SUITE_P(ProviderSessions, TaskCallKillLoop,
                         ::testing::Values(Sessions::Kept, Sessions::NewAtEachStart),
                         [](const auto& info) { return info.param == Sessions::Kept ? "Kept" : "NewAtEachStart"; });

}  // namespace
}  // namespace vantoril::window
