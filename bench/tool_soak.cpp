// A soak of the agents' tool calls, run by hand:
//   build/bench/tool_soak [--minutes 30] [--kill-every 5] [--pause-ms 200]
// Twenty agents (a manager's three callers and seventeen workers) call every
// mutating tool kind as agents do: each through its own `vantoril --mcp-server`
// (SOAK_MCP_SERVER names another build of it), started with its desk's
// environment, against a child window process (the program's desks, manager
// and tool dispatch), in one profile. Every --kill-every minutes the window is
// killed with SIGKILL while calls are under way and started again from its
// files; each agent starts its server again with the new desk environment and
// sends its cut call once more (the server derives the same request ID from
// the same call). Each minute it prints the calls by kind and answer, the
// refusals by reason, and the window's resident memory and open descriptors.
// Afterwards every call is sent again. It ends with the figures: answers,
// "receipt unavailable" answers for applied effects, unsettled IDs, duplicated
// effects, answers a replay changed, and the counts per kind; its exit status
// is 1 when any of those is not zero.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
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
#include "features/plugins/plugin_tool_service.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_policy.h"
#include "manager/runtime/manager_runtime.h"
#include "moving_effects.h"
#include "storage/settings.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/harbour_manager.h"
#include "support/run_program.h"
#include "support/wait.h"
#include "tools/local_tool_endpoint.h"
#include "tools/request_ids.h"
#include "ui/repaint.h"

// One program plays two parts: the driver, started by hand, and the window, which the driver
// spawns from its own executable with --window. The window leaves a ready file with each desk's
// endpoint address and token, and the driver's agent threads look these up under one mutex. A
// thread sends a call through its own server process, notes each answer under the call's key, and
// repeats it until the answer is not a cut one. Afterwards the noted calls are replayed, the
// window is killed, and the state file, settings and plans are compared with the notes.
extern char** environ;

