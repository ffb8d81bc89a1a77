#pragma once
// The window's seams to subsystems that live elsewhere. Each has an
// implementation in unbuilt_services.cpp that reports the subsystem as not
// available (never a fake success) until its own code plugs in here.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vantoril::ui {
class RepaintScheduler;
}

namespace vantoril::app {

struct SettingsLoad {
    bool migrated = false;  // identities had to be assigned; save at once
};

struct WorkspaceSummary {
    std::uint64_t id = 0;
    std::string name;
    std::string directory;
};

// Holds the Settings record (workspaces.json).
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
};

class ApplicationConnections {
public:
    virtual ~ApplicationConnections() = default;
    // Live sidecar processes, sessions or operations.
    virtual bool has_live_work() const = 0;
    // A session in one of its two live states.
    virtual bool has_live_session() const = 0;
    virtual bool shutting_down() const = 0;
    virtual void shutdown() = 0;
};

class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    virtual void frame_step(ui::RepaintScheduler& repaint) = 0;
    // Starts an installer prepared for installation on exit; success when
    // started or when none was prepared.
    virtual Result<void> launch_installer_on_exit() = 0;
    // Clears the install-on-exit request and shows the failure in the update dialog.
    virtual void show_installer_failure(const std::string& text) = 0;
};

class ManagerRuntime {
public:
    virtual ~ManagerRuntime() = default;
    virtual std::string storage_notice() const = 0;
    virtual void index_workspace_plans(const std::vector<WorkspaceSummary>& workspaces) = 0;
    // The manager smoke fixture: two manager roles and one managed task.
    virtual Result<void> seed_manager_fixture(std::size_t workspace_index) = 0;
    virtual std::size_t manager_record_count() const = 0;
    virtual std::size_t managed_task_count() const = 0;
};

// What the exit confirmation asks of desks, starts and installers.
class Desks {
public:
    virtual ~Desks() = default;
    virtual bool terminal_running() const = 0;
    virtual bool terminal_start_pending() const = 0;
    virtual bool agent_running() const = 0;
    virtual bool installer_running() const = 0;
};

struct Subsystems {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<ApplicationConnections> connections;
    std::unique_ptr<UpdateChecker> update_checker;
    std::unique_ptr<Desks> desks;
    // Made by the constructor once it knows whether saving is allowed.
    std::function<std::unique_ptr<ManagerRuntime>(bool saving_allowed)> create_manager;
};

// The seams as this build has them.
Subsystems unbuilt_subsystems();

}  // namespace vantoril::app
