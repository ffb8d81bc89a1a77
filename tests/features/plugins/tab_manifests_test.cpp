/*
 * Checks how tab.json files in a workspace become plugin tabs, following the data from finding
 * folders, through reading a manifest, to converting it into a plugin. The TabFolders tests build
 * real folders, links and pipes in a temporary directory and look at the entries that come back; a
 * manifest that does not read is still an entry and carries its error. TabManifestRecord needs no
 * disk and compares the two JSON routes into the same record.
 */
#include "features/plugins/tab_manifests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "json/record.h"
#include "json/text_reader.h"
#include "platform/directory_files.h"
#include "storage/settings_json.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plugins {
namespace {

namespace fs = std::filesystem;

// A valid manifest of 79 characters with nothing after the closing brace. The column expected for
// trailing text further down depends on that length, so an edit here moves that number too.
constexpr const char* kBoard = R"({"name":"board","description":"The board","command":"node","args":["board.js"]})";

// A workspace folder with tab folders under .polvane/tabs.
class TabFolders : public ::testing::Test {
protected:
    fs::path workspace() const { return fs::path(root_.path()) / "workspace"; }
    fs::path tabs() const { return workspace() / ".polvane" / "tabs"; }
    fs::path outside() const { return fs::path(root_.path()) / "outside"; }

    void SetUp() override {
        fs::create_directories(tabs());
        fs::create_directories(outside());
    }
    void add_tab(const std::string& folder, const std::string& manifest) {
        fs::create_directories(tabs() / folder);
        test::write_file(tabs() / folder / "tab.json", manifest);
    }
    std::vector<std::string> folders() const {
        std::vector<std::string> out;
        for (const auto& entry : read_tab_manifests(workspace())) out.push_back(entry.folder);
        return out;
    }

private:
    test::TempDir root_;
};

// A workspace path that does not exist, a missing .polvane and a plain file in place of tabs give
// an empty list, not an error.
TEST_F(TabFolders, AWorkspaceWithoutTabFoldersHasNoTabs) {
    EXPECT_TRUE(read_tab_manifests(fs::path(test::TempDir().path()) / "missing").empty());
    fs::remove_all(workspace() / ".polvane");
    EXPECT_TRUE(folders().empty());
    fs::create_directories(workspace() / ".polvane");
    test::write_file(tabs(), "not a folder");
    EXPECT_TRUE(folders().empty());
}

TEST_F(TabFolders, OnlyFoldersWithARegularTabJsonAreListed) {
    add_tab("board", std::string(kBoard) + "\n");
    fs::create_directories(tabs() / "empty");
    fs::create_directories(tabs() / "dir-manifest" / "tab.json");
    test::write_file(tabs() / "loose-file", kBoard);
    ::mkfifo((tabs() / "pipe-folder").c_str(), 0600);
    // Opening a pipe that has no writer normally blocks, so a reader that opened tab.json without
    // regard to its type could hang here instead of failing.
    fs::create_directories(tabs() / "pipe-manifest");
    ::mkfifo((tabs() / "pipe-manifest" / "tab.json").c_str(), 0600);

    auto entries = read_tab_manifests(workspace());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].folder, ".polvane/tabs/board");
    ASSERT_TRUE(entries[0].manifest.ok()) << entries[0].manifest.error();
    const storage::TabManifest& m = *entries[0].manifest;
    EXPECT_EQ(m.name, "board");
    EXPECT_EQ(m.description, "The board");
    // Reading leaves arguments as written; the path to board.js is put in later, on conversion to
    // a plugin.
    EXPECT_EQ(m.args, std::vector<std::string>{"board.js"});
    // Stored manifests show their tab unless they say otherwise.
    EXPECT_TRUE(m.panel);
    EXPECT_FALSE(m.private_);
}

