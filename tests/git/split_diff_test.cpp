/*
 * Feeds diff texts to parse_split_diff and compares the side-by-side rows it returns, then checks
 * the two functions around it: the reader of hunk start numbers and the extraction of selected
 * text from one side. A row is either a text row across both sides or a pair of optional cells,
 * before first and after second. The selection cases run on rows made by the parser, so a parser
 * fault shows up there too.
 */
#include <gtest/gtest.h>

#include "git/split_diff.h"

namespace vantoril::git {
namespace {

DiffRow text(std::string t) { return DiffTextRow{std::move(t)}; }
DiffRow pair(std::optional<DiffCell> b, std::optional<DiffCell> a) { return DiffPairRow{std::move(b), std::move(a)}; }
// The last member of a cell tells whether the line was changed; a context line appears as the same
// cell on both sides.
DiffCell same(std::string t, std::uint64_t n) { return {std::move(t), n, false}; }
DiffCell changed(std::string t, std::uint64_t n) { return {std::move(t), n, true}; }

TEST(SplitDiff, ParsesTexts) {
    struct Case {
        std::string name, input;
        std::vector<DiffRow> rows;
    };
    const std::vector<Case> cases = {
        {"hunk pairs removals with additions",
         "@@ -3,2 +3,3 @@\n a\n-b\n+B\n+C\n",
         {text("@@ -3,2 +3,3 @@"), pair(same("a", 3), same("a", 3)), pair(changed("b", 4), changed("B", 4)),
          pair(std::nullopt, changed("C", 5))}},
        {"three removals and one addition",
         "@@ -1,3 +1 @@\n-x\n-y\n-z\n+w\n",
         {text("@@ -1,3 +1 @@"), pair(changed("x", 1), changed("w", 1)), pair(changed("y", 2), std::nullopt),
          pair(changed("z", 3), std::nullopt)}},
        {"file headers are text rows",
         "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-o\n+n\n",
         {text("diff --git a/f b/f"), text("index 1..2 100644"), text("--- a/f"), text("+++ b/f"), text("@@ -1 +1 @@"),
          pair(changed("o", 1), changed("n", 1))}},
        {"unreadable hunk header opens no hunk",
         "@@ -a,b +c @@\n+x\n",
         {text("@@ -a,b +c @@"), text("+x")}},
        {"unreadable hunk header keeps an open hunk",
         "@@ -1 +1 @@\n x\n@@ -q +r @@\n+y\n",
         {text("@@ -1 +1 @@"), pair(same("x", 1), same("x", 1)), text("@@ -q +r @@"), pair(std::nullopt, changed("y", 2))}},
        {"empty line closes the hunk before the next section",
         "Staged changes\n@@ -1 +1 @@\n-a\n+b\n\nWorking tree changes\n+c\n",
         {text("Staged changes"), text("@@ -1 +1 @@"), pair(changed("a", 1), changed("b", 1)),
          text("Working tree changes"), text("+c")}},
        {"no newline marker stays in the hunk",
         "@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b\n",
         {text("@@ -1 +1 @@"), pair(changed("a", 1), std::nullopt), text("\\ No newline at end of file"),
          pair(std::nullopt, changed("b", 1))}},
        {"carriage return stays part of the line",
         "@@ -1 +1 @@\n a\r\n",
         {text("@@ -1 +1 @@"), pair(same("a\r", 1), same("a\r", 1))}},
        {"untracked preview numbers lines on the right",
         "Untracked file \u00B7 f.txt\n\none\ntwo\nthree\n",
         {pair(std::nullopt, changed("one", 1)), pair(std::nullopt, changed("two", 2)),
          pair(std::nullopt, changed("three", 3))}},
        {"untracked preview without a blank line has no rows", "Untracked file \u00B7 f.txt\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_split_diff(c.input), c.rows) << c.name;
}

TEST(SplitDiff, HunkStartTokens) {
    struct Case {
        std::string token;
        std::optional<std::uint64_t> start;
    };
    // The first character is dropped as the side's sign and the number runs to the comma, so
    // "-12,5" gives 12. What remains may carry a plus of its own, hence 7 for "++7". Twenty nines
    // do not fit in 64 bits and give no number.
    const std::vector<Case> cases = {
        {"-12,5", 12}, {"+14", 14}, {"-0,0", 0}, {"++7", 7}, {"-", std::nullopt}, {"-x", std::nullopt},
        {"-1x,2", std::nullopt}, {"-99999999999999999999", std::nullopt}, {"\xc3\xa9" "1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_hunk_start(c.token), c.start) << c.token;
}

TEST(SplitDiff, SelectedTextOfOneSide) {
    const std::vector<DiffRow> rows = parse_split_diff("@@ -1,3 +1,2 @@\n keep\n-old one\n-old two\n+new one\n");
    // header | keep/keep | old one/new one | old two/-
    struct Case {
        std::string name;
        DiffSide side;
        DiffTextPoint a, b;
        std::string text;
    };
    // A point is a row and a column, and the end column is exclusive: columns 4 to 7 of "old one"
    // are "one". Columns past a cell's end are clipped, as 99 is on "keep", and a skipped row adds
    // no line feed.
    const std::vector<Case> cases = {
        {"within one cell", DiffSide::before, {2, 4}, {2, 7}, "one"},
        {"backwards is the same", DiffSide::before, {2, 7}, {2, 4}, "one"},
        {"across rows joins by line feeds", DiffSide::before, {1, 2}, {3, 3}, "ep\nold one\nold"},
        {"rows without a cell are passed over", DiffSide::after, {1, 0}, {3, 5}, "keep\nnew one"},
        {"text rows are passed over", DiffSide::after, {0, 0}, {1, 99}, "keep"},
        {"an empty range", DiffSide::after, {2, 3}, {2, 3}, ""},
        {"past the last row", DiffSide::before, {3, 4}, {9, 0}, "two"},
    };
    for (const Case& c : cases) EXPECT_EQ(split_diff_selected_text(rows, c.side, c.a, c.b), c.text) << c.name;
}

}  // namespace
}  // namespace vantoril::git
