#include "core/panel_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::window {
namespace {

namespace fs = std::filesystem;
using K = PanelTextKind;

PanelTextLine item(K kind, std::string text, int level = 0) { return {kind, level, std::move(text)}; }

TEST(PanelHelpers, ClassifiesEachLine) {
    struct Case {
        const char* line;
        PanelTextLine want;
    };
    const Case cases[] = {
        {"### Title  \t", item(K::Heading, "Title", 3)},
        {"# One", item(K::Heading, "One", 1)},
        {"##   Two spaced  ", item(K::Heading, "Two spaced", 2)},
        {"#### Four", item(K::Paragraph, "#### Four")},
        {"#Title", item(K::Paragraph, "#Title")},
        {"#\tTab", item(K::Paragraph, "#\tTab")},
        {"# ", item(K::Paragraph, "#")},
        {"  ## Indented", item(K::Paragraph, "  ## Indented")},
        {"  - item", item(K::Bullet, "item")},
        {"* star  ", item(K::Bullet, "star")},
        {"-  two blanks", item(K::Bullet, " two blanks")},
        {"-dash", item(K::Paragraph, "-dash")},
        {"- ", item(K::Paragraph, "-")},
        {"10. ten", item(K::Numbered, "ten")},
        {"\t3. three", item(K::Numbered, "three")},
        {"1.", item(K::Paragraph, "1.")},
        {"1. ", item(K::Paragraph, "1.")},
        {"1.x", item(K::Paragraph, "1.x")},
        {". dot", item(K::Paragraph, ". dot")},
        {"a1. no", item(K::Paragraph, "a1. no")},
        {"   indented text\u00A0\u3000", item(K::Paragraph, "   indented text")},
        {"  \t", item(K::Blank, "")},
        {"\u2003\u00A0", item(K::Blank, "")},
        {"line\r", item(K::Paragraph, "line")},
    };
    for (const Case& c : cases) {
        const auto items = classify_panel_text_lines(c.line);
        ASSERT_EQ(items.size(), 1u) << c.line;
        EXPECT_EQ(items[0], c.want) << c.line;
    }
}

TEST(PanelHelpers, SplitsTextIntoLines) {
    struct Case {
        const char* text;
        std::vector<PanelTextLine> want;
    };
    const Case cases[] = {
        {"", {}},
        {"one\n", {item(K::Paragraph, "one")}},
        {"one\n\ntwo", {item(K::Paragraph, "one"), item(K::Blank, ""), item(K::Paragraph, "two")}},
        {"# A\r\n- b\r\n", {item(K::Heading, "A", 1), item(K::Bullet, "b")}},
        {"\n", {item(K::Blank, "")}},
        {"a\n\n", {item(K::Paragraph, "a"), item(K::Blank, "")}},
        {"a\rb", {item(K::Paragraph, "a\rb")}},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_panel_text_lines(c.text), c.want) << c.text;
}

TEST(PanelHelpers, SubfolderPathsFollowLinksAndStopAtTheLimit) {
    test::TempDir temp;
    const fs::path dir = fs::canonical(temp.path());
    for (const char* name : {"a", "b", "c", "d"}) fs::create_directory(dir / name);
    test::write_file(dir / "file", "");
    fs::create_directory_symlink(dir / "a", dir / "link");
    fs::create_symlink(dir / "file", dir / "file-link");
    fs::create_symlink(dir / "nowhere", dir / "dangling");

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
    EXPECT_EQ(sorted(list_subfolder_paths(fs::directory_iterator(dir), 4, not_a)), under({"b", "c", "d", "link"}));
}

TEST(PanelHelpers, EnabledSharedPluginsWithACommand) {
    auto plugin = [](std::uint64_t id, bool enabled, bool private_, std::string command) {
        storage::WorkspacePlugin p;
        p.id = id;
        p.enabled = enabled;
        p.private_ = private_;
        p.server = {"tool-" + std::to_string(id), std::move(command), {"--x"}, {{"K", "v"}}};
        return p;
    };
    const std::vector<storage::WorkspacePlugin> plugins = {
        plugin(1, true, false, "run"),  plugin(2, false, false, "run"), plugin(3, true, true, "run"),
        plugin(4, true, false, ""),     plugin(5, true, false, "go"),
    };
    const auto specs = collect_enabled_plugin_launch_specs(plugins);
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0], (PluginLaunchSpec{1, plugins[0].server}));
    EXPECT_EQ(specs[1], (PluginLaunchSpec{5, plugins[4].server}));
}

TEST(PanelHelpers, AcceptAndDeclineAmongTheAllowedChoices) {
    struct Case {
        std::vector<std::uint8_t> allowed;
        std::vector<std::uint8_t> want;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, {0, 3}},
        {{1, 2, 4}, {}},
        {{3}, {3}},
        {{}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(filter_kinds_zero_or_three(c.allowed), c.want);
}

TEST(PanelHelpers, SessionSummaryLine) {
    const std::vector<storage::ProviderAccount> accounts = {
        {false, 4, "Work", storage::ProviderKind::Claude},
        {false, 7, "Home", storage::ProviderKind::Claude},
    };
    struct Case {
        SharedSessionEntry entry;
        std::string want;
    };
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