namespace vantoril::window {
namespace tool_soak {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kManager = 7;
// Desks are numbered in the order run_window adds them: 0 is the manager, 1 to 17 the workers, 18
// and 19 the movers, 20 the keeper. An agent thread finds its endpoint by that number, so the
// three manager callers share desk 0.
constexpr int kWorkers = 17, kManagerCallers = 3;
constexpr std::uint64_t kDocks = 11, kQuay = 12;
// Workers are agents 31..47; two movers and the keeper of the quay's manager role.
constexpr std::uint64_t kFirstWorker = 31, kFirstMover = 60, kKeeper = 70;

json::Value object(std::initializer_list<std::pair<std::string, json::Value>> entries) {
    json::Object o;
    for (const auto& [k, v] : entries) o.set(k, v);
    return json::Value(std::move(o));
}

// d counts from 1 and is the worker's desk number too. Its agent ID is 31 + d - 1: Worker 1 is
// agent 31, Worker 17 is agent 47.
std::string worker(int d) { return "Worker " + std::to_string(d); }

// Harbour with Docks and Quay, and worker d linked to worker d + 1.
storage::Settings first_settings(const fs::path& project) {
    storage::Settings settings = vantoril::test::harbour_settings(project, 24);
    auto& w = settings.workspaces[0];
    // Names, IDs and seats are lists read side by side, so a room needs one entry pushed to each
    // of the three.
    w.groups.push_back("Quay");
    w.group_ids.push_back(storage::GroupId{kQuay});
    w.seats.push_back(24);
    // d stops at 16, which gives the 16 links 31-32 to 46-47. ToolSoak::run leaves these
    // neighbours out of the pairs it links, so a link made there is a new one.
    for (int d = 1; d < kWorkers; ++d)
        w.collaboration.links.push_back(storage::Link{storage::AgentId{kFirstWorker + d - 1}, storage::AgentId{kFirstWorker + d}});
    return settings;
}

// The window: the desks, the manager's loop and the tool dispatch, from the
// files a killed window left.
[[noreturn]] void run_window(const fs::path& project, const fs::path& settings_file, const fs::path& state_file,
                             const fs::path& ready) {
    // These serve the first start only. Once a settings file exists, its contents replace them, so
    // links and plugins saved before a kill are still there afterwards.
    storage::Settings settings = first_settings(project);
    if (fs::exists(settings_file)) {
        auto saved = storage::read_settings(vantoril::test::read_file(settings_file));
        // Settings that do not read end the window before it writes the ready file; the driver
        // then gives up after its wait instead of soaking a fresh profile.
        if (!saved) ::_exit(4);
        settings = std::move(*saved);
    }
    // A mover is in the room its record last saved.
    std::map<std::uint64_t, std::uint64_t> rooms;
    if (auto state = manager::read_manager_snapshot(vantoril::test::read_file(state_file)))
        for (const auto& a : state->agents) rooms[a.id] = a.group_id;
    // The manager service and the effects below work on this board by address, so it is declared
    // before them and outlives them.
    DeskBoard board;
    // The ready file's text: one line "ok", then two lines a desk, address and token, in the order
    // of the add calls. ToolSoak::start pairs them by position alone, so adding a desk in the
    // middle shifts the numbers of those after it.
    std::string lines = "ok\n";
    auto add = [&](const std::string& name, std::uint64_t agent, std::uint64_t room) {
        AgentSession desk;
        desk.facts.name = name;
        desk.facts.agent_id = agent;
        desk.facts.generation = 1;
        // Handles count from 1, since the desk is not yet on the board here: the manager gets 1,
        // Worker 1 gets 2.
        desk.facts.live_handle = board.agents.size() + 1;
        desk.facts.workspace_id = storage::WorkspaceId{10};
        desk.facts.room_id = storage::GroupId{room};
        desk.facts.has_protocol_session = desk.facts.handshake_done = true;
        desk.facts.edits_allowed = true;
        desk.facts.provider_session_id = "thread-" + std::to_string(agent);
        desk.facts.has_provider_session_id = true;
        desk.state = std::make_unique<AgentSessionState>();
        tools::EnvironmentList variables;
        // The endpoint is opened anew at each start of the window and fills in the variables a
        // server of this desk needs. That is why the agents must start their servers again after a
        // kill.
        auto endpoint = tools::start_local_tool_endpoint(variables);
        if (!endpoint) ::_exit(3);
        desk.state->tool_endpoint.emplace(std::move(*endpoint));
        board.agents.push_back(std::move(desk));
        // Lines are written in the order the list holds the variables; the reader takes the first
        // of each two as the address and the second as the token.
        for (const auto& [key, value] : variables)
            if (key == "BRINMARSH_QUARRYDEN_ENDPOINT" || key == "BRINMARSH_QUARRYDEN_TOKEN") lines += value + "\n";
    };
    add("Manager", kManager, kDocks);
    // The manager calls from its turn: no other turn of it starts (that would need a provider).
    board.agents[0].facts.busy = true;
    for (int d = 1; d <= kWorkers; ++d) add(worker(d), kFirstWorker + d - 1, kDocks);
    for (std::uint64_t m = 0; m < 2; ++m) {
        // A mover that crossed to Quay before the kill is put back in Quay, so the board agrees
        // with the saved record. One without a record starts in Docks.
        const auto found = rooms.find(kFirstMover + m);
        add("Mover " + std::to_string(m), kFirstMover + m, found == rooms.end() ? kDocks : found->second);
    }
    add("Keeper", kKeeper, kQuay);
    auto manager = app::make_manager_service(&board);
    manager->open(true);
    // Workspace plugins as the window has them, read from its settings file.
    if (!fs::exists(settings_file)) {
        // Written beside its target and renamed over it: a rename within one folder replaces the
        // name in one step, so a kill in the middle leaves either no settings file or a whole one.
        vantoril::test::write_file(settings_file.string() + ".part", storage::write_settings_text(settings));
        fs::rename(settings_file.string() + ".part", settings_file);
    }
    auto plugins = plugins::register_plugin_tools([settings_file] { return std::optional<fs::path>(settings_file); });
    // Written last, when the endpoints are listening and the manager is open, because the driver
    // starts sending once this file exists. The rename keeps it from being seen half written.
    vantoril::test::write_file(ready.string() + ".part", lines);
    fs::rename(ready.string() + ".part", ready);
    WindowState window;
    std::string status;
    // Settings are written whole: a temporary file renamed over the old one.
    WorkspaceEditor editor{settings, window, status, manager->snapshot(), {}, true, false,
                           [&settings_file](const storage::Settings& s) -> Result<void> {
                               const fs::path part = settings_file.string() + ".part";
                               vantoril::test::write_file(part, storage::write_settings_text(s));
                               fs::rename(part, settings_file);
                               return {};
                           },
                           nullptr};
    vantoril::test::MovingEffects effects(board);
    ui::RepaintScheduler repaint;
    ToolDispatchState dispatch;
    // One turn of the window: let the manager step, refuse the launches it queued, resume it if it
    // stopped for attention, then answer the tool calls. The loop has no end of its own; the
    // process goes when it is killed.
    for (;;) {
        manager->frame_step(settings, repaint);
        // Each launch taken is recorded as failed at once, so no provider is started, while the
        // launch stays in the manager's state for the driver to count at the end.
        while (auto launch = manager->take_worker_launch())
            manager->record_worker_launch(launch->launch_id, fail("Not started here"));
        // The workers' turns (the messages they are sent) spend the manager's
        // budget of a run; then the person resumes it.
        if (manager::runtime::ManagerRuntime* rt = manager->live_runtime())
            for (const manager::ManagerRecord& m : rt->state.managers)
                if (m.agent_id == kManager && m.state == manager::ManagerRunState::NeedsAttention &&
                    manager::runtime::storage_gate_open(*rt)) {
                    (void)manager::runtime::run_gated_mutation(*rt, [](manager::ManagerSnapshot& state) {
                        return manager::set_manager_running(state, kManager, true);
                    });
                    // The mutation is handed the runtime whose list of managers this loop is
                    // walking, so the walk ends right after it and does not touch the list again.
                    break;
                }
        // Built anew each turn, so the dispatch gets the runtime the manager has now and not one
        // from an earlier turn. What must last between turns is kept in dispatch.
        ToolDispatchContext context{board, manager->live_runtime(), settings, status, repaint, {}, {}};
        // Any provider counts as found, so a launch call does not depend on what is installed on
        // the machine.
        context.provider_located = [](std::string_view) { return true; };
        context.editor = &editor;
        context.effects = &effects;
        context.manager_accepts_writes = true;
        dispatch_agent_app_tool_calls(dispatch, context);
        // Keeps the loop from taking a whole core, at the price of up to about a millisecond added
        // to an answer.
        std::this_thread::sleep_for(1ms);
    }
}

struct Endpoint {
    std::string address, token;
};

// An agent's `vantoril --mcp-server`, started with its desk's environment;
// one JSON-RPC line each way at a time.
class McpServer {
public:
    McpServer(const std::string& program, const Endpoint& e) {
        int in[2], out[2];
        // Agent threads start servers at the same time, so the pipe ends are closed on exec:
        // another agent's server would otherwise inherit them and hold this pipe open after its
        // owner is gone. The dup2 actions below give the child descriptors 0 and 1 without that
        // flag. If a pipe cannot be made, pid_ stays -1 and calls give no answer.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> env;
        // The driver's own variables of this prefix are left out, so the two added below are the
        // only ones the server sees and cannot be shadowed by an older desk's.
        for (char** v = environ; *v; ++v)
            if (!std::string_view(*v).starts_with("BRINMARSH_QUARRYDEN_")) env.emplace_back(*v);
        env.push_back("BRINMARSH_QUARRYDEN_ENDPOINT=" + e.address);
        env.push_back("BRINMARSH_QUARRYDEN_TOKEN=" + e.token);
        std::vector<char*> envp;
        // The pointers are taken once env is complete: a later push_back could move the strings
        // and leave them dangling.
        for (std::string& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::string arg0 = program, arg1 = "--mcp-server";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The child's ends are closed here by now. With out[1] still open in this process, a read
        // after the server's death would wait for ever instead of seeing the end of the pipe.
        to_ = in[1];
        from_ = out[0];
        // After a failed spawn the value of pid_ is not defined, so it is set back to -1, which
        // exchange and the destructor test. Otherwise the handshake is sent with ID 0, its reply
        // is dropped, and tool calls count from 1.
        if (spawned != 0) pid_ = -1;
        else (void)exchange(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
    }
    ~McpServer() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        // The test matters: kill with -1 would signal each process this user may signal. The wait
        // reaps the child, or a soak with many restarts would gather zombies.
        if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    }
    McpServer(const McpServer&) = delete;
    McpServer& operator=(const McpServer&) = delete;

    // The text of the tool's answer, or none when the server did not answer.
    std::optional<std::string> call(const std::string& tool, const json::Value& arguments) {
        json::Object params;
        params.set("name", tool);
        params.set("arguments", arguments);
        json::Object request;
        request.set("jsonrpc", "2.0");
        request.set("id", static_cast<std::uint64_t>(++next_id_));
        request.set("method", "tools/call");
        request.set("params", json::Value(std::move(params)));
        auto line = exchange(json::write_compact(json::Value(std::move(request))));
        if (!line) return std::nullopt;
        auto reply = json::parse(*line);
        const json::Value* result = reply ? reply->find("result") : nullptr;
        const json::Value* content = result ? result->find("content") : nullptr;
        if (!content || !content->is_array() || content->as_array().empty()) return std::nullopt;
        const json::Value* text = content->as_array()[0].find("text");
        return text && text->is_string() ? std::optional(text->as_string()) : std::nullopt;
    }

private:
    std::optional<std::string> exchange(const std::string& line) {
        if (pid_ <= 0) return std::nullopt;
        const std::string framed = line + "\n";
        // A short write counts as a failure, since half a line would run into the next request.
        if (::write(to_, framed.data(), framed.size()) != static_cast<ssize_t>(framed.size())) return std::nullopt;
        for (;;) {
            // The buffer is searched before reading, because one read may bring more than a line;
            // what follows the newline stays for the next call. Reading first could wait for bytes
            // that are already here.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string got = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return got;
            }
            char chunk[65536];
            const ssize_t n = ::read(from_, chunk, sizeof chunk);
            // Both an error and the end of the pipe, which a dead server leaves, mean no answer.
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::uint64_t next_id_ = 0;
    std::string buffer_;
};

// A call's answer as the soak keeps it: "ok " and the result, or "refused "
// and the failure text, or "cut " and the server's own text.
std::string answer_of(const std::optional<std::string>& text) {
    // The first word is the class that the rest of the soak tests. For example
    // {"success":true,"result":{"a":1}} becomes "ok {"a":1}", while text without a boolean
    // "success" is kept whole behind "cut ".
    if (!text) return "cut no answer";
    auto reply = json::parse(*text);
    const json::Value* ok = reply && reply->is_object() ? reply->find("success") : nullptr;
    if (!ok || !ok->is_bool()) return "cut " + *text;
    if (ok->as_bool()) {
        const json::Value* result = reply->find("result");
        return "ok " + (result ? json::write_compact(*result) : std::string());
    }
    const json::Value* error = reply->find("error");
    return "refused " + (error && error->is_string() ? error->as_string() : *text);
}

// A refusal's reason: its first words, without the call's own names and numbers.
std::string reason_of(const std::string& answer) {
    // Drops the class word and keeps at most 72 bytes. With digits made '#' and the text ended at
    // its first quote, refusals that differ in a number or a quoted name are counted together:
    // "refused Room 99 lacks "x"" and the same with 42 both give "Room ## lacks ".
    std::string reason = answer.substr(answer.find(' ') + 1, 72);
    for (char& c : reason)
        if (c >= '0' && c <= '9') c = '#';
    if (const auto quote = reason.find('"'); quote != std::string::npos) reason.resize(quote);
    return reason;
}

// Answers the window gives while it cannot take the call; the agent sends it again.
bool cut(const std::string& answer) {
    return answer.starts_with("cut ") || answer.find("Quarryden closed") != std::string::npos ||
           answer.find("not confirmed") != std::string::npos ||
           answer.find("queue unavailable") != std::string::npos ||
           answer.find("Wait for saving") != std::string::npos;
}

// One call as identified by its key, with its answers in the order they came, the cut ones and
// later sends of the same arguments included.
struct Sent {
    std::string kind, tool;
    json::Value arguments;
    int desk = 0;
    std::vector<std::string> answers;  // every answer
};

// An answer may end the sending without being settled: one that says the effect may exist or is
// uncertain is not cut, so send returns it, but it does not tell what happened.
bool settled(const std::string& answer) {
    return !cut(answer) && answer.find("may exist") == std::string::npos &&
           answer.find("uncertain") == std::string::npos;
}

// A call's answer: its last settled one, else its last. Sends of the same
// arguments from one desk are one call (the server derives one request ID from
// them), so a later send that finds the call's receipt forgotten ("effect may
// exist") leaves the call as its earlier answer settled it.
const std::string& answer_of_call(const Sent& s) {
    // With the answers "cut no answer", "ok ...", and a refusal saying the effect may exist, the
    // walk from the back skips the last and returns the "ok" one.
    for (auto it = s.answers.rbegin(); it != s.answers.rend(); ++it)
        if (settled(*it)) return *it;
    // Needs at least one answer. send adds one whenever it makes an entry, so an entry in the map
    // has one. The result refers into s and lives as long as it.
    return s.answers.back();
}

struct Options {
    std::chrono::seconds length{30 * 60};
    std::chrono::seconds kill_every{5 * 60};
    int pause_ms = 200;  // the longest pause between one agent's calls
};

// Resident memory in KiB and open descriptors of a process.
std::pair<long, int> footprint(pid_t pid) {
    // A process that is gone gives zeros: its status file does not open and the folder iterator
    // reports through the error code instead of throwing.
    long rss = 0;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The number starts after the six characters of "VmRSS:"; atol skips the blanks before it and
    // stops at the unit behind it.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) rss = std::atol(line.c_str() + 6);
    int descriptors = 0;
    std::error_code error;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end; !error && it != end;
         it.increment(error))
        ++descriptors;
    return {rss, descriptors};
}

// Owns the temporary profile and the window process. The mutex guards the window's pid, endpoints
// and incarnation, the notes of sent calls and the tallies, which the agent threads and the main
// thread share; it is not held while a call is under way.
class ToolSoak {
public:
    ToolSoak() {
        // Set before the state path is asked for and before a child is spawned: the window gets
        // this process's environment and the servers a copy of it, so all work in the one
        // temporary profile.
        env_.set("XDG_CONFIG_HOME", dir_.path() + "/config");
        env_.set("XDG_DATA_HOME", dir_.path() + "/data");
        project_ = fs::path(dir_.path()) / "harbour";
        settings_file_ = fs::path(dir_.path()) / "settings.json";
        fs::create_directories(project_);
        state_file_ = *manager::manager_state_path();
        manager::ManagerSnapshot state = vantoril::test::harbour_manager_state(kManager);
        // The room must be in the manager's state as well as in the settings, under the same ID
        // and in workspace 10, the one run_window gives its desks.
        state.groups.push_back(manager::GroupRecord{kQuay, 10, "Quay"});
        vantoril::test::write_file_with_folders(state_file_, manager::write_manager_snapshot(state));
        const char* program = std::getenv("SOAK_MCP_SERVER");
        program_ = program ? program : VANTORIL_PROGRAM;
    }
    ~ToolSoak() {
        if (pid_ > 0) ::kill(pid_, SIGKILL), ::waitpid(pid_, nullptr, 0);
    }
    int run(const Options& options);

private:
    bool start() {
        const fs::path ready = fs::path(dir_.path()) / "ready";
        // The file of the window before is removed first, or the wait below would end at once and
        // read the endpoints of a process that is dead.
        fs::remove(ready);
        // A program of its own, as the window is: a fork would share the driver's
        // memory (its record of every call) and count it as the window's.
        std::string self = fs::read_symlink("/proc/self/exe").string(), mode = "--window",
                    project = project_.string(), settings = settings_file_.string(), state = state_file_.string(),
                    ready_path = ready.string();
        char* argv[] = {self.data(), mode.data(), project.data(), settings.data(), state.data(), ready_path.data(),
                        nullptr};
        pid_t pid = -1;
        if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) {
            std::fprintf(stderr, "the window did not start\n");
            return false;
        }
        // The ready file is the only sign of success: a window that exits early shows up here as a
        // wait of 30 seconds that runs out.
        if (!vantoril::test::wait_until([&] { return fs::exists(ready); }, 30s)) {
            std::fprintf(stderr, "the window did not start\n");
            return false;
        }
        const std::string text = vantoril::test::read_file(ready);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        // Pid, endpoints and incarnation change under one lock, so send cannot pair a new
        // incarnation with an old address and then keep a server that talks to the dead window.
        std::lock_guard lock(mutex_);
        pid_ = pid;
        endpoints_.clear();
        for (std::size_t i = 1; i + 1 < lines.size(); i += 2) endpoints_.push_back({lines[i], lines[i + 1]});
        ++incarnation_;
        return true;
    }
    void kill_window() {
        // A window must be running, as a pid of -1 would reach far more than the window; run calls
        // this only after start has succeeded. The pid is cleared under the lock first, so
        // print_minute and the destructor do not use a reaped one, and the wait makes sure the old
        // window has stopped writing before another opens its files.
        pid_t pid;
        {
            std::lock_guard lock(mutex_);
            pid = pid_;
            pid_ = -1;
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t window_pid() {
        std::lock_guard lock(mutex_);
        return pid_;
    }
    // Each minute: the calls by kind and answer, the refusals by reason, the window's footprint.
    void print_minute(int minute);

    // One agent's server: started again when the window was.
    struct Agent {
        // The index into endpoints_. An incarnation of 0 matches no window, since start makes the
        // first one 1.
        int desk = 0;
        int incarnation = 0;
        std::unique_ptr<McpServer> server;
    };

    // Sends until the window answers; a cut call goes again, through a server
    // started with the desk's environment of the window then running. The key
    // is the call itself: the server derives its request ID from it.
    std::string send(Agent& agent, const std::string& kind, const std::string& tool, const json::Value& arguments) {
        // The desk is part of the key because two desks may send the same arguments as two calls.
        // The three manager callers share desk 0, so equal arguments from them fall on one entry.
        const std::string key = tools::derive_tool_request_id(tool, arguments) + " " + std::to_string(agent.desk);
        for (;;) {
            Endpoint e;
            int incarnation = 0;
            {
                // Copied out under the lock, because start may replace the table while this thread
                // is waiting on its server.
                std::lock_guard lock(mutex_);
                e = endpoints_[agent.desk];
                incarnation = incarnation_;
            }
            // While the window is down the incarnation has not changed, so the old server is kept
            // and gives cut answers; the first pass after the restart replaces it.
            if (!agent.server || agent.incarnation != incarnation) {
                agent.server = std::make_unique<McpServer>(program_, e);
                agent.incarnation = incarnation;
            }
            // Counts the calls being waited for, so that run can choose a moment for the kill when
            // several are open.
            ++in_flight_;
            const std::string answer = answer_of(agent.server->call(tool, arguments));
            --in_flight_;
            {
                std::lock_guard lock(mutex_);
                Sent& s = sent_[key];
                s.kind = kind;
                s.tool = tool;
                s.arguments = arguments;
                s.desk = agent.desk;
                // Cut answers are noted too, as the end report searches each answer for a receipt
                // that was unavailable.
                s.answers.push_back(answer);
                Tally& t = minute_[kind];
                if (answer.starts_with("ok ")) ++t.applied;
                else if (cut(answer)) ++t.cut;
                else {
                    ++t.refused;
                    ++minute_refusals_[reason_of(answer)];
                }
            }
            if (!cut(answer)) return answer;
            // No answer at all means the server itself is gone or its pipe broken, so the next
            // pass starts another even for the same window. After a cut answer with text the
            // server still works and is kept.
            if (answer == "cut no answer") agent.server.reset();
            std::this_thread::sleep_for(50ms);
        }
    }

    vantoril::test::TempDir dir_;
    vantoril::test::ScopedEnv env_;
    fs::path project_, settings_file_, state_file_;
    std::string program_;
    pid_t pid_ = -1;
    std::mutex mutex_;
    std::vector<Endpoint> endpoints_;
    int incarnation_ = 0;
    std::atomic<int> in_flight_ = 0;
    std::map<std::string, Sent> sent_;
    struct Tally {
        long applied = 0, refused = 0, cut = 0;
    };
    // print_minute moves a minute's figures into the totals and leaves the minute's maps empty.
    // What is sent after its last call stays out of the totals.
    std::map<std::string, Tally> minute_, total_;             // by kind
    std::map<std::string, long> minute_refusals_, refusals_;  // by reason
};

void ToolSoak::print_minute(int minute) {
    std::map<std::string, Tally> kinds;
    std::map<std::string, long> reasons;
    {
        std::lock_guard lock(mutex_);
        // Swapped under the lock and printed outside it, so the agents wait for the addition but
        // not for the output.
        kinds.swap(minute_);
        reasons.swap(minute_refusals_);
        for (const auto& [kind, t] : kinds) {
            Tally& all = total_[kind];
            all.applied += t.applied;
            all.refused += t.refused;
            all.cut += t.cut;
        }
        for (const auto& [reason, n] : reasons) refusals_[reason] += n;
    }
    // Only after the block above has ended: window_pid takes the same mutex, which must not be
    // locked twice by one thread.
    const pid_t pid = window_pid();
    const auto [rss, descriptors] = pid > 0 ? footprint(pid) : std::pair<long, int>{0, 0};
    long calls = 0;
    for (const auto& [kind, t] : kinds) calls += t.applied + t.refused + t.cut;
    // The window's memory follows the state it holds until the state reaches its bounds.
    std::error_code error;
    const auto state_bytes = fs::file_size(state_file_, error);
    std::printf("minute %d: %ld answers; window rss %ld KiB, %d descriptors; state file %ld KiB\n", minute, calls, rss,
                descriptors, error ? -1L : static_cast<long>(state_bytes / 1024));
    for (const auto& [kind, t] : kinds)
        std::printf("  %-20s applied %6ld  refused %6ld  cut %5ld\n", kind.c_str(), t.applied, t.refused, t.cut);
    for (const auto& [reason, n] : reasons) std::printf("    refused %6ld  %s\n", n, reason.c_str());
    std::fflush(stdout);
}

// Takes the class word off, parses the rest and returns the first string member of that name,
// going down into objects but not arrays. Empty when the rest is not JSON, as with most refusals,
// or has no such member; callers use that as "no revision" or "no task".
std::string text_in(const std::string& answer, std::string_view key) {
    auto parsed = json::parse(answer.substr(answer.find(' ') + 1));
    std::function<std::string(const json::Value&)> find = [&](const json::Value& v) -> std::string {
        if (v.is_object())
            for (const auto& [k, member] : v.as_object()) {
                if (k == key && member.is_string()) return member.as_string();
                if (std::string found = find(member); !found.empty()) return found;
            }
        return {};
    };
    return parsed ? find(*parsed) : std::string();
}

int ToolSoak::run(const Options& options) {
    if (!fs::exists(program_)) {
        std::fprintf(stderr, "no program at %s\n", program_.c_str());
        return 2;
    }
    if (!start()) return 2;
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + options.length;
    std::atomic<int> calls = 0, next_pair = 0;
    // Links the manager adds: pairs of workers not linked at the start.
    std::vector<std::pair<int, int>> pairs;
    // b starts two past a because neighbours are linked from the start. For 17 workers that leaves
    // 136 - 16 = 120 pairs, each handed out once.
    for (int a = 1; a <= kWorkers; ++a)
        for (int b = a + 2; b <= kWorkers; ++b) pairs.emplace_back(a, b);
    std::vector<std::thread> agents;
    for (int a = 0; a < kManagerCallers + kWorkers; ++a)
        agents.emplace_back([&, a] {
            // Seeded with the agent's number, so an agent draws the same sequence in each run; how
            // the calls of different agents interleave still varies.
            std::mt19937 random(a);
            auto pause = [&] {
                if (options.pause_ms > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % (options.pause_ms + 1)));
            };
            const bool manager = a < kManagerCallers;
            // Threads 0 to 2 all speak for desk 0; thread 3 is Worker 1 at desk 1 and thread 19 is
            // Worker 17 at desk 17.
            Agent agent{manager ? 0 : a - kManagerCallers + 1, 0, nullptr};
            // Each worker keeps a few plans of its own, written anew in turn and
            // appended to between, as a team's plans are: the index stays small.
            constexpr int kPlanSlots = 4;
            std::string plan_revisions[kPlanSlots];
            bool plan_made[kPlanSlots] = {};
            int slot = -1;
            std::string chain;
            bool mover_out = false;
            // The pause is in the loop's step, so the manager's continue takes it as well. calls
            // counts rounds, not sends: a plugin round sends twice.
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i, ++calls, pause()) {
                // Unique over the soak, as "a3-12" for thread 3, round 12. Put into titles, names
                // and texts it gives each new call a request ID of its own, and lets the end check
                // find the call's effect in the files.
                const std::string id = "a" + std::to_string(a) + "-" + std::to_string(i);
                if (manager) {
                    switch (random() % 9) {
                        case 0:
                            send(agent, "task create", "quarryden_task",
                                 vantoril::test::create_task_arguments("Crate " + id));
                            break;
                        case 1: {
                            // Sent to be refused, with a group ID that is neither of the soak's
                            // rooms. The end check takes a kind whose name ends in " refused" as
                            // having no effect, the shared plan aside, so keep that ending for
                            // such calls.
                            json::Value arguments = vantoril::test::create_task_arguments("Lost " + id);
                            arguments.as_object().find("command")->as_object().set("group_id", std::uint64_t{99});
                            send(agent, "task refused", "quarryden_task", arguments);
                            break;
                        }
                        case 2:
                            send(agent, "launch", "quarryden_launch",
                                 object({{"provider", "codex"}, {"name", "Deckhand " + id}, {"group", "Docks"},
                                         {"task", "Coil"}}));
                            break;
                        case 3:
                            send(agent, "manager message", "quarryden_message",
                                 object({{"agent", worker(1 + static_cast<int>(random() % kWorkers))},
                                         {"text", "Haul " + id}}));
                            break;
                        case 4:
                            // The arguments never vary, so all sends of this are one call with one
                            // key, and the files may hold only one manager record for the keeper.
                            send(agent, "room manager", "quarryden_manager",
                                 object({{"operation", "assign"}, {"room", "Quay"},
                                         {"expected_revision", std::uint64_t{0}}, {"agent", "Keeper"}}));
                            break;
                        case 5: {
                            // The counter is shared by the three callers, so no pair is linked
                            // twice. When the 120 pairs are used up, this case does nothing.
                            const int pair = next_pair++;
                            if (pair >= static_cast<int>(pairs.size())) break;
                            // The link names the revision just read. Another caller may change the
                            // workspace in between, and the refusal that follows is one
                            // caused_by_caller accepts.
                            const std::string seen = send(agent, "inspect", "quarryden_inspect", object({}));
                            send(agent, "collaboration", "quarryden_collaboration",
                                 object({{"operation", "add_link"},
                                         {"from_agent", worker(pairs[pair].first)},
                                         {"to_agent", worker(pairs[pair].second)},
                                         {"kind", "collaborate"},
                                         {"label", "Crane " + id},
                                         {"expected_revision", text_in(seen, "workspace_configuration_revision")}}));
                            break;
                        }
                        case 6: {
                            // There are two movers, and callers 0 and 1 each own one, so a
                            // caller's note of where its mover is cannot be upset by another
                            // caller.
                            if (a >= 2) break;
                            const std::string answer =
                                send(agent, "move agent", "quarryden_move_agent",
                                     object({{"agent", "Mover " + std::to_string(a)},
                                             {"from_room", mover_out ? "Quay" : "Docks"},
                                             {"room", mover_out ? "Docks" : "Quay"},
                                             {"reason", "Tide " + id}}));
                            // Applied or refused (the mover was elsewhere), it is now on the other side.
                            mover_out = !mover_out;
                            (void)answer;
                            break;
                        }
                        case 7:
                            send(agent, "agent stop refused", "quarryden_agent",
                                 object({{"operation", "stop"}, {"agent", worker(kWorkers)},
                                         {"reason", "Shift over " + id}}));
                            break;
                        default: {
                            const std::string created = send(agent, "task create", "quarryden_task",
                                                             vantoril::test::create_task_arguments("Field " + id));
                            const std::string detail = text_in(created, "detail");
                            const auto at = detail.find("Created task ");
                            // A refusal or an answer without the new task's number leaves nothing
                            // to work on. Otherwise the number follows the 13 characters of
                            // "Created task ", and stoull stops at the first character that is no
                            // digit: "Created task 42" gives 42.
                            if (at == std::string::npos) break;
                            send(agent, "task field", "quarryden_task_field",
                                 object({{"action", "move_to_plan"},
                                         {"task_id", std::stoull(detail.substr(at + 13))},
                                         {"expected_task_revision", std::uint64_t{1}},
                                         {"field", "description"},
                                         {"title", "field-" + id}}));
                        }
                    }
                    continue;
                }
                const int kind = static_cast<int>(random() % 7);
                const int desk = agent.desk;
                // A slot below 0 means no plan exists yet, so a worker's first round is a plan
                // write whatever it drew. Appends can then count on a valid slot.
                if (kind == 0 || slot < 0) {
                    // Goes 0, 1, 2, 3 and back to 0, so a worker has at most four plans, named
                    // like "plan-a3-0".
                    slot = (slot + 1) % kPlanSlots;
                    chain = "plan-a" + std::to_string(a) + "-" + std::to_string(slot);
                    std::string& revision = plan_revisions[slot];
                    if (!plan_made[slot]) {
                        revision = text_in(send(agent, "plan write", "quarryden_plan",
                                                object({{"operation", "write"}, {"title", chain},
                                                        {"content", "Steps of " + chain + "\n"}})),
                                           "revision");
                        // Only an answer with a revision counts as made. Without one the slot's
                        // next turn tries to create the plan again instead of replacing one that
                        // may not be there.
                        plan_made[slot] = !revision.empty();
                    } else {
                        // An earlier append or replace without a revision in its answer left this
                        // empty; the plan is read first so that the replace names a revision.
                        if (revision.empty())
                            revision = text_in(send(agent, "plan read", "quarryden_plan",
                                                    object({{"operation", "read"}, {"name", chain}})),
                                               "revision");
                        revision = text_in(send(agent, "plan replace", "quarryden_plan",
                                                object({{"operation", "write"}, {"name", chain},
                                                        {"content", "Steps of " + chain + " from " + id + "\n"},
                                                        {"expected_revision", revision}})),
                                           "revision");
                    }
                } else if (kind == 1) {
                    send(agent, "plan write refused", "quarryden_plan",
                         object({{"operation", "write"}, {"title", "shared"}, {"content", "By " + id}}));
                } else if (kind == 2) {
                    // The neighbour above, or for Worker 17 the one below, so a message goes along
                    // a link that was there from the start.
                    send(agent, "peer message", "quarryden_message",
                         object({{"agent", worker(desk < kWorkers ? desk + 1 : desk - 1)}, {"text", "Lend " + id}}));
                } else if (kind == 3) {
                    send(agent, "report refused", "quarryden_report",
                         object({{"operation", "update_step"}, {"step_index", static_cast<std::uint64_t>(i)},
                                 {"state", "done"}}));
                } else if (kind == 6) {
                    // A plugin of its own, registered and removed again.
                    const std::string name = "w" + std::to_string(desk) + "x" + std::to_string(i);
                    send(agent, "plugin register", "quarryden_plugin",
                         object({{"operation", "register"}, {"name", name}, {"command", "/bin/true"}}));
                    send(agent, "plugin remove", "quarryden_plugin", object({{"operation", "remove"}, {"name", name}}));
                } else {
                    // Draws 4 and 5 append to the slot's plan. The revision in each answer is the
                    // one the next append must name, so it is stored back by reference; a plan has
                    // one writer, its worker.
                    std::string& revision = plan_revisions[slot];
                    revision = text_in(send(agent, "plan append", "quarryden_plan",
                                            object({{"operation", "append"}, {"name", chain},
                                                    {"content", "line " + id + "\n"},
                                                    {"expected_revision", revision}})),
                                       "revision");
                }
            }
        });
    // Every few minutes a kill lands while calls are under way; each minute the figures.
    int minute = 0, kills = 0;
    auto next_kill = begin + options.kill_every;
    for (auto next_minute = begin + 60s; std::chrono::steady_clock::now() < end;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_minute) {
            print_minute(++minute);
            // Added to the planned time, not to now, so a late print does not shift the minutes
            // after it.
            next_minute += 60s;
        }
        // An interval of 0 turns the kills off. With 30 minutes and a kill every 5, the kills fall
        // due at 5, 10, 15, 20 and 25; the one at 30 is not before the end.
        if (options.kill_every.count() > 0 && now >= next_kill && next_kill < end) {
            const auto waited = now;
            while (in_flight_ < 3 && std::chrono::steady_clock::now() - waited < 10s) std::this_thread::sleep_for(100us);
            // Read just before the kill for the printed line only. Waiting for three open calls
            // stops after 10 seconds, so the number can be lower.
            const int cut_calls = in_flight_;
            kill_window();
            ++kills;
            std::printf("killed the window at %lld s with %d calls under way after %d calls\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin)
                                .count()),
                        cut_calls, calls.load());
            // The agents keep sending while there is no window; their cut calls go through once
            // this has put the new endpoints in place.
            if (!start()) return 2;
            next_kill += options.kill_every;
        }
        std::this_thread::sleep_for(50ms);
    }
    // An agent leaves its loop between rounds, and send returns only with an answer that is not
    // cut, so no call is left half way when the threads have ended.
    for (std::thread& t : agents) t.join();

