// Folder listings read from temporary folders: what is listed, in which
// order, how a bad path is reported, and what a remote viewer may see.
#include "shell/folder_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;

class FolderBrowserTest : public ::testing::Test {
private:
    test::TempDir temp_;

protected:
    // The temporary folder with its links resolved, so that paths compare as listed.
    fs::path root_ = fs::canonical(temp_.path());

    fs::path folder(const fs::path& relative) {
        fs::create_directories(root_ / relative);
        return root_ / relative;
    }
    std::vector<std::string> paths_under(const fs::path& base, std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (const char* name : names) out.push_back((base / name).string());
        return out;
    }
};

TEST_F(FolderBrowserTest, ListsSubfoldersInByteOrderWithParent) {
    const fs::path top = folder("top");
    for (const char* name : {"b", "a", "B", "_x", "Zed"}) folder(fs::path("top") / name);
    test::write_file(top / "file.txt", "x");
    const Listing l = list_folder_entries(top);
    EXPECT_EQ(l.path, top.string());
    EXPECT_EQ(l.parent, root_.string());
    EXPECT_TRUE(l.valid);
    EXPECT_EQ(l.error, std::nullopt);
    // Capitals sort before lower case; the file is not listed.
    EXPECT_EQ(l.folders, paths_under(top, {"B", "Zed", "_x", "a", "b"}));
}

TEST_F(FolderBrowserTest, EmptyFolderIsValidWithoutError) {
    const Listing l = list_folder_entries(folder("empty"));
    EXPECT_TRUE(l.valid);
    EXPECT_EQ(l.error, std::nullopt);
    EXPECT_TRUE(l.folders.empty());
}

TEST_F(FolderBrowserTest, PathsThatCannotBeListed) {
    test::write_file(root_ / "plain.txt", "x");
    struct Case {
        const char* name;
        fs::path path;
        const char* error;
    };
    const Case cases[] = {
        {"missing", root_ / "missing", "Cannot open folder: No such file or directory"},
        {"a file", root_ / "plain.txt", "Cannot open folder: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Listing l = list_folder_entries(c.path);
        EXPECT_FALSE(l.valid);
        EXPECT_EQ(l.error, c.error);
        EXPECT_TRUE(l.folders.empty());
        EXPECT_EQ(l.parent, root_.string());  // "Parent folder" still leads somewhere
    }
}

TEST_F(FolderBrowserTest, ParentOfEachKindOfPath) {
    struct Case {
        fs::path path;
        std::optional<std::string> parent;
    };
    const Case cases[] = {
        {"/", std::nullopt},
        {"/usr", "/"},
        {"/usr/share/", "/usr"},
        {"relative", std::nullopt},
        {"relative/inner", "relative"},
    };
    for (const Case& c : cases) EXPECT_EQ(list_folder_entries(c.path).parent, c.parent) << c.path;
    EXPECT_TRUE(list_folder_entries("/").valid);
}

TEST_F(FolderBrowserTest, CapCountsFoldersNotEntries) {
    const fs::path big = folder("big");
    for (int i = 0; i < 1500; ++i) fs::create_directory(big / ("d" + std::to_string(i)));
    for (int i = 0; i < 600; ++i) test::write_file(big / ("f" + std::to_string(i)), "");
    const Listing l = list_folder_entries(big);
    ASSERT_EQ(l.folders.size(), kFolderListLimit);
    EXPECT_TRUE(std::is_sorted(l.folders.begin(), l.folders.end()));
    EXPECT_EQ(std::adjacent_find(l.folders.begin(), l.folders.end()), l.folders.end());
    for (const std::string& f : l.folders) ASSERT_EQ(fs::path(f).parent_path(), big);
    for (const std::string& f : l.folders) ASSERT_EQ(fs::path(f).filename().string()[0], 'd');
}

TEST_F(FolderBrowserTest, LinksAreFollowedAndUnreadableEntriesSkipped) {
    const fs::path top = folder("top");
    folder("elsewhere");
    test::write_file(root_ / "file.txt", "x");
    fs::create_directory_symlink(root_ / "elsewhere", top / "to-folder");
    fs::create_symlink(root_ / "file.txt", top / "to-file");
    fs::create_symlink(root_ / "gone", top / "dangling");
    fs::create_symlink(top / "loop", top / "loop");  // cannot be read: too many levels of links
    folder("top/real");
    const Listing l = list_folder_entries(top);
    EXPECT_EQ(l.folders, paths_under(top, {"real", "to-folder"}));
}

TEST_F(FolderBrowserTest, InvalidUtf8NamesAreReplaced) {
    const fs::path top = folder("top");
    fs::create_directory(top / "bad\xFFname");
    const Listing l = list_folder_entries(top);
    EXPECT_EQ(l.folders, std::vector<std::string>{top.string() + "/bad\uFFFDname"});
}

TEST_F(FolderBrowserTest, RowLabelIsTheLastComponent) {
    EXPECT_EQ(folder_row_label("/home/ada/src"), "\u25B8 src");
    EXPECT_EQ(folder_row_label("/"), "\u25B8 ");
    EXPECT_EQ(folder_row_label("a##b"), "\u25B8 a##b");
}

}  // namespace
}  // namespace vantoril::window
