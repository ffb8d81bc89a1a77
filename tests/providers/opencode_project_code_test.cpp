// The repository's code OpenCode would import at start: which files are
// named, in which folders, and when an approval still holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "providers/opencode_project_code.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::providers {
namespace {

namespace fs = std::filesystem;
namespace vt = ::vantoril::test;

// Builds small repositories in temporary folders and checks which code is found in them and when a
// start is refused. The table cases pass their files through find_opencode_project_code and
// compare the entries in order; the later tests hand the digest from that same call to an approval
// and then check the folder again. A refused check also puts the folder on a held list that lives
// outside the tests, so the last test picks its own folder out of it. There, a folder has to be
// refused before its code can be approved from the list.
struct CodeCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;  // relative to the repository root
    const char* workspace;                                    // relative to the repository root
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is reported by its name
// and not as raw bytes.
void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.name; }

class OpencodeProjectCodeFinds : public ::testing::TestWithParam<CodeCase> {};

TEST_P(OpencodeProjectCodeFinds, NamesWhatWouldRun) {
    const CodeCase& c = GetParam();
    vt::TempDir dir;
    const fs::path root = fs::path(dir.path()) / "repo";
    // An empty .git folder is enough to mark where the upward search ends.
    fs::create_directories(root / ".git");
    for (const auto& [file, text] : c.files) {
        fs::create_directories((root / file).parent_path());
        vt::write_file(root / file, text);
    }
    fs::create_directories(root / c.workspace);
    const OpencodeProjectCode code = find_opencode_project_code(root / c.workspace);
    // A file above the workspace folder is shown by its whole path.
    std::vector<std::string> entries = code.entries;
    // The temporary folder may be reached through a symbolic link, so the prefix is resolved
    // before it is compared with whole paths. The closing slash keeps a sibling such as "repo2"
    // from matching. Entries inside the workspace are relative and stay as they are.
    const std::string prefix = fs::canonical(root).string() + "/";
    for (std::string& entry : entries)
        if (entry.starts_with(prefix)) entry = "<root>/" + entry.substr(prefix.size());
    EXPECT_EQ(entries, c.expected);
    // The digest is empty exactly when nothing was found.
    EXPECT_EQ(code.digest.empty(), c.expected.empty());
}

// Order is part of what is expected: the workspace's own folder comes before those above it, so
// sub.js precedes root.js, and "plugin" comes before "plugins". A plugin given with options is
// shown as its compact JSON, while a config with a comment in it gives one entry for the whole
// file.
INSTANTIATE_TEST_SUITE_P(
    Repositories, OpencodeProjectCodeFinds,
    ::testing::Values(
        CodeCase{"Nothing", {{"README.md", "hi"}, {"opencode.json", R"({"mcp":{}})"}}, ".", {}},
        CodeCase{"BothPluginFolders",
                 {{".opencode/plugins/b.ts", "b"}, {".opencode/plugin/a.js", "a"}, {".opencode/plugin/.hidden.js", "h"}},
                 ".",
                 {".opencode/plugin/.hidden.js", ".opencode/plugin/a.js", ".opencode/plugins/b.ts"}},
        CodeCase{"OnlyScriptsDirectlyInside",
                 {{".opencode/plugin/notes.md", "n"}, {".opencode/plugin/deep/x.js", "x"}, {".opencode/tool/t.js", "t"}},
                 ".",
                 {}},
        CodeCase{"ConfigFilesNamePlugins",
                 {{"opencode.json", R"({"plugin":["./a.js",["pkg",{"x":1}]]})"},
                  {".opencode/opencode.jsonc", R"({"plugins":["../b.js"]})"},
                  {"opencode.jsonc", "// a comment\n{\"plugin\":[\"./c.js\"]}"}},
                 ".",
                 {"opencode.json: ./a.js", R"(opencode.json: ["pkg",{"x":1}])",
                  "opencode.jsonc: (not plain JSON: read whole)", ".opencode/opencode.jsonc: ../b.js"}},
        CodeCase{"UpToTheRepositoryRoot",
                 {{".opencode/plugin/root.js", "r"}, {"sub/.opencode/plugins/sub.js", "s"}, {"sub/deeper/keep", ""}},
                 "sub/deeper",
                 {"<root>/sub/.opencode/plugins/sub.js", "<root>/.opencode/plugin/root.js"}}));

TEST(OpencodeProjectCode, AboveTheRepositoryRootIsNotSearched) {
    vt::TempDir dir;
    const fs::path outer = fs::path(dir.path());
    vt::write_file_with_folders(outer / ".opencode" / "plugin" / "outside.js", "o");
    fs::create_directories(outer / "repo" / ".git");
    EXPECT_TRUE(find_opencode_project_code(outer / "repo").empty());
    // The folder above does hold a plugin, yet a workspace that does not exist gives an empty
    // result.
    EXPECT_TRUE(find_opencode_project_code(outer / "missing").empty());
    EXPECT_TRUE(find_opencode_project_code("").empty());
}

