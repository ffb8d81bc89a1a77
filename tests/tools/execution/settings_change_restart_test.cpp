// A program killed at every step of a manager's tool call whose effect goes
// to the settings file (a collaboration link, a room move, an agent stop), to
// a plan file (a task field move) or to a provider (an interrupt), the steps
// between that write and the save of the receipt included. After the restart the same call is answered
// as the run that was not killed answers it, and the effect exists once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "base/digests.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "manager/manager_persistence.h"
#include "manager/manager_receipts.h"
#include "manager/runtime/runtime_support.h"
#include "platform/file_replacement.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/json_text.h"
#include "tools/execution/tool_executor.h"
#include "tools/execution/tool_receipts.h"
#include "tools/handlers/agent_control_tool.h"
#include "tools/handlers/collaboration_tool_call.h"
#include "tools/handlers/move_agent_tool.h"
#include "tools/handlers/task_field_tool.h"

namespace vantoril::tools {
namespace {

namespace fs = std::filesystem;
namespace th = tools::handlers;
using manager::ManagerSnapshot;

// One byte each way between the test and the program it kills.
void put(int fd, char c) { (void)!write(fd, &c, 1); }
void take(int fd) {
    char c = 0;
    (void)!read(fd, &c, 1);
}

struct Pipes {
    int marks = -1, walk_go = -1, save_go = -1;
};

// Each effect appends its line to the log once it exists: a settings change
// once its file is written.
void log_effect(const fs::path& log, const std::string& line) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

int count_effects(const fs::path& log, const std::string& line) {
    const std::string text = fs::exists(log) ? vantoril::test::read_file(log) : std::string();
    int n = 0;
    for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1)) ++n;
    return n;
}

// The window as the handlers see it, over a settings file: workspace 1 with
// rooms North (2) and South (3); Boss (9) manages it; Ann (10, North) and
// Bob (11, South) are kept agents. An agent whose start-up is held does not
// come back with the program.
class SettingsHost final : public th::ToolHost {
public:
    SettingsHost(fs::path file, fs::path log, Pipes pipes = {})
        : file_(std::move(file)), log_(std::move(log)), pipes_(pipes) {
        auto read = storage::read_settings(vantoril::test::read_file(file_));
        EXPECT_TRUE(read) << read.error();
        if (read) settings_ = std::move(*read);
        desks_.push_back(desk(9, "Boss"));
        for (const storage::ConversationProfile& p : settings_.conversations)
            if (!p.runtime.startup_disabled) desks_.push_back(desk(p.agent_id, p.name));
    }

