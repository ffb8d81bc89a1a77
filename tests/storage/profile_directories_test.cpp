/*
 * Checks which folders the program uses for configuration, data and work, first with no candidate
 * profile active and then with one. The tests without a profile run in the test process and assert
 * up front that none is active there. A process can select a profile once and is refused a second
 * time, so the last test does its selecting through in_child. Its findings come back as one text
 * report, which is compared as a whole.
 */
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "platform/private_files.h"
#include "storage/profile.h"
#include "storage/settings_first_run.h"
#include "support/in_child.h"
#include "support/run_program.h"

namespace vantoril::storage {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

TEST(ProgramDirectories, PerUserFoldersWithoutAProfile) {
    ASSERT_EQ(get_active_candidate_profile(), nullptr);
    struct Case {
        const char* home;
        const char* config;
        const char* data;
        std::optional<std::string> config_dir, data_dir;  // local data equals data
    };
    const std::string app = "/Brinmarsh/AgentQuarryden";
    // An XDG value counts when it is an absolute path: "" and "rel/c" give the same folders as an
    // unset variable, so with HOME=/h the configuration falls back to /h/.config. HOME is needed
    // just for that fallback. With both XDG values set it may be missing, but with one of them set
    // the whole result is missing, not half filled.
    const Case cases[] = {
        {"/h", nullptr, nullptr, "/h/.config" + app + "/config", "/h/.local/share" + app + "/data"},
        {"/h", "/c", "/d", "/c" + app + "/config", "/d" + app + "/data"},
        {"/h", "/c", nullptr, "/c" + app + "/config", "/h/.local/share" + app + "/data"},
        {"/h", nullptr, "/d", "/h/.config" + app + "/config", "/d" + app + "/data"},
        {"/h", "", "", "/h/.config" + app + "/config", "/h/.local/share" + app + "/data"},
        {"/h", "rel/c", "rel/d", "/h/.config" + app + "/config", "/h/.local/share" + app + "/data"},
        {nullptr, "/c", "/d", "/c" + app + "/config", "/d" + app + "/data"},
        {nullptr, "/c", nullptr, std::nullopt, std::nullopt},
        {nullptr, nullptr, "/d", std::nullopt, std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
        {"", nullptr, nullptr, std::nullopt, std::nullopt},
        {"home", nullptr, nullptr, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        ScopedEnv env{{"HOME", c.home}, {"XDG_CONFIG_HOME", c.config}, {"XDG_DATA_HOME", c.data}};
        // A null pointer must not be added to a std::string, so it is shown as "(unset)", which
        // also tells it apart from an empty value.
        std::string trace = std::string("HOME=") + (c.home ? c.home : "(unset)") +
                            " XDG_CONFIG_HOME=" + (c.config ? c.config : "(unset)") +
                            " XDG_DATA_HOME=" + (c.data ? c.data : "(unset)");
        auto dirs = resolve_program_directories();
        ASSERT_EQ(dirs.has_value(), c.config_dir.has_value()) << trace;
        // Rows that expect no folders stop here, as the lines below read both optionals.
        if (!dirs) continue;
        EXPECT_EQ(dirs->config, *c.config_dir) << trace;
        EXPECT_EQ(dirs->data, *c.data_dir) << trace;
        EXPECT_EQ(dirs->local_data, *c.data_dir) << trace;
        auto defaults = default_program_directories();
        ASSERT_TRUE(defaults.has_value());
        EXPECT_EQ(defaults->config, dirs->config);
    }
}

TEST(ProgramDirectories, WorkDirectoryWithoutAProfile) {
    ASSERT_EQ(get_active_candidate_profile(), nullptr);
    auto cwd = platform::current_directory();
    ASSERT_TRUE(cwd.ok());
    EXPECT_EQ(default_workspace_directory(), fs::path(cwd.value()));

    // A removed current directory cannot be read: the work directory is empty.
    test::TempDir temp;
    fs::path gone = fs::path(temp.path()) / "gone";
    fs::create_directory(gone);
    // The process has to stand inside the folder while it is removed, so that asking for the
    // current directory fails.
    ASSERT_EQ(::chdir(gone.c_str()), 0);
    fs::remove(gone);
    fs::path work = default_workspace_directory();
    // Goes back before the check, so that later tests do not run in a folder that is gone.
    ASSERT_EQ(::chdir(cwd->c_str()), 0);
    EXPECT_EQ(work, fs::path());
}

using test::in_child;

TEST(ProgramDirectories, WithAProfileEverythingIsInsideIt) {
    test::TempDir temp;
    // The reported root is canonical, so a temporary folder reached through a link would not match
    // the expected text otherwise.
    fs::path base = fs::canonical(temp.path());
    fs::path root = base / "p";
    fs::path other = base / "q";
    ScopedEnv env{{"HOME", (base / "home").c_str()}, {"XDG_CONFIG_HOME", nullptr}, {"XDG_DATA_HOME", nullptr}};
    // Results are gathered as text because a failed expectation in a child process would not count
    // in the parent.
    std::string report = in_child([&] {
        std::string out;
        std::vector<std::string> args{"vantoril", "--candidate-profile-root", root.string()};
        auto parsed = parse_candidate_profile(args);
        out += "parse=" + (parsed ? std::string("ok") : parsed.error()) + "\n";
        const CandidateProfile* profile = get_active_candidate_profile();
        out += "root=" + (profile ? profile->root.string() : "none") + "\n";
        if (auto dirs = resolve_program_directories())
            out += "dirs=" + dirs->config.string() + " " + dirs->data.string() + " " + dirs->local_data.string() + "\n";
        out += "work=" + default_workspace_directory().string() + "\n";
        out += "first run=" + first_run_settings().workspaces.at(0).directory + "\n";

        std::vector<std::string> again{"vantoril", "--candidate-profile-root", other.string()};
        auto second = parse_candidate_profile(again);
        out += "second=" + (second ? std::string("ok") : second.error()) + "\n";
        // A direct open does not go through the selection, so q opens although selecting it was
        // refused. The root cannot be opened again because the active profile still holds its
        // lock.
        auto reopened = open_candidate_profile(other.string());
        out += "other reopened=" + (reopened ? std::string("ok") : reopened.error()) + "\n";
        auto own = open_candidate_profile(root.string());
        out += "own reopened=" + (own ? std::string("ok") : own.error()) + "\n";
        auto none = parse_candidate_profile(std::vector<std::string>{"vantoril"});
        out += "without option=" + (none ? std::string("ok") : none.error()) + "\n";
        return out;
    });
    const std::string r = root.string();
    EXPECT_EQ(report, "parse=ok\n"
                      "root=" + r + "\n"
                      "dirs=" + r + "/config " + r + "/data " + r + "/data\n"
                      "work=" + r + "/scratch\n"
                      "first run=" + r + "/scratch\n"
                      "second=Candidate profile was already selected\n"
                      "other reopened=ok\n"
                      "own reopened=Candidate profile is already open\n"
                      "without option=ok\n");
}

}  // namespace
}  // namespace vantoril::storage