TEST(OpencodeProjectCode, HeldUntilThisVeryCodeIsApproved) {
    vt::TempDir dir;
    const fs::path repo = fs::path(dir.path()) / "repo";
    fs::create_directories(repo / ".git");
    // With no code to run, no approval is needed.
    EXPECT_TRUE(check_opencode_project_code(repo).ok());
    vt::write_file_with_folders(repo / ".opencode" / "plugin" / "door.js", "one");

    const OpencodeProjectCode first = find_opencode_project_code(repo);
    auto held = check_opencode_project_code(repo);
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error(), "OpenCode was not started: it would run this repository's code: .opencode/plugin/door.js");

    approve_opencode_project_code(repo, first.digest);
    EXPECT_TRUE(check_opencode_project_code(repo).ok());
    EXPECT_TRUE(check_opencode_project_code(repo / ".").ok()) << "the same folder spelled otherwise";

    // A changed file, or one more, is asked for again.
    vt::write_file_with_folders(repo / ".opencode" / "plugin" / "door.js", "two");
    EXPECT_NE(find_opencode_project_code(repo).digest, first.digest);
    EXPECT_FALSE(check_opencode_project_code(repo).ok());
    // Putting the old text back makes the first approval count again, so it depends on content,
    // not on write time, and the refusal in between did not cancel it.
    vt::write_file_with_folders(repo / ".opencode" / "plugin" / "door.js", "one");
    EXPECT_TRUE(check_opencode_project_code(repo).ok());
    vt::write_file_with_folders(repo / ".opencode" / "plugins" / "more.js", "more");
    EXPECT_FALSE(check_opencode_project_code(repo).ok());

    // An approval is for its own folder only.
    const fs::path other = fs::path(dir.path()) / "other";
    fs::create_directories(other / ".git");
    // Same relative path and text as the code approved in the first repository, so only the folder
    // differs. The empty digest cannot match either, since found code has a non-empty one.
    vt::write_file_with_folders(other / ".opencode" / "plugin" / "door.js", "one");
    approve_opencode_project_code(other, "");
    EXPECT_FALSE(check_opencode_project_code(other).ok());
}

TEST(OpencodeProjectCode, ARefusedStartIsKeptForApprovalOncePerFolder) {
    vt::TempDir dir;
    // Counts entries by resolved path. The folder must exist, because canonical throws otherwise.
    auto held_for = [](const fs::path& folder) {
        const std::vector<HeldOpencodeCode> held = held_opencode_project_code();
        return std::count_if(held.begin(), held.end(),
                             [&](const HeldOpencodeCode& h) { return h.folder == fs::canonical(folder); });
    };
    const fs::path repo = fs::path(dir.path()) / "held";
    fs::create_directories(repo / ".git");
    vt::write_file_with_folders(repo / ".opencode" / "plugins" / "door.ts", "one");
    EXPECT_FALSE(check_opencode_project_code(repo).ok());
    EXPECT_FALSE(check_opencode_project_code(repo).ok());
    EXPECT_EQ(held_for(repo), 1);
    ASSERT_EQ(held_opencode_project_code(repo / ".").size(), 1u) << "the same folder spelled otherwise";
    EXPECT_TRUE(held_opencode_project_code(repo / ".opencode").empty());
    EXPECT_TRUE(held_opencode_project_code("").empty());
    // Taken before the edit below, so it stands for the code that was refused.
    const std::string shown = find_opencode_project_code(repo).digest;

    // The card approves the code it showed, not a later edit of it.
    vt::write_file(repo / ".opencode" / "plugins" / "door.ts", "two");
    // Succeeds although the file has changed, because the held entry still carries the digest from
    // the refusal. The entry then leaves the list.
    ASSERT_TRUE(approve_held_opencode_project_code(shown).ok());
    EXPECT_EQ(held_for(repo), 0);
    // More than an assertion: this refusal puts the folder back on the list with the new digest,
    // which the next approval needs.
    EXPECT_FALSE(check_opencode_project_code(repo).ok());
    const std::string edited = find_opencode_project_code(repo).digest;
    ASSERT_TRUE(approve_held_opencode_project_code(edited).ok());
    EXPECT_TRUE(check_opencode_project_code(repo).ok());
    EXPECT_FALSE(approve_held_opencode_project_code(edited).ok()) << "nothing waits any more";

    // Past the limit the oldest folder is dropped.
    std::vector<fs::path> folders;
    // The bound is inclusive, so one folder more than the limit is refused: a limit of 3 would
    // make many0 to many3 and push out many0.
    for (std::size_t i = 0; i <= kHeldLimit; ++i) {
        folders.push_back(fs::path(dir.path()) / ("many" + std::to_string(i)));
        fs::create_directories(folders.back() / ".git");
        vt::write_file_with_folders(folders.back() / ".opencode" / "plugin" / "p.js", std::to_string(i));
        EXPECT_FALSE(check_opencode_project_code(folders.back()).ok());
    }
    // Holds whatever was on the list before, since the loop alone overfills it.
    EXPECT_EQ(held_opencode_project_code().size(), kHeldLimit);
    EXPECT_EQ(held_for(folders.front()), 0);
    EXPECT_EQ(held_for(folders.back()), 1);
}

}  // namespace
}  // namespace vantoril::providers
