// Saved Codex rollouts: names, the search below "sessions", the transfer into
// another Codex home that never loses either history, and WSL paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/codex/codex_saved_conversations.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

// The id shared by these tests. Its form is accepted both by the search and by the transfer,
// whereas "short" finds nothing and "bad id!" is refused outright.
const std::string kThread = "019a1b2c-3d4e-5f60-7182-93a4b5c6d7e8";

// The opening line of a rollout, naming the conversation it belongs to. The tail is an ordinary
// literal rather than part of the raw one, because only there does \n become a real line end.
// Tests append further lines to it to build longer histories with a common beginning.
std::string meta(const std::string& id) {
    return R"({"type":"session_meta","payload":{"id":")" + id + "\"}}\n";
}

// A rollout's own name: "rollout-" first and "-<id>.jsonl" last, tested apart,
// so one "-" may serve both.
TEST(SavedCodexRollouts, TheCanonicalNameBeginsWithRolloutAndEndsWithTheId) {
    struct Case {
        std::optional<std::string> name;
        bool matches;
    };
    // "rollout-abc.jsonl" has 17 characters, while the prefix "rollout-" (8) and the suffix
    // "-abc.jsonl" (10) add up to 18, so it matches only because both tests may use the same "-".
    // In "rollout-2025-xabc.jsonl" the id is there, but no "-" stands directly before it.
    const Case cases[] = {
        {"rollout-2025-01-01T10-00-00-abc.jsonl", true},
        {"rollout-abc.jsonl", true},
        {"Rollout-2025-abc.jsonl", false},
        {"rollout-2025-abc.json", false},
        {"rollout-2025-xabc.jsonl", false},
        {"rollout", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A match hands back the name itself, not just a yes, which is why it is compared with the
        // input below.
        const auto matched = match_canonical_rollout_file_name(c.name, "abc");
        EXPECT_EQ(matched.has_value(), c.matches) << c.name.value_or("(none)");
        if (c.matches) EXPECT_EQ(matched, c.name);
    }
}

// A failed resolution is never the same file; a resolved path equals only the
// same components, letter case included.
TEST(SavedCodexRollouts, AResolvedPathEqualsOnlyTheSameComponents) {
    const fs::path a = "/data/home/sessions/rollout-abc.jsonl";
    struct Case {
        Result<fs::path> resolution;
        fs::path other;
        bool equal;
    };
    // The second path differs from the expected one in a single capital letter, the third is an
    // ancestor of it, and the fourth carries an error instead of a path.
    const Case cases[] = {
        {fs::path(a), a, true},
        {fs::path("/data/home/sessions/Rollout-abc.jsonl"), a, false},
        {fs::path("/data/home/sessions"), a, false},
        {fail("No such file or directory"), a, false},
    };
    for (const Case& c : cases) EXPECT_EQ(resolved_path_equals(c.resolution, c.other), c.equal) << c.other;
}

// The files pile up in one home as the test goes on, so each expectation depends on those written
// before it.
TEST(SavedCodexRollouts, SearchesThreeLevelsAndRefusesTwoMatches) {
    test::TempDir home;
    const fs::path sessions = fs::path(home.path()) / "sessions";
    // The star unwraps the Result, so this checks the optional inside: a home without the folder,
    // or an id that cannot match, is a successful search with no match, not an error.
    EXPECT_FALSE(*find_saved_rollout(home.path(), kThread)) << "no sessions folder";
    EXPECT_FALSE(*find_saved_rollout(home.path(), "short"));
    test::write_file_with_folders(sessions / "2025" / "01" / "02" / "03" / ("rollout-x-" + kThread + ".jsonl"), meta(kThread));
    EXPECT_FALSE(*find_saved_rollout(home.path(), kThread)) << "four levels down is not searched";
    // Three folders below "sessions" is the deepest place still searched. The file written one
    // level deeper is still there, yet it does not count as a second match.
    const fs::path found = sessions / "2025" / "01" / "02" / ("rollout-x-" + kThread + ".jsonl");
    test::write_file_with_folders(found, meta(kThread));
    EXPECT_EQ(*find_saved_rollout(home.path(), kThread), std::optional<std::string>(found.string()));
    // This match lies one folder down under another file name, so duplicates are recognised by the
    // id at the end of the name, across folders and depths.
    test::write_file_with_folders(sessions / "quarryden" / ("rollout-y-" + kThread + ".jsonl"), meta(kThread));
    EXPECT_EQ(find_saved_rollout(home.path(), kThread).error(),
              "Multiple rollouts match the saved conversation; no replacement was created.");
}

// Two separate Codex homes, new for each test but shared by all rounds of a loop inside one test.
// Loops must therefore clear or rewrite what an earlier round left.
class SavedCodexTransfer : public ::testing::Test {
protected:
    // Writes a rollout one folder below "sessions" of the source home and returns its path.
    // Without a name it reuses the canonical one, so a second call replaces the first file.
    fs::path source_file(const std::string& text, const std::string& name = "") {
        fs::path path = fs::path(source.path()) / "sessions" / "2025" /
                        (name.empty() ? "rollout-2025-01-01T10-00-00-" + kThread + ".jsonl" : name);
        test::write_file_with_folders(path, text);
        return path;
    }
    // Where a transfer puts its copy: the file name is kept, but the folder is "quarryden" and not
    // the source's "2025". Nothing is created here.
    fs::path placed() const {
        return fs::path(destination.path()) / "sessions" / "quarryden" / ("rollout-2025-01-01T10-00-00-" + kThread + ".jsonl");
    }
    test::TempDir source, destination;
};

// Each row passes the checks that the rows above it fail, or breaks a different one: the id's
// form, the JSON of the first line, the id inside it, the record type and the file name. The
// "turn" row holds the right id, which shows that the id alone is not enough.
TEST_F(SavedCodexTransfer, RefusesRolloutsThatAreNotThisConversation) {
    struct Case {
        std::string text, name, thread, error;
    } cases[] = {
        {meta(kThread), "", "bad id!", "Invalid saved conversation ID"},
        {"not json\n", "", kThread, "Invalid saved conversation metadata"},
        {meta("other"), "", kThread, "Saved rollout does not match the original conversation. Resume stopped."},
        {R"({"type":"turn","payload":{"id":")" + kThread + "\"}}\n", "", kThread,
         "Saved rollout does not match the original conversation. Resume stopped."},
        {meta(kThread), "saved-" + kThread + ".jsonl", kThread, "Saved conversation has no canonical rollout filename"},
    };
    for (const auto& c : cases) {
        auto moved = transfer_saved_codex_conversation(destination.path(), source_file(c.text, c.name), c.thread);
        ASSERT_FALSE(moved.ok()) << c.text;
        EXPECT_EQ(moved.error(), c.error);
    }
    // Checked once after the loop, since no refused row may leave a file at the destination.
    EXPECT_FALSE(fs::exists(placed()));
    // rfind with position 0 returns 0 only if the text begins with the phrase. What follows the
    // phrase is left open.
    EXPECT_EQ(transfer_saved_codex_conversation(destination.path(), fs::path(source.path()) / "missing.jsonl", kThread)
                  .error()
                  .rfind("Cannot read saved conversation: ", 0),
              0u);
}

