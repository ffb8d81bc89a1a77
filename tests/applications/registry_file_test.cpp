// The registry file: commits written whole and read back byte for byte, a file
// that cannot be used kept aside, no file without a configuration folder, and
// the connections of workspaces that are not open kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "applications/registry_file.h"
#include "base/sha256.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::applications {
namespace {
namespace fs = std::filesystem;

// Commits connection records to a registry file in a temporary folder, loads them again and
// compares records, bytes and file names. The config helper fills in a small record that the tests
// then vary. Loading sets a file it cannot use aside under a neighbouring name and returns an
// empty list with an error, so a following commit to the same path does not destroy the old bytes.
// The last tests cover which folders give a registry path at all and how the records of open
// workspaces are merged with kept ones.
ConnectionConfig config(std::uint64_t workspace, std::string id) {
    ConnectionConfig c;
    c.workspace_id = workspace;
    c.connection_id = std::move(id);
    c.display_name = "Board";
    c.runner_key = "runner-" + c.connection_id;
    return c;
}

TEST(RegistryFile, CommitsReadBackByteIdentical) {
    test::TempDir dir;
    // Neither config nor nested exists yet, so the commit has to create both folders.
    const fs::path path = fs::path(dir.path()) / "config" / "nested" / kRegistryFileName;
    auto a = config(1, "alpha");
    // Given as 9, 3 but held in a set, so the file must list 3 before 9. The capabilities are a
    // list and keep their order and the repeated "b".
    a.allowed_agents = {9, 3};
    a.requested_capabilities = {"b", "a", "b"};
    a.discovery_path = "/run/host.json";
    a.allow_all_workspace_agents = false;
    const std::vector<ConnectionConfig> connections{a, config(2, "beta")};

    ASSERT_TRUE(commit_connection_metadata(path, connections));
    const std::string first = test::read_file(path);
    EXPECT_EQ(first.substr(0, 2), "{\n");
    EXPECT_NE(first.find("\n  \"connections\": [\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\"allowedAgents\": [\n        3,\n        9\n      ]"), std::string::npos) << first;
    // The text ends with the brace, with no newline after it.
    EXPECT_EQ(first.back(), '}');
    // The file must be readable and writable by its owner alone; the mask leaves out special bits
    // such as the sticky bit.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    const auto load = load_connection_registry(path);
    ASSERT_FALSE(load.error) << *load.error;
    EXPECT_EQ(load.connections, connections);
    // Committing what was loaded must give the same bytes, so a load and commit without changes
    // does not alter the file.
    ASSERT_TRUE(commit_connection_metadata(path, load.connections));
    EXPECT_EQ(test::read_file(path), first);
    // Only the file itself: the writer's temporary file is gone.
    EXPECT_EQ(test::names_in(path.parent_path()), std::vector<std::string>{kRegistryFileName});

    ASSERT_TRUE(commit_connection_metadata(path, {}));
    EXPECT_EQ(test::read_file(path), "{\n  \"version\": 1,\n  \"connections\": []\n}");
}

TEST(RegistryFile, MissingFileIsAnEmptyRegistry) {
    test::TempDir dir;
    const auto load = load_connection_registry(fs::path(dir.path()) / kRegistryFileName);
    EXPECT_TRUE(load.connections.empty());
    // A missing file differs from an unusable one: there is no error and nothing was kept aside.
    EXPECT_FALSE(load.error);
    EXPECT_FALSE(load.kept_at);
}

TEST(RegistryFile, UnusableFileIsKeptAsideNotReplaced) {
    struct Case {
        std::string bytes;
        std::string error_start;
    };
    // The rows are a truncated text, a version other than 1 and a file one byte over 1 MiB. The
    // first expected error is a prefix, since further text may follow the colon.
    for (const auto& c : {
             Case{"{\"version\": 1, \"connections\": [", "Application connection metadata is invalid: "},
             Case{"{\"version\": 2, \"connections\": []}", "Unsupported application connection metadata version 2"},
             Case{std::string(1024 * 1024 + 1, ' '), "Application connection metadata exceeds the 1 MiB limit"},
         }) {
        test::TempDir dir;
        const fs::path path = fs::path(dir.path()) / kRegistryFileName;
        test::write_file(path, c.bytes);
        const auto load = load_connection_registry(path);
        ASSERT_TRUE(load.error);
        // Calling rfind with position 0 can match at the start alone, so this tests a prefix.
        EXPECT_EQ(load.error->rfind(c.error_start, 0), 0u) << *load.error;
        EXPECT_TRUE(load.connections.empty());
        ASSERT_TRUE(load.kept_at);
        EXPECT_EQ(*load.kept_at, fs::path(path.string() + ".unreadable"));
        EXPECT_EQ(test::read_file(*load.kept_at), c.bytes);
        // The notice has to contain the new location, so that the kept file can be found.
        EXPECT_NE(registry_load_notice(load).find(load.kept_at->string()), std::string::npos);

        // The next commit writes a new file and the kept one stays.
        ASSERT_TRUE(commit_connection_metadata(path, {config(1, "a")}));
        EXPECT_EQ(test::read_file(*load.kept_at), c.bytes);
        EXPECT_EQ(load_connection_registry(path).connections.size(), 1u);
    }
}

TEST(RegistryFile, SecondUnusableFileGetsANewName) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / kRegistryFileName;
    test::write_file(path, "first");
    ASSERT_TRUE(load_connection_registry(path).kept_at);
    test::write_file(path, "second");
    const auto load = load_connection_registry(path);
    ASSERT_TRUE(load.kept_at);
    // The name .unreadable is taken by the first file, so the second gets -2, and both contents
    // survive.
    EXPECT_EQ(*load.kept_at, fs::path(path.string() + ".unreadable-2"));
    EXPECT_EQ(test::read_file(path.string() + ".unreadable"), "first");
    EXPECT_EQ(test::read_file(*load.kept_at), "second");
}

