// Agents' tool calls from the MCP SDK's stdio client through
// `vantoril --mcp-server`, a desk's loopback tool endpoint and the window, and
// back; beside them, the same client's round trip to the reference MCP
// server's own `echo` tool, one at a time and 200 at once
// (BM_ParallelReferenceServerEcho, the anchor of the window's parallel calls).
//
// BM_InspectThroughTheWindow: quarryden_inspect of a manager's desk in a loop
// that stands in for the window's event loop: it sleeps until a service pass
// or a frame is due and runs the dispatch for it, counting the frames.
// BM_WorkspaceThroughTheRealWindow and BM_ParallelCallsThroughTheRealWindow:
// the real program's window on a virtual X server, whose saved terminal
// starts with it and hands its endpoint to the MCP server: quarryden_workspace
// one call at a time, and 200 calls at once (calls a second). The terminal's
// desk is open and prints ten lines a second, as a desk at work does; the
// window's processor time for that alone is measured first and taken off.
// BM_ParallelCallsBesideABusyDesk: the 200 calls while the shown desk runs
// `yes`, printing as fast as the window reads; run it on two cores (taskset)
// to see whether the calls starve beside the desk.
// The quiet desk's rate is the busy one's anchor: their ratio is printed.
// The Warm pair times its bursts after 40 untimed ones, when both sides'
// JavaScript is compiled: each call of ours then still pays a loopback
// connection of its own, the reference none.
// VANTORIL_BENCH_PROGRAM names another build of the program to measure;
// VANTORIL_BENCH_BASELINE_PROGRAM one more, whose 200 calls at once, quiet
// and beside the busy desk, run after the others in the same run.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_ratios.h"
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
#include "manager/manager_records.h"
#include "shell/sidebar_layout.h"
#include "shell/team_sidebar.h"
#include "shell/window_chrome.h"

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
        w.id = storage::WorkspaceId{10};
        w.name = "Harbour";
        w.directory = project.string();
        w.groups = {"Docks"};
        w.group_ids = {storage::GroupId{11}};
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
        desk.facts.workspace_id = storage::WorkspaceId{10};  // the workspace above
        desk.facts.provider_session_id = "s7";
        desk.facts.has_provider_session_id = true;
        desk.state = std::make_unique<window::AgentSessionState>();
        desk.state->coordination = true;
        // A queued call asks for a service pass, as the window's does.
        auto endpoint = tools::start_local_tool_endpoint(endpoint_variables_, {},
                                                         [this] { repaint_.request_service_from_worker(); });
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
    std::uint64_t passes() const { return passes_.load(); }

