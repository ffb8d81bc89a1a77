/*
 * Checks how a path is opened as a regular file, either read up to a limit by read_regular_file or
 * streamed by RegularFileStream. Each test puts something at a path in its own temporary folder,
 * opens it, and compares the bytes, the error text, the failure code or the stamp. System errors
 * are expected through os_error_text with an errno value, so the expected wording follows the
 * system's own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/environment.h"
#include "platform/regular_file.h"
#include "support/files.h"
#include "support/run_program.h"

namespace vantoril::platform {
namespace {

namespace fs = std::filesystem;

// Whatever stands at the name, each opener answers at once: a FIFO is refused
// as not a regular file, a folder as a folder, a socket by the system.
TEST(RegularFile, OnlyARegularFileOpensAndNothingElseWaits) {
    test::TempDir temp;
    const fs::path base(temp.path());
    struct Row {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string error;  // empty: it opens
        // Of the rows that fail, just the missing name has a code of its own. A code of none
        // therefore does not mean success; ok() has to be asked.
        FailureCode code;
    };
    const Row rows[] = {
        {"a regular file", [](const fs::path& p) { test::write_file(p, "abc"); }, "", FailureCode::none},
        {"nothing", [](const fs::path&) {}, os_error_text(ENOENT), FailureCode::not_found},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, os_error_text(EISDIR), FailureCode::none},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, os_error_text(EINVAL),
         FailureCode::none},
        {"a socket",
         [](const fs::path& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             // The address starts zero-filled and at most one byte less than sun_path holds is
             // copied, so the path stays terminated. The temporary folder's path must be short
             // enough to fit.
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         os_error_text(ENXIO), FailureCode::none},  // the system refuses to open one
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows are named 0, 1, 2 and so on, so no row meets what an earlier one left in the shared
        // folder.
        const fs::path path = base / std::to_string(n++);
        row.make(path);
        auto read = read_regular_file(path, 16);
        RegularFileStream stream(path);
        if (row.error.empty()) {
            ASSERT_TRUE(read.ok()) << read.error();
            EXPECT_EQ(read->bytes, "abc");
            std::string line;
            EXPECT_TRUE(std::getline(stream, line));
            EXPECT_EQ(line, "abc");
            continue;
        }
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), row.error);
        EXPECT_EQ(read.code(), row.code);
        EXPECT_FALSE(stream);
        EXPECT_EQ(stream.failure(), row.error);
    }
}

TEST(RegularFile, ReadsUpToTheLimitAndTellsWhetherMoreWasThere) {
    test::TempDir temp;
    const fs::path file = fs::path(temp.path()) / "f";
    struct Row {
        std::size_t size;
        std::uint64_t limit;
        bool over;
    };
    // With a limit of 4, a file of 4 bytes is whole and one of 5 comes back as its first 4 bytes
    // with over_limit set. The last row must stay last: its 70000 bytes are what the stream below
    // reads.
    for (const Row& row : {Row{0, 4, false}, Row{4, 4, false}, Row{5, 4, true}, Row{70000, kWholeFile, false}}) {
        SCOPED_TRACE(row.size);
        test::write_file(file, std::string(row.size, 'x'));
        auto read = read_regular_file(file, row.limit);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(read->over_limit, row.over);
        EXPECT_EQ(read->bytes, std::string(row.over ? row.limit : row.size, 'x'));
    }
    // The stream reads past its buffer and seeks back to the start.
    RegularFileStream stream(file);
    std::string all(70000, '\0');
    ASSERT_TRUE(stream.read(all.data(), static_cast<std::streamsize>(all.size())));
    // seekg does nothing on a stream whose fail flag is set, so the flags are reset before
    // seeking.
    stream.clear();
    stream.seekg(0);
    char first = 0;
    EXPECT_TRUE(stream.get(first));
    EXPECT_EQ(first, 'x');
}

// The open file's stamp follows that file even once another takes its name;
// the stamp by name follows the name.
TEST(RegularFile, StampsOfTheOpenFileAndOfTheName) {
    test::TempDir temp;
    const fs::path file = fs::path(temp.path()) / "f", other = fs::path(temp.path()) / "g";
    test::write_file(file, "abc");
    RegularFileStream stream(file);
    auto held = stream.stamp();
    ASSERT_TRUE(held.ok()) << held.error();
    EXPECT_EQ(held->size, 3u);
    EXPECT_EQ(file_stamp(file).value(), *held);

    test::write_file(other, "longer text");
    fs::rename(other, file);
    // The rename gave the name f to the 11-byte file, while the stream still holds the 3-byte one
    // that had it before.
    EXPECT_EQ(stream.stamp().value(), *held);
    EXPECT_EQ(file_stamp(file)->size, 11u);

    EXPECT_FALSE(file_stamp(fs::path(temp.path()) / "missing").ok());
    // Opening a missing path does not throw; the failure is kept and comes out when the stamp is
    // asked for.
    RegularFileStream unopened(fs::path(temp.path()) / "missing");
    EXPECT_FALSE(unopened.stamp().ok());
}

}  // namespace
}  // namespace vantoril::platform