    std::vector<th::DeskEntry> desks() const override { return desks_; }
    storage::Workspace* workspace(th::WorkspaceId id) override {
        for (storage::Workspace& w : settings_.workspaces)
            if (w.id.value() == id.value()) return &w;
        return nullptr;
    }
    bool settings_writable() const override { return true; }
    Result<void> save_workspace_settings() override {
        step();
        auto written = platform::write_file_replacing(file_, storage::write_settings_text(settings_));
        if (written) {
            log_effect(log_, "settings");
            for (const std::string& line : unsaved_) log_effect(log_, line);
            unsaved_.clear();
        }
        step();
        return written;
    }
    std::string workspace_revision(const storage::Workspace& w) const override {
        return base::fnv1a_hex_digest(json::write_compact(json::write_to_value(w)));
    }
    th::EffectOutcome execute_move_desk_command(th::WorkspaceId, const th::MoveDeskCommand& command) override {
        storage::ConversationProfile* kept = profile(command.agent_id);
        if (!kept || kept->group_id != command.from_room) return {th::EffectClass::Failed, "Agent name or room changed"};
        unsaved_.push_back("move " + std::to_string(command.agent_id) + " " + std::to_string(command.to_room));
        kept->group_id = command.to_room;
        kept->group = command.to_room == 2 ? 0 : 1;
        if (auto saved = save_workspace_settings(); !saved) return {th::EffectClass::Uncertain, saved.error()};
        return {};
    }
    Result<void> interrupt_desk_turn(th::AgentRun run) override {
        if (!live(run)) return fail(FailureCode::not_found, "gone");
        log_effect(log_, "interrupt " + std::to_string(run.agent.value()));
        return {};
    }
    Result<void> stop_desk_session(th::AgentRun run) override {
        th::DeskEntry* desk = live(run);
        if (!desk) return fail(FailureCode::not_found, "gone");
        desk->stopped = true;
        unsaved_.push_back("stop " + std::to_string(run.agent.value()));
        if (storage::ConversationProfile* kept = profile(run.agent.value())) {
            kept->runtime.startup_disabled = true;
            return save_workspace_settings();
        }
        return {};
    }
    std::optional<th::KeptAgent> kept_agent(th::AgentId agent) const override {
        for (const storage::ConversationProfile& p : settings_.conversations)
            if (p.agent_id == agent.value()) return th::KeptAgent{p.group_id, p.runtime.startup_disabled};
        return std::nullopt;
    }

private:
    static th::DeskEntry desk(std::uint64_t agent, std::string name) {
        return th::DeskEntry{th::AgentId{agent}, 1, th::WorkspaceId{1}, false, std::move(name),
                             providers::ProviderCli::Codex};
    }
    th::DeskEntry* live(th::AgentRun run) {
        for (th::DeskEntry& d : desks_)
            if (d.run() == run && !d.stopped) return &d;
        return nullptr;
    }
    storage::ConversationProfile* profile(std::uint64_t agent) {
        for (storage::ConversationProfile& p : settings_.conversations)
            if (p.agent_id == agent) return &p;
        return nullptr;
    }
    // The program stops here until the test lets it go, when it is stepped.
    void step() {
        if (pipes_.marks < 0) return;
        put(pipes_.marks, 'F');
        take(pipes_.save_go);
    }

    fs::path file_, log_;
    Pipes pipes_;
    storage::Settings settings_;
    std::vector<th::DeskEntry> desks_;
    std::vector<std::string> unsaved_;  // effect lines the next settings write keeps
};

// The same in every run, so that answers naming a revision compare.
storage::Settings first_settings(const fs::path& folder) {
    storage::Settings s;
    s.next_identity = 20;
    s.workspaces.resize(1);
    storage::Workspace& w = s.workspaces[0];
    w.id = storage::WorkspaceId{1};
    w.name = "Main";
    w.directory = folder.string();
    w.groups = {"North", "South"};
    w.group_ids = {storage::GroupId{2}, storage::GroupId{3}};
    w.seats = {4, 4};
    for (auto [agent, name, room] : {std::tuple{10, "Ann", 2}, std::tuple{11, "Bob", 3}}) {
        storage::ConversationProfile p;
        p.agent_id = agent;
        p.name = name;
        p.workspace = 0;
        p.workspace_id = 1;
        p.group = room == 2 ? 0 : 1;
        p.group_id = room;
        p.runtime.restore = true;
        s.conversations.push_back(p);
    }
    return s;
}

manager::AgentRecord named_agent(std::uint64_t id, std::uint64_t room, std::string name) {
    manager::AgentRecord a = manager::testing::live_agent(id, 1, room);
    a.display_name = std::move(name);
    return a;
}

ManagerSnapshot first_state() {
    ManagerSnapshot s = manager::testing::base_state();
    s.groups = {{2, 1, "North"}, {3, 1, "South"}};
    s.agents = {named_agent(9, 2, "Boss"), named_agent(10, 2, "Ann"), named_agent(11, 3, "Bob")};
    s.managers = {manager::testing::workspace_manager(9)};
    s.managers[0].state = manager::ManagerRunState::Running;
    s.receipt_namespaces.push_back({"ns9", 9, false, base::fnv1a_hex_digest("s9")});
    return s;
}

CallerDesk boss() {
    CallerDesk desk;
    desk.agent_id = 9;
    desk.run_generation = 1;
    desk.workspace_id = 1;
    desk.session_identity = "s9";
    return desk;
}

