// Plan names, the plans folder, reading and the writes, with the texts the
// user and agents see; and a writer killed mid-write never leaves a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "plans/plan_files.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::plans {
namespace {

namespace fs = std::filesystem;

// Zero padding makes text order equal number order: 7 gives "p007", which sorts before "p010". The
// number must have at most three digits, because the subtraction is unsigned.
std::string fmt_name(int i) {
    std::string n = std::to_string(i);
    return "p" + std::string(3 - n.size(), '0') + n;
}

// Folds success and failure into one string, so a table row can state either in a single field.
std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error(); }

// One ".md" suffix is dropped before the checks, so "con.md" is refused as con, while the rule
// text quotes the input as typed. The character rule comes before the device names: "CON" fails
// for its capitals. Only exact device names are reserved, so "com0", "conx" and "lpt10" pass.
TEST(PlanNames, Rules) {
    const std::string rule =
        "error: Plan names use lowercase letters, digits and hyphens, start with a letter or digit, and are at most 64 "
        "characters: got ";
    struct Row {
        std::string name, result;
    };
    const std::vector<Row> rows = {
        {"notes.md", "notes"},
        {"md", "md"},
        {".md", rule + "\".md\""},
        {"Notes", rule + "\"Notes\""},
        {"-x", rule + "\"-x\""},
        {"x_y", rule + "\"x_y\""},
        {std::string(65, 'a'), rule + "\"" + std::string(65, 'a') + "\""},
        {"", rule + "\"\""},
        {"con", "error: con is a reserved device name on Windows"},
        {"con.md", "error: con is a reserved device name on Windows"},
        {"lpt9", "error: lpt9 is a reserved device name on Windows"},
        {"CON", rule + "\"CON\""},
        {"com0", "com0"},
        {"conx", "conx"},
        {"lpt10", "lpt10"},
        {"a-", "a-"},
        {"a--b", "a--b"},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(validate_plan_name(row.name)), row.result) << row.name;
}

// Letters are lowered, and each run of other characters becomes one hyphen, with none left at the
// ends. Bytes outside ASCII count as other characters, so the leading U with umlaut disappears.
// The device check sees the lowered name, which is why "LPT1" is refused as lpt1.
TEST(PlanNames, FromTitles) {
    struct Row {
        std::string title, result;
    };
    // The last row shows that the cut to 64 comes before the hyphens are trimmed: "!" turns into
    // "-", the cut keeps it with 63 letters, and trimming leaves 63. The 200 limit is on the
    // title's bytes, not on the name.
    const std::vector<Row> rows = {
        {"  Release Plan: Q3/Q4!  ", "release-plan-q3-q4"},
        {"\xC3\x9C" "bersicht 2025", "bersicht-2025"},
        {"!!!", "error: The title contains no letters or digits to name a file with"},
        {"---", "error: The title contains no letters or digits to name a file with"},
        {"LPT1", "error: lpt1 is a reserved device name on Windows; choose another title"},
        {"   ", "error: Enter a plan title"},
        {std::string(200, 'a'), std::string(64, 'a')},
        {std::string(201, 'a'), "error: Keep the plan title within 200 bytes"},
        {std::string(70, 'b'), std::string(64, 'b')},
        {"!" + std::string(69, 'b'), std::string(63, 'b')},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(plan_name_from_title(row.title)), row.result) << row.title;
}

TEST(PlanText, HeadingTitlesAndRevisions) {
    // Pinned as a literal because revisions are stored and compared later: a changed calculation
    // would make every stored revision look stale.
    EXPECT_EQ(compute_plan_revision(""), "cbf29ce484222325");
    EXPECT_NE(compute_plan_revision("a"), compute_plan_revision("b"));
    EXPECT_EQ(extract_plan_heading_title("# Plan A\nbody", "x"), "Plan A");
    // None of the three counts: a heading needs "#" as the first character of the line and a space
    // straight after it, so the fallback is returned.
    EXPECT_EQ(extract_plan_heading_title("#Plan A\n## Plan B\n # Plan C\n", "x"), "x");
    // Headings with only blanks after the mark are skipped, and the carriage return is not part of
    // the title.
    EXPECT_EQ(extract_plan_heading_title("# \n#  \r\n# Second\r\n", "x"), "Second");
    // The search is bounded: a heading that starts after 4096 bytes is not found.
    EXPECT_EQ(extract_plan_heading_title(std::string(4096, '\n') + "# Late", "x"), "x");
    std::string wide = "# ";
    for (int i = 0; i < 65; ++i) wide += "\xC3\xA9";  // 130 bytes
    // The title is cut to 120 bytes, which here is exactly 60 two-byte characters.
    EXPECT_EQ(extract_plan_heading_title(wide, "x").size(), 120u);
}

