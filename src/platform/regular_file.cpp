/*
 * Opens regular files and serves them as descriptors, as size-limited reads or as a seekable input
 * stream. Opening by path, by folder and name, or for a stream ends in open_regular_checked(),
 * which tests the descriptor it already holds, so swapping the name afterwards changes nothing.
 * read_up_to() takes an open descriptor from its present position and tries for one byte beyond
 * the limit. The stream reads ahead into a fixed buffer, which its seeking has to allow for.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ios>

#include "platform/environment.h"

namespace vantoril::platform {
namespace {

// 0 with `out` open, or the errno that refuses the name.
int open_regular_checked(int dir, const char* name, int extra_flags, UniqueFd& out) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once.
    UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra_flags));
    if (!fd.valid()) return errno;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // Non-blocking mode served only the open; it is cleared so that callers get a descriptor with
    // ordinary blocking reads.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
    // `out` is set only on success. After a failure the stream's descriptor therefore stays
    // invalid, which underflow() and seekoff() test for.
    out = std::move(fd);
    return 0;
}

Result<UniqueFd> open_regular_result(int dir, const char* name, int extra_flags) {
    UniqueFd fd;
    if (const int error = open_regular_checked(dir, name, extra_flags, fd))
        return fail(error == ENOENT ? FailureCode::not_found : FailureCode::none, os_error_text(error));
    return fd;
}

}  // namespace

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) { return open_regular_result(AT_FDCWD, path.c_str(), 0); }

Result<UniqueFd> open_regular_file_at(const UniqueFd& dir, std::string_view name) {
    // A string_view need not end in a null byte, which openat requires, so the name is copied.
    const std::string n(name);
    return open_regular_result(dir.get(), n.c_str(), O_NOFOLLOW);
}

Result<LimitedRead> read_up_to(const UniqueFd& fd, std::uint64_t limit) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_failure();
    // The limit may be at most kWholeFile: with UINT64_MAX this sum would wrap to 0 and nothing
    // would be read.
    const std::uint64_t wanted = limit + 1;
    LimitedRead out;
    // The reported size is only a first guess. A 10-byte file with limit 4 gets 5 bytes of room,
    // and filling all 5 proves that the limit was passed. With limit 100 it gets 11, so the read
    // that finds the end needs no growth.
    out.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit) + 1));
    std::uint64_t got = 0;
    while (got < wanted) {
        // Reached when the file holds more than fstat reported, as /proc files do with size 0: the
        // room then grows 1, 3, 7, 15 and so on, up to `wanted`.
        if (got == out.bytes.size()) out.bytes.resize(static_cast<std::size_t>(std::min(wanted, got * 2 + 1)));
        const ssize_t n = ::read(fd.get(), out.bytes.data() + got, out.bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    out.over_limit = got > limit;
    out.bytes.resize(static_cast<std::size_t>(std::min(got, limit)));
    return out;
}

Result<LimitedRead> read_regular_file(const std::filesystem::path& path, std::uint64_t limit) {
    const UniqueFd fd = VANTORIL_TRY(open_regular_file(path));
    return read_up_to(fd, limit);
}

RegularFileStream::RegularFileStream(const std::filesystem::path& path) : std::istream(nullptr) {
    // The base is constructed before buffer_ exists, so it starts with a null buffer and badbit
    // set. rdbuf() clears the state, so it must run before setstate() below.
    rdbuf(&buffer_);
    if (const int error = open_regular_checked(AT_FDCWD, path.c_str(), 0, buffer_.fd)) {
        buffer_.error_number = error;
        failure_ = os_error_text(error);
        setstate(std::ios_base::failbit);
    }
}

namespace {
FileStamp stamp_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}
}  // namespace

Result<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return os_failure();
    return stamp_of(st);
}

Result<FileStamp> RegularFileStream::stamp() const {
    if (!buffer_.fd.valid()) return os_failure(EBADF);
    struct stat st {};
    if (::fstat(buffer_.fd.get(), &st) != 0) return os_failure();
    return stamp_of(st);
}

RegularFileStream::Buffer::int_type RegularFileStream::Buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (!fd.valid()) return traits_type::eof();
    ssize_t n;
    do n = ::read(fd.get(), bytes, sizeof bytes);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        error_number = errno;
        // The stream takes a throw from its buffer as badbit.
        throw std::ios_base::failure(os_error_text(error_number));
    }
    if (n == 0) return traits_type::eof();
    setg(bytes, bytes, bytes + n);
    return traits_type::to_int_type(*gptr());
}

RegularFileStream::Buffer::pos_type RegularFileStream::Buffer::seekoff(off_type offset, std::ios_base::seekdir from,
                                                                       std::ios_base::openmode) {
    if (!fd.valid()) return pos_type(off_type(-1));
    // The file stands past what is buffered and not yet taken.
    if (from == std::ios_base::cur) offset -= egptr() - gptr();
    // If 16384 bytes were read and 100 taken, a relative seek by 0 becomes -16284 and lands on
    // 100, the position the reader sees.
    const int whence = from == std::ios_base::beg ? SEEK_SET : from == std::ios_base::cur ? SEEK_CUR : SEEK_END;
    const off_t at = ::lseek(fd.get(), static_cast<off_t>(offset), whence);
    if (at < 0) return pos_type(off_type(-1));
    // Dropping the buffer makes the next read call underflow() at the new place; otherwise old
    // bytes would still be delivered. After a failed lseek the buffer is kept, as the file has not
    // moved.
    setg(bytes, bytes, bytes);
    return pos_type(static_cast<off_type>(at));
}

RegularFileStream::Buffer::pos_type RegularFileStream::Buffer::seekpos(pos_type position, std::ios_base::openmode mode) {
    return seekoff(off_type(position), std::ios_base::beg, mode);
}

}  // namespace vantoril::platform