// The rows' own runners act through the host, as the window's do.
ToolHandlers handlers_of(SettingsHost& host) {
    ToolHandlers h;
    h.host = &host;
    return h;
}

// The window tells a started runtime which agents run at their desks.
void observe_desks(manager::runtime::ManagerRuntime& rt, const SettingsHost& host) {
    std::vector<manager::AgentObservation> seen;
    for (const th::DeskEntry& d : host.desks()) {
        manager::AgentObservation o;
        o.agent_id = d.agent_id.value();
        o.workspace_id = 1;
        const auto kept = host.kept_agent(d.agent_id);
        o.group_id = kept ? kept->room : 2;
        o.display_name = d.name;
        o.session_id = "s" + std::to_string(o.agent_id);
        o.generation = d.generation;
        o.observed_at_ms = 1000;
        o.stopped = d.stopped;
        o.busy = false;
        o.dispatch_paused = false;
        seen.push_back(std::move(o));
    }
    manager::runtime::sync_manager_agents(rt, seen, {});
}

bool waits_for_its_intent(const Result<json::Value>& r) {
    return !r && r.code() == FailureCode::busy && r.error() == kPlanIntentSaving;
}

// The answer the caller gets: once the state holding the call's receipt is saved.
std::string answer_text(const manager::runtime::ManagerRuntime& rt, const ToolCall& call,
                        const Result<json::Value>& result) {
    const AppToolReply reply =
        commit_tool_receipt(rt.state, rt.storage_error, 9, "s9", call.call_id, tool_call_digest(call), true,
                            result);
    return reply.outcome_class + " " + (reply.result ? json::write_compact(*reply.result) : reply.error.value_or(""));
}

struct Files {
    fs::path manager, settings, log, workspace;
};

// Journal plans of task 1 in the workspace.
int count_field_plans(const Files& files) {
    int n = 0;
    if (fs::exists(files.workspace / "plans"))
        for (const auto& entry : fs::directory_iterator(files.workspace / "plans"))
            n += vantoril::test::read_file(entry.path()).starts_with("<!-- quarryden-field-move-v1 task=1 ");
    return n;
}

// A tool kind: its call (built from the settings as the caller saw them) and
// how many of its effects the files hold; it must leave one.
struct Row {
    std::string name;
    std::function<ToolCall(SettingsHost&)> call;
    std::function<int(const Files&)> effects;
    bool ends_with_the_run = false;  // an interrupt: the turn it asked for ends with the program
};

std::function<int(const Files&)> logged(std::string line) {
    return [line](const Files& files) { return count_effects(files.log, line); };
}

std::vector<Row> rows() {
    return {
        {"collaboration link",
         [](SettingsHost& host) {
             const std::string revision = host.workspace_revision(*host.workspace(th::WorkspaceId{1}));
             return ToolCall{"link-1", "quarryden_collaboration", json::Value("link-1"),
                             vantoril::test::parse_json(R"({"operation":"add_link","from_agent":"Ann",)"
                                                        R"("to_agent":"Bob","kind":"collaborate","label":"Crane",)"
                                                        R"("expected_revision":")" +
                                                        revision + "\"}")};
         },
         logged("settings")},
        {"room move",
         [](SettingsHost&) {
             return ToolCall{"move-1", "quarryden_move_agent", json::Value("move-1"),
                             vantoril::test::parse_json(
                                 R"({"agent":"Ann","from_room":"North","room":"South","reason":"Tide"})")};
         },
         logged("move 10 3")},
        {"agent stop",
         [](SettingsHost&) {
             return ToolCall{"stop-1", "quarryden_agent", json::Value("stop-1"),
                             vantoril::test::parse_json(R"({"operation":"stop","agent":"Bob","reason":"Shift over"})")};
         },
         logged("stop 11")},
        {"task field move",
         [](SettingsHost&) {
             return ToolCall{"field-1", "quarryden_task_field", json::Value("field-1"),
                             vantoril::test::parse_json(R"({"action":"move_to_plan","task_id":1,)"
                                                        R"("expected_task_revision":1,"field":"description",)"
                                                        R"("title":"Spec one"})")};
         },
         count_field_plans},
        {"agent interrupt",
         [](SettingsHost&) {
             return ToolCall{"halt-1", "quarryden_agent", json::Value("halt-1"),
                             vantoril::test::parse_json(
                                 R"({"operation":"interrupt","agent":"Bob","reason":"Wrong branch"})")};
         },
         logged("interrupt 11"), true},
    };
}


