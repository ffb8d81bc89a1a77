#pragma once
// The settings store: the Settings record (workspaces.json) the window reads
// and its actions change.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "storage/settings.h"

namespace vantoril::app {

struct SettingsLoad {
    bool migrated = false;  // identities had to be assigned; save at once
};

struct WorkspaceSummary {
    std::uint64_t id = 0;
    std::string name;
    std::string directory;
};

// Settings store: the Settings record (workspaces.json).
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual Result<SettingsLoad> load() = 0;
    // After a failed load: the first-run settings, in memory only.
    virtual void use_first_run_settings() = 0;
    virtual Result<void> save() = 0;
    virtual std::optional<std::filesystem::path> settings_file_path() const = 0;
    virtual std::vector<WorkspaceSummary> workspaces() const = 0;
    virtual std::string release_notes_seen() const = 0;
    // The record itself: the window reads it and its actions change it, then save.
    virtual storage::Settings& settings() = 0;
};

}  // namespace vantoril::app