    print_minute(++minute);
    // Every call sent once more: answered from its receipt.
    std::map<std::string, Sent> first;
    {
        std::lock_guard lock(mutex_);
        // A copy, because the replays go through send and add their answers to sent_. The
        // comparison and the end figures must see the answers as they stood before, and by_desk
        // keeps pointers into this map.
        first = sent_;
    }
    std::vector<Agent> again(kWorkers + 1);
    for (int d = 0; d <= kWorkers; ++d) again[d].desk = d;
    // A receipt past the 256 kept in full answers from its tombstone: its class,
    // no body; one past the tombstones from its fingerprint: its effect may exist.
    // Each desk's calls again on a thread of their own, as they were sent.
    // Refusals a caller brings on itself: a message to an agent that takes none
    // (the soak's desks run no turns), launches past its own share, a revision
    // another caller moved on.
    auto caused_by_caller = [](std::string_view reason) {
        return (reason.starts_with("Agent ") && (reason.find("'s delivery queue reached ") != std::string_view::npos ||
                                                 reason.find("'s launch queue reached ") != std::string_view::npos)) ||
               reason.starts_with("Workspace changed; call quarryden_inspect") ||
               reason.starts_with("Room manager changed;");
    };
    // A call refused so had no effect: sent again it is a new attempt.
    std::atomic<int> changed = 0, from_tombstones = 0, from_fingerprints = 0, retried = 0;
    std::vector<std::vector<const std::pair<const std::string, Sent>*>> by_desk(kWorkers + 1);
    for (const auto& entry : first)
        if (entry.second.kind != "inspect") by_desk[entry.second.desk].push_back(&entry);
    std::vector<std::thread> replays;
    for (int d = 0; d <= kWorkers; ++d)
        replays.emplace_back([&, d] {
            for (const auto* entry : by_desk[d]) {
                const auto& [key, s] = *entry;
                // The class word is still on the text here; caused_by_caller tests how a reason
                // begins, so its callers cut off the 8 characters of "refused " first.
                const std::string last = answer_of_call(s);
                const std::string answer = send(again[d], s.kind, s.tool, s.arguments);
                const bool tombstone = answer.find("Known call was not re-executed") != std::string::npos;
                from_tombstones += tombstone;
                // Counted but not compared: such an answer does not say how the call had ended.
                if (answer.find("durable receipt is no longer kept") != std::string::npos) {
                    ++from_fingerprints;
                    continue;
                }
                if (last.starts_with("refused ") && caused_by_caller(std::string_view(last).substr(8))) {
                    ++retried;
                    continue;
                }
                // Both must be "ok" or both not, and the replay must not call itself uncertain.
                // That mark is looked for twice, since its quotes are escaped when the object is
                // carried inside a JSON string.
                const bool same_class = last.starts_with("ok ") == answer.starts_with("ok ") &&
                                        answer.find("\\\"class\\\":\\\"uncertain\\\"") == std::string::npos &&
                                        answer.find("\"class\":\"uncertain\"") == std::string::npos;
                // A tombstone has no body to compare, so only its class is held against the
                // earlier answer; other answers must be equal to the byte.
                if (tombstone ? !same_class : answer != last) {
                    if (++changed <= 5) {
                        std::lock_guard lock(mutex_);
                        std::fprintf(stderr, "changed %s:\n  %s\n  %s\n", key.c_str(), last.c_str(), answer.c_str());
                    }
                }
            }
        });
    for (std::thread& t : replays) t.join();
    // Killed and reaped before the files are read, so they no longer change under the checks.
    kill_window();

