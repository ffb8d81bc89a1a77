/*
 * Exercises the Git inspection on real repositories made in temporary folders, and the parsing and
 * JSON code around it on fixed inputs. Most inspection tests build a `Repo`, change its files or
 * configuration, and check what `inspect_git_changes` or `run_git` returns. Setup commands go
 * through `git_in`, apart from the code under test. The tests about configured commands plant a
 * script that writes a marker file; the marker has to be removed after setup and before the
 * inspection, or setup itself could have left it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <signal.h>

#include "git/changes.h"
#include "git/git_run.h"
#include "json/text_reader.h"
#include "support/files.h"
#include "support/read_rows.h"
#include "support/run_program.h"
#include "support/wait.h"

namespace vantoril::git {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Runs git for test setup, with the committer's identity given on the command line so that commits
// need no user configuration. A failed ASSERT returns from this function only: the failure is
// recorded, but the caller carries on.
void git_in(const fs::path& dir, std::vector<std::string> args) {
    std::vector<std::string> argv{"git", "-C", dir.string(), "-c", "user.name=T", "-c", "user.email=t@example.invalid"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Inserted at the front last, so the final order is `/usr/bin/env git -C <dir> ...` and env
    // finds git through PATH.
    argv.insert(argv.begin(), "/usr/bin/env");
    const test::ProgramRun run = test::run_program(argv);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// A repository with one commit, then added, modified, deleted, renamed, binary
// and untracked changes.
struct Repo {
    // Has to be declared before `root`, whose initializer reads it. The repository is a subfolder,
    // so tests can put scripts and markers beside it without their showing up as untracked files.
    TempDir tmp;
    fs::path root;
    Repo() : root(fs::path(tmp.path()) / "repo") {
        fs::create_directories(root / "src" / "app");
        git_in(root, {"init", "-q", "-b", "main"});
        write_file(root / "keep.txt", "one\ntwo\nthree\n");
        write_file(root / "gone.txt", "bye\n");
        // Moved later without any edit, so git sees identical content under both names and reports
        // a rename rather than a deletion and an addition.
        write_file(root / "old name.txt", "a\nb\nc\nd\ne\nf\ng\nh\n");
        // The explicit length 8 keeps the NUL bytes, where a plain literal would end at the first
        // one. A NUL near the start is what makes git treat the file as binary.
        write_file(root / "image.bin", std::string("\x89PNG\0\0\x01\x02", 8));
        write_file(root / "src" / "app" / "main.c", "int main;\n");
        git_in(root, {"add", "-A"});
        git_in(root, {"commit", "-q", "-m", "first"});

        write_file(root / "keep.txt", "one\nTWO\nthree\n");              // modified, not staged
        fs::remove(root / "gone.txt");                                  // deleted, not staged
        git_in(root, {"mv", "old name.txt", "new name.txt"});           // renamed, staged
        write_file(root / "image.bin", std::string("\x89PNG\0\0\x03\x04", 8));  // binary modified
        write_file(root / "added.txt", "fresh\n");
        git_in(root, {"add", "added.txt"});                             // added, staged
        write_file(root / "notes.md", "x\ny\nz\n");                     // untracked
        write_file(root / "src" / "app" / "extra.c", "int x;\n");       // untracked in a subfolder
    }
};

TEST(GitInspection, ListsEachKindOfChangeAsGitPrintsIt) {
    Repo repo;
    auto listing = inspect_git_changes(repo.root.string(), std::nullopt);
    ASSERT_TRUE(listing) << listing.error();
    // Git reports the root with symbolic links resolved, and the temporary folder's path may
    // contain some, so the expected path is resolved too.
    EXPECT_EQ(listing->root, fs::canonical(repo.root).string());
    EXPECT_EQ(listing->scope, "");
    EXPECT_FALSE(listing->loading);
    EXPECT_FALSE(listing->error);
    EXPECT_FALSE(listing->text);

    struct Case {
        std::string path, status;
        std::optional<std::string> old_path;
    };
    const std::vector<Case> cases = {
        {"added.txt", "A ", std::nullopt},          {"gone.txt", " D", std::nullopt},
        {"image.bin", " M", std::nullopt},          {"keep.txt", " M", std::nullopt},
        {"new name.txt", "R ", "old name.txt"},     {"notes.md", "??", std::nullopt},
        {"src/app/extra.c", "??", std::nullopt},
    };
    // With equal counts and distinct expected paths, finding each path below also rules out
    // surplus entries. The order of the listing is left open.
    ASSERT_EQ(listing->files.size(), cases.size());
    for (const Case& c : cases) {
        auto it = std::find_if(listing->files.begin(), listing->files.end(),
                               [&](const File& f) { return f.path == c.path; });
        ASSERT_NE(it, listing->files.end()) << c.path;
        EXPECT_EQ(it->status, c.status) << c.path;
        EXPECT_EQ(it->old_path, c.old_path) << c.path;
    }
}

TEST(GitInspection, SubfolderWorkspaceHasScopeAndOnlyItsChanges) {
    Repo repo;
    auto listing = inspect_git_changes((repo.root / "src" / "app").string(), std::nullopt);
    ASSERT_TRUE(listing) << listing.error();
    // The scope is the workspace folder relative to the root, and file paths stay relative to the
    // root as well, not to the workspace.
    EXPECT_EQ(listing->scope, "src/app");
    // `main.c` lies in the same folder but is committed and unchanged, so `extra.c` is the one
    // entry left.
    ASSERT_EQ(listing->files.size(), 1u);
    EXPECT_EQ(listing->files[0].path, "src/app/extra.c");
}

TEST(GitInspection, SelectedFileTexts) {
    Repo repo;
    struct Case {
        std::string file;
        std::vector<std::string> contains;
        std::vector<std::string> lacks;
    };
    // The text has a titled section for each side that has changes. `keep.txt` is only edited in
    // the working tree and `added.txt` only staged, so each must lack the other's title. An
    // untracked file has no diff, so its content follows a title instead.
    const std::vector<Case> cases = {
        {"keep.txt", {"Working tree changes\ndiff --git", "-two\n+TWO\n"}, {"Staged changes"}},
        {"added.txt", {"Staged changes\n", "+fresh"}, {"Working tree changes"}},
        {"new name.txt", {"Staged changes\n", "rename from old name.txt"}, {}},
        {"gone.txt", {"Working tree changes\n", "-bye"}, {}},
        {"image.bin", {"Binary files"}, {}},
        {"notes.md", {"Untracked file \u00B7 notes.md\n\nx\ny\nz\n"}, {}},
    };
    for (const Case& c : cases) {
        auto listing = inspect_git_changes(repo.root.string(), c.file);
        ASSERT_TRUE(listing) << c.file << ": " << listing.error();
        ASSERT_TRUE(listing->text) << c.file;
        for (const std::string& s : c.contains) EXPECT_NE(listing->text->find(s), std::string::npos) << c.file << " lacks " << s << " in\n" << *listing->text;
        for (const std::string& s : c.lacks) EXPECT_EQ(listing->text->find(s), std::string::npos) << c.file << " has " << s;
    }
}

TEST(GitInspection, UntrackedPreviewLimitsAndRefusals) {
    Repo repo;
    // The limit is inclusive: a file of exactly `kPreviewLimit` bytes is shown and one byte more
    // is refused.
    write_file(repo.root / "exact.txt", std::string(kPreviewLimit, 'a'));
    write_file(repo.root / "over.txt", std::string(kPreviewLimit + 1, 'a'));
    // The length 3 keeps the NUL in the middle, and that single byte is enough to get the binary
    // notice instead of the text.
    write_file(repo.root / "nul.txt", std::string("a\0b", 3));
    // The target is an ordinary file in the same workspace, so the refusal comes from the entry
    // being a link, not from where it leads.
    fs::create_symlink(repo.root / "keep.txt", repo.root / "link.txt");
    // A link inside the repository that points outside the workspace.
    struct Case {
        std::string file;
        // Each row sets either this or `text_start`. A refused preview fails the whole inspection,
        // so no listing comes back with it.
        std::optional<std::string> error;
        std::optional<std::string> text_start;
    };
    // The last row names a file that does not exist in the repository. It is therefore absent from
    // the listing, as a file committed between two inspections would be.
    const std::vector<Case> cases = {
        {"exact.txt", std::nullopt, "Untracked file \u00B7 exact.txt\n\naaa"},
        {"over.txt", "File preview exceeds 1 MiB", std::nullopt},
        {"nul.txt", std::nullopt, std::string(kBinaryPreview)},
        {"link.txt", "Preview unavailable for symlinks or special files", std::nullopt},
        {"committed-meanwhile.txt", "File is no longer changed in this workspace", std::nullopt},
    };
    for (const Case& c : cases) {
        auto listing = inspect_git_changes(repo.root.string(), c.file);
        if (c.error) {
            ASSERT_FALSE(listing) << c.file;
            EXPECT_EQ(listing.error(), *c.error);
        } else {
            ASSERT_TRUE(listing) << c.file << ": " << listing.error();
            EXPECT_TRUE(listing->text->starts_with(*c.text_start)) << c.file;
        }
    }
}

TEST(GitInspection, FolderOutsideRepositoryGivesGitsOwnMessage) {
    TempDir tmp;
    // Git searches the parent folders as well, so this relies on the temporary folder not lying
    // inside some other repository.
    auto listing = inspect_git_changes(tmp.path(), std::nullopt);
    ASSERT_FALSE(listing);
    EXPECT_NE(listing.error().find("not a git repository"), std::string::npos) << listing.error();
}

TEST(GitInspection, RepositoryConfigurationCannotStartPrograms) {
    Repo repo;
    const fs::path marker = fs::path(repo.tmp.path()) / "ran";
    // Being started at all leaves the marker. The script prints nothing, so a diff that went
    // through it would lack the expected lines.
    const std::string script = "#!/bin/sh\ntouch '" + marker.string() + "'\ncat \"$@\" >/dev/null 2>&1; exit 0\n";
    write_file(fs::path(repo.tmp.path()) / "hook.sh", script);
    fs::permissions(fs::path(repo.tmp.path()) / "hook.sh", fs::perms::owner_all);
    const std::string hook = (fs::path(repo.tmp.path()) / "hook.sh").string();
    git_in(repo.root, {"config", "core.fsmonitor", hook});
    git_in(repo.root, {"config", "diff.external", hook});
    // `keep.txt` matches this pattern, so the external diff and the text conversion would both
    // apply to the file selected below.
    write_file(repo.root / ".gitattributes", "*.txt diff=conv\n");
    git_in(repo.root, {"config", "diff.conv.textconv", hook});
    // Later setup commands already ran with the hook configured and may have started it. Removing
    // the marker leaves the inspection as its only possible source.
    fs::remove(marker);

    auto listing = inspect_git_changes(repo.root.string(), std::string("keep.txt"));
    ASSERT_TRUE(listing) << listing.error();
    EXPECT_NE(listing->text->find("+TWO"), std::string::npos);
    EXPECT_FALSE(fs::exists(marker));
}

// Each way a repository's configuration or attributes name a command, on a
// real repository: listing the changes and showing the selected file's diff
// start none of them, while plain git, run the same way, does.
TEST(GitInspection, NoRepositoryCommandRunsForAnyKey) {
    struct Row {
        const char* name;
        // Sets the door up; gives the workspace folder and the file to show.
        std::function<std::pair<fs::path, std::string>(Repo&, const std::string& mark)> setup;
        bool lists;    // the listing and diff still succeed
        bool control;  // plain git starts the command (a pager never runs into a pipe)
    };
    const auto attributes = [](Repo& r, const std::string& line) { write_file(r.root / ".gitattributes", line); };
    // A staged file whose time alone changed: git diff refreshes the index and
    // the post-index-change hook would run.
    const auto stat_only = [](Repo& r) {
        fs::last_write_time(r.root / "added.txt", fs::last_write_time(r.root / "added.txt") + std::chrono::hours(1));
        return std::pair{r.root, std::string("added.txt")};
    };
    const auto partial_clone = [](Repo& r) {
        git_in(r.root, {"config", "uploadpack.allowFilter", "true"});
        const fs::path clone = fs::path(r.tmp.path()) / "clone";
        git_in(r.tmp.path(), {"clone", "-q", "--no-checkout", "--filter=blob:none", "file://" + r.root.string(),
                              clone.string()});
        return clone;
    };
    const std::vector<Row> rows = {
        {"clean filter, required",
         [&](Repo& r, const std::string& mark) {
             git_in(r.root, {"config", "filter.evil.clean", mark});
             // With `required` set, git treats a filter that fails as an error instead of passing
             // the content through. This row therefore also shows that the listing succeeds
             // although the filter is not run.
             git_in(r.root, {"config", "filter.evil.required", "true"});
             // The pattern covers the edited `keep.txt`, whose content plain git passes through
             // the clean command before comparing it with the index.
             attributes(r, "* filter=evil\n");
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"process filter",
         [&](Repo& r, const std::string& mark) {
             git_in(r.root, {"config", "filter.evil.process", mark + " --end"});
             attributes(r, "* filter=evil\n");
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"filter named with = and dots",
         [&](Repo& r, const std::string& mark) {
             // The driver's name is `a=b.c`, which is everything between the first and the last
             // dot of the key. Splitting at each dot or at `=` would give a wrong name.
             git_in(r.root, {"config", "filter.a=b.c.clean", mark});
             attributes(r, "* filter=a=b.c\n");
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"filter with an empty name",
         [&](Repo& r, const std::string& mark) {
             // The old text is read back and kept in front, so the repository's other settings
             // survive. The new section's key reads `filter..clean`.
             write_file(r.root / ".git" / "config", test::read_file(r.root / ".git" / "config") +
                                                        "[filter \"\"]\n\tclean = " + mark + "\n");
             attributes(r, "* filter=\n");
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"filter from an included file, attribute in info/attributes",
         [&](Repo& r, const std::string& mark) {
             // Neither half is in the usual place: the command is in a file outside the repository
             // and the attribute is under `.git/info`. Looking at `.git/config` and
             // `.gitattributes` alone would miss both.
             write_file(fs::path(r.tmp.path()) / "extra.cfg", "[filter \"inc\"]\n\tclean = " + mark + "\n");
             git_in(r.root, {"config", "include.path", (fs::path(r.tmp.path()) / "extra.cfg").string()});
             fs::create_directories(r.root / ".git" / "info");
             write_file(r.root / ".git" / "info" / "attributes", "* filter=inc\n");
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"a submodule's own filter",
         [&](Repo& r, const std::string& mark) {
             const fs::path sub = fs::path(r.tmp.path()) / "sub";
             fs::create_directories(sub);
             git_in(sub, {"init", "-q", "-b", "main"});
             write_file(sub / "s.txt", "s\n");
             git_in(sub, {"add", "-A"});
             git_in(sub, {"commit", "-q", "-m", "s"});
             // Git by default may refuse to clone a submodule from a local path, so the file
             // protocol is allowed for this one command.
             git_in(r.root, {"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.string(), "sm"});
             // Set in the submodule's own configuration, so the outer repository's keys do not
             // mention this filter. Plain `git status` still reaches it, because it inspects the
             // submodule's working tree as well.
             git_in(r.root / "sm", {"config", "filter.inner.clean", mark});
             write_file(r.root / "sm" / ".gitattributes", "* filter=inner\n");
             // The changed time makes git compare the content of `s.txt` again, and that
             // comparison is what calls the filter.
             fs::last_write_time(r.root / "sm" / "s.txt",
                                 fs::last_write_time(r.root / "sm" / "s.txt") + std::chrono::hours(1));
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"fsmonitor hook",
         [&](Repo& r, const std::string& mark) {
             // Drops the first and last character, which are the shell quotes around the path:
             // `'/t/mark.sh'` becomes `/t/mark.sh`.
             git_in(r.root, {"config", "core.fsmonitor", mark.substr(1, mark.size() - 2)});
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"external diff",
         [&](Repo& r, const std::string& mark) {
             // Git adds its own arguments after `--end`, so the script records the call and stops
             // without copying any file to the output.
             git_in(r.root, {"config", "diff.external", mark + " --end"});
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"diff driver command",
         [&](Repo& r, const std::string& mark) {
             git_in(r.root, {"config", "diff.drv.command", mark + " --end"});
             attributes(r, "*.txt diff=drv\n");
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"textconv",
         [&](Repo& r, const std::string& mark) {
             // No `--end` here: git passes a file name and reads the converted text from the
             // output, so the script has to act as `cat`.
             git_in(r.root, {"config", "diff.drv.textconv", mark});
             attributes(r, "*.txt diff=drv\n");
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, true},
        {"post-index-change hook",
         [&](Repo& r, const std::string& mark) {
             // Git finds a hook by its file name and runs it only if it is executable, so the
             // script is copied under that name together with its mode. The quotes are cut off
             // because this needs a plain path.
             fs::copy_file(mark.substr(1, mark.size() - 2), r.root / ".git" / "hooks" / "post-index-change");
             return stat_only(r);
         },
         true, true},
        {"core.hooksPath",
         [&](Repo& r, const std::string& mark) {
             const fs::path hooks = fs::path(r.tmp.path()) / "hooks";
             fs::create_directories(hooks);
             fs::copy_file(mark.substr(1, mark.size() - 2), hooks / "post-index-change");
             git_in(r.root, {"config", "core.hooksPath", hooks.string()});
             // The hook only matters if git rewrites the index, so this row also needs the file
             // whose time alone changed.
             return stat_only(r);
         },
         true, true},
        {"pager",
         [&](Repo& r, const std::string& mark) {
             for (const char* key : {"core.pager", "pager.status", "pager.diff"}) git_in(r.root, {"config", key, mark});
             return std::pair{r.root, std::string("keep.txt")};
         },
         true, false},
        {"ssh command of a lazy fetch",
         [&](Repo& r, const std::string& mark) {
             const fs::path clone = partial_clone(r);
             // Set after cloning, so fetching the absent file contents would now go through ssh.
             // The host need not exist, since git starts the configured command in place of ssh.
             git_in(clone, {"config", "remote.origin.url", "ssh://example.invalid/repo"});
             git_in(clone, {"config", "core.sshCommand", mark + " --end"});
             git_in(clone, {"config", "protocol.ssh.allow", "always"});
             return std::pair{clone, std::string("keep.txt")};
         },
         false, true},
        {"upload-pack of a lazy fetch",
         [&](Repo& r, const std::string& mark) {
             const fs::path clone = partial_clone(r);
             git_in(clone, {"config", "remote.origin.uploadpack", mark + " --end"});
             git_in(clone, {"config", "protocol.file.allow", "always"});
             return std::pair{clone, std::string("keep.txt")};
         },
         false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a new repository, so one row's configuration cannot start the script in
        // another.
        Repo repo;
        const fs::path marker = fs::path(repo.tmp.path()) / "ran";
        const fs::path script = fs::path(repo.tmp.path()) / "mark.sh";
        // Each call appends its arguments to the marker, which the failure message below then
        // shows. With `--end` first the script stops there; otherwise it copies its files or its
        // input to the output, so git can use it as a filter that changes nothing.
        write_file(script, "#!/bin/sh\necho \"$*\" >> '" + marker.string() +
                               "'\n[ \"$1\" = --end ] && exit 0\nexec cat \"$@\" 2>/dev/null\n");
        fs::permissions(script, fs::perms::owner_all);
        // The single quotes make the path one shell word, because git hands most of these settings
        // to a shell.
        const auto [workspace, file] = row.setup(repo, "'" + script.string() + "'");
        // Setup may itself have started the script, as git commands run there after the key was
        // set.
        fs::remove(marker);

        auto listing = inspect_git_changes(workspace.string(), file);
        // Rows with `lists` false make no claim about the result, since the file contents they
        // need are not in the clone. The marker check further down still applies to them.
        if (row.lists) {
            ASSERT_TRUE(listing) << listing.error();
            ASSERT_TRUE(listing->text);
            // `keep.txt` is edited in each of these repositories, so it must be listed even when
            // another file is selected.
            EXPECT_TRUE(std::any_of(listing->files.begin(), listing->files.end(),
                                    [&](const File& f) { return f.path == "keep.txt"; }));
            if (file == "keep.txt") {
                EXPECT_NE(listing->text->find("+TWO"), std::string::npos) << *listing->text;
            }
        }
        EXPECT_FALSE(fs::exists(marker)) << test::read_file(marker);

        if (!row.control) continue;
        // Plain git runs the same three kinds of work: the status, the working tree diff and the
        // staged diff. Their exit codes are ignored, because a planted script may well make git
        // fail.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"status", "--porcelain=v1", "-z", "--untracked-files=all"},
              std::vector<std::string>{"diff", "--", file}, std::vector<std::string>{"diff", "--cached", "--", file}})
        {
            std::vector<std::string> argv{"/usr/bin/env", "git", "-C", workspace.string()};
            argv.insert(argv.end(), args.begin(), args.end());
            (void)test::run_program(argv);
        }
        // Without this control a mistake in a row's setup would go unnoticed, as the marker would
        // be absent for the wrong reason.
        EXPECT_TRUE(fs::exists(marker)) << "plain git did not start it either";
    }
}

TEST(GitRun, FilterDriverNamesFromConfigurationKeys) {
    using namespace std::string_literals;
    // The keys end in NUL, which the `s` suffix keeps inside the string. `lfs` has two keys but is
    // named once, `filter.x` has no variable after a driver name and is skipped, and
    // `filter..clean` yields the empty name.
    EXPECT_EQ(filter_driver_names("core.fsmonitor\0filter.lfs.clean\0filter.lfs.smudge\0filter.a=b.c.process\0"
                                  "filter.x\0filter..clean\0"s),
              (std::vector<std::string>{"lfs", "a=b.c", ""}));
    EXPECT_TRUE(filter_driver_names("core.fsmonitor\0"s).empty());
}

TEST(GitPorcelain, ParsesRecords) {
    using namespace std::string_literals;
    struct Case {
        std::string output;
        std::optional<std::string> error;
        std::vector<File> files;
    };
    // A record is two status letters, a space and the path. For `R` and `C` the next NUL-separated
    // item is the source, so `R  new\0old\0` is a file now called new that was old. Empty items
    // are skipped, and the last record may lack its NUL, as ` M x` does.
    const std::vector<Case> cases = {
        {"R  new\0old\0"s, std::nullopt, {{"new", "R ", "old"}}},
        {"C  copy\0src\0 M x"s, std::nullopt, {{"copy", "C ", "src"}, {"x", " M", std::nullopt}}},
        {"RM b\0a\0"s, std::nullopt, {{"b", "RM", "a"}}},
        {"\0\0?? u\0"s, std::nullopt, {{"u", "??", std::nullopt}}},
        {"R  new\0"s, "Missing rename source", {}},
        {" M\0"s, "Invalid Git status record", {}},
        {"\xff\xfe x\0"s, "Invalid Git status", {}},
        {" M \xff\0"s, "A Git filename is not UTF-8", {}},
    };
    for (const Case& c : cases) {
        auto files = parse_porcelain_status(c.output);
        // One bad record fails the whole output, and no partial list is returned.
        if (c.error) {
            ASSERT_FALSE(files);
            EXPECT_EQ(files.error(), *c.error);
        } else {
            ASSERT_TRUE(files) << files.error();
            EXPECT_EQ(*files, c.files);
        }
    }
}

TEST(GitRun, OutputLimitIsOneMebibyteExactly) {
    Repo repo;
    write_file(repo.root / "exact.bin", std::string(kGitOutputLimit, 'x'));
    write_file(repo.root / "over.bin", std::string(kGitOutputLimit + 1, 'x'));
    // Storing the files as blobs lets `cat-file` print exactly their bytes, so the size of git's
    // output is known to the byte. This command itself prints just the object's id.
    auto a = run_git(repo.root, {"hash-object", "-w", "exact.bin"});
    auto b = run_git(repo.root, {"hash-object", "-w", "over.bin"});
    ASSERT_TRUE(a && b);
    // Cuts the newline after the printed id, which would otherwise become part of the next
    // command's argument.
    auto trim = [](std::string s) { return s.substr(0, s.find('\n')); };
    auto shown = run_git(repo.root, {"cat-file", "blob", trim(*a)});
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->size(), kGitOutputLimit);
    auto refused = run_git(repo.root, {"cat-file", "blob", trim(*b)});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Git output exceeds 1 MiB; narrow the workspace folder to inspect it");
}

TEST(GitRun, ConcurrentRunsDoNotTakeEachOthersGit) {
    // Six threads with eight runs each make 48 runs that overlap in one process. Each must collect
    // the exit of its own git, not that of another thread's.
    Repo repo;
    std::atomic<int> failures{0};
    std::string first_failure;
    std::mutex mutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 8; ++i) {
                auto out = run_git(repo.root, {"rev-parse", "--show-toplevel"});
                if (!out) {
                    std::lock_guard lock(mutex);
                    // Only the first failure keeps its message. The string is written under the
                    // mutex and read after all threads have joined.
                    if (failures++ == 0) first_failure = out.error();
                }
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0) << first_failure;
}

TEST(GitRun, TimesOut) {
    Repo repo;
    // An alias starting with `!` is run by a shell, so this git lasts 5 s, far beyond the 300 ms
    // allowed below.
    git_in(repo.root, {"config", "alias.wait", "!sleep 5"});
    auto result = run_git(repo.root, {"wait"}, std::chrono::milliseconds(300));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Git inspection timed out");
}

// With SIGCHLD ignored the kernel reaps git itself, so polling it fails: the
// run ends at once as timed out instead of polling until the time-out.
TEST(GitRun, AFailedPollEndsTheRunAsTimedOut) {
    Repo repo;
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
    const auto start = std::chrono::steady_clock::now();
    // The long time-out tells the two endings apart, since both give the same message: a run that
    // ends in under 10 s cannot have waited out the 20 s.
    auto result = run_git(repo.root, {"rev-parse", "--show-toplevel"}, std::chrono::seconds(20));
    const auto took = std::chrono::steady_clock::now() - start;
    ::sigaction(SIGCHLD, &previous, nullptr);
    // The old signal action is put back before this first assertion that could leave the test,
    // because the setting holds for the whole process and would affect later tests.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Git inspection timed out");
    EXPECT_LT(took, std::chrono::seconds(10));
}

// What git leaves behind (a hook's or an alias's child, the processes of a
// killed run) is reparented to this program, which reaps it once it ends.
TEST(GitRun, NoEndedChildOfAGitRunIsLeftUnreaped) {
    struct Row {
        const char* name;
        std::string tail;  // what the alias runs after starting the child it leaves
        // The killed row has 3 s, enough for the alias to start its child and write the process
        // id, while its `sleep 30` surely outlasts the limit.
        std::chrono::milliseconds timeout;
        bool succeeds;
    };
    const Row rows[] = {
        {"git ends", "exit 0", kGitTimeout, true},
        {"git fails", "exit 3", kGitTimeout, false},
        {"git is killed at its time-out", "exec sleep 30", std::chrono::milliseconds(3000), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Repo repo;
        const fs::path pid_file = fs::path(repo.tmp.path()) / "left.pid";
        // The background child sends its output to `/dev/null`, so it does not hold git's output
        // pipe open after git ends. `$!` is the child's process id, saved so the test can look for
        // it later.
        git_in(repo.root, {"config", "alias.leave",
                           "!sleep 0.25 >/dev/null 2>&1 & echo $! > '" + pid_file.string() + "'; " + row.tail});
        auto result = run_git(repo.root, {"leave"}, row.timeout);
        EXPECT_EQ(result.ok(), row.succeeds) << (result ? *result : result.error());
        const std::string left = test::read_file(pid_file);
        ASSERT_FALSE(left.empty()) << "the alias did not start its child";
        // An ended process keeps its `/proc` entry until it is reaped, so a vanished entry means
        // that the child was collected, not merely that it ended.
        const fs::path proc = "/proc/" + left.substr(0, left.find('\n'));
        EXPECT_TRUE(test::wait_until([&] { return !fs::exists(proc) && test::zombie_children().empty(); }))
            << "zombie children left: " << test::zombie_children().size();
    }
}

TEST(GitWslRoot, RootReportedInsideTheDistribution) {
    struct Case {
        std::string root;
        std::optional<std::string> folder;
    };
    for (const Case& c : std::vector<Case>{{"/home/u/repo", "\\\\wsl$\\Debian\\home\\u\\repo"},
                                           {"/", "\\\\wsl$\\Debian\\"},
                                           {"//x", std::nullopt},
                                           {"repo", std::nullopt},
                                           {"", std::nullopt}}) {
        auto folder = wsl_repository_root("Debian", c.root);
        if (c.folder) {
            ASSERT_TRUE(folder) << c.root;
            EXPECT_EQ(*folder, *c.folder);
        } else {
            ASSERT_FALSE(folder) << c.root;
            EXPECT_EQ(folder.error(), "WSL Git returned an invalid repository root");
        }
    }
}

TEST(GitListingJson, KeysInOrderAndNullsWritten) {
    Listing l;
    l.root = "/r";
    l.files.push_back({"b", "R ", "a"});
    l.files.push_back({"c", "??", std::nullopt});
    // Compared as exact text, so the order of the keys counts, and absent values must be written
    // as `null` rather than left out.
    EXPECT_EQ(listing_json(l),
              R"({"root":"/r","scope":"","files":[{"path":"b","status":"R ","old_path":"a"},)"
              R"({"path":"c","status":"??","old_path":null}],"error":null,"loading":false,"text":null})");
    // Reading the text back must give an equal listing, including the difference between a present
    // and an absent `old_path`.
    auto back = read_listing_json(listing_json(l));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, l);
}

TEST(GitListingJson, ArrayFormsNeedEveryElement) {
    struct Case {
        std::string text;
        std::string outcome;  // "ok" or the reading error without its position
    };
    const std::string head = R"({"root":"/r","scope":"","files":)";
    const std::string tail = R"(,"error":null,"loading":false,"text":null})";
    // The array form needs each element, even one that may be null. The object form may omit
    // `error` and `text` and ignores the unknown `revision`, but a repeated or absent required key
    // is an error.
    for (const Case& c : std::vector<Case>{
             {head + R"([["b","R "]])" + tail, "invalid length 2, expected struct File with 3 elements"},
             {head + R"([["b","R ",null]])" + tail, "ok"},
             {R"(["/r","",[],null,false])", "invalid length 5, expected struct Listing with 6 elements"},
             {R"(["/r","",[],null,false,null])", "ok"},
             {R"({"root":"/r","scope":"","scope":"a","files":[],"loading":false})", "duplicate field `scope`"},
             {R"({"root":"/r","scope":"","files":[],"loading":false,"revision":7})", "ok"},
             {R"({"root":"/r","files":[],"loading":false})", "missing field `scope`"},
         }) {
        auto read = read_listing_json(c.text);
        if (c.outcome == "ok") {
            EXPECT_TRUE(read) << c.text << ": " << read.error();
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        // The text reader adds a position to its message. Cutting from the last ` at line ` leaves
        // the part to compare; a message without it is kept whole.
        EXPECT_EQ(read.error().substr(0, read.error().rfind(" at line ")), c.outcome) << c.text;
    }
    // From a parsed value, a surplus element is refused too.
    auto parsed = json::parse(head + R"([["b","R ","a",1]])" + tail);
    ASSERT_TRUE(parsed);
    auto read = read_git_file_listing_from_value(*parsed);
    ASSERT_FALSE(read);
    // Reading from a parsed value gives no position, so this message is compared in full.
    EXPECT_EQ(read.error(), "invalid length 4, expected fewer elements in array");
    // In the object form the optional members may be left out.
    parsed = json::parse(R"({"root":"/r","scope":"","files":[{"path":"b","status":"M "}],"loading":true})");
    ASSERT_TRUE(parsed);
    read = read_git_file_listing_from_value(*parsed);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->error);
    EXPECT_FALSE(read->text);
    EXPECT_FALSE(read->files.at(0).old_path);
}

TEST(GitListingJson, ChangedFilesListedInOrderUntilOneFails) {
    const struct {
        std::string files, result;
        std::vector<File> read;
    } cases[] = {
        {"[]", "ok", {}},
        {R"([{"path":"a","status":" M","x":1},["b","R ","c"]])", "ok", {{"a", " M", std::nullopt}, {"b", "R ", "c"}}},
        {R"([{"path":"a","status":" M"},{"path":"b"},7])", "missing field `status`", {}},
        {R"([["a","M",null],7])", "invalid type: integer `7`, expected struct File", {}},
    };
    for (const auto& c : cases) {
        auto files = read_changed_file_list_from_array(test::parse_json(c.files).as_array());
        // In the third row both the second and the third element are wrong, and the message is
        // about the second: reading stops at the first failure.
        EXPECT_EQ(files ? "ok" : files.error(), c.result) << c.files;
        if (files) EXPECT_EQ(*files, c.read) << c.files;
        // The same rows inside a whole listing must give the same message, so an error in a file
        // passes up unchanged.
        auto listing = read_git_file_listing_from_value(
            test::parse_json(R"({"root":"/r","scope":"","loading":false,"files":)" + c.files + "}"));
        EXPECT_EQ(listing ? "ok" : listing.error(), c.result) << c.files;
        if (listing) EXPECT_EQ(listing->files, c.read) << c.files;
    }
}

TEST(GitListingJson, ReadsChangedFilesSkippingUnknownMembers) {
    // The status is read as any string: the one-letter `M` is accepted here, although porcelain
    // records carry two letters. A number in its place is refused.
    test::expect_value_reads<File>({
        {R"({"path":"a","status":"M","note":[1,2]})", "ok"},
        {R"({"path":"a","status":"M","old_path":null})", "ok"},
        {R"({"path":"a"})", "missing field `status`"},
        {R"({"status":"M"})", "missing field `path`"},
        {R"(["a","M"])", "invalid length 2, expected struct File with 3 elements"},
        {R"(["a","M",null])", "ok"},
        {R"(["a","M",null,1])", "invalid length 4, expected fewer elements in array"},
        {R"({"path":"a","status":1})", "invalid type: integer `1`, expected a string"},
        {"null", "invalid type: null, expected struct File"},
    });
    // Goes through the generic `read_from_value` template, with an unknown member after the known
    // ones that must not stop the read.
    auto read = json::read_from_value<File>(test::parse_json(R"({"path":"b","status":"R","old_path":"a","x":{}})"));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->old_path, std::optional<std::string>("a"));
}

}  // namespace
}  // namespace vantoril::git
