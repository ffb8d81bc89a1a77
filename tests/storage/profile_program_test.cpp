/*
 * Runs the real program in child processes against throwaway directories and compares its exit
 * code, its output and the files it leaves. Each test owns a ProgramSandbox, whose run() hands a
 * root to the program under a controlled environment. A start that gets past the profile is
 * recognised by expect_window_reached; a refused one gives exit code 2 and one exact line on
 * stderr. Several tests run the program more than once on one root, because the first run makes
 * the profile that a later run reopens, refuses or tidies.
 */
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include <gtest/gtest.h>

#include "storage/profile.h"
#include "support/files.h"
#include "support/run_program.h"

// The real program with --candidate-profile-root, end to end.
namespace vantoril::storage {
namespace {

namespace fs = std::filesystem;

// Past the profile the program goes on to its window, which cannot open
// without a display: exit code 1 and one "Error: " line.
void expect_window_reached(const test::ProgramRun& run) {
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err.rfind("Error: ", 0), 0u) << run.err;
    // The first newline must also be the last character, so a second line or a missing newline
    // fails. For empty text both sides come to the same value, and it is the prefix check above
    // that rejects it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
}

// The members depend on their order: base is computed from temp, and env from base.
struct ProgramSandbox {
    test::TempDir temp;
    // With links resolved here, the root passed to the program is already in the spelling that the
    // identity file check compares.
    fs::path base = fs::canonical(temp.path());
    // HOME lies inside the sandbox, so the default storage that a root must stay out of is there
    // too. The display variables are emptied so that the window step fails on a desktop machine as
    // well.
    std::map<std::string, std::string> env{
        {"HOME", (base / "home").string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""},
        {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

    test::ProgramRun run(const fs::path& root, std::vector<std::string> more = {}) const {
        std::vector<std::string> argv{VANTORIL_PROGRAM, "--candidate-profile-root", root.string()};
        argv.insert(argv.end(), more.begin(), more.end());
        return test::run_program(argv, env);
    }
};

// A file that cannot be opened gives an empty string rather than a failure, so callers compare
// with a known, non-empty text.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CandidateProfileProgram, CreatesTheProfileAndReopensIt) {
    ProgramSandbox sandbox;
    fs::path root = sandbox.base / "candidate";
    auto first = sandbox.run(root);
    expect_window_reached(first);
    EXPECT_EQ(first.out, "");
    std::string identity = read_text(root / "profile.json");
    EXPECT_EQ(identity.rfind("{\"version\":1,\"id\":\"", 0), 0u) << identity;
    EXPECT_NE(identity.find("\"root\":\"" + root.string() + "\"}"), std::string::npos) << identity;
    for (const char* dir : {"config", "data", "scratch"}) EXPECT_TRUE(fs::is_directory(root / dir)) << dir;

    expect_window_reached(sandbox.run(root));
    // The same bytes after a second start show that the stored id was kept and not made anew.
    EXPECT_EQ(read_text(root / "profile.json"), identity);

    // With a profile the demo run gets past its check and reaches the window.
    expect_window_reached(sandbox.run(root, {"--demo-smoke"}));
}

TEST(CandidateProfileProgram, RefusedRoots) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& base)> setup;
        std::string err;
    };
    const Case cases[] = {
        {"group permissions",
         [](const fs::path& b) {
             // The mode is set by chmod after creation, since the umask would filter a mode given
             // at creation.
             fs::create_directory(b / "p");
             ::chmod((b / "p").c_str(), 0750);
             return b / "p";
         },
         "Candidate directory must have its private owner-only permissions\n"},
        {"other permissions",
         [](const fs::path& b) {
             // 0704 leaves the group bits clear, so a check of the group alone would accept it.
             fs::create_directory(b / "p");
             ::chmod((b / "p").c_str(), 0704);
             return b / "p";
         },
         "Candidate directory must have its private owner-only permissions\n"},
        {"inside the default storage", [](const fs::path& b) { return b / "home/.config"; },
         "Candidate profile must be separate from default profile storage\n"},
        {"private folder that is no profile",
         [](const fs::path& b) {
             // 0700 satisfies the permission rule, which leaves the missing profile as the reason
             // for refusal.
             fs::create_directory(b / "p");
             ::chmod((b / "p").c_str(), 0700);
             return b / "p";
         },
         "Existing folder is not a candidate profile; choose a new directory\n"},
        {"root folder", [](const fs::path&) { return fs::path("/"); },
         "Candidate profile needs a private directory\n"},
    };
    for (const auto& c : cases) {
        ProgramSandbox sandbox;
        fs::create_directories(sandbox.base / "home/.config");
        auto run = sandbox.run(c.setup(sandbox.base));
        EXPECT_EQ(run.exit_code, 2) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
    }
}