    // The effects the files hold.
    auto saved = manager::read_manager_snapshot(vantoril::test::read_file(state_file_));
    if (!saved) {
        std::fprintf(stderr, "the manager state does not read: %s\n", saved.error().c_str());
        return 1;
    }
    auto settings = storage::read_settings(vantoril::test::read_file(settings_file_));
    if (!settings) {
        std::fprintf(stderr, "the settings do not read: %s\n", settings.error().c_str());
        return 1;
    }
    const fs::path plans = project_ / "plans";
    std::map<std::string, int> tasks, launches, links;
    // Titles, names and labels carry the call's unique ID, so a count above 1 means that one call
    // took effect twice.
    for (const auto& t : saved->tasks) ++tasks[t.title];
    for (const auto& l : saved->launches)
        if (const auto* w = std::get_if<manager::LaunchWorkerEffect>(&l.effect.value)) ++launches[w->display_name];
    // The links of the start have no label; the manager's each have their own.
    for (const storage::Link& l : settings->workspaces[0].collaboration.links)
        if (!l.label.empty()) ++links[l.label];
    auto deliveries = [&](const std::string& text) {
        return std::count_if(saved->deliveries.begin(), saved->deliveries.end(), [&](const manager::Delivery& d) {
            // A retry repeats a message that is already recorded, so only first deliveries count.
            return !d.retry_of && d.payload.find(text) != std::string::npos;
        });
    };
    const auto keepers = std::count_if(saved->managers.begin(), saved->managers.end(),
                                       [](const manager::ManagerRecord& m) { return m.agent_id == kKeeper; });
    int duplicated = keepers > 1;
    for (const auto& [title, n] : tasks) duplicated += n > 1;
    for (const auto& [name, n] : launches) duplicated += n > 1;
    for (const auto& [label, n] : links) duplicated += n > 1;
    for (const auto& entry : fs::directory_iterator(plans)) {
        const std::string text = vantoril::test::read_file(entry.path());
        for (std::size_t at = text.find("line "); at != std::string::npos; at = text.find("line ", at + 1)) {
            const std::string line = text.substr(at, text.find('\n', at) - at);
            // The newline belongs to the search: without it "line a3-1" would be found again
            // inside "line a3-12". Each copy with another behind it counts, so three equal lines
            // give two duplicates.
            if (text.find(line + "\n", at + line.size()) != std::string::npos) ++duplicated;
        }
    }

