#pragma once
// Files reached through an open folder: every name is looked up relative to
// the folder's descriptor and never through a link, so a folder or file that
// is swapped for a link after a check cannot redirect a read or a write.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/regular_file.h"
#include "platform/unique_fd.h"

namespace vantoril::platform {

enum class DirEntryKind { missing, regular, directory, link, other };

struct DirEntryStat {
    DirEntryKind kind = DirEntryKind::missing;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // whole Unix seconds; 0 before the epoch
};

// Opens a folder for the calls below; a link at the last component is refused
// (the system's text).
Result<UniqueFd> open_directory_nofollow(const std::filesystem::path& path);
// The same for one name inside an open folder.
Result<UniqueFd> open_subdirectory_nofollow(const UniqueFd& dir, std::string_view name);

// The entry's own attributes; a missing name is kind `missing`, not a failure.
Result<DirEntryStat> stat_entry_nofollow(const UniqueFd& dir, std::string_view name);

// Reads a regular file of the folder, never through a link, up to `limit`
// bytes (see regular_file.h).
Result<LimitedRead> read_file_at(const UniqueFd& dir, std::string_view name, std::uint64_t limit);

// Removes a file (not a folder) of the folder.
Result<void> remove_file_at(const UniqueFd& dir, std::string_view name);

// The names in the folder, "." and ".." left out; stops after `limit` names
// and sets `truncated`.
struct DirectoryNames {
    std::vector<std::string> names;
    bool truncated = false;
};
// `accept` decides which names count against the limit.
template <class F>
Result<DirectoryNames> list_directory_names(const UniqueFd& dir, std::size_t limit, F accept);
Result<void> for_each_directory_name(const UniqueFd& dir, bool (*visit)(void*, std::string_view), void* context);

template <class F>
Result<DirectoryNames> list_directory_names(const UniqueFd& dir, std::size_t limit, F accept) {
    struct Context {
        F* accept;
        std::size_t limit;
        DirectoryNames out;
    } context{&accept, limit, {}};
    VANTORIL_TRY(for_each_directory_name(
        dir,
        [](void* p, std::string_view name) {
            auto& c = *static_cast<Context*>(p);
            if (!(*c.accept)(name)) return true;
            if (c.out.names.size() == c.limit) {
                c.out.truncated = true;
                return false;
            }
            c.out.names.emplace_back(name);
            return true;
        },
        &context));
    return std::move(context.out);
}

}  // namespace vantoril::platform

namespace vantoril::platform {
// Creates one folder inside an open folder (mode 0755).
Result<void> create_subdirectory(const UniqueFd& dir, std::string_view name);
}  // namespace vantoril::platform

namespace vantoril::platform {
// A folder a program can start in (links followed), called `subject` in the
// refusal: "<subject> does not exist" when nothing is there; a file, a pipe, a
// socket or a device there, or a loop of links, is refused with what it is.
Result<void> check_start_folder(const std::filesystem::path& path, std::string_view subject);
// The same as "Project folder".
Result<void> check_project_folder(const std::filesystem::path& path);
}  // namespace vantoril::platform
