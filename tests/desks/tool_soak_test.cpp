// A soak run by hand, not by the test command:
//   SOAK_SECONDS=300 desks_tests --gtest_also_run_disabled_tests --gtest_filter='*ToolSoak*'
// Twenty agents (a manager's three callers and seventeen workers) call the
// mutating tools over their desks' endpoints of a child window process for
// SOAK_SECONDS; the window is killed with SIGKILL halfway and started again
// from its files, and every call cut by the kill is sent again with its ID.
// It prints the figures: answers, "receipt unavailable" answers, unsettled
// IDs, duplicated effects, and answers a replay changed.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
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
#include "storage/settings.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "tools/local_tool_endpoint.h"
#include "tools/tool_bridge.h"
#include "ui/repaint.h"

namespace vantoril::window {
namespace tool_soak {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Desk 0's agent ID, also handed to harbour_manager_state when SetUp seeds the saved state, so the
// window's manager desk and the saved manager are the same agent. Workers get 30 + d, so 31 to 47.
constexpr std::uint64_t kManager = 7;
constexpr int kWorkers = 17, kManagerCallers = 3;

json::Value object(std::initializer_list<std::pair<std::string, json::Value>> entries) {
    json::Object o;
    for (const auto& [k, v] : entries) o.set(k, v);
    return json::Value(std::move(o));
}

// Body of the forked child. The loop has no exit, so the window ends by a signal and no destructor
// gets to flush or tidy: what the next window finds is what had reached the files by then.
[[noreturn]] void run_window(const fs::path& project, const fs::path& ready) {
    storage::Settings settings;
    settings.next_identity = 20;
    settings.workspaces.resize(1);
    auto& w = settings.workspaces[0];
    w.id = 10;
    w.name = "Harbour";
    w.directory = project.string();
    w.groups = {"Docks"};
    w.group_ids = {11};
    w.seats = {24};
    DeskBoard board;
    // The ready file is this line, then two lines for each desk in desk order. The parent reads
    // the pairs by position, address first and token second, so the order in which the variables
    // are listed matters.
    std::string lines = "ok\n";
    for (int d = 0; d <= kWorkers; ++d) {
        AgentSession desk;
        desk.facts.name = d == 0 ? "Manager" : "Worker " + std::to_string(d);
        desk.facts.agent_id = d == 0 ? kManager : 30 + d;
        desk.facts.generation = 1;
        desk.facts.live_handle = 1 + d;
        desk.facts.workspace_id = 10;
        desk.facts.room_id = 11;
        desk.facts.has_protocol_session = desk.facts.handshake_done = true;
        desk.facts.edits_allowed = true;
        desk.facts.provider_session_id = "thread-" + std::to_string(desk.facts.agent_id);
        desk.facts.has_provider_session_id = true;
        desk.state = std::make_unique<AgentSessionState>();
        tools::EnvironmentList variables;
        auto endpoint = tools::start_local_tool_endpoint(variables);
        // _exit leaves without running the exit handlers and static destructors copied from the
        // test process. No ready file appears, so the parent's wait in start() runs out.
        if (!endpoint) ::_exit(3);
        desk.state->tool_endpoint.emplace(std::move(*endpoint));
        board.agents.push_back(std::move(desk));
        for (const auto& [name, value] : variables)
            if (name == "BRINMARSH_QUARRYDEN_ENDPOINT" || name == "BRINMARSH_QUARRYDEN_TOKEN") lines += value + "\n";
    }
    auto manager = app::make_manager_service(&board);
    manager->open(true);
    // Written under another name and then renamed, because the parent polls for the final name and
    // reads it at once. A rename within one folder is atomic, so it can't see half a list.
    vantoril::test::write_file(ready.string() + ".part", lines);
    fs::rename(ready.string() + ".part", ready);
    WindowState window;
    std::string status;
    WorkspaceEditor editor{settings, window, status, manager->snapshot(), {}, true, false, {}, nullptr};
    ui::RepaintScheduler repaint;
    // Kept outside the loop, unlike the context, which is built anew on each pass around the
    // manager's current runtime.
    ToolDispatchState dispatch;
    for (;;) {
        manager->frame_step(settings, repaint);
        // No worker process is started here. Each launch the manager hands out is recorded as
        // failed, so the soak exercises the launch records and not real agents.
        while (auto launch = manager->take_worker_launch())
            manager->record_worker_launch(launch->launch_id, fail("Not started here"));
        ToolDispatchContext context{board, manager->live_runtime(), settings, status, repaint, {}, {}};
        context.provider_located = [](std::string_view) { return true; };
        context.editor = &editor;
        context.manager_accepts_writes = true;
        dispatch_agent_app_tool_calls(dispatch, context);
        std::this_thread::sleep_for(1ms);
    }
}

// Where one desk is reached. Its place in endpoints_ is the desk number, with the manager's at 0.
struct Endpoint {
    std::string address, token;
};

// All that is needed to send one call again unchanged, stored under its ID. A try that got no
// reply is stored among the answers too, as "transport " and the error.
struct Sent {
    std::string tool;
    json::Value arguments;
    int desk = 0;
    std::vector<std::string> answers;  // every answer, "ok " or "refused " and its text
};

class ToolSoak : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment is set before the state path is asked for and before any fork, so the
        // test and both windows resolve the same folders under the temporary directory.
        env_.set("XDG_CONFIG_HOME", dir_.path() + "/config");
        env_.set("XDG_DATA_HOME", dir_.path() + "/data");
        project_ = fs::path(dir_.path()) / "harbour";
        fs::create_directories(project_);
        state_file_ = *manager::manager_state_path();
        // Seeded here and not in start(), so that the second window opens what the first one left
        // instead of a fresh state.
        vantoril::test::write_file_with_folders(
            state_file_, manager::write_manager_snapshot(vantoril::test::harbour_manager_state(kManager)));
    }
    void TearDown() override {
        // The guard matters: kill with a pid of -1 would signal every process this user may
        // signal.
        if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    }
    void start() {
        const fs::path ready = fs::path(dir_.path()) / "ready";
        // The first window's file would satisfy the wait below at once and hand out the endpoints
        // of a dead process.
        fs::remove(ready);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            run_window(project_, ready);
        }
        ASSERT_TRUE(vantoril::test::wait_until([&] { return fs::exists(ready); }, 30s));
        const std::string text = vantoril::test::read_file(ready);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // On the second start the agents are still retrying in send() and reading this list.
        std::lock_guard lock(mutex_);
        endpoints_.clear();
        // Index 0 is "ok". With 18 desks there are 37 lines, i runs over 1, 3 and so on to 35, and
        // that gives 18 endpoints.
        for (std::size_t i = 1; i + 1 < lines.size(); i += 2) endpoints_.push_back({lines[i], lines[i + 1]});
        ++incarnation_;
    }
    void kill_window() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Sends until the window answers (a kill cuts a send; it goes again to the next window).
    std::string send(const std::string& id, int desk, const std::string& tool, const json::Value& arguments) {
        for (;;) {
            Endpoint e;
            {
                std::lock_guard lock(mutex_);
                // Looked up again on every round, since start() replaces the list after the kill.
                // The copy lets the request run without the lock; holding it would make the agents
                // call one at a time.
                if (desk < static_cast<int>(endpoints_.size())) e = endpoints_[desk];
            }
            // Counts only requests on the wire, not pauses or retries' sleeps, so the test can
            // wait for real calls to cut before it kills the window.
            ++in_flight_;
            auto line = tools::send_local_tool_request(e.address, e.token, tool, arguments, id);
            --in_flight_;
            std::string answer;
            if (line) {
                auto reply = json::parse(*line);
                const json::Value* ok = reply ? reply->find("success") : nullptr;
                const json::Value* error = reply ? reply->find("error") : nullptr;
                // Anything but a true "success" is a refusal. A reply that doesn't parse or has no
                // error text is kept whole, so the printed figures can still show it.
                if (ok && ok->is_bool() && ok->as_bool())
                    answer = "ok " + json::write_compact(*reply->find("result"));
                else
                    answer = "refused " + (error && error->is_string() ? error->as_string() : *line);
            }
            {
                std::lock_guard lock(mutex_);
                // The first try creates the record and later tries add to it, so answers.back() is
                // the one that ended the loop.
                Sent& s = sent_[id];
                s.tool = tool;
                s.arguments = arguments;
                s.desk = desk;
                s.answers.push_back(line ? answer : "transport " + line.error());
            }
            // These texts, like a missing reply, are taken as no final answer, and the same ID is
            // sent again. Every other refusal is final and goes back to the caller.
            const bool cut = !line || answer.find("Quarryden closed") != std::string::npos ||
                             answer.find("not confirmed") != std::string::npos ||
                             answer.find("queue unavailable") != std::string::npos ||
                             answer.find("Wait for saving") != std::string::npos;
            if (!cut) return answer;
            std::this_thread::sleep_for(50ms);
        }
    }

    vantoril::test::TempDir dir_;
    vantoril::test::ScopedEnv env_;
    fs::path project_, state_file_;
    pid_t pid_ = -1;
    // Guards endpoints_ and sent_, which the agents share with the test's own thread.
    std::mutex mutex_;
    std::vector<Endpoint> endpoints_;
    int incarnation_ = 0;
    std::atomic<int> in_flight_ = 0;
    std::map<std::string, Sent> sent_;
};

