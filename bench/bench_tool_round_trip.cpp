// One quarryden_inspect call from the MCP SDK's stdio client through
// `vantoril --mcp-server`, a desk's loopback tool endpoint and the window's
// per-frame dispatch, and back; beside it, the same client's round trip to the
// reference MCP server's own `echo` tool. The window here is a loop that
// sleeps until the endpoint or a repaint request wakes it, as the real event
// loop does, and then runs the dispatch once.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/digests.h"
#include "manager/manager_persistence.h"
#include "manager/manager_records.h"
#include "manager/manager_roles.h"
#include "manager/runtime/manager_runtime.h"
#include "platform/job.h"
#include "platform/process.h"
#include "plans/plan_lifecycle.h"
#include "plans/plans_index.h"
#include "storage/settings.h"
#include "tools/local_tool_endpoint.h"
#include "ui/repaint.h"
#include "desks/agent_sessions.h"
#include "desks/desk_board.h"
#include "desks/tool_dispatch.h"

namespace {

namespace fs = std::filesystem;
using namespace vantoril;

// A private folder for the run: the project, the manager state and the
// configuration folder the program's children see.
fs::path make_run_folder() {
    std::string pattern = (fs::temp_directory_path() / "vantoril-tool-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

// Workspace 10 "Harbour" with room 11 "Docks"; agent 7 is its running
// workspace manager, in provider session "s7" with receipt namespace "ns7".
manager::ManagerSnapshot seeded_manager() {
    manager::ManagerSnapshot s = manager::default_manager_state();
    s.next_id = 100;
    s.groups = {manager::GroupRecord{11, 10, "Docks"}};
    manager::ManagerRecord role;
    role.agent_id = 7;
    role.scope.value = manager::WorkspaceScope{10};
    role.role_revision = 1;
    role.state = manager::ManagerRunState::Running;
    role.policy = manager::default_manager_policy();
    s.managers = {role};
    s.receipt_namespaces.push_back({"ns7", 7, false, base::fnv1a_hex_digest("s7")});
    return s;
}

// The window's side: the desk with its endpoint, the live manager state and
// the loop that runs one dispatch per wake-up.
class Window {
public:
    explicit Window(const fs::path& folder) {
        const fs::path project = folder / "harbour";
        fs::create_directories(project);
        storage::Workspace w;
        w.id = 10;
        w.name = "Harbour";
        w.directory = project.string();
        w.groups = {"Docks"};
        w.group_ids = {11};
        w.seats = {4};
        settings_.workspaces = {w};

        const fs::path state_file = folder / "config" / "manager-state.json";
        fs::create_directories(state_file.parent_path());
        std::ofstream(state_file) << manager::write_manager_snapshot(seeded_manager());
        manager::PersistenceServices services{std::make_shared<plans::PlanNeighbourChecks>(),
                                              std::make_shared<plans::PlansIndexFileStore>()};
        runtime_ = manager::runtime::new_manager_runtime(state_file, std::move(services), true);

        window::AgentSession desk;
        desk.facts.agent_id = 7;
        desk.facts.generation = 1;
        desk.facts.name = "Manager";
        desk.facts.workspace_index = 0;
        desk.facts.provider_session_id = "s7";
        desk.facts.has_provider_session_id = true;
        desk.state = std::make_unique<window::AgentSessionState>();
        desk.state->coordination = true;
        auto endpoint =
            tools::start_local_tool_endpoint(endpoint_variables_, {}, [this] { repaint_.request_from_worker(); });
        if (!endpoint) {
            error_ = endpoint.error();
            return;
        }
        desk.state->tool_endpoint.emplace(std::move(*endpoint));
        board_.agents.push_back(std::move(desk));
        loop_ = std::thread([this] { run(); });
    }

    ~Window() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        woken_.notify_one();
        if (loop_.joinable()) loop_.join();
        // The endpoint goes before the scheduler its serving thread wakes.
        board_.agents.clear();
    }

    const std::string& error() const { return error_; }
    std::string storage_error() const { return runtime_ ? runtime_->storage_error : "no manager runtime"; }
    const tools::EnvironmentList& endpoint_variables() const { return endpoint_variables_; }
    std::uint64_t frames() const { return frames_.load(); }

private:
    void wake() {
        {
            std::lock_guard lock(mutex_);
            wake_pending_ = true;
        }
        woken_.notify_one();
    }

    void run() {
        std::string status;
        window::ToolDispatchContext context{board_, runtime_.get(), settings_, status, repaint_, {}, {}};
        context.wake = [this] { wake(); };
        context.provider_located = [](std::string_view) { return false; };
        window::ToolDispatchState state;
        for (;;) {
            const std::optional<ui::RepaintScheduler::Clock::duration> wait =
                repaint_.take_wait(ui::RepaintScheduler::Clock::now());
            {
                std::unique_lock lock(mutex_);
                auto ready = [this] { return wake_pending_ || stopping_; };
                if (!wait) woken_.wait(lock, ready);
                else if (*wait > ui::RepaintScheduler::Clock::duration::zero()) woken_.wait_for(lock, *wait, ready);
                if (stopping_) return;
                wake_pending_ = false;
            }
            window::dispatch_agent_app_tool_calls(state, context);
            ++frames_;
        }
    }

    storage::Settings settings_;
    std::unique_ptr<manager::runtime::ManagerRuntime> runtime_;
    window::DeskBoard board_;
    tools::EnvironmentList endpoint_variables_;
    std::string error_;
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wake_pending_ = false;
    bool stopping_ = false;
    ui::RepaintScheduler repaint_{[this] { wake(); }};
    std::atomic<std::uint64_t> frames_{0};
    std::thread loop_;
};

// The node client, one call per request line.
class SdkClient {
public:
    SdkClient(const std::string& tool, const std::string& arguments, std::vector<std::string> server,
              const platform::VariableList& extra_environment) {
        auto job = platform::Job::create();
        if (!job) {
            error_ = job.error();
            return;
        }
        job_ = std::move(*job);
        platform::SpawnRequest request;
        request.executable = VANTORIL_NODE;
        request.args = {VANTORIL_BENCH_CLIENT, tool, arguments};
        for (std::string& part : server) request.args.push_back(std::move(part));
        request.environment = platform::current_environment();
        request.environment.emplace_back("NODE_PATH", VANTORIL_NODE_MODULES);
        for (const auto& variable : extra_environment) request.environment.push_back(variable);
        request.stdin_mode = platform::StdioMode::Pipe;
        request.stdout_mode = platform::StdioMode::Pipe;
        request.stderr_mode = platform::StdioMode::Inherit;
        auto child = platform::spawn_process(request, *job_);
        if (!child) {
            error_ = child.error();
            return;
        }
        child_ = std::move(*child);
        const std::string first = read_line();
        if (first != "ready") error_ = "the client did not connect: " + first;
    }

    const std::string& error() const { return error_; }

    // One call's answer line.
    std::string ask(const char* line) {
        const std::string text = std::string(line) + "\n";
        if (::write(child_.stdin_pipe().get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "error: the client's input closed";
        return read_line();
    }

private:
    std::string read_line() {
        for (;;) {
            if (const auto end = buffered_.find('\n'); end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = ::read(child_.stdout_pipe().get(), chunk, sizeof chunk);
            if (n <= 0) return "error: the client ended";
            buffered_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::optional<platform::Job> job_;
    platform::ChildProcess child_;
    std::string buffered_;
    std::string error_;
};

double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t mid = samples.size() / 2;
    return samples.size() % 2 ? samples[mid] : (samples[mid - 1] + samples[mid]) / 2;
}

// Times one call per iteration with the client's own clock; the median of
// the iterations is reported in milliseconds.
void time_calls(benchmark::State& state, SdkClient& client) {
    std::vector<double> samples;
    for (auto _ : state) {
        const std::string answer = client.ask("call");
        char* end = nullptr;
        const double seconds = std::strtod(answer.c_str(), &end);
        if (end == answer.c_str()) {
            state.SkipWithError(("the call failed: " + answer).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    state.counters["median_ms"] = median(samples) * 1e3;
}

void BM_InspectThroughTheWindow(benchmark::State& state) {
    const fs::path folder = make_run_folder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // The program's children keep their configuration in the run's folder.
    ::setenv("XDG_CONFIG_HOME", (folder / "xdg").c_str(), 1);
    {
        Window window(folder);
        if (!window.error().empty() || !window.storage_error().empty()) {
            state.SkipWithError(("the window side did not start: " + window.error() + window.storage_error()).c_str());
        } else {
            platform::VariableList environment;
            for (const auto& [name, value] : window.endpoint_variables())
                if (name != "BRINMARSH_QUARRYDEN_EXE") environment.emplace_back(name, value);
            SdkClient client("quarryden_inspect", "{}", {VANTORIL_PROGRAM, "--mcp-server"}, environment);
            const std::string shown = client.error().empty() ? client.ask("show") : client.error();
            // The answer is the workspace's inspection, not a refusal.
            if (shown.find("Harbour") == std::string::npos || shown.find("\"isError\":true") != std::string::npos) {
                state.SkipWithError(("quarryden_inspect was not answered: " + shown.substr(0, 600)).c_str());
            } else {
                const std::uint64_t frames_before = window.frames();
                time_calls(state, client);
                state.counters["frames_per_call"] =
                    static_cast<double>(window.frames() - frames_before) / static_cast<double>(state.iterations());
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
BENCHMARK(BM_InspectThroughTheWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(150);

void BM_ReferenceServerEcho(benchmark::State& state) {
    SdkClient client("echo", R"({"message":"hello"})", {VANTORIL_NODE, VANTORIL_EVERYTHING_SERVER, "stdio"}, {});
    const std::string shown = client.error().empty() ? client.ask("show") : client.error();
    if (shown.find("hello") == std::string::npos) {
        state.SkipWithError(("echo was not answered: " + shown.substr(0, 600)).c_str());
        return;
    }
    time_calls(state, client);
}
BENCHMARK(BM_ReferenceServerEcho)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