private:
    void wake() {
        {
            std::lock_guard lock(mutex_);
            wake_pending_ = true;
        }
        woken_.notify_one();
    }

    // As the window's event loop: a frame when one is due, else a service
    // pass when one is due, else sleep until one is or a wake-up comes.
    void run() {
        using Clock = ui::RepaintScheduler::Clock;
        std::string status;
        window::ToolDispatchState state;
        for (;;) {
            const Clock::time_point now = Clock::now();
            const auto frame_due = repaint_.deadline();
            std::optional<Clock::time_point> until = frame_due;
            if (const auto service = repaint_.service_deadline(); service && (!until || *service < *until))
                until = service;
            {
                std::unique_lock lock(mutex_);
                auto ready = [this] { return wake_pending_ || stopping_; };
                if (!until) woken_.wait(lock, ready);
                else if (*until > now) woken_.wait_until(lock, *until, ready);
                if (stopping_) return;
                wake_pending_ = false;
            }
            const Clock::time_point at = Clock::now();
            const bool frame = frame_due && *frame_due <= at;
            if (frame) {
                (void)repaint_.take_wait(at);
                (void)repaint_.take_service(Clock::time_point::max());
            } else if (!repaint_.take_service(at)) {
                continue;
            }
            window::ToolDispatchContext context{board_, runtime_.get(), settings_, status, repaint_, {}, {}};
            context.wake = [this] { repaint_.request_service_from_worker(); };
            context.provider_located = [](std::string_view) { return false; };
            window::dispatch_agent_app_tool_calls(state, context);
            // A service pass that changed what the window shows asks for its frame.
            if (!frame && context.shown_changed) repaint_.request_after(window::kDispatchRepaintDelay);
            if (frame) ++frames_;
            else ++passes_;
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
    std::atomic<std::uint64_t> passes_{0};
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

// The sample at fraction `at` (0.5 the median) of the sorted samples.
double percentile(std::vector<double> samples, double at) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t index = std::min(samples.size() - 1, static_cast<std::size_t>(at * static_cast<double>(samples.size())));
    return samples[index];
}

// Times one call per iteration with the client's own clock; the median and
// the 99th percentile of the iterations are reported in milliseconds.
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
    state.counters["p50_ms"] = percentile(samples, 0.5) * 1e3;
    state.counters["p99_ms"] = percentile(samples, 0.99) * 1e3;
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
                const std::uint64_t frames_before = window.frames(), passes_before = window.passes();
                time_calls(state, client);
                const double calls = static_cast<double>(state.iterations());
                state.counters["frames_per_call"] = static_cast<double>(window.frames() - frames_before) / calls;
                state.counters["passes_per_call"] = static_cast<double>(window.passes() - passes_before) / calls;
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

// Bursts of calls made at once through one client: each iteration is one burst.
// Bursts run untimed first, so that both sides' JavaScript is compiled, as
// after a working day's calls.
constexpr int kWarmUpBursts = 40;

// Untimed bursts; false, with the benchmark skipped, when one fails.
bool warm_up(benchmark::State& state, SdkClient& client, int calls_at_once, int bursts) {
    const std::string ask = "parallel " + std::to_string(calls_at_once);
    for (int i = 0; i < bursts; ++i) {
        const std::string answer = client.ask(ask.c_str());
        if (answer.rfind("error", 0) == 0) {
            state.SkipWithError(("the warm-up calls failed: " + answer.substr(0, 600)).c_str());
            return false;
        }
    }
    return true;
}

void time_bursts(benchmark::State& state, SdkClient& client, int calls_at_once) {
    std::vector<double> p50, slowest;
    double seconds_total = 0;
    const std::string ask = "parallel " + std::to_string(calls_at_once);
    for (auto _ : state) {
        // "<seconds for all> <median call> <slowest call>"
        std::istringstream answer(client.ask(ask.c_str()));
        double all = 0, median_call = 0, slowest_call = 0;
        if (!(answer >> all >> median_call >> slowest_call)) {
            state.SkipWithError(("the calls failed: " + answer.str().substr(0, 600)).c_str());
            return;
        }
        state.SetIterationTime(all);
        seconds_total += all;
        p50.push_back(median_call);
        slowest.push_back(slowest_call);
    }
    state.counters["calls_per_second"] = static_cast<double>(state.iterations()) * calls_at_once / seconds_total;
    state.counters["call_p50_ms"] = percentile(p50, 0.5) * 1e3;
    state.counters["call_slowest_ms"] = percentile(slowest, 1.0) * 1e3;
}

// The anchor of the window's parallel calls: 200 echo calls at once.
void reference_bursts(benchmark::State& state, int warm_up_bursts) {
    SdkClient client("echo", R"({"message":"hello"})", {VANTORIL_NODE, VANTORIL_EVERYTHING_SERVER, "stdio"}, {});
    if (!client.error().empty()) {
        state.SkipWithError(client.error().c_str());
        return;
    }
    if (warm_up(state, client, 200, warm_up_bursts)) time_bursts(state, client, 200);
}
void BM_ParallelReferenceServerEcho(benchmark::State& state) { reference_bursts(state, 0); }
BENCHMARK(BM_ParallelReferenceServerEcho)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
void BM_ParallelReferenceServerEchoWarm(benchmark::State& state) { reference_bursts(state, kWarmUpBursts); }
BENCHMARK(BM_ParallelReferenceServerEchoWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// ---- the real window

const char* program_under_test() {
    const char* other = std::getenv("VANTORIL_BENCH_PROGRAM");
    return other && *other ? other : VANTORIL_PROGRAM;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Processor time a process has used so far, in milliseconds.
double cpu_ms(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// What the saved terminal's desk prints once it has written its endpoint.
enum class DeskOutput {
    TenLinesASecond,
    AsFastAsRead,  // `yes`
};

// The real program's window on its own virtual X server, with workspace
// "Harbour" and a saved terminal that starts with the window and writes the
// tool endpoint it was given.
class RealWindow {
public:
    RealWindow(DeskOutput output, std::string program) : folder_(make_run_folder()), program_(std::move(program)) {
        if (folder_.empty()) {
            error_ = "no temporary folder";
            return;
        }
        const fs::path home = folder_ / "home", profile = folder_ / "profile";
        fs::create_directories(home);
        environment_ = platform::current_environment();
        std::erase_if(environment_, [](const auto& v) {
            return v.first == "QUARRYDEN_SMOKE_WIDTH" || v.first == "QUARRYDEN_SMOKE_HEIGHT" || v.first == "DISPLAY";
        });
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"HOME", home.string()},
                 {"XDG_CONFIG_HOME", (home / ".config").string()},
                 {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                 {"LANG", "C.UTF-8"},
                 {"LC_ALL", "C.UTF-8"},
                 {"npm_config_registry", "http://127.0.0.1:9"}}) {
            std::erase_if(environment_, [&name = name](const auto& v) { return v.first == name; });
            environment_.emplace_back(name, value);
        }
        auto job = platform::Job::create();
        if (!job) {
            error_ = job.error();
            return;
        }
        job_ = std::move(*job);
        // One diagnosis run makes the profile's folders.
        if (auto made = run({program_, "--candidate-profile-root", profile.string(), "--diagnose-providers"});
            !made.empty()) {
            error_ = made;
            return;
        }
        std::ofstream(profile / "config" / "workspaces.json")
            << R"({"version": 1, "release_notes_seen": "0.1.4", "workspaces": [{"name": "Harbour", "directory": ")"
            << home.string() << R"(", "groups": ["Docks"]}], "profiles": [{"name": "Probe", "workspace": 0, )"
            << R"("group": 0, "executable": "/bin/sh", "args": ["-c", "env > quarryden.env.tmp && )"
            << R"(mv quarryden.env.tmp quarryden.env; )"
            << (output == DeskOutput::AsFastAsRead ? "exec yes" : "while :; do date +%T.%N; sleep 0.1; done")
            << R"("], "startup": true}]})";
        platform::SpawnRequest request;
        request.executable = "/bin/sh";
        // The X server's display is written where the clicks below find it.
        request.args = {VANTORIL_XVFB_RUN, "-a", "-s", "-screen 0 1600x1000x24", "/bin/sh", "-c",
                        "printf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > display.txt && exec \"$@\"", "sh",
                        program_, "--candidate-profile-root", profile.string()};
        request.environment = environment_;
        request.working_directory = folder_.string();
        auto child = platform::spawn_process(request, *job_);
        if (!child) {
            error_ = child.error();
            return;
        }
        server_ = std::move(*child);
        for (int waited = 0; waited < 1200 && (endpoint_.empty() || token_.empty()); ++waited) {
            std::istringstream lines(read_text(home / "quarryden.env"));
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with("BRINMARSH_QUARRYDEN_ENDPOINT=")) endpoint_ = line.substr(line.find('=') + 1);
                if (line.starts_with("BRINMARSH_QUARRYDEN_TOKEN=")) token_ = line.substr(line.find('=') + 1);
            }
            if (server_.try_wait()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (endpoint_.empty() || token_.empty()) {
            error_ = "the window's saved terminal did not start";
            return;
        }
        window_pid_ = find_window(program_, profile.string());
        if (window_pid_ <= 0) {
            error_ = "the window's process was not found";
            return;
        }
        if (auto opened = open_terminal_desk(); !opened.empty()) error_ = opened;
    }

    ~RealWindow() {
        job_.reset();  // ends the X server, the window and its terminal
        if (!folder_.empty()) {
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    const std::string& error() const { return error_; }
    platform::VariableList client_environment() const {
        return {{"BRINMARSH_QUARRYDEN_ENDPOINT", endpoint_}, {"BRINMARSH_QUARRYDEN_TOKEN", token_}};
    }
    double window_cpu_ms() const { return cpu_ms(window_pid_); }

private:
    // Clicks the terminal's row in the sidebar, which opens its desk; empty, or why not.
    std::string open_terminal_desk() {
        std::istringstream display(read_text(folder_ / "display.txt"));
        std::string name, authority;
        std::getline(display, name);
        std::getline(display, authority);
        platform::VariableList x = environment_;
        x.emplace_back("DISPLAY", name);
        x.emplace_back("XAUTHORITY", authority);
        const std::string window = output({"/usr/bin/timeout", "60", "/usr/bin/xdotool", "search", "--sync", "--name",
                                           "Brinmarsh Vantoril"},
                                          x);
        const std::string id = window.substr(0, window.find('\n'));
        if (id.empty()) return "the window was not found on the X server";
        // Workspace 1 with room 2, as the program numbers them, and the terminal at desk 1.
        storage::Settings settings;
        settings.workspaces.resize(1);
        settings.workspaces[0].id = storage::WorkspaceId{1};
        settings.workspaces[0].name = "Harbour";
        settings.workspaces[0].groups = {"Docks"};
        settings.workspaces[0].group_ids = {storage::GroupId{2}};
        window::WindowState state;
        manager::ManagerSnapshot manager;
        window::TerminalDeskFacts probe;
        probe.name = "Probe";
        probe.workspace_id = storage::WorkspaceId{1};
        probe.room_id = storage::GroupId{2};
        probe.desk = window::DeskId{1};
        const std::vector<window::TerminalDeskFacts> terminals = {probe};
        const auto lines = window::sidebar_lines(window::build_team_sidebar({settings, state, terminals, {}, manager, false}));
        const auto tops = window::sidebar_line_tops(lines);
        const auto row = window::find_sidebar_line(lines, window::SidebarTarget::Terminal, 1);
        if (!row || !tops[*row]) return "the terminal's sidebar row was not found";
        const window::SidebarFrame side =
            window::sidebar_frame(window::frame_layout(ui::Rect{0, 0, 1380, 850}, false).sidebar);
        const int x_at = static_cast<int>(side.list.left + 40);
        const int y_at = static_cast<int>(side.list.top + *tops[*row] + lines[*row].height / 2);
        (void)output({"/usr/bin/timeout", "20", "/usr/bin/xdotool", "mousemove", "--window", id, std::to_string(x_at),
                      std::to_string(y_at), "click", "1"},
                     x);
        // The desk shows the terminal's lines from now on; let the window settle.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        return {};
    }

    // A program's standard output, once it ended.
    std::string output(std::vector<std::string> args, const platform::VariableList& environment) {
        platform::SpawnRequest request;
        request.executable = args.front();
        request.args.assign(args.begin() + 1, args.end());
        request.environment = environment;
        request.stdout_mode = platform::StdioMode::Pipe;
        auto child = platform::spawn_process(request, *job_);
        if (!child) return {};
        std::string out;
        char chunk[4096];
        for (ssize_t n; (n = ::read(child->stdout_pipe().get(), chunk, sizeof chunk)) > 0;)
            out.append(chunk, static_cast<std::size_t>(n));
        (void)child->wait();
        return out;
    }

    // Runs a program to its end; empty, or why it failed.
    std::string run(std::vector<std::string> args) {
        platform::SpawnRequest request;
        request.executable = args.front();
        request.args.assign(args.begin() + 1, args.end());
        request.environment = environment_;
        auto child = platform::spawn_process(request, *job_);
        if (!child) return child.error();
        auto status = child->wait();
        if (!status) return status.error();
        return status->exited && status->code == 0 ? std::string() : args.front() + " failed";
    }

    // The window's process: the program run with this profile, not one of its tool clients.
    static pid_t find_window(const std::string& program, const std::string& profile) {
        pid_t found = 0;
        if (DIR* proc = ::opendir("/proc")) {
            while (dirent* entry = ::readdir(proc)) {
                const std::string name = entry->d_name;
                if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
                std::string command = read_text("/proc/" + name + "/cmdline");
                std::replace(command.begin(), command.end(), '\0', ' ');
                if (command.find(program + " --candidate-profile-root " + profile) == 0)
                    found = static_cast<pid_t>(std::stoi(name));
            }
            ::closedir(proc);
        }
        return found;
    }

    fs::path folder_;
    std::string program_;
    platform::VariableList environment_;
    std::optional<platform::Job> job_;
    platform::ChildProcess server_;
    std::string endpoint_, token_;
    pid_t window_pid_ = 0;
    std::string error_;
};

// The window and an MCP session of its terminal's endpoint, for one benchmark.
struct RealSession {
    RealWindow window;
    std::unique_ptr<SdkClient> client;
    std::string error;

    explicit RealSession(DeskOutput output = DeskOutput::TenLinesASecond, std::string program = program_under_test())
        : window(output, program) {
        if (!window.error().empty()) {
            error = "the window did not start: " + window.error();
            return;
        }
        client = std::make_unique<SdkClient>("quarryden_workspace", "{}",
                                             std::vector<std::string>{program, "--mcp-server"},
                                             window.client_environment());
        const std::string shown = client->error().empty() ? client->ask("show") : client->error();
        if (shown.find("Harbour") == std::string::npos || shown.find("\"isError\":true") != std::string::npos)
            error = "quarryden_workspace was not answered: " + shown.substr(0, 600);
    }

    // The window's processor time a second while its desk works and no call comes.
    double idle_cpu_per_second() {
        const double before = window.window_cpu_ms();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return (window.window_cpu_ms() - before) / 3.0;
    }
    // The window's processor time since `started`, less what it spends without calls.
    double cpu_for_calls(double before, std::chrono::steady_clock::time_point started, double idle_per_second) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return std::max(0.0, window.window_cpu_ms() - before - idle_per_second * seconds);
    }
};