// Skips the three characters of "ok ". A refusal loses its first three letters instead, fails to
// parse as JSON and gives an empty revision.
std::string revision_in(const std::string& answer) {
    auto parsed = json::parse(answer.substr(3));
    const json::Value* v = parsed ? parsed->find("revision") : nullptr;
    return v && v->is_string() ? v->as_string() : std::string();
}

TEST_F(ToolSoak, DISABLED_TwentyAgentsAndOneKill) {
    const char* given = std::getenv("SOAK_SECONDS");
    const auto length = std::chrono::seconds(given ? std::atoi(given) : 300);
    start();
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + length;
    std::atomic<int> calls = 0;
    std::vector<std::thread> agents;
    for (int a = 0; a < kManagerCallers + kWorkers; ++a)
        agents.emplace_back([&, a] {
            // Seeded by agent number, so each agent draws the same sequence of choices and pauses
            // in every run; only the interleaving differs. A pause lasts 500 to 2999 ms.
            std::mt19937 random(a);
            auto pause = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(500 + random() % 2500)); };
            const bool manager = a < kManagerCallers;
            // Agents 0 to 2 share the manager's desk; agent 3 gets desk 1 and agent 19 gets desk
            // 17.
            const int desk = manager ? 0 : a - kManagerCallers + 1;
            std::string chain, revision;
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i, ++calls, pause()) {
                // Unique for each call, such as "a3-12", and built into the titles, names and
                // lines below. That is how a saved effect is traced to one call, and why finding
                // it twice means the call ran twice.
                const std::string id = "a" + std::to_string(a) + "-" + std::to_string(i);
                const int kind = static_cast<int>(random() % 4);
                if (manager) {
                    if (kind < 2) {
                        send(id, desk, "quarryden_task", vantoril::test::create_task_arguments("Crate " + id));
                    } else if (kind == 2) {
                        send(id, desk, "quarryden_launch",
                             object({{"provider", "codex"}, {"name", "Deckhand " + id}, {"group", "Docks"},
                                     {"task", "Coil"}}));
                    } else {
                        // Aims at group 99, while the settings hold only group 11. The title
                        // starts with "Lost" so that it stays out of the count of tasks made.
                        json::Value arguments = vantoril::test::create_task_arguments("Lost " + id);
                        arguments.as_object().find("command")->as_object().set("group_id", std::uint64_t{99});
                        send(id, desk, "quarryden_task", arguments);
                    }
                } else if (kind == 0 || chain.empty()) {
                    // A worker's first call always lands here, as an append needs a plan to add
                    // to. Later a draw of 0 starts another plan.
                    chain = "plan-" + id;
                    const std::string answer = send(
                        id, desk, "quarryden_plan",
                        object({{"operation", "write"}, {"title", chain}, {"content", "Steps of " + chain + "\n"}}));
                    revision = revision_in(answer);
                } else if (kind == 3) {
                    // All workers overwrite this one plan, so calls from different desks meet on
                    // the same file.
                    send(id, desk, "quarryden_plan",
                         object({{"operation", "write"}, {"title", "shared"}, {"content", "By " + id}}));
                } else {
                    const std::string answer =
                        send(id, desk, "quarryden_plan",
                             object({{"operation", "append"}, {"name", chain}, {"content", "line " + id + "\n"},
                                     {"expected_revision", revision}}));
                    // Each append names the revision its predecessor returned, so a worker's
                    // appends to a plan form a chain.
                    revision = revision_in(answer);
                }
            }
        });
    // Halfway, the kill lands while calls are under way.
    std::this_thread::sleep_for(length / 2);
    while (in_flight_ < 3) std::this_thread::sleep_for(100us);
    const int cut_calls = in_flight_;
    kill_window();
    std::fprintf(stderr, "killed at %lld s with %d calls under way after %d calls\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::steady_clock::now() - begin)
                                            .count()),
                 cut_calls, calls.load());
    // Must come before the join: agents whose calls were cut keep retrying until a new window
    // answers them.
    start();
    for (std::thread& t : agents) t.join();

    // Every ID sent once more: answered from its receipt.
    std::map<std::string, Sent> first;
    {
        // A copy, because the replay below goes through send() as well and adds its answers to
        // sent_. The counts further down are to cover the soak's answers only.
        std::lock_guard lock(mutex_);
        first = sent_;
    }
    // A receipt past the 256 kept in full answers from its tombstone: its class, no body.
    int changed = 0, from_tombstones = 0;
    for (const auto& [id, s] : first) {
        const std::string last = s.answers.back();
        const std::string again = send(id, s.desk, s.tool, s.arguments);
        const bool tombstone = again.find("\"Known call was not re-executed\"") != std::string::npos;
        from_tombstones += tombstone;
        const bool same_class = last.starts_with("ok ") == again.starts_with("ok ") &&
                                (again.find("\"class\":\"uncertain\"") == std::string::npos);
        // A full receipt must repeat the answer word for word. A tombstone has no body to compare,
        // so it need only agree on ok or refused and not call the outcome uncertain.
        if (tombstone ? !same_class : again != last) {
            ++changed;
            if (changed <= 5) std::fprintf(stderr, "changed %s:\n  %s\n  %s\n", id.c_str(), last.c_str(), again.c_str());
        }
    }
    // Stopped before the files are read, so that nothing changes under the checks and only what
    // was saved counts.
    kill_window();

    int answers = 0, unavailable = 0, may_exist = 0, cut = 0, refused_applied = 0;
    auto saved = manager::read_manager_snapshot(vantoril::test::read_file(state_file_));
    ASSERT_TRUE(saved.ok()) << saved.error();
    std::map<std::string, int> tasks, launches;
    for (const auto& t : saved->tasks) ++tasks[t.title];
    for (const auto& l : saved->launches)
        if (const auto* w = std::get_if<manager::LaunchWorkerEffect>(&l.effect.value)) ++launches[w->display_name];
    int duplicated = 0, tasks_made = 0, plans_made = 0, appends_made = 0;
    // A title saved three times adds one here, not two.
    for (const auto& [title, n] : tasks) duplicated += n > 1, tasks_made += title.starts_with("Crate ");
    for (const auto& [name, n] : launches) duplicated += n > 1;
    for (const auto& entry : fs::directory_iterator(project_ / "plans")) {
        const std::string text = vantoril::test::read_file(entry.path());
        plans_made += entry.path().filename().string().starts_with("plan-");
        for (std::size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
            ++appends_made;
            const std::string line = text.substr(at, text.find('\n', at) - at);
            // The newline is part of the search, or "line a3-1" would match inside "line a3-12". A
            // line present three times adds two, one for each copy that has a later twin.
            if (text.find(line + "\n", at + line.size()) != std::string::npos) ++duplicated;
        }
    }
    for (const auto& [id, s] : first) {
        for (const std::string& a : s.answers) {
            ++answers;
            unavailable += a.find("receipt is unavailable") != std::string::npos;
            // A cut connection's own "may exist" is the client's, not the window's.
            if (!a.starts_with("transport") && a.find("may exist") != std::string::npos && ++may_exist <= 5) {
                std::fprintf(stderr, "may exist %s (%s):\n", id.c_str(), s.tool.c_str());
                for (const std::string& each : s.answers) std::fprintf(stderr, "  %s\n", each.c_str());
            }
            // Counts answers, not IDs: a call retried ten times while the window was down adds
            // ten.
            cut += a.starts_with("transport") || a.find("Quarryden closed") != std::string::npos;
        }
        // An effect the files hold whose ID ended refused.
        const std::string& last = s.answers.back();
        bool applied = false;
        // Only "Crate" titles are looked up, so a "Lost" task doesn't count as applied.
        if (s.tool == "quarryden_task") applied = tasks.count("Crate " + id) > 0;
        if (s.tool == "quarryden_launch") applied = launches.count("Deckhand " + id) > 0;
        if (s.tool == "quarryden_plan") {
            const json::Value* title = s.arguments.find("title");
            const json::Value* name = s.arguments.find("name");
            const fs::path plans = project_ / "plans";
            // The shared plan holds just the latest write, so only the last writer's ID can be
            // found applied.
            if (title && title->as_string() == "shared")
                applied = fs::exists(plans / "shared.md") && vantoril::test::read_file(plans / "shared.md") == "By " + id;
            else if (title)
                applied = fs::exists(plans / (title->as_string() + ".md"));
            else if (name && fs::exists(plans / (name->as_string() + ".md")))
                applied = vantoril::test::read_file(plans / (name->as_string() + ".md")).find("line " + id + "\n") !=
                          std::string::npos;
        }
        // The worst case for an agent: it was told no, yet the effect is in the files.
        refused_applied += applied && !last.starts_with("ok ");
    }
    std::fprintf(stderr,
                 "ids %zu, answers %d (cut by the kill %d), \"receipt unavailable\" %d, window's \"may exist\" %d, "
                 "applied but refused %d, duplicated effects %d, replay changed %d (from tombstones %d); tasks %d, "
                 "launches %zu, plans %d, appends %d\n",
                 first.size(), answers, cut, unavailable, may_exist, refused_applied, duplicated, changed,
                 from_tombstones, tasks_made,
                 launches.size(), plans_made, appends_made);
    // The figures are printed before these checks, so a failing run shows them too. The cut and
    // tombstone counts are only reported, as they depend on timing and length.
    EXPECT_EQ(unavailable, 0);
    EXPECT_EQ(may_exist, 0);
    EXPECT_EQ(duplicated, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(refused_applied, 0);
}

}  // namespace tool_soak
}  // namespace vantoril::window
