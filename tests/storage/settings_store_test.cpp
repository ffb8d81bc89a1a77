/*
 * Checks loading and saving of the settings file on a real file system, including broken files,
 * refused and failed saves, killed writers and competing processes. The fixture gives each test a
 * fresh configuration folder and works on explicit paths, while the SettingsStorePaths tests find
 * the folder through the environment. A save is seen to create a temporary file, write it and then
 * rename it over the target, and the tests look at the folder after interruptions at those steps.
 * Child processes are used where a test must die, be limited or compete for the folder's lock.
 */
#include "storage/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "settings_builders.h"
#include "storage/settings_first_run.h"
#include "storage/settings_json.h"
#include "storage/settings_validation.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::storage {
namespace {

namespace fs = std::filesystem;

using test::names_in;
using test::read_file;
using test::write_file;

// A minimal valid document.
const std::string kMinimal =
    R"({"version":1,"next_identity":5,"workspaces":[{"id":1,"name":"W","directory":"/w","groups":["R"],"group_ids":[2],"seats":[4]}]})";

// Members are initialised in the order they are declared, so dir must come before folder and
// folder before file. SetUp creates only the folder; a test that needs a settings file writes it
// itself.
struct StoreTest : ::testing::Test {
    test::TempDir dir;
    fs::path folder = fs::path(dir.path()) / "config";
    fs::path file = folder / "workspaces.json";
    void SetUp() override { fs::create_directories(folder); }
};

// A missing file is a normal first run: the defaults are returned, migrated stays false, and the
// file first appears when something is saved.
TEST_F(StoreTest, MissingFileGivesFirstRunSettingsAndWritesNothing) {
    auto loaded = load_settings_file(file);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_FALSE(loaded->migrated);
    EXPECT_EQ(loaded->settings, first_run_settings());
    EXPECT_TRUE(names_in(folder).empty());
}

// The limit itself is allowed and one byte more is refused, both for a file and for text already
// in memory.
TEST_F(StoreTest, SizeLimitIsCheckedBeforeReading) {
    struct Case {
        std::size_t size;
        bool accepted;
    } cases[] = {{kSettingsSizeLimit, true}, {kSettingsSizeLimit + 1, false}};
    for (const auto& c : cases) {
        // JSON allows trailing blanks, so the padding changes the size and nothing else.
        std::string text = kMinimal + std::string(c.size - kMinimal.size(), ' ');
        write_file(file, text);
        auto loaded = load_settings_file(file);
        EXPECT_EQ(loaded.ok(), c.accepted) << c.size;
        if (!c.accepted) {
            EXPECT_EQ(loaded.error(), "Workspace settings exceed 1 MiB");
        }
        EXPECT_EQ(parse_workspace_settings(text).ok(), c.accepted);
    }
    // Over the limit the content is never looked at.
    write_file(file, std::string(kSettingsSizeLimit + 1, '{'));
    // The braces are broken JSON, so a size error here proves that the parser was not reached.
    EXPECT_EQ(load_settings_file(file).error(), "Workspace settings exceed 1 MiB");
}

TEST_F(StoreTest, LoadOutcomes) {
    struct Case {
        const char* name;
        std::string text;
        const char* error_prefix;  // nullptr: loads
        bool migrated;
    } cases[] = {
        {"valid", kMinimal, nullptr, false},
        {"no version", R"({"next_identity":5})", "missing field `version` at line 1 column", false},
        {"version 2",
         R"({"version":2,"next_identity":5,"workspaces":[{"id":1,"name":"W","directory":"/w","groups":["R"],"group_ids":[2],"seats":[4]}]})",
         "Unsupported settings version, identity counter, or workspace/profile limit exceeded", false},
        {"no next_identity",
         R"({"version":1,"workspaces":[{"id":1,"name":"W","directory":"/w","groups":["R"],"group_ids":[2],"seats":[4]}]})",
         nullptr, true},
        {"unknown key", R"({"future":[1,{"a":2}],)" + kMinimal.substr(1), nullptr, false},
        {"broken JSON", R"({"version":1,)", "EOF while parsing a value", false},
    };
    // A missing version is an error, but a missing next_identity is not: the migration sets the
    // counter above the largest id, 2, and that repair is what migrated reports. An unknown key is
    // ignored and does not count as a repair.
    for (const auto& c : cases) {
        write_file(file, c.text);
        auto loaded = load_settings_file(file);
        if (c.error_prefix) {
            ASSERT_FALSE(loaded.ok()) << c.name;
            // rfind from position 0 can match only at the start, so this tests a prefix and leaves
            // the line and column in the message free.
            EXPECT_EQ(loaded.error().rfind(c.error_prefix, 0), 0u) << c.name << ": " << loaded.error();
            EXPECT_EQ(read_file(file), c.text) << "a failed load changes nothing";
        } else {
            ASSERT_TRUE(loaded.ok()) << c.name << ": " << loaded.error();
            EXPECT_EQ(loaded->migrated, c.migrated) << c.name;
        }
    }
}

// Only a missing file may count as a first run. If a failed read did too, the next save could
// replace the user's settings with defaults.
TEST_F(StoreTest, UnreadableFileIsAFailureNotFirstRun) {
    fs::create_directories(file);  // a folder where the file should be
    auto loaded = load_settings_file(file);
    ASSERT_FALSE(loaded.ok());
    EXPECT_NE(loaded.error().find("(os error "), std::string::npos) << loaded.error();
}

// Unknown keys are tolerated but not carried along, so saving a document with a key this code does
// not know drops it.
TEST_F(StoreTest, UnknownKeyIsGoneAfterTheNextSave) {
    write_file(file, R"({"future":true,)" + kMinimal.substr(1));
    auto loaded = load_settings_file(file);
    ASSERT_TRUE(loaded.ok());
    ASSERT_TRUE(save_settings_file(file, loaded->settings).ok());
    EXPECT_EQ(read_file(file).find("future"), std::string::npos);
}

// Documents without a session history get one from their conversations. Here t1 and t2 are taken
// in order, the second t1 is skipped so that the label of the first stays, and the empty thread id
// gives no entry. An empty list that is present is a valid answer and is kept.
TEST_F(StoreTest, SessionHistoryIsRebuiltOnlyWhenTheKeyIsMissing) {
    const std::string conversations =
        R"("conversations":[)"
        R"({"agent_id":7,"workspace_id":1,"group_id":2,"name":"Alice","workspace":0,"group":0,"thread_id":"t1","allow_edits":true,"coordination":false},)"
        R"({"agent_id":8,"workspace_id":1,"group_id":2,"provider":"Claude","name":"Bob","workspace":0,"group":0,"thread_id":"t2","allow_edits":true,"coordination":false},)"
        R"({"agent_id":9,"workspace_id":1,"group_id":2,"name":"Alice again","workspace":0,"group":0,"thread_id":"t1","allow_edits":true,"coordination":false},)"
        R"({"agent_id":10,"workspace_id":1,"group_id":2,"name":"Fresh","workspace":0,"group":0,"thread_id":"","allow_edits":true,"coordination":false}])";
    // The closing brace is cut off so that each parse below can add its own ending, with or
    // without the history key.
    std::string base = kMinimal.substr(0, kMinimal.size() - 1) + "," + conversations;
    // The agent ids run up to 10, so the counter must be 11. With 5 the migration would raise it
    // and set migrated by itself, hiding whether the rebuilt history does so. The 17 is the length
    // of the text being replaced.
    base.replace(base.find(R"("next_identity":5)"), 17, R"("next_identity":11)");

    auto rebuilt = parse_workspace_settings(base + "}");
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
    EXPECT_TRUE(rebuilt->migrated);
    const auto& history = rebuilt->settings.session_history;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].label, "Alice");
    EXPECT_EQ(history[0].session_id, "t1");
    EXPECT_EQ(history[1].label, "Bob");
    EXPECT_EQ(history[1].provider, ProviderCli::ClaudeCode);
    EXPECT_TRUE(validate_settings(rebuilt->settings).ok());

    auto kept = parse_workspace_settings(base + R"(,"session_history":[]})");
    ASSERT_TRUE(kept.ok()) << kept.error();
    EXPECT_FALSE(kept->migrated);
    EXPECT_TRUE(kept->settings.session_history.empty());
}

