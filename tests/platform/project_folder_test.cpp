/*
 * Checks how a start folder is accepted or refused, by putting different things at its name and
 * comparing the exact refusal text. Links are followed, so a link to a folder passes, while one
 * that leads nowhere is reported as missing or as a loop. check_project_folder speaks of the
 * "Project folder"; check_start_folder puts the caller's subject in its place.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/directory_files.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::platform {
namespace {

namespace fs = std::filesystem;

// Whatever stands at the folder's name, the refusal says what it is.
TEST(ProjectFolder, ARefusalNamesWhatIsThere) {
    test::TempDir temp;
    const fs::path base(temp.path());
    struct Row {
        const char* name;
        std::function<fs::path(const fs::path&)> make;  // the folder to check, made beside `p`
        std::string error;                               // empty: accepted
    };
    // The FIFO row has no writer, so a check that opened the path for reading in the ordinary
    // blocking way would hang here; the kind has to be found without that.
    const Row rows[] = {
        {"a folder", [](const fs::path& p) { fs::create_directory(p); return p; }, ""},
        {"a link to a folder",
         [](const fs::path& p) {
             fs::create_directory(p.string() + "-target");
             fs::create_symlink(p.string() + "-target", p);
             return p;
         },
         ""},
        {"nothing", [](const fs::path& p) { return p; }, "Project folder does not exist"},
        {"below a file",
         [](const fs::path& p) {
             // The parent is a file, so the lookup fails with "not a directory" rather than "no
             // such file"; both are reported as a folder that does not exist.
             test::write_file(p, "x");
             return p / "inner";
         },
         "Project folder does not exist"},
        {"a dangling link",
         [](const fs::path& p) {
             // The link itself exists but its target does not, and the target is what counts.
             fs::create_symlink(p.string() + "-gone", p);
             return p;
         },
         "Project folder does not exist"},
        {"a FIFO", [](const fs::path& p) { EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); return p; },
         "Project folder is a pipe, not a folder"},
        {"a file", [](const fs::path& p) { test::write_file(p, "x"); return p; },
         "Project folder is a file, not a folder"},
        {"a device", [](const fs::path&) { return fs::path("/dev/null"); }, "Project folder is a device, not a folder"},
        {"a link to itself", [](const fs::path& p) { fs::create_symlink(p, p); return p; },
         "Project folder is a loop of symbolic links"},
        {"two links to each other",
         [](const fs::path& p) {
             fs::create_symlink(p.string() + "-other", p);
             fs::create_symlink(p, p.string() + "-other");
             return p;
         },
         "Project folder is a loop of symbolic links"},
        {"inside a loop",
         [](const fs::path& p) {
             // The loop is met on the way to inner, before that name is looked up, and is still
             // given as the cause.
             fs::create_symlink(p, p);
             return p / "inner";
         },
         "Project folder is a loop of symbolic links"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share one TempDir, so the counter gives each its own name: the first gets 0, the
        // second 1. Suffixed names such as 1-target then cannot clash with another row's.
        const fs::path folder = row.make(base / std::to_string(n++));
        const auto checked = check_project_folder(folder);
        if (row.error.empty()) {
            EXPECT_TRUE(checked.ok()) << checked.error();
            continue;
        }
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error(), row.error);
    }
}

// Another caller's refusals name the folder as it calls it.
TEST(ProjectFolder, TheSubjectIsTheCallersWord) {
    test::TempDir temp;
    const fs::path loop = fs::path(temp.path()) / "loop";
    fs::create_symlink(loop, loop);
    const fs::path missing = fs::path(temp.path()) / "missing";
    struct Row {
        fs::path folder;
        std::string error;
    };
    // These are the refusals of the table above with just the first words changed.
    for (const Row& row : {Row{loop, "The workspace folder is a loop of symbolic links"},
                           Row{missing, "The workspace folder does not exist"},
                           Row{"/dev/null", "The workspace folder is a device, not a folder"}}) {
        const auto checked = check_start_folder(row.folder, "The workspace folder");
        ASSERT_FALSE(checked.ok()) << row.folder;
        EXPECT_EQ(checked.error(), row.error);
    }
    EXPECT_TRUE(check_start_folder(temp.path(), "The workspace folder").ok());
}

}  // namespace
}  // namespace vantoril::platform