// Each test gets its own workspace one level below the temporary folder, which leaves room beside
// it for an outside folder that links can point to. The plans folder is not created, since some
// tests need it absent.
class PlanFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ws_ = fs::path(dir_.path()) / "ws";
        fs::create_directories(ws_);
    }
    fs::path plans() const { return ws_ / "plans"; }
    test::TempDir dir_;
    fs::path ws_;
};

TEST_F(PlanFolderTest, WritesAndConflicts) {
    // Reading does not create the folder; the first write below does.
    EXPECT_EQ(read_plan(ws_, "a").error(), "This workspace has no plans folder yet");
    auto created = write_plan(ws_, "a", "one", std::nullopt);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->kind, PlanWriteOutcome::Kind::Created);
    // An empty revision counts as none given, so it cannot replace an existing plan.
    EXPECT_EQ(write_plan(ws_, "a", "one", "").error(),
              "A plan named a already exists; supply its expected_revision to replace it");
    // A stale revision is a Conflict outcome, not an error, and carries the current revision for a
    // retry. Naming a revision for a plan that does not exist is an error instead.
    EXPECT_EQ(*write_plan(ws_, "a", "one", "0000000000000000"),
              (PlanWriteOutcome{PlanWriteOutcome::Kind::Conflict, compute_plan_revision("one"), true}));
    EXPECT_EQ(write_plan(ws_, "b", "x", "0000000000000000").error(),
              "No plan named b exists; omit expected_revision to create it");
    auto replaced = write_plan(ws_, "a", "two", compute_plan_revision("one"));
    EXPECT_EQ(*replaced, (PlanWriteOutcome{PlanWriteOutcome::Kind::Replaced, compute_plan_revision("two"), false}));
    // 262144 bytes is exactly 256 * 1024 and still fits. One byte more is refused, though the
    // message shows the size in whole KiB and so also says 256.
    EXPECT_TRUE(write_plan(ws_, "full", std::string(262144, 'x'), std::nullopt).ok());
    EXPECT_EQ(write_plan(ws_, "over", std::string(262145, 'x'), std::nullopt).error(),
              "A plan holds at most 256 KiB; this content is 256 KiB");

    struct Row {
        std::string before, text, after;
    };
    // A newline is put before the text only when the file is not empty and does not end with one,
    // and after it only when the text lacks one.
    for (const Row& row : std::vector<Row>{{"a", "step", "a\nstep\n"}, {"", "step", "step\n"}, {"a\n", "x\n", "a\nx\n"}}) {
        // The file is written directly, so each row starts from its own content and must pass the
        // revision of that content.
        test::write_file(plans() / "p.md", row.before);
        auto r = append_to_plan(ws_, "p", row.text, compute_plan_revision(row.before));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(test::read_file(plans() / "p.md"), row.after);
    }
    // The last row left "a\nx\n", so the revision is right and the blank text alone causes the
    // refusal.
    EXPECT_EQ(append_to_plan(ws_, "p", "  ", compute_plan_revision("a\nx\n")).error(), "Provide text to append");
    EXPECT_EQ(append_to_plan(ws_, "p", "x", "").error(), "Append requires expected_revision; read the plan first");
    EXPECT_EQ(append_to_plan(ws_, "nope", "x", "0000000000000000").error(), "No plan named nope exists");
    EXPECT_TRUE(delete_plan(ws_, "p").ok());
    // Deleting twice is an error. Only the start of the text is compared, because the rest comes
    // from the system.
    EXPECT_TRUE(delete_plan(ws_, "p").error().starts_with("Could not delete p.md: No such file"));
    // No temporary file is left behind.
    for (const std::string& name : test::names_in(plans())) EXPECT_FALSE(name.starts_with(".tmp")) << name;
}