// The saved bytes equal write_settings_text with no newline added, and loading them gives the same
// settings with nothing to migrate.
TEST_F(StoreTest, SavedFileLayout) {
    Settings s = testing::make_settings();
    s.account_environments[10] = "windows";
    s.account_environments[2] = "wsl:debian";
    ASSERT_TRUE(save_settings_file(file, s).ok());
    std::string text = read_file(file);
    EXPECT_EQ(text, write_settings_text(s));
    EXPECT_NE(text.back(), '\n');
    // Keys are ordered as numbers: 2 stands before 10, although as text "10" would sort first.
    EXPECT_NE(text.find("  \"account_environments\": {\n    \"2\": \"wsl:debian\",\n    \"10\": \"windows\"\n  },"),
              std::string::npos);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"workspaces.json"});
    auto back = load_settings_file(file);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->settings, s);
    EXPECT_FALSE(back->migrated);
}

// A save can be refused for its content, its size or its path, and in each case the file already
// there stays byte for byte the same.
TEST_F(StoreTest, RefusedSavesLeaveTheOldFileAndNoTemporaryFile) {
    write_file(file, kMinimal);
    Settings invalid = testing::make_settings();
    invalid.version = 2;
    EXPECT_EQ(save_settings_file(file, invalid).error(),
              "Unsupported settings version, identity counter, or workspace/profile limit exceeded");
    Settings huge = testing::make_settings();
    // This one string already fills the whole limit, so the JSON around it takes the text over.
    huge.release_notes_seen.assign(kSettingsSizeLimit, 'x');
    EXPECT_EQ(save_settings_file(file, huge).error(), "Workspace settings exceed 1 MiB");
    // The settings are valid here, so the refusal is due to the path, a bare file name with no
    // folder part.
    EXPECT_EQ(save_settings_file("workspaces.json", testing::make_settings()).error(), "Invalid settings path");
    EXPECT_EQ(read_file(file), kMinimal);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"workspaces.json"});
}