// The program: runs the call as the window's dispatch does (again once its
// intent is saved; answered once its receipt is saved), stopping after each
// pass ('W'), before each manager save ('S') and around each settings write
// ('F') until the test lets it go. 'A' tells that it answered.
[[noreturn]] void run_stepped_program(const Files& files, const ToolCall& call, Pipes pipes) {
    struct HeldSaves final : manager::PlansIndexFiles {
        Pipes pipes;
        Result<manager::PlanIndex> load_plans_index(const fs::path&) const override { return manager::PlanIndex{}; }
        Result<void> write_plans_index(const fs::path&, const manager::PlanIndex&) const override {
            put(pipes.marks, 'S');
            take(pipes.save_go);
            return {};
        }
    };
    auto saves = std::make_shared<HeldSaves>();
    saves->pipes = pipes;
    auto rt = manager::runtime::new_manager_runtime(
        files.manager, manager::PersistenceServices{std::make_shared<manager::testing::FakeNeighbours>(), saves},
        true);
    if (!rt->storage_error.empty()) ::_exit(3);
    SettingsHost host(files.settings, files.log, pipes);
    observe_desks(*rt, host);
    const ToolHandlers handlers = handlers_of(host);
    std::optional<Result<json::Value>> result;
    bool told = false;
    for (;;) {
        const bool settled = manager::runtime::storage_gate_open(*rt) && !rt->dirty && !rt->save_in_flight;
        if (settled && result && !told) {
            put(pipes.marks, 'A');
            told = true;
        }
        if (settled && !result) {
            auto r = execute_quarryden_tool_call(*rt, boss(), call, handlers);
            if (!waits_for_its_intent(r)) {
                if (!r) record_tool_call_outcome(*rt, boss(), call, r.failure());
                result = std::move(r);
            }
        }
        put(pipes.marks, 'W');
        take(pipes.walk_go);
        manager::runtime::advance_saves(*rt);
        // The save's own step is its 'S'; the pass waits for its answer.
        while (rt->save_in_flight) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            manager::runtime::advance_saves(*rt);
        }
    }
}

