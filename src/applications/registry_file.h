#pragma once
// The registry file of application connections, application-connections-v1.json
// in the configuration folder: its load at start and its whole-file commit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "applications/connection_records.h"
#include "base/result.h"

namespace vantoril::applications {

inline constexpr const char* kRegistryFileName = "application-connections-v1.json";

// The registry file in the configuration folder; none without a folder, and
// then nothing is read or written.
std::optional<std::filesystem::path> registry_file_path(const std::optional<std::filesystem::path>& config_dir);

struct RegistryLoad {
    std::vector<ConnectionConfig> connections;  // in file order
    std::optional<std::string> error;           // why the file was not used
    // Where a file that could not be used was moved, so that the next commit
    // does not replace it.
    std::optional<std::filesystem::path> kept_at;
};

// Reads the file once: a missing file is an empty registry without a message.
// A file that cannot be read, is above 1 MiB or is not a valid version-1
// registry is renamed beside itself to "<name>.unreadable" (".unreadable-2",
// ... when that is taken) and none of its connections is used.
RegistryLoad load_connection_registry(const std::filesystem::path& path);

// The notice for a load that failed: the error, and where the file was kept.
std::string registry_load_notice(const RegistryLoad& load);

// Writes the file whole (version 1, pretty) through the one file writer,
// creating its folder; refused above 1 MiB with the old file untouched.
Result<void> commit_connection_metadata(const std::filesystem::path& path,
                                        const std::vector<ConnectionConfig>& connections);

// The connections a commit writes: the owner's, and those of the file whose
// workspace is not open in the settings, kept as they were read; ordered by
// workspace ID, then connection ID byte by byte.
std::vector<ConnectionConfig> connections_for_commit(const std::vector<ConnectionConfig>& owned,
                                                     const std::vector<ConnectionConfig>& kept,
                                                     const std::set<std::uint64_t>& open_workspaces);

}  // namespace vantoril::applications