TEST_F(SavedCodexTransfer, CopiesAndNeverOverwritesADivergentHistory) {
    // Three lines, so that the destination can later hold a true beginning of it, a continuation
    // of it, or something else.
    const std::string whole = meta(kThread) + "{\"turn\":1}\n{\"turn\":2}\n";
    const fs::path from = source_file(whole);
    auto moved = transfer_saved_codex_conversation(destination.path(), from, kThread);
    ASSERT_TRUE(moved.ok()) << moved.error();
    EXPECT_EQ(*moved, placed().string());
    EXPECT_EQ(test::read_file(placed()), whole);

    // A shorter copy of the beginning is replaced; a longer one is kept as it is.
    test::write_file_with_folders(placed(), meta(kThread));
    // The destination holds just the first line, which is a prefix of the source, so replacing it
    // loses nothing.
    ASSERT_TRUE(transfer_saved_codex_conversation(destination.path(), from, kThread).ok());
    EXPECT_EQ(test::read_file(placed()), whole);
    test::write_file_with_folders(placed(), whole + "{\"turn\":3}\n");
    // Now the source is the prefix. The transfer still succeeds, but copying would drop the third
    // turn, so the destination must keep its longer text.
    ASSERT_TRUE(transfer_saved_codex_conversation(destination.path(), from, kThread).ok());
    EXPECT_EQ(test::read_file(placed()), whole + "{\"turn\":3}\n");

    // Within the common length they differ: both stay.
    const std::string theirs = meta(kThread) + "{\"turn\":9}\n";
    // This text is shorter than the source and shares its first line, then has 9 where the source
    // has 1. A decision by length alone would overwrite it; only comparing the bytes shows the
    // split.
    test::write_file_with_folders(placed(), theirs);
    EXPECT_EQ(transfer_saved_codex_conversation(destination.path(), from, kThread).error(),
              "Saved conversation copies have diverged. Both histories were kept; resume stopped.");
    EXPECT_EQ(test::read_file(placed()), theirs);
    EXPECT_EQ(test::read_file(from), whole);

    // The same file on both sides is returned without copying.
    EXPECT_EQ(*transfer_saved_codex_conversation(source.path(), from, kThread), from.string());
    for (const auto& entry : fs::directory_iterator(placed().parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << "no temporary file is left";
}

// A destination reached by another spelling (a ".." route, a linked home)
// that resolves to the source's own file is that file: nothing is copied.
TEST_F(SavedCodexTransfer, ADestinationThatResolvesToTheSourceIsNotCopied) {
    const std::string whole = meta(kThread) + "{\"turn\":1}\n";
    const fs::path from = source_file(whole);
    const fs::path linked = fs::path(destination.path()) / "linked-home";
    // The link makes the source home reachable through a path inside the destination folder.
    fs::create_directory_symlink(source.path(), linked);
    // The ".." route can only be followed because source_file has already created "sessions".
    const fs::path routes[] = {fs::path(source.path()) / "sessions" / "..", linked};
    for (const fs::path& home : routes) {
        SCOPED_TRACE(home.string());
        auto moved = transfer_saved_codex_conversation(home, from, kThread);
        ASSERT_TRUE(moved.ok()) << moved.error();
        // The returned path keeps the spelling of the home that was passed in, so the strings
        // differ while the canonical paths below agree.
        EXPECT_NE(*moved, from.string()) << "spelled the other way";
        EXPECT_EQ(fs::canonical(*moved), fs::canonical(from));
        EXPECT_FALSE(fs::exists(home / "sessions" / "quarryden")) << "nothing was copied";
    }
    EXPECT_EQ(test::read_file(from), whole);
}

// A file that changes once the copy is written: the transfer stops, the
// destination stays as it was and no temporary file is left.
fs::path g_grown;
// Passed to the transfer as a plain function pointer, which cannot capture anything, so the file
// to grow is handed over in g_grown. It must be set before each transfer.
void grow_on_write(platform::ReplaceStep step) {
    if (step != platform::ReplaceStep::written) return;
    // The temporary stream is closed at the end of this statement, so the extra line is in the
    // file before the transfer goes on.
    std::ofstream(g_grown, std::ios::app) << "{\"turn\":3}\n";
}

TEST_F(SavedCodexTransfer, AFileThatChangesDuringTheCopyStopsIt) {
    const std::string whole = meta(kThread) + "{\"turn\":1}\n";
    struct Case {
        std::string label;
        std::optional<std::string> existing;  // the destination before the transfer
        bool grow_source;
        std::string error;
    } cases[] = {
        {"source grows, no destination", std::nullopt, true,
         "Saved conversation changed during transfer; retry after the turn finishes."},
        {"source grows over a shorter copy", meta(kThread), true,
         "Saved conversation changed during transfer; retry after the turn finishes."},
        {"destination grows", meta(kThread), false,
         "Destination conversation changed during transfer; both histories were kept."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the destination left by the previous round; the source is written afresh just
        // below, because an earlier round may have grown it.
        fs::remove_all(fs::path(destination.path()) / "sessions");
        const fs::path from = source_file(whole);
        if (c.existing) test::write_file_with_folders(placed(), *c.existing);
        g_grown = c.grow_source ? from : placed();
        auto moved = transfer_saved_codex_conversation(destination.path(), from, kThread, &grow_on_write);
        ASSERT_FALSE(moved.ok());
        EXPECT_EQ(moved.error(), c.error);
        // When the destination itself was grown, its content is not compared, as the hook has
        // changed it.
        if (!c.existing) EXPECT_FALSE(fs::exists(placed()));
        else if (c.grow_source) EXPECT_EQ(test::read_file(placed()), *c.existing);
        // The folder may be absent if nothing was placed, and directory_iterator throws on a
        // missing folder.
        if (fs::exists(placed().parent_path()))
            for (const auto& entry : fs::directory_iterator(placed().parent_path()))
                EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
    }
    // Unchanged, the same transfer goes through.
    const fs::path from = source_file(whole);
    // The last round left a destination with turn 3 right after the first line. That differs from
    // the source's turn 1, so without this removal the transfer would stop as diverged.
    fs::remove_all(fs::path(destination.path()) / "sessions");
    ASSERT_TRUE(transfer_saved_codex_conversation(destination.path(), from, kThread).ok());
    EXPECT_EQ(test::read_file(placed()), whole);
}

// A folder whose name is not UTF-8 comes back with U+FFFD in its place.
TEST(SavedCodexRollouts, PathsComeBackAsUtf8Text) {
    test::TempDir home;
    // The byte FF never occurs in UTF-8, though a Linux folder name may hold it. In the returned
    // text that one byte becomes the three bytes EF BF BD, the encoding of U+FFFD.
    const fs::path found = fs::path(home.path()) / "sessions" / "d\xff" / ("rollout-x-" + kThread + ".jsonl");
    test::write_file_with_folders(found, meta(kThread));
    auto text = find_saved_rollout(home.path(), kThread);
    ASSERT_TRUE(text.ok()) << text.error();
    ASSERT_TRUE(text->has_value());
    EXPECT_EQ(**text, (fs::path(home.path()) / "sessions").string() + "/d\xEF\xBF\xBD/rollout-x-" + kThread + ".jsonl");
}

TEST(SavedCodexWslPaths, TranslatesPathsForTheSessionsDistribution) {
    const providers::WslLocation ubuntu{"Ubuntu", "/home/me/proj"};
    EXPECT_EQ(*wsl_saved_rollout_path(ubuntu, "C:\\Users\\me\\x.jsonl"), "/mnt/c/Users/me/x.jsonl");
    EXPECT_EQ(*wsl_saved_rollout_path(ubuntu, "\\\\?\\D:\\r.jsonl"), "/mnt/d/r.jsonl");
    // The distribution in a share path is compared without regard to letter case: "ubuntu" matches
    // "Ubuntu", and the rest becomes a path from its root.
    EXPECT_EQ(*wsl_saved_rollout_path(ubuntu, "\\\\wsl.localhost\\ubuntu\\home\\me\\r.jsonl"), "/home/me/r.jsonl");
    EXPECT_EQ(*wsl_saved_rollout_path(ubuntu, "/home/me/r.jsonl"), "/home/me/r.jsonl");
    // The wsl$ host is understood as well, but Debian's files are not those of the session's
    // Ubuntu. An ordinary network share gets a different error below.
    EXPECT_EQ(wsl_saved_rollout_path(ubuntu, "\\\\wsl$\\Debian\\home\\r.jsonl").error(),
              "Saved conversation belongs to a different WSL distribution.");
    EXPECT_EQ(wsl_saved_rollout_path(ubuntu, "\\\\server\\share\\r.jsonl").error(),
              "Saved conversation path cannot be accessed from this WSL distribution.");
}

}  // namespace
}  // namespace vantoril::agents
