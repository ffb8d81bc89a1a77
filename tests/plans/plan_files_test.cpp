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

std::string fmt_name(int i) {
    std::string n = std::to_string(i);
    return "p" + std::string(3 - n.size(), '0') + n;
}

std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error(); }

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

TEST(PlanNames, FromTitles) {
    struct Row {
        std::string title, result;
    };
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
    EXPECT_EQ(compute_plan_revision(""), "cbf29ce484222325");
    EXPECT_NE(compute_plan_revision("a"), compute_plan_revision("b"));
    EXPECT_EQ(extract_plan_heading_title("# Plan A\nbody", "x"), "Plan A");
    EXPECT_EQ(extract_plan_heading_title("#Plan A\n## Plan B\n # Plan C\n", "x"), "x");
    EXPECT_EQ(extract_plan_heading_title("# \n#  \r\n# Second\r\n", "x"), "Second");
    EXPECT_EQ(extract_plan_heading_title(std::string(4096, '\n') + "# Late", "x"), "x");
    std::string wide = "# ";
    for (int i = 0; i < 65; ++i) wide += "\xC3\xA9";  // 130 bytes
    EXPECT_EQ(extract_plan_heading_title(wide, "x").size(), 120u);
}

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
    EXPECT_EQ(read_plan(ws_, "a").error(), "This workspace has no plans folder yet");
    auto created = write_plan(ws_, "a", "one", std::nullopt);
    ASSERT_TRUE(created.ok()) << created.error();
    EXPECT_EQ(created->kind, PlanWriteOutcome::Kind::Created);
    EXPECT_EQ(write_plan(ws_, "a", "one", "").error(),
              "A plan named a already exists; supply its expected_revision to replace it");
    EXPECT_EQ(*write_plan(ws_, "a", "one", "0000000000000000"),
              (PlanWriteOutcome{PlanWriteOutcome::Kind::Conflict, compute_plan_revision("one"), true}));
    EXPECT_EQ(write_plan(ws_, "b", "x", "0000000000000000").error(),
              "No plan named b exists; omit expected_revision to create it");
    auto replaced = write_plan(ws_, "a", "two", compute_plan_revision("one"));
    EXPECT_EQ(*replaced, (PlanWriteOutcome{PlanWriteOutcome::Kind::Replaced, compute_plan_revision("two"), false}));
    EXPECT_TRUE(write_plan(ws_, "full", std::string(262144, 'x'), std::nullopt).ok());
    EXPECT_EQ(write_plan(ws_, "over", std::string(262145, 'x'), std::nullopt).error(),
              "A plan holds at most 256 KiB; this content is 256 KiB");

    struct Row {
        std::string before, text, after;
    };
    for (const Row& row : std::vector<Row>{{"a", "step", "a\nstep\n"}, {"", "step", "step\n"}, {"a\n", "x\n", "a\nx\n"}}) {
        test::write_file(plans() / "p.md", row.before);
        auto r = append_to_plan(ws_, "p", row.text, compute_plan_revision(row.before));
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(test::read_file(plans() / "p.md"), row.after);
    }
    EXPECT_EQ(append_to_plan(ws_, "p", "  ", compute_plan_revision("a\nx\n")).error(), "Provide text to append");
    EXPECT_EQ(append_to_plan(ws_, "p", "x", "").error(), "Append requires expected_revision; read the plan first");
    EXPECT_EQ(append_to_plan(ws_, "nope", "x", "0000000000000000").error(), "No plan named nope exists");
    EXPECT_TRUE(delete_plan(ws_, "p").ok());
    EXPECT_TRUE(delete_plan(ws_, "p").error().starts_with("Could not delete p.md: No such file"));
    // No temporary file is left behind.
    for (const std::string& name : test::names_in(plans())) EXPECT_FALSE(name.starts_with(".tmp")) << name;
}

TEST_F(PlanFolderTest, ListingsSkipAndCut) {
    fs::create_directories(plans());
    for (int i = 0; i < 250; ++i) test::write_file(plans() / (fmt_name(i) + ".md"), "x");
    test::write_file(plans() / "Readme.md", "x");
    test::write_file(plans() / "notes.txt", "x");
    test::write_file(plans() / ".tmpAbC123", "x");
    auto listed = list_plan_files(ws_);
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed->entries.size(), 200u);
    EXPECT_TRUE(listed->truncated);
    EXPECT_EQ(listed->entries.front().name, fmt_name(0));
    EXPECT_EQ(listed->entries.front().size, 1u);
}

TEST_F(PlanFolderTest, Pages) {
    fs::create_directories(plans());
    test::write_file(plans() / "w.md", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");  // three 3-byte characters
    auto page = read_plan_page(ws_, "w", 0, 5);
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->content, "\xE2\x82\xAC");
    EXPECT_EQ(page->next_offset, 3u);
    EXPECT_EQ(read_plan_page(ws_, "w", 1, 5).error(),
              "Offset 1 is inside a multi-byte character; use next_offset from the previous read or start at 0");
    EXPECT_EQ(read_plan_page(ws_, "w", 0, 1000000)->effective_limit, 32768u);
    test::write_file(plans() / "bad.md", "\xFF");
    EXPECT_EQ(read_plan(ws_, "bad").error(), "bad.md is not valid UTF-8 text");
    test::write_file(plans() / "huge.md", std::string(262145, 'x'));
    EXPECT_EQ(read_plan(ws_, "huge").error(), "huge.md exceeds the 256 KiB plan limit; edit it with normal file tools");
}

// A writer killed at any moment leaves the old text or the new one.
TEST_F(PlanFolderTest, KilledWriterLeavesOldOrNewFile) {
    const std::string a(200000, 'a'), b(200000, 'b');
    ASSERT_TRUE(write_plan(ws_, "race", a, std::nullopt).ok());
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                auto doc = read_plan(ws_, "race");
                if (!doc) ::_exit(3);
                (void)write_plan(ws_, "race", doc->content == a ? b : a, doc->revision);
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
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
    auto opened = open_plans_folder(ws, false);
    ASSERT_TRUE(opened.ok() && *opened) << (opened.ok() ? "none" : opened.error());
    const PlansFolder& folder = **opened;

    // The file's name becomes a link to a file outside: the link is replaced, not followed.
    fs::create_symlink(outside / "a.md", ws / "plans" / "a.md");
    ASSERT_TRUE(replace_plan_file_atomically(folder, "a.md", "inside").ok());
    EXPECT_EQ(test::read_file(outside / "a.md"), "outside");
    EXPECT_FALSE(fs::is_symlink(ws / "plans" / "a.md"));
    EXPECT_EQ(test::read_file(ws / "plans" / "a.md"), "inside");

    // The folder itself is swapped for a link: the held folder gets the write.
    fs::rename(ws / "plans", ws / "plans-held");
    fs::create_directory_symlink(outside, ws / "plans");
    ASSERT_TRUE(replace_plan_file_atomically(folder, "b.md", "held").ok());
    EXPECT_FALSE(fs::exists(outside / "b.md"));
    EXPECT_EQ(test::read_file(ws / "plans-held" / "b.md"), "held");
    // And a fresh open refuses the redirected folder.
    EXPECT_FALSE(write_plan(ws, "c", "x", std::nullopt).ok());
    EXPECT_FALSE(fs::exists(outside / "c.md"));
}

}  // namespace
}  // namespace vantoril::plans
