// The owner at start-up: the registry file, the runtime location and its
// check, a runtime per workspace and the stored connections registered.
#include <algorithm>

#include "applications/registry_file.h"
#include "features/connections/desktop_owner.h"

namespace vantoril::connections {

namespace apps = applications;

std::unique_ptr<DesktopOwner> load_application_connections(const std::vector<std::uint64_t>& workspace_ids,
                                                           const std::optional<std::filesystem::path>& config_dir,
                                                           const apps::RuntimeLocation& location,
                                                           bool discovery_enabled) {
    const std::optional<std::filesystem::path> path = apps::registry_file_path(config_dir);
    const Result<void> packaged = apps::check_packaged_runtime(location);
    auto owner = std::make_unique<DesktopOwner>(
        path, location, packaged ? std::nullopt : std::optional<std::string>(packaged.error()), discovery_enabled,
        true);

    std::set<std::uint64_t> workspaces(workspace_ids.begin(), workspace_ids.end());
    for (std::uint64_t id : workspaces) {
        auto runtime = ApplicationRuntime::create(id, kRequestTimeout);
        if (!runtime) {
            owner->set_startup_error(runtime.failure().message);
            continue;
        }
        owner->add_runtime(id, std::move(*runtime));
    }
    // Without a configuration folder the bare file name would be read and
    // written wherever the program was started from; the connections stay in
    // memory instead, and the page says so.
    if (!path) {
        owner->set_startup_error(
            "Application connections are kept in memory only: no configuration folder was found");
        return owner;
    }
    apps::RegistryLoad load = apps::load_connection_registry(*path);
    if (load.error) {
        owner->set_startup_error(apps::registry_load_notice(load));
        return owner;
    }
    std::vector<ConnectionConfig> foreign;
    for (ConnectionConfig& config : load.connections) {
        // Connections of a workspace the settings do not hold stay in the file:
        // a workspace missing from one start's settings must not lose them.
        if (!workspaces.contains(config.workspace_id)) {
            foreign.push_back(std::move(config));
            continue;
        }
        std::optional<std::string> bad;
        if (auto r = apps::validate_host_discovery_references(config); !r) bad = r.error();
        if (!bad && owner->configs().contains({config.workspace_id, config.connection_id}))
            bad = "Application connection ID already exists in this workspace";
        if (!bad)
            if (auto r = owner->register_owner_connection(config); !r) bad = r.failure().message;
        if (bad) {
            owner->set_startup_error("Application connection metadata was not activated: " + *bad);
            continue;
        }
        owner->insert_loaded_config(std::move(config));
    }
    owner->keep_foreign_connections(std::move(foreign), std::move(workspaces));
    return owner;
}

}  // namespace vantoril::connections