TEST(RegistryFile, OversizedCommitLeavesTheOldFile) {
    test::TempDir dir;
    const fs::path path = fs::path(dir.path()) / kRegistryFileName;
    ASSERT_TRUE(commit_connection_metadata(path, {config(1, "a")}));
    const std::string old = test::read_file(path);
    auto big = config(1, "a");
    // The name alone fills 1,048,576 bytes, so the JSON around it takes the file over the limit.
    big.display_name = std::string(1024 * 1024, 'x');
    auto r = commit_connection_metadata(path, {big});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Application connection metadata exceeds the 1 MiB limit");
    // The refusal must come before the old file is touched.
    EXPECT_EQ(test::read_file(path), old);
}

TEST(RegistryFile, NoConfigurationFolderNoFile) {
    // No folder, an empty path and a relative path all give no registry path; an absolute folder
    // is needed.
    EXPECT_FALSE(registry_file_path(std::nullopt));
    EXPECT_FALSE(registry_file_path(fs::path()));
    EXPECT_FALSE(registry_file_path(fs::path("config")));
    EXPECT_EQ(registry_file_path(fs::path("/home/u/config")), fs::path("/home/u/config") / kRegistryFileName);
    // A bare file name is relative too. The next line makes sure that nothing was written into the
    // working directory.
    EXPECT_FALSE(commit_connection_metadata(kRegistryFileName, {}));
    EXPECT_FALSE(fs::exists(kRegistryFileName));
}

TEST(RegistryFile, ConnectionsOfClosedWorkspacesAreKept) {
    const std::vector<ConnectionConfig> kept{config(7, "gone"), config(1, "stale"), config(3, "b")};
    auto owned_b = config(3, "b");
    owned_b.display_name = "Renamed";
    // Workspaces 1 and 3 are open, so their records come from the first list, and the kept "stale"
    // and old "b" are dropped. Workspace 7 is closed and its record stays. The result is ordered
    // 1, 3, 7, although the input began with 3.
    const auto all = connections_for_commit({owned_b, config(1, "a")}, kept, {1, 3});
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], config(1, "a"));  // workspace 1 is open: its stale record is gone
    EXPECT_EQ(all[1], owned_b);
    EXPECT_EQ(all[2], config(7, "gone"));
}

}  // namespace
}  // namespace vantoril::applications
