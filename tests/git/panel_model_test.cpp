/*
 * Checks the pure helpers that turn a repository path, a git status code and a panel width into
 * what the changes panel shows.
 */
#include <gtest/gtest.h>

#include "git/panel_model.h"

namespace vantoril::git {
namespace {

TEST(ChangesPanelModel, RepositoryNameDisplayPathAndStatusColour) {
    EXPECT_EQ(repository_name("C:\\work\\repo\\"), "repo");
    EXPECT_EQ(repository_name("/home/u/repo//"), "repo");
    EXPECT_EQ(repository_name("repo"), "repo");

    struct PathCase {
        std::string path, scope, shown;
    };
    // A scope is cut off only at a directory boundary: src/appx/y.c starts with the text src/app
    // but keeps its full path.
    for (const PathCase& c : std::vector<PathCase>{{"src/app/main.c", "src/app", "main.c"},
                                                   {"src/other.c", "src/app", "src/other.c"},
                                                   {"src/appx/y.c", "src/app", "src/appx/y.c"},
                                                   {"a/b.c", "", "a/b.c"}})
        EXPECT_EQ(display_path(c.path, c.scope), c.shown) << c.path;

    struct StatusCase {
        std::string status;
        std::uint32_t colour;
    };
    // "MD" takes the colour of " M", not that of "D ".
    for (const StatusCase& c : std::vector<StatusCase>{
             {"??", 0x00EDFF}, {" M", 0xF5CA52}, {"D ", 0xFFB20A}, {"MD", 0xF5CA52}, {"R ", 0x00EDFF}})
        EXPECT_EQ(status_colour(c.status), c.colour) << c.status;

    // 700 is the first width that is not narrow, where rows drop from 44 to 25.
    EXPECT_TRUE(is_narrow(699));
    EXPECT_FALSE(is_narrow(700));
    EXPECT_EQ(file_row_height(is_narrow(699)), 44.0f);
    EXPECT_EQ(file_row_height(is_narrow(700)), 25.0f);
}

}  // namespace
}  // namespace vantoril::git
