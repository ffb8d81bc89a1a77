// The real program's window on a virtual X server with one idle agent: a kept
// Codex agent the program starts at start-up (the npm Codex CLI, its model a
// scripted server on loopback), its handshake done and no turn running. Beside
// it the empty window, measured the same way. Prints the share of one core
// the program takes in each.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "agents/codex/codex_model_server.h"
#include "bench_ratios.h"
#include "features/updates/release_notes.h"
#include "idle_window.h"
#include "storage/settings.h"
#include "storage/settings_store.h"

namespace {

namespace fs = std::filesystem;
using vantoril::bench::Child;
using vantoril::bench::spawn;

const fs::path kCodexCli = fs::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";

// A temporary folder with an empty home/ in it, removed with what it holds.
struct IdleFolder {
    fs::path path;
    IdleFolder() {
        char pattern[] = "/tmp/vantoril-idle-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        path = pattern;
        fs::create_directories(path / "home");
    }
    ~IdleFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// Whether a process below `program` runs Codex's app server.
bool codex_app_server_below(pid_t program) {
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> servers;
    std::error_code error;
    for (fs::directory_iterator it("/proc", error); !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        // Past the command: the state, then the parent.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent) || state == "Z") continue;
        const pid_t pid = std::stoi(name);
        parents[pid] = parent;
        std::ifstream cmdline(it->path() / "cmdline");
        const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (args.find("codex") != std::string::npos && args.find(std::string("app-server\0", 11)) != std::string::npos)
            servers.push_back(pid);
    }
    for (pid_t at : servers)
        for (int depth = 0; at > 1 && depth < 64; ++depth) {
            auto up = parents.find(at);
            if (up == parents.end()) break;
            at = up->second;
            if (at == program) return true;
        }
    return false;
}

bool xvfb_missing(benchmark::State& state) {
    if (fs::exists("/usr/bin/Xvfb")) return false;
    state.SkipWithError("Xvfb (package xvfb) is needed");
    return true;
}

// An empty candidate profile, no desk, nobody at the window.
void BM_IdleWindow_Empty(benchmark::State& state) {
    if (xvfb_missing(state)) return;
    IdleFolder folder;
    if (folder.path.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    vantoril::bench::measure_idle_window(state, folder.path);
}

// One kept Codex agent in the room of the only workspace, started at
// start-up; measured once its app server runs and the program has gone quiet.
void BM_IdleWindow_OneIdleAgent(benchmark::State& state) {
    if (xvfb_missing(state)) return;
    if (!fs::exists(kCodexCli)) {
        state.SkipWithError("the npm Codex CLI (scripts/setup.sh) is needed");
        return;
    }
    IdleFolder folder;
    if (folder.path.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path home = folder.path / "home", profile = folder.path / "profile";
    const std::vector<std::string> env{"PATH=" + (home / "bin").string() + ":/usr/bin:/bin",
                                       // Version checks go to a closed loopback port.
                                       "npm_config_registry=http://127.0.0.1:9"};
    // The program makes the profile's folders; its report is not wanted.
    {
        Child make{spawn({"/bin/sh", "-c",
                          "exec \"$0\" --candidate-profile-root \"$1\" --diagnose-providers >/dev/null",
                          VANTORIL_PROGRAM, profile.string()},
                         {"HOME=" + home.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"})};
        int status = 0;
        ::waitpid(make.pid, &status, 0);
        make.pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the candidate profile could not be made");
            return;
        }
    }
    // The model the agent would ask, never asked while it is idle.
    vantoril::test::ScriptedModelServer model{"The harbour lights are on"};
    fs::create_directories(home / "bin");
    fs::create_symlink(kCodexCli, home / "bin" / "codex");
    const fs::path codex_home = profile / "data" / "provider-defaults" / "codex-0";
    fs::create_directories(codex_home);
    std::ofstream(codex_home / "config.toml")
        << "model = \"mock-model\"\nmodel_provider = \"mock_provider\"\napproval_policy = \"never\"\n"
           "sandbox_mode = \"read-only\"\n\n[model_providers.mock_provider]\nname = \"Mock\"\n"
           "base_url = \"http://127.0.0.1:"
        << model.port() << "/v1\"\nwire_api = \"responses\"\nrequest_max_retries = 0\nstream_max_retries = 0\n";
    const fs::path project = home / "projects" / "harbour";
    fs::create_directories(project);

    vantoril::storage::Settings settings;
    settings.release_notes_seen = std::string(vantoril::window::kCurrentReleaseVersion);
    settings.next_identity = 20;
    vantoril::storage::Workspace workspace;
    workspace.id = vantoril::storage::WorkspaceId{10};
    workspace.name = "Harbour";
    workspace.directory = project.string();
    workspace.groups = {"Docks"};
    workspace.group_ids = {vantoril::storage::GroupId{11}};
    workspace.seats = {4};
    settings.workspaces = {workspace};
    vantoril::storage::ConversationProfile kept;
    kept.agent_id = 7;
    kept.name = "Codex 7";
    kept.workspace_id = 10;
    kept.group_id = 11;
    kept.runtime.restore = true;
    settings.conversations = {kept};
    if (!vantoril::storage::save_settings_file(profile / "config" / "workspaces.json", settings).ok()) {
        state.SkipWithError("the settings could not be written");
        return;
    }
    // Idle: the app server runs and no turn has asked the model.
    vantoril::bench::measure_idle_window(state, folder.path, env, [&](pid_t program) {
        return model.responses_served() == 0 && codex_app_server_below(program);
    });
}

}  // namespace

// One long measurement each is enough: the idle program's ticks are few and whole.
BENCHMARK(BM_IdleWindow_Empty)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(1);
BENCHMARK(BM_IdleWindow_OneIdleAgent)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(1);

int main(int argc, char** argv) {
    std::vector<char*> args = vantoril::bench::with_default_flags(argc, argv);
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double empty = reporter.counter("BM_IdleWindow_Empty", "core_percent");
    const double agent = reporter.counter("BM_IdleWindow_OneIdleAgent", "core_percent");
    std::printf("\nThe program's window left alone on Xvfb (user + system CPU over 20 s):\n");
    if (empty >= 0) std::printf("%-58s %6.2f%%\n", "empty profile: share of one core", empty);
    if (agent >= 0) {
        std::printf("%-58s %6.2f%%  (goal <= 2%%: %s)\n", "one idle Codex agent: share of one core", agent,
                    agent <= 2.0 ? "met" : "not met");
    }
    benchmark::Shutdown();
    return 0;
}
