// The real program's window on a virtual X server with a kept Codex manager
// (the real CLI, which has had no turn, so it begins a new provider session
// at every start). quarryden_task creates go to the manager's loopback
// endpoint, as its command bridge sends them; the program is killed with
// SIGKILL while one is under way and started again, and that call is sent
// again with the same request ID. No answer may say that an effect may
// exist, every call ends acknowledged and each makes exactly one task.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/manager_roles.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/model_endpoint.h"
#include "support/peers.h"
#include "support/wait.h"
#include "tools/tool_bridge.h"
#include "window_drive.h"

namespace vantoril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kKills = 4;

std::string title_of(const std::string& id) { return "Crate " + id; }

json::Value create_arguments(const std::string& id) { return test::create_task_arguments(title_of(id)); }

class ToolCallRestartEndToEnd : public test::WindowDriveTest {
protected:
    void SetUp() override {
        test::WindowDriveTest::SetUp();
        if (HasFatalFailure()) return;
        (void)test::require_peer(test::codex_cli.string());
    }

    // The endpoint and token in the environment of the program's Codex child.
    std::pair<std::string, std::string> manager_endpoint(pid_t program) const {
        for (const auto& [pid, entry] : test::list_processes()) {
            if (entry.parent != program) continue;
            std::string endpoint, token;
            std::istringstream variables(test::read_file("/proc/" + std::to_string(pid) + "/environ"));
            for (std::string v; std::getline(variables, v, '\0');) {
                if (v.starts_with("BRINMARSH_QUARRYDEN_ENDPOINT=")) endpoint = v.substr(v.find('=') + 1);
                if (v.starts_with("BRINMARSH_QUARRYDEN_TOKEN=")) token = v.substr(v.find('=') + 1);
            }
            if (!endpoint.empty() && !token.empty()) return {endpoint, token};
        }
        return {};
    }

    // Sends the call once; true when it was acknowledged.
    bool send(const std::pair<std::string, std::string>& to, const std::string& id) {
        auto line = tools::send_local_tool_request(to.first, to.second, "quarryden_task", create_arguments(id), id);
        if (!line) {
            last_[id] = line.error();
            return false;
        }
        last_[id] = *line;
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
        return true;
    }

    // Sends the call until it is acknowledged; a call refused while the
    // window starts is sent again.
    bool until_acknowledged(const std::pair<std::string, std::string>& to, const std::string& id) {
        const auto give_up = std::chrono::steady_clock::now() + 60s;
        while (!send(to, id)) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    std::map<std::string, std::string> acknowledged_, last_;
};

TEST_F(ToolCallRestartEndToEnd, ACallCutByAKillIsCompletedOnceAfterTheRestart) {
    if (HasFatalFailure()) return;
    // The CLI needs a model only for turns, and none is asked for.
    test::ModelEndpoint model([](const test::ModelRequest&) { return test::ModelAnswer{}; });
    const fs::path project =
        use_scripted_codex("127.0.0.1:" + std::to_string(model.port()), "approval_policy = \"never\"\n");
    seed_settings(storage::write_settings_text(test::harbour_with_kept_agents(project, {{7, "Manager"}})));
    const manager::ManagerSnapshot seeded = test::harbour_manager_state();
    const fs::path state_file = root_ / "profile" / "config" / "manager-state.json";
    test::write_file(state_file, manager::write_manager_snapshot(seeded));

    std::mt19937 random(std::random_device{}());
    std::vector<std::string> ids;
    std::optional<std::string> pending;
    auto open = [&](int run) {
        auto window = open_window("tool-call-restart-" + std::to_string(run));
        std::pair<std::string, std::string> to;
        if (window->ok())
            (void)test::wait_until([&] { return !(to = manager_endpoint(window->program())).first.empty(); }, 120s,
                                   50ms);
        return std::make_pair(std::move(window), to);
    };

    for (int run = 0; run < kKills; ++run) {
        auto [window, to] = open(run);
        ASSERT_TRUE(window->ok()) << window->failure();
        ASSERT_FALSE(to.first.empty()) << "run " << run << ": the manager's endpoint did not show";
        // The call the last kill cut, then one more, then one the kill cuts.
        if (pending) {
            ASSERT_TRUE(until_acknowledged(to, *pending)) << *pending << ": " << last_[*pending];
        }
        ids.push_back("crate-" + std::to_string(ids.size() + 1));
        ASSERT_TRUE(until_acknowledged(to, ids.back())) << ids.back() << ": " << last_[ids.back()];
        ids.push_back("crate-" + std::to_string(ids.size() + 1));
        pending = ids.back();
        bool cut_acknowledged = false;
        std::thread sender([&, id = *pending, to = to] { cut_acknowledged = send(to, id); });
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 60)(random)));
        ::kill(window->program(), SIGKILL);
        sender.join();
        if (cut_acknowledged) pending.reset();
    }

    auto [window, to] = open(kKills);
    ASSERT_TRUE(window->ok()) << window->failure();
    ASSERT_FALSE(to.first.empty()) << "the manager's endpoint did not show after the last restart";
    if (pending) {
        ASSERT_TRUE(until_acknowledged(to, *pending)) << *pending << ": " << last_[*pending];
    }
    // Every call once more: answered from its receipt, as the first time.
    for (const std::string& id : ids) EXPECT_TRUE(until_acknowledged(to, id)) << id << ": " << last_[id];
    ::kill(window->program(), SIGKILL);
    window.reset();

    auto saved = manager::read_manager_snapshot(test::read_file(state_file));
    ASSERT_TRUE(saved.ok()) << saved.error();
    std::map<std::string, int> tasks;
    for (const manager::ManagedTask& t : saved->tasks) ++tasks[t.title];
    for (const std::string& id : ids) EXPECT_EQ(tasks[title_of(id)], 1) << id;
    EXPECT_EQ(saved->tasks.size(), ids.size());
    EXPECT_GE(saved->receipt_namespaces.size(), 2u) << "the provider session changed at a restart";
}

}  // namespace
}  // namespace vantoril