TEST_F(PlanFolderTest, ListingsSkipAndCut) {
    fs::create_directories(plans());
    for (int i = 0; i < 250; ++i) test::write_file(plans() / (fmt_name(i) + ".md"), "x");
    // These three are not plans: a capital letter in the name, another extension, and a name with
    // the shape of a temporary file.
    test::write_file(plans() / "Readme.md", "x");
    test::write_file(plans() / "notes.txt", "x");
    test::write_file(plans() / ".tmpAbC123", "x");
    auto listed = list_plan_files(ws_);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed->entries.size(), 200u);
    EXPECT_TRUE(listed->truncated);
    // A folder yields its files in no set order, so finding the lowest name in front shows that
    // the listing is sorted. Of the 250 valid files the 200 above are kept and the flag reports
    // the cut.
    EXPECT_EQ(listed->entries.front().name, fmt_name(0));
    EXPECT_EQ(listed->entries.front().size, 1u);
}

TEST_F(PlanFolderTest, Pages) {
    fs::create_directories(plans());
    test::write_file(plans() / "w.md", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");  // three 3-byte characters
    // Limits count bytes, but a page ends between characters: two characters need 6 bytes, which
    // exceeds 5, so the page holds one and the next offset is 3.
    auto page = read_plan_page(ws_, "w", 0, 5);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->content, "\xE2\x82\xAC");
    EXPECT_EQ(page->next_offset, 3u);
    EXPECT_EQ(read_plan_page(ws_, "w", 1, 5).error(),
              "Offset 1 is inside a multi-byte character; use next_offset from the previous read or start at 0");
    // A larger request is lowered to 32768 bytes without an error, and the page reports the limit
    // that was used.
    EXPECT_EQ(read_plan_page(ws_, "w", 0, 1000000)->effective_limit, 32768u);
    // The byte 0xFF cannot occur in UTF-8, so the whole file is refused rather than shown with
    // replacements.
    test::write_file(plans() / "bad.md", "\xFF");
    EXPECT_EQ(read_plan(ws_, "bad").error(), "bad.md is not valid UTF-8 text");
    // A file of this size cannot come from `write_plan`, which has the same bound, but other tools
    // can put one in the folder.
    test::write_file(plans() / "huge.md", std::string(262145, 'x'));
    EXPECT_EQ(read_plan(ws_, "huge").error(), "huge.md exceeds the 256 KiB plan limit; edit it with normal file tools");
}

TEST_F(PlanFolderTest, PagesOfAnAsciiFile) {
    fs::create_directories(plans());
    test::write_file(plans() / "ten.md", "0123456789");
    // An offset equal to the size is valid and gives an empty last page, so a reader that follows
    // `next_offset` ends cleanly. One byte further is an error.
    auto end = read_plan_page(ws_, "ten", 10, 100);
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(end->content, "");
    EXPECT_TRUE(end->eof);
    EXPECT_EQ(end->next_offset, 10u);
    EXPECT_EQ(read_plan_page(ws_, "ten", 11, 100).error(), "Offset 11 is past the end of ten.md (10 bytes)");
    // A limit of 0 is raised to 4, enough for the longest UTF-8 character, so a page before the
    // end can always advance. From offset 2 that gives "2345" and next offset 6, short of the 10
    // bytes.
    auto small = read_plan_page(ws_, "ten.md", 2, 0);
    ASSERT_TRUE(small.ok()) << small.error();
    EXPECT_EQ(small->name, "ten");
    EXPECT_EQ(small->content, "2345");
    EXPECT_EQ(small->effective_limit, 4u);
    EXPECT_EQ(small->next_offset, 6u);
    EXPECT_EQ(small->total_bytes, 10u);
    EXPECT_FALSE(small->eof);
    EXPECT_EQ(small->revision, compute_plan_revision("0123456789"));
    // The largest offset plus limit saturates instead of wrapping round.
    EXPECT_EQ(read_plan_page(ws_, "ten", 4, UINT64_MAX)->content, "456789");
}