TEST_F(StoreTest, FailedReplaceLeavesNoTemporaryFile) {
    fs::create_directories(file / "occupied");  // rename over a non-empty folder fails
    auto saved = save_settings_file(file, testing::make_settings());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().rfind("failed to persist temporary file: ", 0), 0u) << saved.error();
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"workspaces.json"});
}

// Runs `body` in a child process and returns its wait status.
template <class F>
int in_child(F body) {
    // The child works on a copy of the process, so the limits, signal settings and hooks that body
    // installs never reach the tests that follow.
    pid_t pid = ::fork();
    if (pid == 0) {
        // If body returns, the child must leave at once; otherwise it would go on running the test
        // program beside its parent.
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw wait status. Callers must check WIFEXITED or WIFSIGNALED before they read an
    // exit code or a signal from it.
    return status;
}

TEST_F(StoreTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    write_file(file, kMinimal);
    // The size limit needs a child because a lowered hard limit cannot normally be raised again.
    int status = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Files may not grow beyond 100 bytes, less than the settings need. With SIGXFSZ ignored,
        // the write returns an error instead of ending the process, so the save has to handle it.
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto saved = save_settings_file(file, testing::make_settings());
        ::_exit(saved.ok() ? 1 : saved.error().find("(os error ") != std::string::npos ? 0 : 2);
    });
    ASSERT_TRUE(WIFEXITED(status));
    // The child exits with 0 if the save failed with a system error, 1 if it succeeded and 2 if it
    // failed in some other way.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(file), kMinimal);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"workspaces.json"});
}

