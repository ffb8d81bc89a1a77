#pragma once
// workspaces.json in the configuration folder: loaded once (read, migrate,
// validate), saved whole (validate, temporary file beside it, flush, rename,
// flush of the folder). Outside a candidate profile the configuration folder is
// locked for the life of the process, so a second instance does not write.
#include <cstddef>
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/file_replacement.h"
#include "platform/unique_fd.h"
#include "storage/settings.h"

namespace vantoril::storage {

inline constexpr std::size_t kSettingsSizeLimit = 1048576;

struct LoadedSettings {
    Settings settings;
    bool migrated = false;  // the migration changed something: save at once
};

Result<std::filesystem::path> settings_file_path();
// A missing file gives the first-run settings; nothing is written.
Result<LoadedSettings> load_workspace_settings();
// The same without the flag: puts the in-memory copy back after a failed save.
// The window's actions restore the copy they took before a change instead, and
// direct edits stay ahead of the file, so a taken identity is never handed out twice.
Result<Settings> reload_workspace_settings();
Result<LoadedSettings> parse_workspace_settings(std::string_view bytes);
Result<void> save_workspace_settings(const Settings& settings);

// The same at a given path; the folder lock is the caller's.
Result<LoadedSettings> load_settings_file(const std::filesystem::path& path);
Result<void> save_settings_file(const std::filesystem::path& path, const Settings& settings);

// Exclusive lock on a configuration folder, held while the object lives.
class SettingsFolderLock {
public:
    // Fails with the in-use sentence when another holder has it.
    static Result<SettingsFolderLock> acquire(const std::filesystem::path& folder);

private:
    explicit SettingsFolderLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;
};

inline constexpr std::string_view kSettingsInUse =
    "Workspace settings are in use by another running instance; close it to save settings here";

// Steps of a save, for tests that stop a writer between them.
using SaveStep = platform::ReplaceStep;
using SaveStepHook = void (*)(SaveStep);
void set_save_step_hook(SaveStepHook hook);

}  // namespace vantoril::storage
