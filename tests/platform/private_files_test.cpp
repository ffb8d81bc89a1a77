/*
 * Tests owner-only files and folders, the owner lock, random bytes, size-limited reads and
 * whole-file replacement against a real file system. Files are made inside a TempDir, so tests
 * share no paths. The umask belongs to the whole process, so a test that changes it puts the old
 * value back before it checks any mode. The replacement tests steer a write through a Replacement,
 * whose hooks run while the temporary file exists and just before the rename, and then list the
 * folder to see what is left.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "platform/file_replacement.h"
#include "platform/private_files.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::platform {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a symbolic link reports its own mode, not its target's. If lstat fails, the
// zeroed struct makes the result 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(PrivateDirectory, CreatedOwnerOnlyWhateverTheUmask) {
    test::TempDir temp;
    // With 0277 a plain mkdir asking for 0700 would leave 0700 & ~0277 = 0500, so that round
    // passes only if the mode holds regardless of the umask. Folder names use the decimal value:
    // 0022 gives d18.
    for (mode_t mask : {0022, 0077, 0277, 0000}) {
        fs::path dir = fs::path(temp.path()) / ("d" + std::to_string(mask));
        mode_t old = ::umask(mask);
        auto ec = create_private_directory(dir);
        ::umask(old);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(mode_of(dir), 0700u) << mask;
        EXPECT_EQ(check_private_directory(dir), PrivateCheck::owner_only);
    }
}

TEST(PrivateDirectory, ExistingNameIsToldApart) {
    test::TempDir temp;
    fs::path dir = fs::path(temp.path()) / "d";
    ASSERT_FALSE(create_private_directory(dir));
    EXPECT_EQ(create_private_directory(dir), std::errc::file_exists);
    test::write_file(dir / "f", "x");
    EXPECT_EQ(create_private_directory(dir / "f"), std::errc::file_exists);
    auto missing = create_private_directory(dir / "no" / "child");
    EXPECT_TRUE(missing);
    // A missing parent is a different error from a taken name, and the parent is not made.
    EXPECT_NE(missing, std::errc::file_exists);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(PrivateDirectory, Check) {
    test::TempDir temp;
    struct Case {
        mode_t mode;
        PrivateCheck expected;
    };
    // One permission bit for group or others is enough to fail: 0710 and 0701 add just execute.
    // The owner's own bits need not be complete, so 0500 passes.
    const Case cases[] = {
        {0700, PrivateCheck::owner_only},     {0500, PrivateCheck::owner_only},
        {0710, PrivateCheck::not_owner_only}, {0750, PrivateCheck::not_owner_only},
        {0701, PrivateCheck::not_owner_only}, {0707, PrivateCheck::not_owner_only},
        {0777, PrivateCheck::not_owner_only}, {0740, PrivateCheck::not_owner_only},
    };
    for (const auto& c : cases) {
        fs::path dir = fs::path(temp.path()) / ("m" + std::to_string(c.mode));
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
        // mkdir's mode is filtered by the umask, so chmod sets the exact bits under test.
        ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
        EXPECT_EQ(check_private_directory(dir), c.expected) << std::oct << c.mode;
    }
    EXPECT_EQ(check_private_directory(fs::path(temp.path()) / "missing"), PrivateCheck::unreadable);
}

TEST(PrivateDirectory, OwnedByAnotherUserIsNotPrivate) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the owner needs root";
    test::TempDir temp;
    fs::path dir = fs::path(temp.path()) / "d";
    ASSERT_FALSE(create_private_directory(dir));
    // The mode stays 0700 and the owner alone changes, so the answer has to take in the user id as
    // well as the bits.
    ASSERT_EQ(::chown(dir.c_str(), 12345, 12345), 0);
    EXPECT_EQ(check_private_directory(dir), PrivateCheck::not_owner_only);
}

TEST(ProfileEntries, KindsAndLinks) {
    test::TempDir temp;
    fs::path base(temp.path());
    fs::create_directory(base / "dir");
    test::write_file(base / "file", "x");
    fs::create_symlink(base / "dir", base / "link-dir");
    fs::create_symlink(base / "file", base / "link-file");
    fs::create_symlink(base / "missing", base / "link-dangling");
    ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        EntryKind expected;
        EntryCheck outcome;
    };
    // A link comes out as link whatever it points to, even link-dangling, so the check has to look
    // at the name itself without following it. A name with nothing there is unreadable.
    const Case cases[] = {
        {"dir", EntryKind::directory, EntryCheck::ok},
        {"file", EntryKind::file, EntryCheck::ok},
        {"dir", EntryKind::file, EntryCheck::wrong_kind},
        {"file", EntryKind::directory, EntryCheck::wrong_kind},
        {"fifo", EntryKind::file, EntryCheck::wrong_kind},
        {"link-dir", EntryKind::directory, EntryCheck::link},
        {"link-file", EntryKind::file, EntryCheck::link},
        {"link-dangling", EntryKind::file, EntryCheck::link},
        {"missing", EntryKind::file, EntryCheck::unreadable},
    };
    for (const auto& c : cases) EXPECT_EQ(check_entry(base / c.name, c.expected), c.outcome) << c.name;
}

TEST(OwnerLock, CreatedPrivateAndNeverTruncated) {
    test::TempDir temp;
    fs::path lock = fs::path(temp.path()) / "owner.lock";
    {
        auto fd = open_lock_file(lock);
        ASSERT_TRUE(fd.ok()) << fd.error();
        EXPECT_EQ(mode_of(lock), 0600u);
        // Close-on-exec keeps a program started later from inheriting the descriptor, which could
        // hold the lock after this process has closed it.
        EXPECT_TRUE(::fcntl(fd->get(), F_GETFD) & FD_CLOEXEC);
    }
    // The text is written between two opens; an open with O_TRUNC would empty the file and the
    // read below would find nothing.
    test::write_file(lock, "keep");
    auto fd = open_lock_file(lock);
    ASSERT_TRUE(fd.ok());
    EXPECT_EQ(test::read_file(lock), "keep");
    EXPECT_FALSE(open_lock_file(fs::path(temp.path()) / "no" / "owner.lock").ok());
}

TEST(OwnerLock, ExclusiveUntilClosed) {
    test::TempDir temp;
    fs::path lock = fs::path(temp.path()) / "owner.lock";
    auto first = open_lock_file(lock);
    auto second = open_lock_file(lock);
    ASSERT_TRUE(first.ok() && second.ok());
    ASSERT_TRUE(try_lock_exclusive(first.value()).ok());
    // Both descriptors belong to one process, so the lock has to be tied to the open file, not to
    // the process; classic fcntl record locks would let this second call through.
    EXPECT_FALSE(try_lock_exclusive(second.value()).ok());
    first.value().reset();
    EXPECT_TRUE(try_lock_exclusive(second.value()).ok());
}

// A child process takes the lock and holds it until told to end or killed.
TEST(OwnerLock, HeldByAnotherProcessUntilItEnds) {
    test::TempDir temp;
    fs::path lock = fs::path(temp.path()) / "owner.lock";
    // The first round lets the child exit by itself, the second kills it, and the lock must come
    // free both ways. mine is closed at the end of a round; otherwise the second child could not
    // get the lock.
    for (bool kill_it : {false, true}) {
        // ready carries the child's one-byte answer; release carries no data, its closing is the
        // signal to end.
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The child has closed its copy of release[1]; with that copy open, its read on
            // release[0] would never see the end of the pipe. It reports by a byte instead of an
            // assertion and leaves through _exit, so it does not go on to run the rest of the test
            // program.
            auto fd = open_lock_file(lock);
            char ok = fd.ok() && try_lock_exclusive(fd.value()).ok() ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char byte;
            (void)!::read(release[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        // The parent's copy of ready[1] is closed by now, so a child that dies without writing
        // makes this read return 0 instead of blocking.
        char ok = 0;
        ASSERT_EQ(::read(ready[0], &ok, 1), 1);
        ASSERT_EQ(ok, 'y');
        auto mine = open_lock_file(lock);
        ASSERT_TRUE(mine.ok());
        EXPECT_FALSE(try_lock_exclusive(mine.value()).ok()) << kill_it;
        // The kill comes before release[1] is closed. The other way round the child could wake,
        // exit normally and leave WIFSIGNALED false.
        if (kill_it) ::kill(pid, SIGKILL);
        ::close(release[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(kill_it, WIFSIGNALED(status));
        EXPECT_TRUE(try_lock_exclusive(mine.value()).ok()) << kill_it;
        ::close(ready[0]);
    }
}

TEST(RandomBytes, FillsTheBuffer) {
    // Buffers left at their zero fill would be equal and the set would hold one entry; four
    // entries mean four different fills. Two equal 32-byte random values are too unlikely to
    // matter.
    std::set<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        std::string bytes(32, '\0');
        ASSERT_TRUE(random_bytes(std::as_writable_bytes(std::span(bytes))).ok());
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(random_bytes({}).ok());
}

TEST(ExclusiveFile, NewOnlyAndPrivate) {
    test::TempDir temp;
    fs::path file = fs::path(temp.path()) / "f";
    {
        auto fd = create_file_exclusive(file);
        ASSERT_TRUE(fd.ok());
        ASSERT_TRUE(write_all_and_sync(fd.value(), "abc").ok());
    }
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(test::read_file(file), "abc");
    // The name is taken now, so the second create fails and must leave the bytes already there.
    EXPECT_FALSE(create_file_exclusive(file).ok());
    EXPECT_EQ(test::read_file(file), "abc");
}

TEST(LimitedRead, SizeLimit) {
    test::TempDir temp;
    fs::path base(temp.path());
    struct Case {
        size_t size;
        ReadLimited outcome;
    };
    // The limit of 16 is inclusive: 16 bytes come back whole, 17 give too_large. An empty file is
    // done with no bytes, not a failure.
    const Case cases[] = {{0, ReadLimited::done}, {16, ReadLimited::done}, {17, ReadLimited::too_large}};
    for (const auto& c : cases) {
        fs::path file = base / ("f" + std::to_string(c.size));
        test::write_file(file, std::string(c.size, 'a'));
        auto read = read_file_limited(file, 16);
        EXPECT_EQ(read.outcome, c.outcome) << c.size;
        if (c.outcome == ReadLimited::done) {
            EXPECT_EQ(read.bytes, std::string(c.size, 'a'));
        }
    }
    EXPECT_EQ(read_file_limited(base / "missing", 16).outcome, ReadLimited::unavailable);
    fs::create_directory(base / "dir");
    EXPECT_EQ(read_file_limited(base / "dir", 16).outcome, ReadLimited::unavailable);
}

TEST(WholeFileWrite, ReplacesAndLeavesNoTemporaryFile) {
    test::TempDir temp;
    fs::path base(temp.path());
    fs::path file = base / "state.json";
    ASSERT_TRUE(write_file_replacing(file, "first").ok());
    EXPECT_EQ(test::read_file(file), "first");
    EXPECT_EQ(mode_of(file), 0600u);
    ASSERT_TRUE(write_file_replacing(file, "second, longer").ok());
    EXPECT_EQ(test::read_file(file), "second, longer");
    // Empty content is a full replacement too: nothing of the 14 bytes before it may remain.
    ASSERT_TRUE(write_file_replacing(file, "").ok());
    EXPECT_EQ(test::read_file(file), "");
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);
}

TEST(WholeFileWrite, FailureKeepsThePreviousState) {
    test::TempDir temp;
    fs::path base(temp.path());
    // A folder in the target's place: the rename fails.
    fs::create_directories(base / "state.json" / "inner");
    auto result = write_file_replacing(base / "state.json", "x");
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
    EXPECT_TRUE(fs::is_directory(base / "state.json" / "inner"));
    // The lone entry is the folder itself, so no temporary file outlives the failed rename.
    EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);
    EXPECT_FALSE(write_file_replacing(base / "missing" / "state.json", "x").ok());
    EXPECT_FALSE(fs::exists(base / "missing"));
}

// The start-up sweep finds a killed writer's file by this name alone.
TEST(WholeFileWrite, TemporaryFileNameIsTmpAndSixLettersOrDigits) {
    // Static storage lets the lambda below use these without a capture. Statics outlive the test,
    // so seen is cleared for a repeated run in the same process.
    static std::vector<std::string> seen;
    static fs::path watched;
    test::TempDir temp;
    watched = temp.path();
    seen.clear();
    Replacement how;
    how.on_step = [](ReplaceStep step) {
        if (step != ReplaceStep::temporary_created) return;
        for (const auto& entry : fs::directory_iterator(watched)) seen.push_back(entry.path().filename().string());
    };
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(write_file_replacing(watched / "state.json", "x", how).ok());
    // The first write sees its temporary file alone, the other 19 see that and state.json: 1 + 19
    // * 2 = 39.
    ASSERT_EQ(seen.size(), 39u);  // the target from the second write on
    for (const std::string& name : seen) EXPECT_TRUE(name == "state.json" || is_temporary_name(name)) << name;

    struct Case {
        std::string_view name;
        bool temporary;
    };
    // The rule is a case-sensitive .tmp at the very start, then exactly six ASCII letters or
    // digits; five, seven, a dash or a suffix all fail.
    const Case cases[] = {
        {".tmpAb3xYz", true},   {".tmp000000", true},   {".tmpAb3xY", false},       {".tmpAb3xYz9", false},
        {".tmpAb-xYz", false},  {".tmpAb.xYz", false},  {".TMPAb3xYz", false},      {"tmpAb3xYz1", false},
        {"x.tmpAb3xYz", false}, {".tmpAb3xYz.json", false}, {".tmp\u00e9xyz", false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_temporary_name(c.name), c.temporary) << c.name;
}

// The program's state is its owner's only; a user's file keeps the usual mode.
TEST(WholeFileWrite, ModeFollowsTheFilesOwnerWhateverTheUmask) {
    test::TempDir temp;
    fs::path base(temp.path());
    for (mode_t mask : {0000, 0022, 0077}) {
        const mode_t old = ::umask(mask);
        ASSERT_TRUE(write_file_replacing(base / "state.json", "s").ok());
        Replacement user_file;
        user_file.access = FileAccess::user_file;
        ASSERT_TRUE(write_file_replacing(base / "plan.md", "p", user_file).ok());
        ::umask(old);
        EXPECT_EQ(mode_of(base / "state.json"), 0600u) << mask;
        // The umask applies here: 0644 & ~0077 = 0600, while 0022 takes nothing off 0644. The last
        // round replaces a file that had 0644, so the mode does not come from the old file.
        EXPECT_EQ(mode_of(base / "plan.md"), 0644u & ~mask) << mask;
    }
}

TEST(WholeFileWrite, RefusalBeforeTheRenameOrAFailedRenameKeepsTheOldFile) {
    test::TempDir temp;
    fs::path base(temp.path());
    fs::path file = base / "state.json";
    test::write_file(file, "old");
    Replacement refused;
    refused.before_rename = []() -> Result<void> { return fail("changed meanwhile"); };
    auto result = write_file_replacing(file, "new", refused);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "changed meanwhile");
    EXPECT_EQ(test::read_file(file), "old");

    fs::create_directories(base / "taken" / "inner");
    Replacement named;
    // rename_failure is a prefix for the system's text; rfind from position 0 checks that the
    // error begins with it. The write after it leaves it unset and gets the default prefix.
    named.rename_failure = "Cannot save it: ";
    result = write_file_replacing(base / "taken", "new", named);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().rfind("Cannot save it: ", 0), 0u) << result.error();
    EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
    result = write_file_replacing(base / "taken", "new");
    EXPECT_EQ(result.error().rfind("failed to persist temporary file: ", 0), 0u) << result.error();

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"state.json", "taken"}));
}

// A create-only write keeps a file that appeared while it wrote, and leaves
// no temporary file behind.
TEST(WholeFileWrite, ACreateOnlyWriteNeverReplacesAFile) {
    struct Case {
        std::string name;
        std::optional<std::string> before;     // the file when the write starts
        std::optional<std::string> meanwhile;  // written just before the rename
        std::string after;
        std::string error;  // empty: created
    };
    // In "appears meanwhile" nothing is there at the start and the hook writes "theirs" just
    // before the rename: the write fails with "taken" and the file still reads "theirs". The last
    // row shows that an empty file counts as existing.
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt, "mine", ""},
        {"there before", "theirs", std::nullopt, "theirs", "taken"},
        {"appears meanwhile", std::nullopt, "theirs", "theirs", "taken"},
        {"empty file appears", std::nullopt, "", "", "taken"},
    };
    for (const Case& c : cases) {
        test::TempDir temp;
        fs::path base(temp.path());
        const fs::path file = base / "plan.md";
        if (c.before) test::write_file(file, *c.before);
        Replacement create;
        create.refuse_existing = "taken";
        // A look at the name before writing would find nothing in these rows, so the last step
        // itself has to refuse an existing name.
        if (c.meanwhile)
            create.before_rename = [&]() -> Result<void> {
                test::write_file(file, *c.meanwhile);
                return {};
            };
        auto result = write_file_replacing(file, "mine", create);
        if (c.error.empty()) {
            EXPECT_TRUE(result.ok()) << c.name << ": " << result.error();
        } else {
            ASSERT_FALSE(result.ok()) << c.name;
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
        EXPECT_EQ(test::read_file(file), c.after) << c.name;
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(base)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"plan.md"}) << c.name;
    }
}

TEST(PrivateDirectories, MissingFoldersAreMadeOwnerOnlyAndExistingOnesKeepTheirModes) {
    test::TempDir temp;
    fs::path base(temp.path());
    fs::create_directory(base / "shared");
    ::chmod((base / "shared").c_str(), 0755);
    // Under 0022 an ordinary mkdir with mode 0777 would give 0755, so 0700 below shows that the
    // owner-only mode was asked for.
    const mode_t old = ::umask(0022);
    auto made = create_private_directories(base / "shared" / "a" / "b" / "c");
    ::umask(old);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(mode_of(base / "shared"), 0755u);
    for (const char* dir : {"shared/a", "shared/a/b", "shared/a/b/c"}) EXPECT_EQ(mode_of(base / dir), 0700u) << dir;
    // An existing folder is success here, whereas create_private_directory reports file_exists for
    // one.
    EXPECT_TRUE(create_private_directories(base / "shared" / "a").ok());

    test::write_file(base / "file", "x");
    made = create_private_directories(base / "file" / "below");
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().find("(os error "), std::string::npos) << made.error();
}

}  // namespace
}  // namespace vantoril::platform