// The hook receives only the step, so the step to die at is passed through this variable. Each
// child sets its own copy before it installs the hook.
SaveStep kill_at = SaveStep::temporary_created;
void kill_when_reached(SaveStep step) {
    // SIGKILL cannot be caught, so no destructor or cleanup runs, just as in a sudden crash.
    if (step == kill_at) ::kill(::getpid(), SIGKILL);
}

// The rename is the point of change: a writer killed before it leaves the old settings, one killed
// after it leaves the new ones, and a half-written file is never what a load finds.
TEST_F(StoreTest, WriterKilledBetweenStepsLeavesTheOldOrTheNewFile) {
    const Settings old_settings = testing::make_settings();
    Settings new_settings = old_settings;
    new_settings.workspaces[0].name = "Renamed";
    struct Case {
        SaveStep step;
        bool new_expected;
    } cases[] = {{SaveStep::temporary_created, false}, {SaveStep::written, false}, {SaveStep::replaced, true}};
    for (const auto& c : cases) {
        // Saving the old settings again makes each case independent of what the previous child
        // left.
        ASSERT_TRUE(save_settings_file(file, old_settings).ok());
        int status = in_child([&] {
            kill_at = c.step;
            set_save_step_hook(&kill_when_reached);
            (void)save_settings_file(file, new_settings);
        });
        // A child that never reached its step would exit normally and fail here, so this also
        // proves that the hook was called.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        auto loaded = load_settings_file(file);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ(loaded->settings, c.new_expected ? new_settings : old_settings);
        for (const auto& name : names_in(folder))
            if (name != "workspaces.json") fs::remove(folder / name);  // a killed writer's leftover
    }
}

TEST_F(StoreTest, TemporaryFileIsNamedTmpAndSixLettersOrDigits) {
    // The hook is a lambda without captures, so it reaches its data through statics. These outlive
    // the test and are set afresh at its start.
    static std::vector<std::string> seen;
    static fs::path watched;
    watched = folder;
    seen.clear();
    set_save_step_hook([](SaveStep step) {
        if (step == SaveStep::temporary_created) seen = names_in(watched);
    });
    auto saved = save_settings_file(file, testing::make_settings());
    // The hook is removed before the first ASSERT, since a failed one returns early and would
    // leave it active for later tests.
    set_save_step_hook(nullptr);
    ASSERT_TRUE(saved.ok());
    // The target does not exist yet at that step, so the temporary file is the only entry.
    ASSERT_EQ(seen.size(), 1u);
    const std::string& name = seen[0];
    ASSERT_EQ(name.size(), 10u) << name;
    EXPECT_EQ(name.substr(0, 4), ".tmp");
    // isalnum is undefined for negative values, which a plain char can have, hence the cast.
    for (char ch : name.substr(4)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << name;
}

// The lock excludes a second holder even within one process, and save_settings_file has to get it
// as well. first must stay alive to the end, because the lock lasts as long as it does.
TEST_F(StoreTest, SecondHolderOfTheFolderIsToldTheSettingsAreInUse) {
    auto first = SettingsFolderLock::acquire(folder);
    ASSERT_TRUE(first.ok()) << first.error();
    auto second = SettingsFolderLock::acquire(folder);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), kSettingsInUse);
    write_file(file, kMinimal);
    EXPECT_EQ(save_settings_file(file, testing::make_settings()).error(), kSettingsInUse);
    EXPECT_EQ(read_file(file), kMinimal);
}

