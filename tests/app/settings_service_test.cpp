// The window's application object over the real settings file, in a temporary
// per-user configuration folder (no candidate profile).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>

#include "app/app_state.h"
#include "app/composition.h"
#include "storage/profile.h"
#include "storage/settings_first_run.h"
#include "storage/settings_store.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::app {
namespace {

namespace fs = std::filesystem;

using test::names_in;
using test::read_file;
using test::write_file;

// A valid file that needs no migration. Tests find and replace `"version":1` and
// `"next_identity":9,` in this text, so those spellings must stay as they are.
const std::string kTwoWorkspaces =
    R"({"version":1,"next_identity":9,"release_notes_seen":"0.1.3","workspaces":[)"
    R"({"id":1,"name":"Alpha","directory":"/srv/alpha","groups":["R"],"group_ids":[2],"seats":[4]},)"
    R"({"id":3,"name":"Beta","directory":"/srv/beta","groups":["S"],"group_ids":[4],"seats":[2]}]})";

// Gives each test its own configuration and data folders through the XDG variables. The folder
// isn't created in advance, so a test can also see whether the program makes it.
class SettingsServiceTest : public ::testing::Test {
protected:
    // Stops the test before anything is written unless the settings folder resolves inside the
    // temporary home, so a user's real settings are never touched.
    void SetUp() override {
        ASSERT_EQ(storage::get_active_candidate_profile(), nullptr);
        auto dirs = storage::resolve_program_directories();
        ASSERT_TRUE(dirs.has_value());
        folder = dirs->config;
        ASSERT_EQ(folder, fs::path(home.path()) / "config" / "Brinmarsh" / "AgentQuarryden" / "config");
        file = folder / "workspaces.json";
    }

    void create_file(const std::string& text) {
        fs::create_directories(folder);
        write_file(file, text);
    }

    // Builds the application over the real services. The tests look at the outcome of loading
    // right after this call, so the file and its permissions must be in place before it.
    std::unique_ptr<AppState> make() {
        auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        return std::make_unique<AppState>(std::vector<std::string>{"vantoril"}, no_env, compose_services(), nullptr,
                                          nullptr, out, err);
    }

    // `home` must be declared before `env`, whose values are made from its path.
    test::TempDir home;
    test::ScopedEnv env{{"XDG_CONFIG_HOME", (home.path() + "/config").c_str()},
                        {"XDG_DATA_HOME", (home.path() + "/data").c_str()}};
    fs::path folder, file;
    std::ostringstream out, err;
};

// What the user sees when no stored settings were taken, be it that the file is missing or that it
// was refused.
void expect_first_run_workspaces(const AppState& app) {
    auto expected = storage::first_run_settings().workspaces;
    auto shown = app.services.settings->workspaces();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].id, expected[0].id.value());
    // Spelled out instead of taken from `expected`, so that a change to the first-run settings
    // themselves is noticed too.
    EXPECT_EQ(shown[0].name, "KESTRELYN");
    EXPECT_EQ(shown[0].directory, expected[0].directory);
    EXPECT_EQ(app.services.settings->release_notes_seen(), "");
}

TEST_F(SettingsServiceTest, MissingFileGivesFirstRunSettingsAndWritesNothing) {
    auto app = make();
    EXPECT_TRUE(app->storage_writable);
    EXPECT_EQ(app->status_message, "");
    EXPECT_TRUE(app->manager_saving_allowed);
    EXPECT_TRUE(app->discovery_allowed);
    expect_first_run_workspaces(*app);
    EXPECT_EQ(app->services.settings->settings_file_path(), std::optional<fs::path>(file));
    // Loading must not create even the empty folder.
    EXPECT_FALSE(fs::exists(folder));

    // The first save writes the first-run settings.
    ASSERT_TRUE(app->services.settings->save().ok());
    auto saved = storage::parse_workspace_settings(read_file(file));
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved->settings, storage::first_run_settings());
}

