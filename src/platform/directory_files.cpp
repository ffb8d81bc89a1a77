/*
 * Works on the entries of a folder through its open descriptor, so names are looked up in the
 * folder that was opened even if its path now leads elsewhere. Callers open a folder, then stat,
 * read, remove, create or list by name; the descriptor stays theirs. The start folder checks stand
 * apart: they take a path, follow links and answer with a sentence on what was found.
 */
#include "platform/directory_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/environment.h"

namespace vantoril::platform {
namespace {

DirEntryStat from_stat(const struct stat& st) {
    DirEntryStat out;
    if (S_ISREG(st.st_mode)) out.kind = DirEntryKind::regular;
    else if (S_ISDIR(st.st_mode)) out.kind = DirEntryKind::directory;
    else if (S_ISLNK(st.st_mode)) out.kind = DirEntryKind::link;
    else out.kind = DirEntryKind::other;
    out.size = static_cast<std::uint64_t>(st.st_size);
    // Tested before the cast, which would turn a negative time into a huge one.
    out.modified = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
    return out;
}

}  // namespace

Result<UniqueFd> open_directory_nofollow(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return os_failure();
    return fd;
}

Result<UniqueFd> open_subdirectory_nofollow(const UniqueFd& dir, std::string_view name) {
    // A string_view need not end in a null byte, which the system call requires.
    const std::string n(name);
    UniqueFd fd(::openat(dir.get(), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return os_failure();
    return fd;
}

Result<DirEntryStat> stat_entry_nofollow(const UniqueFd& dir, std::string_view name) {
    const std::string n(name);
    struct stat st {};
    if (::fstatat(dir.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return DirEntryStat{};
        return os_failure();
    }
    return from_stat(st);
}

Result<LimitedRead> read_file_at(const UniqueFd& dir, std::string_view name, std::uint64_t limit) {
    // Check and read share one descriptor, so replacing the name in between does not change what
    // is read.
    const UniqueFd fd = VANTORIL_TRY(open_regular_file_at(dir, name));
    return read_up_to(fd, limit);
}

Result<void> remove_file_at(const UniqueFd& dir, std::string_view name) {
    const std::string n(name);
    // Flag 0 makes a folder fail; a link is removed itself, not its target.
    if (::unlinkat(dir.get(), n.c_str(), 0) != 0) return os_failure();
    return {};
}

// A false from `visit` ends the walk early and still counts as success; list_directory_names stops
// at its limit this way.
Result<void> for_each_directory_name(const UniqueFd& dir, bool (*visit)(void*, std::string_view), void* context) {
    // Opened anew rather than duplicated, since a duplicate shares the read position and a second
    // walk would start at the end.
    UniqueFd own(::openat(dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!own.valid()) return os_failure();
    DIR* stream = ::fdopendir(own.get());
    if (!stream) return os_failure();
    // The stream owns the descriptor from here on, and closedir closes it.
    own.release();
    struct Closer {
        DIR* d;
        ~Closer() { ::closedir(d); }
    } closer{stream};
    for (;;) {
        // readdir returns null both at the end and on error; only errno tells them apart, and
        // `visit` may have changed it.
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0) return os_failure();
            return {};
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        // The name lies in the stream's buffer and may be overwritten by the next readdir, so
        // `visit` must copy what it keeps.
        if (!visit(context, name)) return {};
    }
}

}  // namespace vantoril::platform

namespace vantoril::platform {

Result<void> create_subdirectory(const UniqueFd& dir, std::string_view name) {
    const std::string n(name);
    // An existing name is a failure too, and the umask may narrow the mode.
    if (::mkdirat(dir.get(), n.c_str(), 0755) != 0) return fail(os_error_text(errno));
    return {};
}

}  // namespace vantoril::platform

namespace vantoril::platform {
Result<void> check_start_folder(const std::filesystem::path& path, std::string_view subject) {
    const std::string named(subject);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // Saved before the strings are built, as that may change errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return fail(named + " does not exist");
        if (error == ELOOP) return fail(named + " is a loop of symbolic links");
        return fail(named + " cannot be reached: " + os_error_text(error));
    }
    if (S_ISDIR(st.st_mode)) return {};
    // stat has followed the links, so what is left for the last case is a character or block
    // device.
    const char* kind = S_ISFIFO(st.st_mode)   ? "a pipe"
                       : S_ISREG(st.st_mode)  ? "a file"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    return fail(named + " is " + kind + ", not a folder");
}

Result<void> check_project_folder(const std::filesystem::path& path) { return check_start_folder(path, "Project folder"); }
}  // namespace vantoril::platform