TEST(CandidateProfileProgram, RootOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
    ProgramSandbox sandbox;
    fs::path root = sandbox.base / "p";
    expect_window_reached(sandbox.run(root));
    ASSERT_TRUE(fs::is_regular_file(root / "profile.json"));
    // The permission bits stay as the program made them, so here the message comes from the owner
    // alone.
    ASSERT_EQ(::chown(root.c_str(), 12345, 12345), 0);
    auto run = sandbox.run(root);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "Candidate directory must have its private owner-only permissions\n");
}

// A process killed mid-write leaves its temporary file beside the target; the
// next start removes it under the profile's lock before reading any state.
// Names that only look alike, folders and links of such names, and files in
// folders a provider or the user owns stay.
TEST(CandidateProfileProgram, StartRemovesTheTemporariesAKilledWriterLeftAndNothingElse) {
    ProgramSandbox sandbox;
    fs::path root = sandbox.base / "p";
    expect_window_reached(sandbox.run(root));
    for (const char* dir : {"data/dictation", "data/providers/codex/node_modules", "data/provider-defaults/codex-0"})
        fs::create_directories(root / dir);
    const char* const leftovers[] = {
        "config/.tmpAb3xYz",  // settings, manager state, plans index, discovery journal
        "config/.tmp000000",
        "config/workspace-discovery.json.AbCdEfGh-_0.tmp",  // the journal's earlier writer
        "data/dictation/.tmpq1w2e3",
        "data/providers/codex/.tmpZ9y8X7",
        "data/providers/codex/.active-version.0123456789abcdef.tmp",  // the earlier provider version writer
    };
    // Each name misses in one respect: five or seven characters after .tmp instead of six, a dash
    // among them, extra text around it, eight characters where the journal form above has eleven,
    // capital hex digits, or a folder that is not swept.
    const char* const kept[] = {
        "config/.tmpAb3xY",
        "config/.tmpAb3xYz1",
        "config/.tmpAb-xYz",
        "config/x.tmpAb3xYz",
        "config/.tmpAb3xYz.json",
        "config/manager-state.json.tmp",
        "config/workspace-discovery.json.AbCdEfGh.tmp",
        "config/.active-version.0123456789abcdef.tmp",
        "data/providers/codex/.active-version.0123456789ABCDEF.tmp",
        "data/.tmpAb3xYz",
        "data/providers/.tmpAb3xYz",
        "data/providers/codex/node_modules/.tmpAb3xYz",
        "data/provider-defaults/codex-0/.tmpAb3xYz",
        "scratch/.tmpAb3xYz",
    };
    for (const char* name : leftovers) test::write_file(root / name, "partial");
    for (const char* name : kept) test::write_file(root / name, "mine");
    // Both names have six letters after .tmp, so it is their file type that must save them. The
    // link points at an existing regular file, which a check that followed links would take for a
    // leftover.
    fs::create_directory(root / "config/.tmpFolder");
    fs::create_symlink(root / "scratch/.tmpAb3xYz", root / "config/.tmpLinked");

    expect_window_reached(sandbox.run(root));
    for (const char* name : leftovers) EXPECT_FALSE(fs::exists(root / name)) << name;
    for (const char* name : kept) EXPECT_EQ(read_text(root / name), "mine") << name;
    EXPECT_TRUE(fs::is_directory(root / "config/.tmpFolder"));
    EXPECT_TRUE(fs::is_symlink(root / "config/.tmpLinked"));
}

// A child process opens the profile and holds it until told to end or killed;
// meanwhile the program is refused, and afterwards it gets the profile.
TEST(CandidateProfileProgram, SecondProcessIsRefusedWhileTheFirstHoldsIt) {
    ProgramSandbox sandbox;
    fs::path root = sandbox.base / "p";
    for (bool kill_it : {false, true}) {
        SCOPED_TRACE(kill_it ? "first killed" : "first ended");
        // ready carries one byte once the child has tried to open the profile; release keeps the
        // child blocked until the parent closes its end.
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // opened has to stay in scope until the child exits, because the child holds the
            // profile through it.
            auto opened = open_candidate_profile(root.string());
            char ok = opened.ok() ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            // No byte is ever sent: the read returns at end of file, which needs the child's own
            // copy of the write end closed first.
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(ok, 'y');

        auto refused = sandbox.run(root);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_EQ(refused.err, "Candidate profile is already open\n");

        // The signal goes out before the pipe is closed; in the other order the child could end
        // normally and fail the WIFSIGNALED check.
        if (kill_it) ::kill(pid, SIGKILL);
        ::close(release[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(WIFSIGNALED(status), kill_it);

        expect_window_reached(sandbox.run(root));
    }
}

}  // namespace
}  // namespace vantoril::storage