TEST_F(PlanFolderTest, RedirectedFoldersAndFilesAreRefused) {
    const fs::path outside = fs::path(dir_.path()) / "outside";
    fs::create_directories(outside);
    test::write_file(outside / "x.md", "# Outside");
    // Refusals about the plans folder show its resolved path, which may differ from the temporary
    // path as given.
    const std::string shown = (fs::canonical(ws_) / "plans").string();

    EXPECT_EQ(read_plan(ws_ / "missing", "x").error(),
              "The workspace folder " + (ws_ / "missing").string() + " is not an existing directory");
    // Another letter case is another folder: there is no plans folder.
    fs::create_directories(ws_ / "Plans");
    EXPECT_EQ(read_plan(ws_, "x").error(), "This workspace has no plans folder yet");
    // A missing plans folder is an empty list for listing, while reading a named plan from it is
    // an error.
    EXPECT_TRUE(list_plan_names(ws_)->entries.empty());

    fs::create_directory_symlink(outside, plans());
    const std::string link = shown + " is a link, not a real folder; Quarryden does not follow a redirected plans folder";
    // The folder behind the link does hold an x.md, so following the link would make this read
    // succeed.
    EXPECT_EQ(read_plan(ws_, "x").error(), link);
    EXPECT_EQ(list_workspace_plans(ws_).error(), link);
    EXPECT_EQ(write_plan(ws_, "y", "y", std::nullopt).error(), link);
    fs::remove(plans());
    test::write_file(plans(), "a file");
    EXPECT_EQ(read_plan(ws_, "x").error(), shown + " is not a folder");
    fs::remove(plans());

    // The remaining entries have valid plan names; what differs is the kind of entry: a folder, a
    // link and two regular files.
    fs::create_directories(plans() / "x.md");
    fs::create_symlink(outside / "x.md", plans() / "l.md");
    test::write_file(plans() / "a-.md", "# A");
    test::write_file(plans() / "a--b.md", "b");
    EXPECT_EQ(read_plan(ws_, "x").error(), "x.md is not a regular file");
    EXPECT_EQ(read_plan(ws_, "l").error(),
              "l.md is a link; Quarryden only reads and writes regular files in the plans folder");
    EXPECT_EQ(read_plan_title(ws_, "l").error(),
              "l.md is a link; Quarryden only reads and writes regular files in the plans folder");
    // The folder and the link are skipped without an error. Sorting is by name without the suffix:
    // "a-" comes before "a--b", whereas with ".md" attached the order would be reversed, since "-"
    // sorts before ".".
    EXPECT_EQ(list_plan_names(ws_)->entries, (std::vector<std::string>{"a-", "a--b"}));
    EXPECT_EQ(read_plan_title(ws_, "a-.md").value(), "A");
}

// The plans folder is swapped for a link once opened: a file found through the
// held folder but named outside it is refused.
TEST_F(PlanFolderTest, FileResolvingOutsideTheFolderIsRefused) {
    const fs::path outside = fs::path(dir_.path()) / "outside";
    fs::create_directories(outside);
    fs::create_directories(plans());
    test::write_file(plans() / "a.md", "held");
    test::write_file(outside / "a.md", "outside");
    auto opened = open_workspace_plans_folder(ws_, false);
    // The result has two layers, an error or a success that may hold no folder, so both are
    // checked before the double dereference.
    ASSERT_TRUE(opened.ok() && *opened) << (opened.ok() ? "none" : opened.error());
    // The same call succeeds before the swap, so the later refusal comes from the swap alone.
    EXPECT_EQ(resolve_plan_file_path(**opened, "a").value(), (*opened)->path / "a.md");
    // The opened folder follows the rename and still holds its a.md, while the path it was opened
    // by now leads outside.
    fs::rename(plans(), ws_ / "plans-held");
    fs::create_directory_symlink(outside, plans());
    EXPECT_EQ(resolve_plan_file_path(**opened, "a").error(),
              "a.md resolves to " + fs::canonical(outside / "a.md").string() + ", which is outside the plans folder");
}

TEST_F(PlanFolderTest, SummariesUseTheNormalisedName) {
    fs::create_directories(plans());
    test::write_file(plans() / "s.md", "# Summary\n");
    test::write_file(plans() / "big.md", std::string(262145, 'x'));
    auto one = read_plan_summary(ws_, "s.md");
    ASSERT_TRUE(one.ok() && *one) << (one.ok() ? "none" : one.error());
    EXPECT_EQ((*one)->name, "s");
    EXPECT_EQ((*one)->title, "Summary");
    EXPECT_EQ((*one)->revision, compute_plan_revision("# Summary\n"));
    // A missing plan is a success without a value here, unlike `read_plan`, which gives an error.
    EXPECT_EQ(read_plan_summary(ws_, "gone")->has_value(), false);
    auto opened = open_workspace_plans_folder(ws_, false);
    ASSERT_TRUE(opened.ok() && *opened);
    // Summarising through an opened folder must agree with the summary read by workspace, with the
    // suffix dropped in both.
    EXPECT_EQ(summarize_plan_file(**opened, "s.md"), *one);
    auto all = list_workspace_plans(ws_);
    ASSERT_TRUE(all.ok()) << all.error();
    ASSERT_EQ(all->entries.size(), 2u);
    // A file over the limit still has a summary, titled with its name and without a revision.
    EXPECT_EQ(all->entries[0], (PlanSummary{"big", "big", std::nullopt, 262145, all->entries[0].modified}));
    EXPECT_EQ(all->entries[1].name, "s");
}