    // Per kind: calls, applied, refused; "receipt unavailable" answers of applied
    // effects; IDs whose last answer is not settled; effects the files hold
    // whose calls ended refused.
    struct Count {
        int calls = 0, applied = 0, refused = 0;
        std::map<std::string, int> refusals;  // by their first words
    };
    std::map<std::string, Count> kinds;
    int answers = 0, cut_answers = 0, unavailable = 0, unsettled = 0, refused_applied = 0, uncaused = 0;
    auto argument = [](const Sent& s, std::string_view key) {
        const json::Value* v = s.arguments.find(key);
        return v && v->is_string() ? v->as_string() : std::string();
    };
    for (const auto& [key, s] : first) {
        const std::string& last = answer_of_call(s);
        Count& count = kinds[s.kind];
        ++count.calls;
        count.applied += last.starts_with("ok ");
        if (last.starts_with("refused ")) {
            ++count.refused;
            ++count.refusals[last.substr(8, 70)];
            if (!s.kind.ends_with(" refused") && !caused_by_caller(std::string_view(last).substr(8)) &&
                ++uncaused <= 5)
                std::fprintf(stderr, "refused, not by its caller %s: %s\n", key.c_str(), last.c_str());
        }
        // The two uses below treat an unknown differently: an unavailable receipt counts unless
        // the files show no effect, while "applied but refused" counts only when they show one.
        std::optional<bool> applied;  // none: the files cannot tell
        if (s.kind == "task create") applied = tasks.contains(s.arguments.find("command")->find("title")->as_string());
        if (s.kind == "launch") applied = launches.contains(argument(s, "name"));
        if (s.kind == "manager message" || s.kind == "peer message") applied = deliveries(argument(s, "text")) > 0;
        if (s.kind == "collaboration") applied = links.contains(argument(s, "label"));
        if (s.kind == "task field") applied = fs::exists(plans / (argument(s, "title") + ".md"));
        if (s.kind == "plan write") applied = fs::exists(plans / (argument(s, "title") + ".md"));
        // Many workers write this title and the file holds one content, so it is true only for the
        // call whose text is there now.
        if (s.kind == "plan write refused")
            applied = fs::exists(plans / "shared.md") &&
                      vantoril::test::read_file(plans / "shared.md") == argument(s, "content");
        // False can also mean that a later replace wrote over the line. That does no harm, as an
        // "ok" call without a trace in the files is not counted as a failure.
        if (s.kind == "plan append" && fs::exists(plans / (argument(s, "name") + ".md")))
            applied = vantoril::test::read_file(plans / (argument(s, "name") + ".md")).find(argument(s, "content")) !=
                      std::string::npos;
        if (s.kind.ends_with(" refused") && s.kind != "plan write refused") applied = false;
        for (const std::string& a : s.answers) {
            ++answers;
            cut_answers += cut(a);
            if (a.find("receipt is unavailable") != std::string::npos && applied.value_or(true)) ++unavailable;
        }
        if (!settled(last)) {
            if (++unsettled <= 5) {
                std::fprintf(stderr, "unsettled %s (%s):\n", key.c_str(), s.tool.c_str());
                for (const std::string& each : s.answers) std::fprintf(stderr, "  %s\n", each.c_str());
            }
        }
        // A call its caller's own refusal answered was a new attempt when sent again.
        const bool attempted_again =
            last.starts_with("refused ") && caused_by_caller(std::string_view(last).substr(8));
        // Looks one way only: an effect found in the files whose call did not end "ok".
        if (applied.value_or(false) && !last.starts_with("ok ") && !attempted_again) {
            if (++refused_applied <= 5) std::fprintf(stderr, "applied but refused %s: %s\n", key.c_str(), last.c_str());
        }
    }
    std::fprintf(stderr,
                 "ids %zu, answers %d (cut by the kill %d), \"receipt unavailable\" for applied effects %d, "
                 "unsettled ids %d, applied but refused %d, duplicated effects %d, replay changed %d (from "
                 "tombstones %d, \"effect may exist\" from fingerprints %d, new attempts after a refusal %d), refusals the caller did not cause %d\n",
                 first.size(), answers, cut_answers, unavailable, unsettled, refused_applied, duplicated, changed.load(),
                 from_tombstones.load(), from_fingerprints.load(), retried.load(), uncaused);
    for (const auto& [kind, c] : kinds) {
        std::fprintf(stderr, "  %-20s %5d calls, %5d applied, %5d refused\n", kind.c_str(), c.calls, c.applied,
                     c.refused);
        for (const auto& [text, n] : c.refusals) std::fprintf(stderr, "      %5d %s\n", n, text.c_str());
    }
    // The last print_minute came before the replays, so this covers the agents' own sends. It adds
    // up answers, so a call that was cut and sent again counts more than once.
    long mutating = 0;
    for (const auto& [kind, t] : total_)
        if (kind != "inspect") mutating += t.applied + t.refused + t.cut;
    std::printf("%ld mutating calls in one profile, %d kills of the window\n", mutating, kills);
    const bool met = unavailable == 0 && unsettled == 0 && duplicated == 0 && changed == 0 && refused_applied == 0 &&
                     uncaused == 0;
    std::printf("goal (0 receipt unavailable, unsettled, duplicated, changed, applied-but-refused, refusals the "
                "caller did not cause): %s\n",
                met ? "met" : "not met");
    return met ? 0 : 1;
}

}  // namespace tool_soak
}  // namespace vantoril::window

