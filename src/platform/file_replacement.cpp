/*
 * Writes a whole file by filling a temporary one in the same folder and renaming it to the target.
 * write_file_replacing opens the folder and hands its descriptor to replace_file_at, whose later
 * steps all work relative to it. The order is create, fill, flush, close, rename, flush the
 * folder. create_private_directories stands apart and makes missing folders from the top down.
 */
#include "platform/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cerrno>
#include <string>

#include "base/text.h"
#include "platform/environment.h"
#include "platform/private_files.h"

namespace vantoril::platform {
namespace {

constexpr std::string_view kTemporaryLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTemporaryAttempts = 64;

Result<std::string> temporary_name() {
    std::array<std::byte, kTemporaryRandomLength> noise{};
    VANTORIL_TRY(random_bytes(noise));
    std::string name(kTemporaryPrefix);
    // The remainder picks one of 62 characters: a byte of 200 gives index 14, the letter O.
    for (std::byte b : noise) name += kTemporaryLetters[std::to_integer<unsigned>(b) % kTemporaryLetters.size()];
    return name;
}

}  // namespace

bool is_temporary_name(std::string_view name) {
    // The whole name must be 4 + 6 = 10 characters, so .tmpAb3dE9 can pass and .tmp alone cannot.
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength || !name.starts_with(kTemporaryPrefix))
        return false;
    for (char c : name.substr(kTemporaryPrefix.size()))
        if (!base::is_ascii_alnum(c)) return false;
    return true;
}

Result<void> replace_file_at(const UniqueFd& dir, std::string_view name, std::string_view bytes,
                             const Replacement& how) {
    const mode_t mode = how.access == FileAccess::owner_only ? 0600 : 0644;
    // Created exclusively inside the opened folder, so nothing planted under
    // the temporary name can receive the bytes.
    std::string temp;
    UniqueFd file;
    for (int attempt = 0; attempt < kTemporaryAttempts && !file.valid(); ++attempt) {
        temp = VANTORIL_TRY(temporary_name());
        file.reset(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        // EEXIST means the drawn name is taken, so another is tried, up to 64 in all; other errors
        // end the write at once.
        if (!file.valid() && errno != EEXIST) return os_failure(errno);
    }
    if (!file.valid()) return os_failure(errno);
    // Removes the temporary file on every early return below until kept is set. It holds a
    // reference to temp, so it must stay declared after it.
    struct Discard {
        const UniqueFd& dir;
        const std::string& temp;
        bool kept = false;
        ~Discard() {
            if (!kept) ::unlinkat(dir.get(), temp.c_str(), 0);
        }
    } discard{dir, temp};
    if (how.on_step) how.on_step(ReplaceStep::temporary_created);
    VANTORIL_TRY(write_all(file, bytes));
    if (how.on_step) how.on_step(ReplaceStep::filled);
    // Flushed before the rename, so a crash cannot leave the target name on data that never
    // reached the disk.
    VANTORIL_TRY(sync_file(file));
    file.reset();
    if (how.on_step) how.on_step(ReplaceStep::written);
    if (how.before_rename) VANTORIL_TRY(how.before_rename());
    const std::string target(name);
    if (how.refuse_existing) {
        // The existence check and the rename are one atomic step here; a separate check would let
        // another process create the name in between.
        if (::renameat2(dir.get(), temp.c_str(), dir.get(), target.c_str(), RENAME_NOREPLACE) == 0) {
            discard.kept = true;
        } else if (errno != EINVAL && errno != ENOSYS) {
            if (errno == EEXIST) return fail(std::string(*how.refuse_existing));
            return fail(std::string(how.rename_failure) + os_error_text(errno));
        } else {
            // A file system without that rename: a second name never replaces either.
            if (::linkat(dir.get(), temp.c_str(), dir.get(), target.c_str(), 0) != 0) {
                if (errno == EEXIST) return fail(std::string(*how.refuse_existing));
                return fail(std::string(how.rename_failure) + os_error_text(errno));
            }
            ::unlinkat(dir.get(), temp.c_str(), 0);
            discard.kept = true;
        }
    } else {
        if (::renameat(dir.get(), temp.c_str(), dir.get(), target.c_str()) != 0)
            return fail(std::string(how.rename_failure) + os_error_text(errno));
        discard.kept = true;
    }
    if (how.on_step) how.on_step(ReplaceStep::replaced);
    // The rename changes the folder, not the file's data, so it needs its own flush to survive a
    // crash.
    if (::fsync(dir.get()) != 0) return os_failure(errno);
    return {};
}

Result<void> write_file_replacing(const std::filesystem::path& path, std::string_view bytes, const Replacement& how) {
    std::filesystem::path folder = path.parent_path();
    // A bare name such as plan.txt has an empty parent path, which open would reject.
    if (folder.empty()) folder = ".";
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return os_failure(errno);
    return replace_file_at(dir, path.filename().string(), bytes, how);
}

Result<void> create_private_directories(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {};
        return os_failure(ENOTDIR);
    }
    const std::filesystem::path parent = path.parent_path();
    // The root is its own parent, so the comparison ends the recursion there.
    if (!parent.empty() && parent != path) VANTORIL_TRY(create_private_directories(parent));
    std::error_code made = create_private_directory(path);
    // Another process may create the folder after the stat above; that counts as success.
    if (made && made != std::errc::file_exists) return os_failure(made.value());
    return {};
}

}  // namespace vantoril::platform
