#pragma once
// Reading the files that the user's folders hold. Each is opened without
// waiting and refused unless it is a regular file, so a FIFO or a device put in
// a file's place can never hold the reader in open() or read().
#include <cstdint>
#include <filesystem>
#include <istream>
#include <streambuf>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

// Opens a regular file for reading. A missing name fails with the code
// not_found; a folder with the system's text for EISDIR; anything else that is
// not a regular file with the text for EINVAL; other failures with their text.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);
// The same for a name inside an open folder, never through a link at the name.
Result<UniqueFd> open_regular_file_at(const UniqueFd& dir, std::string_view name);

// At most `limit` bytes; `over_limit` tells whether more were there.
struct LimitedRead {
    std::string bytes;
    bool over_limit = false;
};
// Reads an open file from where it stands (one byte past the limit, to see
// whether more is there). Failure: the system's text.
Result<LimitedRead> read_up_to(const UniqueFd& fd, std::uint64_t limit);
// A limit that keeps the whole file, however long.
inline constexpr std::uint64_t kWholeFile = UINT64_MAX - 1;
// open_regular_file, then read_up_to.
Result<LimitedRead> read_regular_file(const std::filesystem::path& path, std::uint64_t limit);

// A file's size and last-write time.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of what the path names, links followed. Failure: the system's text.
Result<FileStamp> file_stamp(const std::filesystem::path& path);

// An input stream over a file opened by open_regular_file, for readers that
// take lines or blocks. When the open fails, the stream starts failed and
// `failure` holds why. A read error sets badbit.
class RegularFileStream : public std::istream {
public:
    explicit RegularFileStream(const std::filesystem::path& path);
    RegularFileStream(const RegularFileStream&) = delete;
    RegularFileStream& operator=(const RegularFileStream&) = delete;

    const std::string& failure() const { return failure_; }
    // The errno of the failed open or of the last failed read; 0 when none.
    int error_number() const { return buffer_.error_number; }

    // Size and last-write time of the open file, whatever its name now names.
    Result<FileStamp> stamp() const;

private:
    struct Buffer : std::streambuf {
        UniqueFd fd;
        int error_number = 0;
        char bytes[16384];

        int_type underflow() override;
        pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode mode) override;
    };
    Buffer buffer_;
    std::string failure_;
};

}  // namespace vantoril::platform