TEST_F(TabFolders, NoLinkIsFollowedOutOfTheTabFolder) {
    add_tab("real", kBoard);
    // A tab folder that is a link to a folder with a manifest outside.
    fs::create_directories(outside() / "elsewhere");
    test::write_file(outside() / "elsewhere" / "tab.json", kBoard);
    fs::create_directory_symlink(outside() / "elsewhere", tabs() / "linked-folder");
    // A tab folder whose tab.json is a link to a file outside.
    fs::create_directories(tabs() / "linked-manifest");
    fs::create_symlink(outside() / "elsewhere" / "tab.json", tabs() / "linked-manifest" / "tab.json");
    // Even a link that stays inside is not taken.
    fs::create_directory_symlink(tabs() / "real", tabs() / "alias");
    EXPECT_EQ(folders(), std::vector<std::string>{".polvane/tabs/real"});

    // The tab folder itself, or .polvane, as a link out of the workspace.
    fs::remove_all(workspace() / ".polvane");
    // A complete tab waits behind the link, so the empty list has to come from refusing the link.
    fs::create_directories(outside() / "tabs" / "board");
    test::write_file(outside() / "tabs" / "board" / "tab.json", kBoard);
    fs::create_directories(workspace() / ".polvane");
    fs::create_directory_symlink(outside() / "tabs", tabs());
    EXPECT_TRUE(folders().empty());
    // remove_all deletes a link itself and not what it points to, so outside/tabs/board is still
    // there for the next case.
    fs::remove_all(workspace() / ".polvane");
    // Here the link is one level higher: .polvane leads to outside, and tabs inside it is a real
    // folder. Checking the last part of the path alone would miss this.
    fs::create_directory_symlink(outside(), workspace() / ".polvane");
    EXPECT_TRUE(folders().empty());
}

TEST_F(TabFolders, TheFirst32FoldersByNameAreKeptWhateverTheirManifests) {
    // Created out of order; folders without a manifest do not count.
    for (int i = 39; i >= 0; --i) {
        // The zero in front makes order by name match order by number; without it t10 would sort
        // before t2.
        const std::string n = (i < 10 ? "t0" : "t") + std::to_string(i);
        add_tab(n, i % 3 == 0 ? "{broken" : kBoard);
    }
    // Sorts before t00, so it would be the first entry and push out t31 if it counted.
    fs::create_directories(tabs() / "a-no-manifest");
    auto entries = read_tab_manifests(workspace());
    // 40 folders have a tab.json and the first 32 are kept, so t32 to t39 are dropped. Numbers
    // divisible by 3 are broken but still take a place; if they were skipped, 26 entries would
    // remain.
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_EQ(entries.front().folder, ".polvane/tabs/t00");
    EXPECT_EQ(entries.back().folder, ".polvane/tabs/t31");
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const auto& a, const auto& b) { return a.folder < b.folder; }));
    EXPECT_FALSE(entries[0].manifest.ok());
    EXPECT_TRUE(entries[1].manifest.ok());
}

TEST_F(TabFolders, AManifestThatDoesNotReadKeepsItsPlaceWithTheReason) {
    // The first letters fix the order of the entries, so reason(0) belongs to a and reason(5) to
    // f. kBoard fills columns 1 to 79, the space is column 80, and the extra brace is reported at
    // 81.
    add_tab("a-trailing-value", std::string(kBoard) + " {}");
    add_tab("b-unknown-key", R"({"name":"b","icon":"x"})");
    add_tab("c-no-name", R"({"command":"node"})");
    add_tab("d-bad-bytes", "{\"name\":\"\xff\"}");
    add_tab("e-whitespace", std::string(" \t") + kBoard + "\r\n\t ");
    add_tab("f-empty", "");
    auto entries = read_tab_manifests(workspace());
    ASSERT_EQ(entries.size(), 6u);
    auto reason = [&](std::size_t i) { return entries[i].manifest ? std::string("ok") : entries[i].manifest.error(); };
    EXPECT_EQ(reason(0), "tab.json is not valid: trailing characters at line 1 column 81");
    // Column 18 is the closing quote of "icon", so the position points at the key and not at its
    // value.
    EXPECT_EQ(reason(1),
              "tab.json is not valid: unknown field `icon`, expected one of `name`, `description`, `command`, `args`, "
              "`env`, `panel`, `url`, `private` at line 1 column 18");
    // A missing field shows up at the end of the object: column 18 is the closing brace.
    EXPECT_EQ(reason(2), "tab.json is not valid: missing field `name` at line 1 column 18");
    EXPECT_TRUE(reason(3).starts_with("tab.json is not valid: ")) << reason(3);
    EXPECT_EQ(reason(4), "ok");
    EXPECT_TRUE(reason(5).starts_with("tab.json is not valid: ")) << reason(5);
}

