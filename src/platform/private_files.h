#pragma once
// Owner-only folders and files: creation, checks, the exclusive lock file and
// system random bytes.
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

// Creates one folder (not its parents) that only its owner may use (mode 0700).
// Empty on success; std::errc::file_exists when the name is already taken.
std::error_code create_private_directory(const std::filesystem::path& path);

enum class PrivateCheck {
    owner_only,      // owned by the effective user, no group or other bits
    unreadable,      // its attributes cannot be read
    not_owner_only,  // another owner, or group/other permission bits
};
PrivateCheck check_private_directory(const std::filesystem::path& path);

enum class EntryKind { file, directory };
enum class EntryCheck {
    ok,
    unreadable,  // its attributes cannot be read
    link,        // a symbolic link
    wrong_kind,  // not a regular file / not a directory as expected
};
// Reads the entry without following a link at its name.
EntryCheck check_entry(const std::filesystem::path& path, EntryKind expected);

// Opens a lock file for reading and writing, creating it (mode 0600) when
// missing and never truncating it. The descriptor is not inherited by children.
Result<UniqueFd> open_lock_file(const std::filesystem::path& path);

// Takes an exclusive lock on the whole file without waiting. Fails when another
// holder has it (or for any other reason); released when the descriptor closes.
Result<void> try_lock_exclusive(const UniqueFd& fd);

// Fills the buffer from the system random generator.
Result<void> random_bytes(std::span<std::byte> out);

// Creates a new file (mode 0600) for writing; fails when the name exists.
Result<UniqueFd> create_file_exclusive(const std::filesystem::path& path);

// Writes every byte.
Result<void> write_all(const UniqueFd& fd, std::string_view bytes);
// Flushes the file to the disk.
Result<void> sync_file(const UniqueFd& fd);
// Writes every byte, then flushes the file to the disk.
Result<void> write_all_and_sync(const UniqueFd& fd, std::string_view bytes);

// Reads a regular file whole when it holds at most `limit` bytes.
enum class ReadLimited { done, unavailable, too_large };
struct LimitedFile {
    ReadLimited outcome = ReadLimited::unavailable;
    std::string bytes;
};
LimitedFile read_file_limited(const std::filesystem::path& path, size_t limit);

}  // namespace vantoril::platform