int main(int argc, char** argv) {
    using vantoril::window::tool_soak::Options;
    // Six arguments: the program, --window and the four paths, in the order ToolSoak::start lists
    // them.
    if (argc == 6 && std::string_view(argv[1]) == "--window") {
        const pid_t driver = ::getppid();
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A driver that died before the line above took effect would send no signal, but its child
        // then has another parent, which this comparison notices. The signal follows the thread
        // that spawned the window, so start must stay on the main thread, which lasts as long as
        // the driver.
        if (::getppid() != driver) return 1;
        vantoril::window::tool_soak::run_window(argv[2], argv[3], argv[4], argv[5]);
    }
    Options options;
    // Flags come in pairs with their values, and a later one overrides an earlier one. A value
    // that is no number reads as 0, which for --kill-every means no kills.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const long value = std::atol(argv[i + 1]);
        if (flag == "--minutes") options.length = std::chrono::seconds(value * 60);
        else if (flag == "--seconds") options.length = std::chrono::seconds(value);
        else if (flag == "--kill-every") options.kill_every = std::chrono::seconds(value * 60);
        else if (flag == "--kill-every-seconds") options.kill_every = std::chrono::seconds(value);
        else if (flag == "--pause-ms") options.pause_ms = static_cast<int>(value);
        else {
            std::fprintf(stderr, "usage: tool_soak [--minutes N] [--kill-every N] [--pause-ms N]\n");
            return 2;
        }
    }
    // The program's name and whole pairs make an odd count. An even one, as 2 for a lone
    // "--minutes", means a flag without a value, which the loop above passed over.
    if (argc % 2 == 0) {
        std::fprintf(stderr, "usage: tool_soak [--minutes N] [--kill-every N] [--pause-ms N]\n");
        return 2;
    }
    vantoril::window::tool_soak::ToolSoak soak;
    return soak.run(options);
}