void BM_WorkspaceThroughTheRealWindow(benchmark::State& state) {
    RealSession session;
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const double idle_per_second = session.idle_cpu_per_second();
    const double cpu_before = session.window.window_cpu_ms();
    const auto started = std::chrono::steady_clock::now();
    time_calls(state, *session.client);
    state.counters["window_cpu_ms_per_call"] = session.cpu_for_calls(cpu_before, started, idle_per_second) /
                                               static_cast<double>(state.iterations());
}
BENCHMARK(BM_WorkspaceThroughTheRealWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// 200 calls made at once by one session; each iteration is one such burst.
void parallel_calls(benchmark::State& state, DeskOutput output, const std::string& program = program_under_test(),
                    int warm_up_bursts = 0) {
    constexpr int kCalls = 200;
    RealSession session(output, program);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    if (!warm_up(state, *session.client, kCalls, warm_up_bursts)) return;
    const double idle_per_second = session.idle_cpu_per_second();
    const double cpu_before = session.window.window_cpu_ms();
    const auto started = std::chrono::steady_clock::now();
    time_bursts(state, *session.client, kCalls);
    const double calls = static_cast<double>(state.iterations()) * kCalls;
    state.counters["window_cpu_ms_per_call"] = session.cpu_for_calls(cpu_before, started, idle_per_second) / calls;
}

void BM_ParallelCallsThroughTheRealWindow(benchmark::State& state) { parallel_calls(state, DeskOutput::TenLinesASecond); }
BENCHMARK(BM_ParallelCallsThroughTheRealWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParallelCallsBesideABusyDesk(benchmark::State& state) { parallel_calls(state, DeskOutput::AsFastAsRead); }
BENCHMARK(BM_ParallelCallsBesideABusyDesk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ParallelCallsThroughTheRealWindowWarm(benchmark::State& state) {
    parallel_calls(state, DeskOutput::TenLinesASecond, program_under_test(), kWarmUpBursts);
}
BENCHMARK(BM_ParallelCallsThroughTheRealWindowWarm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const char* baseline_program = std::getenv("VANTORIL_BENCH_BASELINE_PROGRAM");
    const std::string baseline = baseline_program ? baseline_program : "";
    if (!baseline.empty()) {
        for (const auto& [name, output] : {std::pair{"BM_ParallelCallsThroughTheRealWindow_Baseline", DeskOutput::TenLinesASecond},
                                           std::pair{"BM_ParallelCallsBesideABusyDesk_Baseline", DeskOutput::AsFastAsRead}})
            benchmark::RegisterBenchmark(name, [output = output, &baseline](benchmark::State& state) {
                parallel_calls(state, output, baseline);
            })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
    }
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double quiet = reporter.counter("BM_ParallelCallsThroughTheRealWindow", "calls_per_second");
    const double reference = reporter.counter("BM_ParallelReferenceServerEcho", "calls_per_second");
    if (quiet > 0 && reference > 0) {
        std::printf("\n%-58s %6.3fx  (goal >= 0.80x: %s)\n", "200 parallel calls vs the reference echo server",
                    quiet / reference, quiet / reference >= 0.8 ? "met" : "not met");
    }
    const double busy = reporter.counter("BM_ParallelCallsBesideABusyDesk", "calls_per_second");
    if (busy > 0 && reference > 0) {
        std::printf("\n%-58s %6.3fx  (goal >= 0.80x: %s)\n", "200 parallel calls beside a busy desk vs the echo server",
                    busy / reference, busy / reference >= 0.8 ? "met" : "not met");
    }
    if (quiet > 0 && busy >= 0) {
        std::printf("\n%-58s %6.3fx  (goal >= 0.80x: %s)\n", "parallel calls beside a busy desk vs a quiet one",
                    busy / quiet, busy / quiet >= 0.8 ? "met" : "not met");
    }
    const double warm = reporter.counter("BM_ParallelCallsThroughTheRealWindowWarm", "calls_per_second");
    const double warm_reference = reporter.counter("BM_ParallelReferenceServerEchoWarm", "calls_per_second");
    if (warm > 0 && warm_reference > 0) {
        std::printf("\n%-58s %6.3fx  (goal >= 0.80x: %s)\n", "200 parallel calls after 40 bursts vs the echo server after 40",
                    warm / warm_reference, warm / warm_reference >= 0.8 ? "met" : "not met");
    }
    for (const char* name : {"BM_ParallelCallsThroughTheRealWindow", "BM_ParallelCallsBesideABusyDesk"}) {
        const double before = reporter.counter(std::string(name) + "_Baseline", "calls_per_second");
        const double after = reporter.counter(name, "calls_per_second");
        if (before > 0 && reference > 0)
            std::printf("%-58s %6.3fx vs the echo server; this build %6.3fx of it\n",
                        (std::string(name + 3) + " (baseline)").c_str(), before / reference, after / before);
    }
    benchmark::Shutdown();
    return 0;
}
