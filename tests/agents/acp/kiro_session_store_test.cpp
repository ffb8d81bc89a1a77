// Importing a Kiro session into another Kiro home's session store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "agents/acp/kiro_session_store.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::agents {
namespace {

namespace fs = std::filesystem;

// Each test gets two fresh Kiro homes, `from` and `to`, with sessions under `sessions/cli`. A
// session is three things side by side: `<id>.json`, the event log `<id>.jsonl` and a companion
// folder `<id>`. Tests fill the source, sometimes plant a copy in the destination, import, then
// read back both the result and the files.
class KiroImport : public ::testing::Test {
protected:
    fs::path source_store() const { return fs::path(from.path()) / "sessions" / "cli"; }
    fs::path destination_store() const { return fs::path(to.path()) / "sessions" / "cli"; }
    fs::path source_json() const { return source_store() / "s-1.json"; }
    // Writes all three parts of session `s-1`. Just the log varies, because the tests choose
    // between copying, replacing, keeping and refusing by how the two logs relate.
    void make_source(const std::string& log) {
        test::write_file_with_folders(source_json(), R"({"session_id":"s-1","title":"docks"})");
        test::write_file_with_folders(source_store() / "s-1.jsonl", log);
        test::write_file_with_folders(source_store() / "s-1" / "tools" / "out.txt", "tool output");
    }
    // True if an entry with the staging prefix is still in the destination store. The iterator
    // throws when that folder does not exist, so call this only once the store is there.
    bool staging_left() const {
        for (const auto& entry : fs::directory_iterator(destination_store()))
            if (entry.path().filename().string().starts_with(".quarryden-resume-")) return true;
        return false;
    }
    test::TempDir from, to;
};

TEST_F(KiroImport, RefusesBadIdentitiesAndForeignSnapshotsBeforeTouchingFiles) {
    make_source("{}\n");
    // The source is valid for `s-1`, so the identity alone causes these refusals. A hyphen is
    // accepted, while an empty id, a space, a dot and an underscore are not.
    for (std::string_view id : {"", "s 1", "s.1", "s_1"})
        EXPECT_EQ(import_kiro_session(id, source_json(), to.path()).error(), "Invalid Kiro session identity") << id;
    EXPECT_EQ(import_kiro_session("s-1", "relative/s-1.json", to.path()).error(), "Kiro session paths must be absolute");
    // The number 2 is not the string "s-2", so a `session_id` of the wrong type counts as another
    // session.
    test::write_file_with_folders(source_store() / "s-2.json", R"({"session_id":2})");
    EXPECT_EQ(import_kiro_session("s-2", source_store() / "s-2.json", to.path()).error(),
              "Kiro snapshot belongs to a different session; nothing was imported");
    // An unfinished object fails in the parser. Its own wording follows the fixed start of the
    // message, so the test compares that start alone.
    test::write_file_with_folders(source_store() / "s-3.json", "{");
    EXPECT_EQ(import_kiro_session("s-3", source_store() / "s-3.json", to.path()).error().rfind("Invalid Kiro session snapshot: ", 0),
              0u);
    EXPECT_FALSE(fs::exists(destination_store() / "s-1.json"));
    // The same source now imports through the account variant, which takes the destination from
    // `KIRO_HOME`. This also shows that the refusals above did not come from the `s-1` files
    // themselves.
    EXPECT_EQ(import_kiro_session_for_account("s-1", source_json(), {{"KIRO_HOME", to.path()}}).value(),
              destination_store() / "s-1.json");
}

TEST_F(KiroImport, CopiesTheWholeSessionAndReturnsItsJson) {
    make_source("{\"e\":1}\n");
    // The path given here is the event log, not the JSON. The import still copies all three parts
    // and returns the path of the destination's JSON.
    auto imported = import_kiro_session("s-1", source_store() / "s-1.jsonl", to.path());
    ASSERT_TRUE(imported.ok()) << imported.error();
    EXPECT_EQ(*imported, destination_store() / "s-1.json");
    EXPECT_EQ(test::read_file(destination_store() / "s-1.json"), test::read_file(source_json()));
    EXPECT_EQ(test::read_file(destination_store() / "s-1.jsonl"), "{\"e\":1}\n");
    EXPECT_EQ(test::read_file(destination_store() / "s-1" / "tools" / "out.txt"), "tool output");
    EXPECT_FALSE(staging_left());
    // Onto itself: nothing is copied.
    EXPECT_EQ(*import_kiro_session("s-1", destination_store() / "s-1.json", to.path()), destination_store() / "s-1.json");
}

// The logs decide which copy wins: a destination log that is a strict prefix of the source log may
// be replaced, and one that differs inside the shared length may not.
TEST_F(KiroImport, NeverOverwritesADivergentCopyButReplacesOneTheSourceExtends) {
    make_source("{\"e\":1}\n{\"e\":2}\n");
    test::write_file_with_folders(destination_store() / "s-1.json", R"({"session_id":"s-1","title":"theirs"})");
    test::write_file_with_folders(destination_store() / "s-1.jsonl", "{\"e\":9}\n");
    // The destination log holds event 9 where the source has event 1, so neither continues the
    // other and the import must refuse.
    EXPECT_EQ(import_kiro_session("s-1", source_json(), to.path()).error(),
              "The selected account already has a divergent copy of session s-1. Both copies were preserved; no "
              "session was overwritten.");
    EXPECT_EQ(test::read_file(destination_store() / "s-1.json"), R"({"session_id":"s-1","title":"theirs"})");
    EXPECT_FALSE(staging_left());

    // Now the destination holds event 1 and the source events 1 and 2, so the source extends it.
    // The JSON titled "theirs" is still in place and gets replaced too, though its content
    // differs: the title has no say in the choice.
    test::write_file_with_folders(destination_store() / "s-1.jsonl", "{\"e\":1}\n");
    ASSERT_TRUE(import_kiro_session("s-1", source_json(), to.path()).ok());
    EXPECT_EQ(test::read_file(destination_store() / "s-1.json"), test::read_file(source_json()));
    EXPECT_EQ(test::read_file(destination_store() / "s-1.jsonl"), "{\"e\":1}\n{\"e\":2}\n");
    EXPECT_FALSE(staging_left());
}

// The mirror case: the source log is the strict prefix, so importing would lose event 2. The call
// succeeds with the destination's path and leaves its JSON and title as they were.
TEST_F(KiroImport, ADestinationAheadOfTheSourceIsUsedUnchanged) {
    make_source("{\"e\":1}\n");
    test::write_file_with_folders(destination_store() / "s-1.json", R"({"session_id":"s-1","title":"ahead"})");
    test::write_file_with_folders(destination_store() / "s-1.jsonl", "{\"e\":1}\n{\"e\":2}\n");
    EXPECT_EQ(*import_kiro_session("s-1", source_json(), to.path()), destination_store() / "s-1.json");
    EXPECT_EQ(test::read_file(destination_store() / "s-1.json"), R"({"session_id":"s-1","title":"ahead"})");
    // Even a destination that is ahead must belong to the session asked for. The message begins
    // with "Selected", which tells this refusal from the one about a foreign source snapshot.
    test::write_file_with_folders(destination_store() / "s-1.json", R"({"session_id":"other"})");
    EXPECT_EQ(import_kiro_session("s-1", source_json(), to.path()).error(),
              "Selected Kiro snapshot belongs to a different session; nothing was imported");
}

TEST_F(KiroImport, LinksAndDeepFoldersAreRefused) {
    make_source("{}\n");
    fs::path deep = source_store() / "s-1";
    // Seventeen nested folders are one more than the sixteen that
    // `SixteenLevelsAndLargeFilesImportWhole` imports, so the two tests pin the limit from both
    // sides.
    for (int level = 1; level <= 17; ++level) deep /= "d";
    test::write_file_with_folders(deep / "f.txt", "x");
    EXPECT_EQ(import_kiro_session("s-1", source_json(), to.path()).error(), "Kiro session artifact limits exceeded");
    // The deep tree has to go first, or the depth limit could still be what refuses the next
    // import instead of the link.
    fs::remove_all(source_store() / "s-1");
    test::write_file_with_folders(fs::path(from.path()) / "elsewhere.txt", "x");
    fs::create_directories(source_store() / "s-1");
    // The link's target is an ordinary file inside the same Kiro home, so the refusal is for being
    // a link, not for a broken or distant target.
    fs::create_symlink(fs::path(from.path()) / "elsewhere.txt", source_store() / "s-1" / "link.txt");
    EXPECT_EQ(import_kiro_session("s-1", source_json(), to.path()).error(), "Kiro session artifacts cannot contain links");
    EXPECT_FALSE(fs::exists(destination_store() / "s-1.json"));
}


TEST_F(KiroImport, SixteenLevelsAndLargeFilesImportWhole) {
    make_source("{}\n");
    fs::path deep = source_store() / "s-1";
    for (int level = 1; level <= 16; ++level) deep /= "d";
    // Larger than one copy buffer and one digest block, and not a multiple of either.
    std::string big;
    // The letters repeat every 26 bytes, and 65,536 leaves a remainder of 16 when divided by 26.
    // The byte at that offset is therefore 'q' and not 'a', so a copy that repeated the first
    // 65,536 bytes would not compare equal.
    for (int i = 0; i < 70000; ++i) big += static_cast<char>('a' + i % 26);
    test::write_file_with_folders(deep / "big.bin", big);
    auto imported = import_kiro_session("s-1", source_json(), to.path());
    ASSERT_TRUE(imported.ok()) << imported.error();
    fs::path copied = destination_store() / "s-1";
    for (int level = 1; level <= 16; ++level) copied /= "d";
    EXPECT_EQ(test::read_file(copied / "big.bin"), big);
    EXPECT_FALSE(staging_left());
}

// The source log extends the destination's, so the import goes ahead and replaces the JSON, yet a
// companion file with the same content must not be rewritten.
TEST_F(KiroImport, AnIdenticalDestinationFileIsLeftInPlace) {
    make_source("{\"e\":1}\n{\"e\":2}\n");
    test::write_file_with_folders(destination_store() / "s-1" / "tools" / "out.txt", "tool output");
    test::write_file_with_folders(destination_store() / "s-1.jsonl", "{\"e\":1}\n");
    test::write_file_with_folders(destination_store() / "s-1.json", R"({"session_id":"s-1","title":"old"})");
    // Content cannot show whether an equal file was replaced, but the inode can: a new file
    // renamed over the old one brings its own number. Zero stands for a path that cannot be read.
    auto inode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto before = inode(destination_store() / "s-1" / "tools" / "out.txt");
    ASSERT_TRUE(import_kiro_session("s-1", source_json(), to.path()).ok());
    EXPECT_EQ(inode(destination_store() / "s-1" / "tools" / "out.txt"), before);
    EXPECT_EQ(test::read_file(destination_store() / "s-1.json"), test::read_file(source_json()));
    EXPECT_FALSE(staging_left());
}

TEST_F(KiroImport, CountSizeAndKindLimitsFailBeforeTheDestinationChanges) {
    make_source("{}\n");
    // 9,999 companion files with the JSON and the event log make 10,001 entries.
    for (int i = 0; i < 9998; ++i) test::write_file_with_folders(source_store() / "s-1" / ("f" + std::to_string(i)), "");
    EXPECT_EQ(import_kiro_session("s-1", source_json(), to.path()).error(), "Kiro session artifact limits exceeded");
    // With the companion folder gone, the count limit no longer applies and the total is just the
    // JSON and the log.
    fs::remove_all(source_store() / "s-1");

    // A sparse event log takes the total one byte past 2 GiB.
    const std::uintmax_t json_size = fs::file_size(source_json());
    // The log's size is chosen from the JSON's: with a JSON of 35 bytes the log gets
    // 2,147,483,614, and together they make 2,147,483,649, one more than 2 GiB.
    fs::resize_file(source_store() / "s-1.jsonl", 2147483648ull - json_size + 1);
    EXPECT_EQ(import_kiro_session("s-1", source_json(), to.path()).error(), "Kiro session exceeds the 2 GiB import limit");
    EXPECT_FALSE(fs::exists(destination_store() / "s-1.json"));
    EXPECT_FALSE(staging_left());

    fs::remove(source_store() / "s-1.jsonl");
    // A folder takes the log's place, which shows that the check asks for a regular file and does
    // not look for links alone.
    fs::create_directories(source_store() / "s-1.jsonl");
    EXPECT_EQ(import_kiro_session("s-1", source_json(), to.path()).error(),
              "Kiro session import requires regular files, not links");
    EXPECT_FALSE(fs::exists(destination_store() / "s-1.json"));
    EXPECT_FALSE(staging_left());
}


TEST(KiroSessionPrefix, OnlyANonEmptyShorterEqualStartIsAStrictPrefix) {
    test::TempDir dir;
    const fs::path root(dir.path());
    // 65,536 bytes, so the cases can end exactly on a block, run one byte past it, or differ on
    // either side of its edge.
    const std::string block(65536, 'a');
    struct Case {
        std::string whole, prefix;
        bool expected;
    };
    // The last case differs at offset 65,535, the final byte of the first block: 'x' against 'y'.
    // Its files are 65,537 and 65,536 bytes long, so sizes alone would allow a prefix and the
    // bytes have to be compared.
    const Case cases[] = {
        {"abc", "abc", false},                          // identical
        {"abc", "", false},                             // empty prefix
        {"ab", "abc", false},                           // longer prefix
        {"abcd", "abc", true},
        {"abcd", "abd", false},                         // last byte differs
        {block + "b", block, true},                     // one block of 65,536
        {block + "ab", block + "a", true},              // a block and one byte
        {block + "ab", block + "b", false},             // differs in the second block
        {std::string(65535, 'a') + "xb", std::string(65535, 'a') + "y", false},
    };
    for (const Case& c : cases) {
        test::write_file_with_folders(root / "whole", c.whole);
        test::write_file_with_folders(root / "prefix", c.prefix);
        auto result = is_strict_prefix_file(root / "whole", root / "prefix");
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(*result, c.expected) << c.whole.size() << " " << c.prefix.size();
    }
    // A missing path and a folder are not prefixes, and not failures.
    EXPECT_FALSE(*is_strict_prefix_file(root / "whole", root / "missing"));
    // Here the folder stands in the place of the whole file; the line before has the missing path
    // in the place of the prefix.
    EXPECT_FALSE(*is_strict_prefix_file(root, root / "prefix"));
    // A link is refused by the session file check.
    fs::create_symlink(root / "prefix", root / "link");
    EXPECT_EQ(is_strict_prefix_file(root / "whole", root / "link").error(),
              "Kiro session import requires regular files, not links");
}

TEST(KiroSessionPrefix, AFileShorterThanItsSizeSaysTheBufferWasNotFilled) {
    // Kernel attribute files report a size of a page but hold a few bytes:
    // the read ends early, as it does for a file shortened after its size was read.
    std::optional<fs::path> short_file;
    // The first candidate that exists as a regular file and reports more than 200 bytes is taken.
    // The error code keeps a missing path from throwing.
    for (const char* candidate : {"/sys/kernel/profiling", "/sys/power/state", "/sys/kernel/mm/transparent_hugepage/enabled"})
        if (std::error_code e; fs::is_regular_file(candidate, e) && fs::file_size(candidate, e) > 200) {
            short_file = candidate;
            break;
        }
    ASSERT_TRUE(short_file) << "no kernel attribute file to read";
    test::TempDir dir;
    const fs::path prefix = fs::path(dir.path()) / "prefix";
    // 150 bytes is below the reported size, so the size comparison does not settle the answer, and
    // above what the attribute file really holds, so reading as many bytes from it runs out early.
    test::write_file_with_folders(prefix, std::string(150, 'x'));
    auto result = is_strict_prefix_file(*short_file, prefix);
    // This must be a failure and not a plain "no": the contents could not be compared to the end.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace vantoril::agents
