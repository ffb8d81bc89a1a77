/*
 * Checks two helpers for panels: one lists the subfolders of a directory up to a limit, the other
 * puts a stored session on one line.
 */
#include "core/panel_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
TEST(PanelHelpers, SubfolderPathsFollowLinksAndStopAtTheLimit) {
    test::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    for (const char* name : {"a", "b", "c", "d"}) fs::create_directory(dir / name);
    test::write_file(dir / "file", "");
    // This link leads to a folder and is listed under its own name. The two links below lead to a
    // file and to nothing, and neither may appear or raise an error.
    fs::create_directory_symlink(dir / "a", dir / "link");
    fs::create_symlink(dir / "file", dir / "file-link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

    // A directory iterator promises no order, so the lists are sorted before comparing, and with a
    // limit of 3 only the count can be checked.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    auto under = [&](std::initializer_list<const char*> names) {
        std::vector<std::string> out;
        for (const char* n : names) out.push_back((dir / n).string());
        return out;
    };
    EXPECT_EQ(sorted(list_subfolder_paths(fs::directory_iterator(dir), 100)), under({"a", "b", "c", "d", "link"}));
    EXPECT_EQ(list_subfolder_paths(fs::directory_iterator(dir), 3).size(), 3u);
    EXPECT_TRUE(list_subfolder_paths(fs::directory_iterator(dir), 0).empty());
    // Left-out entries do not count toward the limit.
    auto not_a = [](const fs::path& p) { return p.filename() != "a"; };
    // Five folders less "a" leaves four, just the limit. If "a" were counted, one of the four
    // would be missing.
    EXPECT_EQ(sorted(list_subfolder_paths(fs::directory_iterator(dir), 4, not_a)), under({"b", "c", "d", "link"}));
}

TEST(PanelHelpers, SessionSummaryLine) {
    const std::vector<storage::ProviderAccount> accounts = {
        {false, 4, "Work", providers::ProviderCli::ClaudeCode},
        {false, 7, "Home", providers::ProviderCli::ClaudeCode},
    };
    struct Case {
        SharedSessionEntry entry;
        std::string want;
    };
    // The line joins the account, up to eight bytes of the session id and the prompt. An account
    // id missing from the list shows as its number, as with 9. In the last row five letters and a
    // three-byte character fill the eight bytes exactly, so the character stays.
    const Case cases[] = {
        {{std::nullopt, "0123456789abcdef", "fix the tests"}, "CLI's own login \u00B7 01234567 \u00B7 fix the tests"},
        {{7, "0123456789", ""}, "Home \u00B7 01234567 \u00B7 (no prompt recorded)"},
        {{9, "abcdefgh", "hi"}, "account 9 \u00B7 abcdefgh \u00B7 hi"},
        {{4, "abc", "hi"}, "Work \u00B7 abc \u00B7 hi"},
        {{4, "", "hi"}, "Work \u00B7  \u00B7 hi"},
        // The eighth byte falls inside a three-byte character: it is left out whole.
        {{4, "abcdef\u20ACgh", "hi"}, "Work \u00B7 abcdef \u00B7 hi"},
        {{4, "abcde\u20ACgh", "hi"}, "Work \u00B7 abcde\u20AC \u00B7 hi"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_session_summary_line(accounts, c.entry), c.want);
}

}  // namespace
}  // namespace vantoril::window