// The call run to its answer in a program that is not killed.
std::string answer_after_restart(const Files& files, const ToolCall& call) {
    auto rt = manager::runtime::new_manager_runtime(
        files.manager,
        manager::PersistenceServices{std::make_shared<manager::testing::FakeNeighbours>(),
                                     std::make_shared<manager::testing::FakePlansFiles>()},
        true);
    EXPECT_TRUE(rt->storage_error.empty()) << rt->storage_error;
    SettingsHost host(files.settings, files.log);
    observe_desks(*rt, host);
    const ToolHandlers handlers = handlers_of(host);
    auto saved = [&] {
        while (rt->dirty || rt->save_in_flight) {
            manager::runtime::run_manager_dispatch(*rt, 600);
            if (rt->save_in_flight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    Result<json::Value> result = fail("not run");
    for (int saves = 0; saves < 4; ++saves) {
        result = execute_quarryden_tool_call(*rt, boss(), call, handlers);
        if (!waits_for_its_intent(result)) break;
        saved();
    }
    if (!result) record_tool_call_outcome(*rt, boss(), call, result.failure());
    saved();
    return answer_text(*rt, call, result);
}

// New files; the workspace folder is the same for every run, so that the
// settings' revisions compare.
Files fresh_files(const vantoril::test::TempDir& dir, const fs::path& workspace) {
    const fs::path root(dir.path());
    Files files{root / "config" / "manager-state.json", root / "config" / "settings.json", root / "effects.log",
                workspace};
    fs::remove_all(workspace);
    fs::create_directories(workspace);
    vantoril::test::write_file_with_folders(files.manager, manager::write_manager_snapshot(first_state()));
    vantoril::test::write_file_with_folders(files.settings, storage::write_settings_text(first_settings(workspace)));
    return files;
}

TEST(SettingsChangeRestart, AProgramKilledAtAnyStepAnswersTheCallOnceAndLeavesItsEffectOnce) {
    const vantoril::test::TempDir shared;
    const fs::path workspace = fs::path(shared.path()) / "main";
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        // What a run that is not killed answers.
        std::string expected;
        {
            vantoril::test::TempDir dir;
            const Files files = fresh_files(dir, workspace);
            SettingsHost seen(files.settings, files.log);
            expected = answer_after_restart(files, row.call(seen));
            ASSERT_TRUE(expected.starts_with("applied ")) << expected;
            ASSERT_EQ(row.effects(files), 1);
        }
        bool answered_before_kill = false;
        // A kill after the effect, with its intent saved and its receipt not.
        bool killed_between_effect_and_receipt = false;
        for (int kill_at = 1; !answered_before_kill; ++kill_at) {
            ASSERT_LT(kill_at, 60) << "the program never answered";
            vantoril::test::TempDir dir;
            const Files files = fresh_files(dir, workspace);
            SettingsHost seen(files.settings, files.log);
            const ToolCall call = row.call(seen);
            int marks[2], walk_go[2], save_go[2];
            ASSERT_EQ(pipe(marks), 0);
            ASSERT_EQ(pipe(walk_go), 0);
            ASSERT_EQ(pipe(save_go), 0);
            const pid_t program = fork();
            ASSERT_GE(program, 0);
            if (program == 0) run_stepped_program(files, call, Pipes{marks[1], walk_go[0], save_go[0]});
            close(marks[1]);
            int steps = 0;
            for (;;) {
                char c = 0;
                ASSERT_EQ(read(marks[0], &c, 1), 1) << "the program ended at step " << steps;
                if (c == 'A') answered_before_kill = true;
                if (c != 'W' && c != 'S' && c != 'F') continue;
                if (++steps == kill_at || answered_before_kill) break;
                put(c == 'W' ? walk_go[1] : save_go[1], 'g');
            }
            kill(program, SIGKILL);
            int status = 0;
            ASSERT_EQ(waitpid(program, &status, 0), program);
            for (int fd : {marks[0], walk_go[0], walk_go[1], save_go[0], save_go[1]}) close(fd);

            // What the killed program left: an effect only once its intent was saved.
            auto left = manager::read_manager_snapshot(vantoril::test::read_file(files.manager));
            ASSERT_TRUE(left) << left.error();
            const auto found = manager::find_tool_receipt(*left, 9, "ns9", call.call_id);
            const auto* receipt = std::get_if<manager::ToolReceipt>(&found.found);
            if (row.effects(files) > 0) {
                EXPECT_TRUE(receipt) << "killed at step " << kill_at << ": an effect without a saved intent";
                if (receipt && receipt->class_ == manager::ReceiptClass::Uncertain)
                    killed_between_effect_and_receipt = true;
            }

            // The same call after the restart: the unkilled run's answer, the effect once.
            EXPECT_EQ(answer_after_restart(files, call), expected) << "killed at step " << kill_at;
            if (row.ends_with_the_run) {
                EXPECT_LE(row.effects(files), 1) << "killed at step " << kill_at;
            } else {
                EXPECT_EQ(row.effects(files), 1) << "killed at step " << kill_at;
            }
            // And once more, from its receipt.
            const int effects = row.effects(files);
            EXPECT_EQ(answer_after_restart(files, call), expected) << "killed at step " << kill_at;
            EXPECT_EQ(row.effects(files), effects) << "killed at step " << kill_at;
        }
        EXPECT_TRUE(killed_between_effect_and_receipt) << "no kill fell between the effect and its receipt's save";
    }
}

}  // namespace
}  // namespace vantoril::tools