TEST_F(TabFolders, AnUnreadableManifestGivesTheSystemsMessage) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads a file without read permission";
    add_tab("locked", kBoard);
    // Taking away the file's permissions does not stop the temporary folder from being cleaned up,
    // since deleting a file depends on the permissions of its directory.
    fs::permissions(tabs() / "locked" / "tab.json", fs::perms::none);
    auto entries = read_tab_manifests(workspace());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_FALSE(entries[0].manifest.ok());
    EXPECT_EQ(entries[0].manifest.error(), "Permission denied");
}

TEST_F(TabFolders, AFolderNameThatIsNotUtf8IsLabelledWithReplacementCharacters) {
    add_tab("tab-\xff", kBoard);
    auto entries = read_tab_manifests(workspace());
    ASSERT_EQ(entries.size(), 1u);
    // ef bf bd is U+FFFD in UTF-8, one for the one bad byte. The label no longer names the folder
    // on disk, so the manifest can be read just because the real name is used to open it.
    EXPECT_EQ(entries[0].folder, ".polvane/tabs/tab-\xef\xbf\xbd");
    EXPECT_TRUE(entries[0].manifest.ok());
}

TEST_F(TabFolders, OneFolderIsReadThroughTheOpenTabFolder) {
    add_tab("board", kBoard);
    auto open = platform::open_directory_nofollow(tabs());
    ASSERT_TRUE(open.ok()) << open.error();
    auto entry = read_tab_folder_manifest(*open, "board");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->folder, ".polvane/tabs/board");
    // A folder that is not there gives no entry at all, unlike a broken manifest, which gives an
    // entry with an error.
    EXPECT_FALSE(read_tab_folder_manifest(*open, "missing").has_value());
}

// The reader's message without its position.
std::string manifest_text_outcome(std::string_view text) {
    // Cuts at the last " at line ". A message without a position is kept whole, since rfind then
    // gives npos and substr takes everything.
    auto r = json::read_record_from_text<storage::TabManifest>(text);
    return r ? "ok" : r.error().substr(0, r.error().rfind(" at line "));
}

std::string manifest_value_outcome(std::string_view text) {
    // The text must be valid JSON, as the parsed value is taken without looking at a parse error
    // first. Messages from this route are compared whole, with no position to cut.
    auto r = json::read_from_value<storage::TabManifest>(json::parse(text).value());
    return r ? "ok" : r.error();
}

TEST(TabManifestRecord, ReadsAlikeFromTextAndFromParsedValues) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {R"({"name":"b"})", "ok"},
        {R"({"name":"b","panel":false,"private":true,"url":"https://x","env":{"B":"1","A":"2"}})", "ok"},
        {R"({"description":"d"})", "missing field `name`"},
        {R"({"name":"b","panel":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"({"name":"b","args":[1]})", "invalid type: integer `1`, expected a string"},
        {R"({"name":"b","env":[]})", "invalid type: sequence, expected a map"},
        {R"({"name":"b","icon":"x"})",
         "unknown field `icon`, expected one of `name`, `description`, `command`, `args`, `env`, `panel`, `url`, "
         "`private`"},
        {R"(["b","d","node",["x"],{},false])", "ok"},  // the record's array form
        {R"(["b"])", "ok"},
        {R"([1])", "invalid type: integer `1`, expected a string"},
    };
    // In the array form values fill the fields by position, name first, and later fields may be
    // left off, so ["b"] is a manifest with a name alone.
    for (const auto& c : cases) {
        EXPECT_EQ(manifest_text_outcome(c.text), c.expected) << c.text;
        EXPECT_EQ(manifest_value_outcome(c.text), c.expected) << c.text;
    }
    EXPECT_EQ(manifest_text_outcome(R"({"name":"b","name":"c"})"), "duplicate field `name`");
    auto from_text = json::read_record_from_text<storage::TabManifest>(cases[1].text);
    auto from_value = json::read_from_value<storage::TabManifest>(json::parse(cases[1].text).value());
    ASSERT_TRUE(from_text && from_value);
    EXPECT_EQ(*from_text, *from_value);
    // Equality would hold too if both routes ignored panel; false differs from the default of true
    // and shows that it was read.
    EXPECT_FALSE(from_text->panel);
}