// Each case checks that a file that can't be loaded blocks saving, is reported with its reason,
// and keeps its exact bytes.
TEST_F(SettingsServiceTest, UnreadableFileIsKeptAndSavingStaysOff) {
    std::string version_two = kTwoWorkspaces;
    // 11 is the length of `"version":1`. The rest stays valid, so the version alone is the cause
    // of the refusal.
    version_two.replace(version_two.find(R"("version":1)"), 11, R"("version":2)");
    struct Case {
        const char* name;
        std::string bytes;
        mode_t mode;
    };
    // The oversized case is a valid document followed by as many spaces as the limit allows in
    // bytes, so only its size can be refused.
    std::vector<Case> cases = {
        {"not JSON", "{\"version\": 1, oops", 0600},
        {"no version", R"({"workspaces":[]})", 0600},
        {"version 2", version_two, 0600},
        {"over 1 MiB", kTwoWorkspaces + std::string(storage::kSettingsSizeLimit, ' '), 0600},
    };
    // Permissions do not stop the superuser from reading.
    if (::geteuid() != 0) cases.push_back({"no read permission", kTwoWorkspaces, 0200});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        create_file(c.bytes);
        fs::permissions(file, static_cast<fs::perms>(c.mode));
        std::string reason;
        // Mode 0600 has the owner's read bit, so the parser gives the expected reason for the same
        // bytes. Mode 0200 lacks it: the failure comes before parsing, and only the loader can
        // name it.
        if (c.mode & S_IRUSR) {
            auto parsed = storage::parse_workspace_settings(c.bytes);
            ASSERT_FALSE(parsed.ok());
            reason = parsed.error();
        } else {
            reason = storage::load_workspace_settings().error();
        }
        ASSERT_FALSE(reason.empty());

        auto app = make();
        EXPECT_FALSE(app->storage_writable);
        EXPECT_EQ(app->status_message, "Settings were not loaded: " + reason +
                                           ". Saving and manager actions are disabled to preserve the original file.");
        EXPECT_FALSE(app->manager_saving_allowed);
        EXPECT_FALSE(app->discovery_allowed);
        expect_first_run_workspaces(*app);

        // Even a direct save request leaves the file as it was.
        auto saved = app->services.settings->save();
        EXPECT_FALSE(saved.ok());
        // save() answers with the reason the load failed, not with a message of its own.
        EXPECT_EQ(saved.error(), reason);
        // The case with mode 0200 couldn't be read back for the comparison without this.
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(read_file(file), c.bytes);
        // No backup or temporary file may be left beside the original either.
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"workspaces.json"});
    }
}

TEST_F(SettingsServiceTest, SecondInstanceIsToldTheSettingsAreInUse) {
    create_file(kTwoWorkspaces);
    // Held until the test ends, this lock plays the other running instance. The file itself is
    // valid, so the lock is the only reason for the refusal.
    auto other = storage::SettingsFolderLock::acquire(folder);
    ASSERT_TRUE(other.ok()) << other.error();
    auto app = make();
    EXPECT_FALSE(app->storage_writable);
    EXPECT_EQ(app->status_message,
              "Settings were not loaded: Workspace settings are in use by another running instance; close it to save "
              "settings here. Saving and manager actions are disabled to preserve the original file.");
    EXPECT_FALSE(app->services.settings->save().ok());
    EXPECT_EQ(read_file(file), kTwoWorkspaces);
}

TEST_F(SettingsServiceTest, ValidFileIsLoadedAsStored) {
    create_file(kTwoWorkspaces);
    auto app = make();
    EXPECT_TRUE(app->storage_writable);
    EXPECT_EQ(app->status_message, "");
    EXPECT_TRUE(app->manager_saving_allowed);
    auto shown = app->services.settings->workspaces();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].id, 1u);
    EXPECT_EQ(shown[0].name, "Alpha");
    EXPECT_EQ(shown[0].directory, "/srv/alpha");
    EXPECT_EQ(shown[1].id, 3u);
    EXPECT_EQ(shown[1].name, "Beta");
    EXPECT_EQ(shown[1].directory, "/srv/beta");
    EXPECT_EQ(app->services.settings->release_notes_seen(), "0.1.3");
    // Nothing needed migrating, so nothing was written.
    EXPECT_EQ(read_file(file), kTwoWorkspaces);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"workspaces.json"});
}

// A file without its identity counter still loads, and the completed settings are written back
// without a call to save().
TEST_F(SettingsServiceTest, MigratedIdentitiesAreSavedAtOnce) {
    std::string without_counter = kTwoWorkspaces;
    // 18 is the length of `"next_identity":9,` with its comma, so the text left is still valid
    // JSON.
    without_counter.erase(without_counter.find(R"("next_identity":9,)"), 18);
    create_file(without_counter);
    auto before = storage::parse_workspace_settings(without_counter);
    ASSERT_TRUE(before.ok()) << before.error();
    // Makes sure the shortened text really calls for a migration; otherwise the checks below would
    // prove nothing.
    ASSERT_TRUE(before->migrated);

    auto app = make();
    EXPECT_TRUE(app->storage_writable);
    EXPECT_EQ(app->status_message, "");
    auto after = storage::parse_workspace_settings(read_file(file));
    ASSERT_TRUE(after.ok()) << after.error();
    // The file on disk no longer needs migrating, so the next start has nothing to rewrite.
    EXPECT_FALSE(after->migrated);
    // The identities written are the ones the parser gave, so what was shown and what was stored
    // agree.
    EXPECT_EQ(after->settings, before->settings);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"workspaces.json"});
}

}  // namespace
}  // namespace vantoril::app
