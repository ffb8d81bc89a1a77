// `vantoril --verify-kiro-acp` end to end: a `kiro-cli` on PATH that runs a
// real ACP agent (the scripted SDK agent, or the real `opencode acp`), a
// crashing one, and none at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "acp_scripted_agent.h"
#include "support/wait.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

// The program's whole standard output on success is this prefix, the session id and the suffix.
// The tests compare it in full, or cut the id out from between the two.
constexpr std::string_view pass_prefix = "KIRO_ACP_HANDSHAKE_PASS: GUI-owned provider initialized and created session ";
constexpr std::string_view pass_suffix = "; no model turn started\n";

// A temporary home, a project folder and a bin folder for the `kiro-cli` wrapper.
struct KiroMachine {
    // `root` has to stay first: members are initialized in declaration order, and the three paths
    // below are built from its path.
    test::TempDir root;
    fs::path home = fs::path(root.path()) / "home";
    fs::path project = fs::path(root.path()) / "project";
    fs::path bin = fs::path(root.path()) / "bin";

    // `project` must exist before `verify` runs, since a failed `cd` there would end the shell
    // before the program starts.
    KiroMachine() {
        for (const auto& folder : {home, project, bin}) fs::create_directories(folder);
    }
    // `kiro-cli` runs `command` with its own arguments appended.
    void install_kiro_cli(const std::string& command) const {
        // The wrapper uses `exec`, so the process started as `kiro-cli` becomes the command itself
        // instead of a shell waiting on it. `command` is pasted in as shell text, so callers quote
        // its words themselves.
        fs::path wrapper = bin / "kiro-cli";
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete before it is made executable and run. A second install replaces the first.
        std::ofstream(wrapper) << "#!/bin/sh\nexec " << command << " \"$@\"\n";
        ::chmod(wrapper.c_str(), 0755);
    }
    // Runs the program's check inside the project folder with only `path` searched.
    test::ProgramRun verify(const std::string& path) const {
        // Home and XDG folders all lie under the temporary root, so settings and data looked up
        // through them come from there and not from the developer's own.
        std::map<std::string, std::string> env = {{"HOME", home.string()},
                                                  {"XDG_CONFIG_HOME", (home / "config").string()},
                                                  {"XDG_DATA_HOME", (home / "data").string()},
                                                  {"XDG_CACHE_HOME", (home / "cache").string()},
                                                  {"XDG_STATE_HOME", (home / "state").string()},
                                                  {"OPENCODE_DISABLE_AUTOUPDATE", "1"},
                                                  {"PATH", path}};
        // The folder and the program go in as `$1` and `$2` (`sh` fills `$0`), so spaces in them
        // need no quoting. `/bin/sh` is absolute, and `cd` and `exec` are built in, so this works
        // even when PATH names no real folder. `exec` makes the exit code the program's own.
        return test::run_program({"/bin/sh", "-c", "cd \"$1\" && exec \"$2\" --verify-kiro-acp", "sh",
                                  project.string(), VANTORIL_PROGRAM},
                                 env);
    }
};

std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

TEST(KiroCheck, PassesWithTheScriptedAgentAsKiroCli) {
    auto node = scripted::require_agent_node();
    if (!node) return;
    KiroMachine machine;
    machine.install_kiro_cli(shell_quoted(*node) + " " + shell_quoted(scripted::agent_script()) + " " +
                             shell_quoted(scripted::node_modules()) + " agent");
    // `bin` comes first, so the wrapper is found before any installed `kiro-cli`.
    auto run = machine.verify(machine.bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, std::string(pass_prefix) + "scripted-1" + std::string(pass_suffix));
    EXPECT_EQ(run.err, "");
}

TEST(KiroCheck, PassesWithTheRealOpenCodeAsKiroCli) {
    fs::path opencode = fs::path(VANTORIL_SOURCE_DIR) / "build/npm/node_modules/.bin/opencode";
    if (!test::require_peer(opencode.string())) return;
    KiroMachine machine;
    machine.install_kiro_cli(shell_quoted(opencode.string()));
    auto run = machine.verify(machine.bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // Both checks must stop the test on failure: the length computed below is unsigned and would
    // wrap around for output shorter than the two fixed parts.
    ASSERT_TRUE(run.out.starts_with(pass_prefix)) << run.out << run.err;
    ASSERT_TRUE(run.out.ends_with(pass_suffix)) << run.out;
    std::string id = run.out.substr(pass_prefix.size(), run.out.size() - pass_prefix.size() - pass_suffix.size());
    EXPECT_FALSE(id.empty());
    // An id with a space, a line break or a semicolon would mean that other text slipped in
    // between the fixed parts.
    EXPECT_EQ(id.find_first_of(" \n;"), std::string::npos) << id;
}

TEST(KiroCheck, FailsWithoutKiroCliOrWhenItDies) {
    KiroMachine machine;
    // This half needs no Node, so it runs before the check for it that may end the test early.
    auto missing = machine.verify("/nonexistent");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "KIRO_ACP_HANDSHAKE_FAILED: Kiro CLI not found\n");

    auto node = scripted::require_agent_node();
    if (!node) return;
    machine.install_kiro_cli(shell_quoted(*node) + " " + shell_quoted(scripted::agent_script()) + " " +
                             shell_quoted(scripted::node_modules()) + " crash-at-start");
    auto died = machine.verify(machine.bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(died.exit_code, 1);
    EXPECT_EQ(died.out, "");
    // Just the first line is fixed here; whatever follows it is not compared.
    EXPECT_TRUE(died.err.starts_with("KIRO_ACP_HANDSHAKE_FAILED: Provider protocol stream ended\n")) << died.err;
}

// A provider that starts and never answers: the check gives up after its
// deadline with the provider's standard error, and leaves nothing running.
TEST(KiroCheck, TimesOutOnASilentProviderAndEndsIt) {
    KiroMachine machine;
    // The marker is both the argument of `sleep` and the means to find that one process again,
    // apart from other sleeps on the machine.
    const std::string marker = test::own_sleep_marker("20");
    // The inner shell writes one line to standard error, then turns into `sleep <marker>`, which
    // is the command line searched for below. Arguments the wrapper appends become the inner
    // shell's positional parameters and are ignored.
    machine.install_kiro_cli("/bin/sh -c 'echo silent provider >&2; exec sleep " + marker + "'");
    auto run = machine.verify(machine.bin.string() + ":/usr/bin:/bin");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("KIRO_ACP_HANDSHAKE_FAILED: GUI-owned handshake/session setup timed out: "))
        << run.err;
    EXPECT_NE(run.err.find("\nsilent provider"), std::string::npos) << run.err;
    // The process may take a moment to vanish after the check returns, so its absence is polled
    // for and not tested once.
    EXPECT_TRUE(test::wait_until([&] { return test::processes_running({"sleep", marker}).empty(); },
                                 std::chrono::seconds(10)))
        << "the provider outlived the check";
}

}  // namespace
}  // namespace vantoril::agents
