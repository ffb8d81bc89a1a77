#include "platform/beneath_open.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vantoril::platform {
namespace {

constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// ELOOP is how both walks refuse a link.
Failure errno_failure(int error) {
    return fail(error == ELOOP ? FailureCode::link_on_path : FailureCode::none, std::strerror(error));
}

// The same walk without openat2: each component opened on its own with
// O_NOFOLLOW, so a link anywhere on the way fails with ELOOP.
Result<UniqueFd> open_components(int root, const std::filesystem::path& relative) {
    UniqueFd dir(::dup(root));
    if (!dir.valid()) return errno_failure(errno);
    std::vector<std::string> parts;
    for (const auto& part : relative) parts.push_back(part.string());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int flags = last ? kFileFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd next(::openat(dir.get(), parts[i].c_str(), flags));
        if (!next.valid()) return errno_failure(errno);
        dir = std::move(next);
    }
    return dir;
}

}  // namespace

Result<UniqueFd> open_file_beneath(const std::filesystem::path& root, const std::filesystem::path& relative) {
    if (relative.empty() || relative.is_absolute()) return fail("Path must be relative to its folder");
    for (const auto& part : relative)
        if (part == ".." || part == ".") return fail("Path must not leave its folder");
    UniqueFd dir(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno_failure(errno);

    // RESOLVE_BENEATH keeps the walk inside the folder and RESOLVE_NO_SYMLINKS
    // refuses a link at any component, the folder's own entries included; so a
    // link swapped in after the path was checked is never followed.
    open_how how{};
    how.flags = kFileFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, dir.get(), relative.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    if (errno != ENOSYS) return errno_failure(errno);
    return open_components(dir.get(), relative);
}

}  // namespace vantoril::platform
