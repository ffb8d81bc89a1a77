#pragma once
// Isolated candidate profile and the program's directories.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/unique_fd.h"

namespace vantoril::storage {

struct CandidateProfile {
    std::string id;                  // 32 lower-case hex digits
    std::filesystem::path root;      // canonical root
    platform::UniqueFd owner_lock;   // owner.lock, exclusively locked
};

struct ProgramDirectories {
    std::filesystem::path config;
    std::filesystem::path data;
    std::filesystem::path local_data;
};

// Scans the command line for the candidate-profile option. Returns the folder
// argument when the option was given, none when it was not, or the failure.
Result<std::optional<std::string>> scan_candidate_profile_option(std::span<const std::string> args);

// Scans, opens the named profile and fills the process-wide slot.
Result<void> parse_candidate_profile(std::span<const std::string> args);

// The profile in the process-wide slot, or null.
const CandidateProfile* get_active_candidate_profile();

// Configuration, data and local data folders; none without a profile and
// without known per-user folders.
std::optional<ProgramDirectories> resolve_program_directories();

// The per-user folders (XDG base directories), whether or not a profile is
// active; none when they cannot be determined.
std::optional<ProgramDirectories> default_program_directories();

// <root>/scratch with a profile, else the current directory (empty when unreadable).
std::filesystem::path default_workspace_directory();

// Empty when the folder is owned by the effective user with exactly the
// permission bits 0700; otherwise the sentence that refuses it. Nothing is
// repaired.
Result<void> check_owner_only_directory(const std::filesystem::path& path);

// Opens (creating on first use) the candidate profile at the given path.
Result<CandidateProfile> open_candidate_profile(const std::string& path);

// Folders of the local data directory that hold the program's own files.
inline constexpr std::string_view kProviderStorageFolder = "providers";
inline constexpr std::string_view kDictationFolder = "dictation";
// The toolkit's memory of its windows, in the configuration folder.
inline constexpr std::string_view kWindowMemoryFile = "window-memory.ini";

// Removes the temporary files that a write stopped midway (a killed process)
// left in the program's own folders: the whole-file writer's, and those of the
// writers before it. Nothing else, and no folder a provider or the user owns.
// Runs at start under the profile's lock, before any state file is read.
void remove_program_temporaries(const ProgramDirectories& dirs);

// Refuses an unreadable entry, a symbolic link, or an entry of the other kind.
Result<void> check_profile_entry(const std::filesystem::path& path, bool expect_directory);

}  // namespace vantoril::storage