// A writer killed at any moment leaves the old text or the new one.
TEST_F(PlanFolderTest, KilledWriterLeavesOldOrNewFile) {
    // Each text repeats a single letter, so any mixture or shortened file differs from both. The
    // size stays under the plan limit but is large enough to take time to write.
    const std::string a(200000, 'a'), b(200000, 'b');
    ASSERT_TRUE(write_plan(ws_, "race", a, std::nullopt).ok());
    // A fixed seed repeats the same sequence of delays in each run.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child swaps the two texts until it is killed, passing the revision it has just
            // read. It must not return into the test framework, so its only way out is `_exit`.
            for (int i = 0;; ++i) {
                auto doc = read_plan(ws_, "race");
                if (!doc) ::_exit(3);
                (void)write_plan(ws_, "race", doc->content == a ? b : a, doc->revision);
            }
        }
        // The delay runs from 500 to 20499 microseconds, so kills land at different points of the
        // read and write cycle.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // An exit with code 3 means the child could not read a whole plan; that is not a death by
        // signal, so it fails here. The wait also makes sure that no writer is left when the file
        // is read.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        const std::string now = test::read_file(plans() / "race.md");
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
    }
    // Left-over temporary files never count as plans.
    auto listed = list_plan_names(ws_);
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed->entries, std::vector<std::string>{"race"});
}

}  // namespace
}  // namespace vantoril::plans

namespace vantoril::plans {
namespace {

// Links swapped in after the plans folder was opened: the write lands in the
// folder that was checked, never where a link points.
TEST(PlanFolderSwaps, WritesStayInTheOpenedFolder) {
    test::TempDir dir;
    const fs::path ws = fs::path(dir.path()) / "ws", outside = fs::path(dir.path()) / "outside";
    fs::create_directories(ws / "plans");
    fs::create_directories(outside);
    test::write_file(outside / "a.md", "outside");
    auto opened = open_workspace_plans_folder(ws, false);
    ASSERT_TRUE(opened.ok() && *opened) << (opened.ok() ? "none" : opened.error());
    // The reference points into `opened`, which has to live as long as the folder is used.
    const PlansFolder& folder = **opened;

    // The file's name becomes a link to a file outside: the link is replaced, not followed.
    fs::create_symlink(outside / "a.md", ws / "plans" / "a.md");
    // This lower-level call takes the full file name with its suffix, not the plan name.
    ASSERT_TRUE(replace_plan_file_atomically(folder, "a.md", "inside").ok());
    EXPECT_EQ(test::read_file(outside / "a.md"), "outside");
    EXPECT_FALSE(fs::is_symlink(ws / "plans" / "a.md"));
    EXPECT_EQ(test::read_file(ws / "plans" / "a.md"), "inside");

    // The folder itself is swapped for a link: the held folder gets the write.
    fs::rename(ws / "plans", ws / "plans-held");
    fs::create_directory_symlink(outside, ws / "plans");
    // The folder was opened before the swap, so b.md must land under its new name, plans-held, and
    // not behind the link.
    ASSERT_TRUE(replace_plan_file_atomically(folder, "b.md", "held").ok());
    EXPECT_FALSE(fs::exists(outside / "b.md"));
    EXPECT_EQ(test::read_file(ws / "plans-held" / "b.md"), "held");
    // And a fresh open refuses the redirected folder.
    EXPECT_FALSE(write_plan(ws, "c", "x", std::nullopt).ok());
    // The refused write must also leave nothing in the folder the link points to.
    EXPECT_FALSE(fs::exists(outside / "c.md"));
}

}  // namespace
}  // namespace vantoril::plans
