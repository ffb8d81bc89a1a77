/*
 * Loads the saved connection records and writes them back, reading at most 1 MiB. A file that
 * cannot be read or parsed does not stop the load: the result then has no connections but an error
 * text and, if the rename worked, the file's new name, which registry_load_notice joins into one
 * message. For saving, connections_for_commit builds a merged and sorted list.
 * commit_connection_metadata writes the list it is given as the whole new file, so a record left
 * out of it is gone from disk.
 */
#include "applications/registry_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iterator>
#include <map>
#include <sys/stat.h>

#include "base/sha256.h"
#include "json/writer.h"
#include "platform/environment.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"

namespace vantoril::applications {
namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t kLimit = 1024 * 1024;

Result<std::string> read_whole(const fs::path& path) {
    auto read = platform::read_regular_file(path, kLimit);
    if (!read) return fail("Could not read application connection metadata: " + read.error());
    if (read->over_limit) return fail("Application connection metadata exceeds the 1 MiB limit");
    return std::move(read->bytes);
}

// Renames the file to the first free name: ".unreadable" is appended first, then ".unreadable-2"
// up to ".unreadable-1000". None means that the file was not moved.
std::optional<fs::path> keep_aside(const fs::path& path) {
    for (int n = 1; n <= 1000; ++n) {
        fs::path aside = path;
        aside += n == 1 ? std::string(".unreadable") : ".unreadable-" + std::to_string(n);
        struct stat st {};
        // lstat does not follow links, so a dangling symbolic link also counts as a taken name.
        // Any error other than a missing entry leaves it unknown whether the name is free, so the
        // search stops.
        if (::lstat(aside.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return std::nullopt;
        // A name taken between the look and the rename is replaced; the window
        // is the program's own folder, where only this load renames.
        if (std::rename(path.c_str(), aside.c_str()) != 0) return std::nullopt;
        return aside;
    }
    return std::nullopt;
}

bool key_less(const ConnectionConfig& a, const ConnectionConfig& b) {
    if (a.workspace_id != b.workspace_id) return a.workspace_id < b.workspace_id;
    return a.connection_id < b.connection_id;  // byte order, a prefix first
}

}  // namespace

std::optional<fs::path> registry_file_path(const std::optional<fs::path>& config_dir) {
    if (!config_dir || config_dir->empty() || !config_dir->is_absolute()) return std::nullopt;
    return *config_dir / kRegistryFileName;
}

RegistryLoad load_connection_registry(const fs::path& path) {
    RegistryLoad load;
    struct stat st {};
    // No file is the normal state before the first commit, so this gives an empty load without an
    // error.
    if (::stat(path.c_str(), &st) != 0) return load;
    Result<std::vector<ConnectionConfig>> connections = [&]() -> Result<std::vector<ConnectionConfig>> {
        // The size is checked before anything is read; read_whole applies the limit again, since
        // the file can grow in between.
        if (static_cast<std::uintmax_t>(st.st_size) > kLimit)
            return fail("Application connection metadata exceeds the 1 MiB limit");
        auto bytes = read_whole(path);
        if (!bytes) return bytes.failure();
        return parse_connection_registry(*bytes);
    }();
    if (connections) {
        load.connections = std::move(*connections);
        return load;
    }
    load.error = connections.error();
    // Moving the file frees its path, so a later commit creates a new file there and the
    // unreadable one survives.
    load.kept_at = keep_aside(path);
    return load;
}

std::string registry_load_notice(const RegistryLoad& load) {
    if (!load.error) return {};
    std::string notice = *load.error;
    if (load.kept_at)
        notice += "; the file was kept at " + json::lossy_utf8(load.kept_at->native());
    else
        notice += "; the file could not be kept aside and is left as it is";
    return notice;
}

Result<void> commit_connection_metadata(const fs::path& path, const std::vector<ConnectionConfig>& connections) {
    // The text is built first, so a list that cannot be written out fails before any folder or
    // file is touched.
    auto text = connection_registry_text(connections);
    if (!text) return text.failure();
    if (!path.has_parent_path()) return fail("Application metadata path has no parent");
    if (auto made = platform::create_private_directories(path.parent_path()); !made) return made.failure();
    // The shared replacement writes an exclusive, no-follow temporary beside the
    // file rather than a fixed ".json.new", so a stale or planted one is never
    // written through.
    platform::Replacement how;
    how.rename_failure = "Could not commit application connection metadata: ";
    return platform::write_file_replacing(path, *text, how);
}

// With (1,"b") owned, (1,"a") and (2,"c") kept and workspace 1 open, the result is (1,"b"),
// (2,"c"). The kept (1,"a") is dropped because an open workspace's owned records are the full
// truth; otherwise a removed connection would come back.
std::vector<ConnectionConfig> connections_for_commit(const std::vector<ConnectionConfig>& owned,
                                                     const std::vector<ConnectionConfig>& kept,
                                                     const std::set<std::uint64_t>& open_workspaces) {
    std::vector<ConnectionConfig> all = owned;
    for (const auto& config : kept)
        if (!open_workspaces.contains(config.workspace_id)) all.push_back(config);
    // Owned records were put in first and the sort is stable, so for equal keys the owned one
    // stays in front, where unique keeps it. The sort also brings equal keys together, which
    // unique needs.
    std::stable_sort(all.begin(), all.end(), key_less);
    // One record per key: the owner's first.
    all.erase(std::unique(all.begin(), all.end(),
                          [](const ConnectionConfig& a, const ConnectionConfig& b) {
                              return a.workspace_id == b.workspace_id && a.connection_id == b.connection_id;
                          }),
              all.end());
    return all;
}

}  // namespace vantoril::applications