TEST_F(TabFolders, ArgumentsNamingFilesOfTheTabFolderBecomeTheirFullPaths) {
    const fs::path folder = tabs() / "board";
    fs::create_directories(folder / "lib");
    test::write_file(folder / "board.js", "");
    // A file with this name exists, yet the argument stays -v: a leading dash keeps it an option,
    // whatever the folder holds.
    test::write_file(folder / "-v", "");
    test::write_file(folder / "lib" / "util.js", "");
    fs::create_symlink(folder / "board.js", folder / "linked.js");
    fs::create_symlink(folder / "gone.js", folder / "dangling.js");
    fs::create_directory_symlink(folder / "lib", folder / "linked-lib");
    // Arguments keep their number and order. One changes when it leads to a regular file, directly
    // or through a link, and does not start with a dash; folders, missing names and the empty
    // string pass through.
    const std::vector<std::string> args = {"board.js", "--port=0", "-v",         "missing.js", "",
                                           "lib",      "lib/util.js", "linked.js", "dangling.js", "linked-lib"};
    const std::vector<std::string> expected = {(folder / "board.js").string(),
                                               "--port=0",
                                               "-v",
                                               "missing.js",
                                               "",
                                               "lib",
                                               (folder / "lib" / "util.js").string(),
                                               (folder / "linked.js").string(),
                                               "dangling.js",
                                               "linked-lib"};
    // A link to a file is given by its own path, folder/linked.js, and not by its target's.
    EXPECT_EQ(resolve_plugin_arguments(folder, args), expected);
}

TEST_F(TabFolders, ManifestsBecomePlugins) {
    fs::create_directories(tabs() / "board");
    test::write_file(tabs() / "board" / "board.js", "");
    auto manifest = [](std::string name, std::string command, std::string url) {
        storage::TabManifest m;
        m.name = std::move(name);
        m.command = std::move(command);
        m.url = std::move(url);
        return m;
    };
    // The padding shows that name and command are trimmed, while the environment value below must
    // come through with its spaces.
    storage::TabManifest program = manifest("  board\t", " node ", "");
    program.args = {"board.js", "--port=0", "other.js"};
    program.env = {{"TOKEN_FILE", " keep as written "}};
    program.panel = false;
    program.private_ = true;
    auto converted = tab_manifest_to_plugin(program, workspace(), "board");
    ASSERT_TRUE(converted.ok()) << converted.error();
    const storage::PluginServer expected{
        "board", "node", {(tabs() / "board" / "board.js").string(), "--port=0", "other.js"},
        {{"TOKEN_FILE", " keep as written "}}};
    EXPECT_EQ(converted->server, expected);
    EXPECT_FALSE(converted->panel);
    EXPECT_TRUE(converted->private_);
    EXPECT_TRUE(converted->url.empty());

    struct Case {
        const char* label;
        storage::TabManifest manifest;
        const char* expected;
    } cases[] = {
        {"a page only", manifest("site", "", " https://localhost:5173 "), "ok"},
        {"a page with a bad name", manifest("My Site", "", "https://x"), "Plugin names use lower-case letters, digits, - and _"},
        {"a page and a server", manifest("site", "node", "https://x"), "ok"},
        {"a page of another scheme", manifest("site", "", "javascript:alert(1)"),
         "A web page tab needs an http:// or https:// address"},
        {"no page and no command", manifest("board", "  ", ""), "Enter the command that starts the plugin"},
        {"the reserved name", manifest("quarryden", "node", ""),
         "The name \"quarryden\" is reserved for Quarryden's own tools"},
    };
    // The folder is board in every case though the names vary: a plugin's name comes from the
    // manifest and need not match its folder.
    for (const auto& c : cases) {
        auto r = tab_manifest_to_plugin(c.manifest, workspace(), "board");
        EXPECT_EQ(r ? "ok" : r.error(), c.expected) << c.label;
    }
    auto page = tab_manifest_to_plugin(manifest("site", "", "https://x"), workspace(), "site");
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page->server.command, "");
    EXPECT_EQ(page->url, "https://x");
}

}  // namespace
}  // namespace vantoril::plugins