TEST(SettingsStorePaths, ConfigurationFolderAndLockAcrossProcesses) {
    test::TempDir dir;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto path = settings_file_path();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_EQ(path->filename(), "workspaces.json");
    EXPECT_EQ(path->parent_path().string().rfind(dir.path(), 0), 0u);

    // Loading through the default path takes the folder's lock and keeps it for this process, so
    // the save below still works while the other process is turned away.
    auto first = load_workspace_settings();
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(save_workspace_settings(first->settings).ok());
    // Another process sharing the folder refuses to load and to save.
    auto second = test::run_program({"/proc/self/exe", "--gtest_filter=SettingsStorePaths.SecondInstance"},
                                    {{"XDG_CONFIG_HOME", dir.path()}, {"VANTORIL_SETTINGS_SECOND_INSTANCE", "1"}});
    EXPECT_EQ(second.exit_code, 0) << second.out;
    // Exit code 0 is not enough: a skipped helper also ends with 0, but then no test is counted as
    // passed.
    EXPECT_NE(second.out.find("[  PASSED  ] 1 test"), std::string::npos) << second.out;
    auto reloaded = reload_workspace_settings();
    ASSERT_TRUE(reloaded.ok()) << reloaded.error();
    EXPECT_EQ(*reloaded, first->settings);
    ::unsetenv("XDG_CONFIG_HOME");
}

// Outside a profile the configuration folder's lock guards the default
// storage: its first holder clears what a killed writer left, and only that;
// while another process holds it, nothing is removed.
TEST(SettingsStorePaths, TheLocksFirstHolderRemovesAKilledWritersTemporaries) {
    test::TempDir dir;
    const fs::path config_home = fs::path(dir.path()) / "config", data_home = fs::path(dir.path()) / "data";
    const fs::path config = config_home / "Brinmarsh/AgentQuarryden/config";
    const fs::path data = data_home / "Brinmarsh/AgentQuarryden/data";
    fs::create_directories(config);
    fs::create_directories(data / "dictation");
    const fs::path leftovers[] = {config / ".tmpAb3xYz", data / "dictation" / ".tmpq1w2e3"};
    // These must survive: a name with five characters after .tmp instead of six, a name of another
    // form, and a matching name in a folder that is not cleared.
    const fs::path kept[] = {config / ".tmpAb3xY", config / "workspaces.json.tmp", data / ".tmpAb3xYz"};
    for (const auto& f : leftovers) write_file(f, "partial");
    for (const auto& f : kept) write_file(f, "mine");
    const auto start = [&] {
        return test::run_program({"/proc/self/exe", "--gtest_filter=SettingsStorePaths.LoadHelper"},
                                 {{"XDG_CONFIG_HOME", config_home.string()},
                                  {"XDG_DATA_HOME", data_home.string()},
                                  {"VANTORIL_SETTINGS_LOAD_HELPER", "1"}});
    };
    {
        // The block limits the lock's life. It is released at the closing brace, before the second
        // run starts.
        auto held = SettingsFolderLock::acquire(config);
        ASSERT_TRUE(held.ok()) << held.error();
        auto refused = start();
        // The helper passes even though its load is refused, since it ignores the result. The line
        // shows only that it ran; the leftovers still being there shows that it cleared nothing.
        EXPECT_NE(refused.out.find("[  PASSED  ] 1 test"), std::string::npos) << refused.out;
        for (const auto& f : leftovers) EXPECT_TRUE(fs::exists(f)) << f;
    }
    // With the lock free, the helper becomes its first holder and clears both leftovers.
    auto run = start();
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
    for (const auto& f : kept) EXPECT_EQ(read_file(f), "mine") << f;
}

// Runs only as the second process of the test above.
TEST(SettingsStorePaths, LoadHelper) {
    // Without this guard an ordinary test run would load from the user's own configuration folder.
    // The variable is set only by the test that starts this process.
    if (!::getenv("VANTORIL_SETTINGS_LOAD_HELPER")) GTEST_SKIP() << "helper of another test";
    (void)load_workspace_settings();
}

// Runs only as the second process of the test above.
TEST(SettingsStorePaths, SecondInstance) {
    if (!::getenv("VANTORIL_SETTINGS_SECOND_INSTANCE")) GTEST_SKIP() << "helper of another test";
    auto loaded = load_workspace_settings();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), kSettingsInUse);
    // The first-run settings are valid, so only the lock can be the reason for the refusal.
    auto saved = save_workspace_settings(first_run_settings());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), kSettingsInUse);
}

}  // namespace
}  // namespace vantoril::storage
