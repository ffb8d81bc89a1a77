/*
 * Wraps the file system calls for owner-only directories and files, lock files, random bytes,
 * complete writes and size-limited reads. The functions share no state: openers return a UniqueFd
 * that the caller owns and passes to the lock, write and sync functions. New content goes through
 * create_file_exclusive and then write_all_and_sync. The checks and the limited read answer with
 * an enum, the other operations with an error.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/environment.h"
#include "platform/regular_file.h"

namespace vantoril::platform {

std::error_code create_private_directory(const std::filesystem::path& path) {
    // mkdir fails on a name already taken, even by a link, so the chmod below is not reached for a
    // directory that existed before.
    if (::mkdir(path.c_str(), 0700) != 0) return {errno, std::generic_category()};
    // The umask may have taken bits from the owner; the owner keeps full access.
    if (::chmod(path.c_str(), 0700) != 0) return {errno, std::generic_category()};
    return {};
}

PrivateCheck check_private_directory(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return PrivateCheck::unreadable;
    // stat followed any link, so the target is judged here; check_entry is the one that reports
    // links. Mode 0750 fails because its group bits remain after masking; 0700 passes.
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return PrivateCheck::not_owner_only;
    return PrivateCheck::owner_only;
}

EntryCheck check_entry(const std::filesystem::path& path, EntryKind expected) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return EntryCheck::unreadable;
    if (S_ISLNK(st.st_mode)) return EntryCheck::link;
    bool fits = expected == EntryKind::directory ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    return fits ? EntryCheck::ok : EntryCheck::wrong_kind;
}

Result<UniqueFd> open_lock_file(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return os_failure();
    return fd;
}

Result<void> try_lock_exclusive(const UniqueFd& fd) {
    int rc;
    // The lock belongs to the open file description, so a second open of the same file conflicts
    // even within this process.
    do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) return os_failure();
    return {};
}

Result<void> random_bytes(std::span<std::byte> out) {
    size_t filled = 0;
    while (filled < out.size()) {
        // A large request may be filled in part, so the next call continues after the bytes
        // already stored.
        ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        filled += static_cast<size_t>(n);
    }
    return {};
}

Result<UniqueFd> create_file_exclusive(const std::filesystem::path& path) {
    // O_EXCL also refuses a symbolic link at the name, even one that points nowhere.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) return os_failure();
    return fd;
}

Result<void> write_all(const UniqueFd& fd, std::string_view bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        written += static_cast<size_t>(n);
    }
    return {};
}

Result<void> sync_file(const UniqueFd& fd) {
    if (::fsync(fd.get()) != 0) return os_failure();
    return {};
}

Result<void> write_all_and_sync(const UniqueFd& fd, std::string_view bytes) {
    // A failed write returns here, so incomplete content is not synced.
    VANTORIL_TRY(write_all(fd, bytes));
    return sync_file(fd);
}

LimitedFile read_file_limited(const std::filesystem::path& path, size_t limit) {
    LimitedFile result;
    auto fd = open_regular_file(path);
    // Failing to open, stat or read leaves the default outcome, unavailable.
    if (!fd) return result;
    struct stat st {};
    if (::fstat(fd->get(), &st) != 0) return result;
    // Refuses by size before loading anything: with a limit of 100, a file of 100 bytes goes on
    // and one of 101 is too_large.
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        result.outcome = ReadLimited::too_large;
        return result;
    }
    // One byte past the limit is read, so that a file grown since fstat is caught.
    auto read = read_up_to(*fd, limit);
    if (!read) return result;
    if (read->over_limit) {
        result.outcome = ReadLimited::too_large;
        return result;
    }
    result.outcome = ReadLimited::done;
    result.bytes = std::move(read->bytes);
    return result;
}

}  // namespace vantoril::platform
