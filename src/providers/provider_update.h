#pragma once
// Installing and updating a provider CLI into a fresh revision folder of its
// managed package folder, pinned to one published version and checked against
// the registry's integrity data before "active-version" is switched to it.
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "providers/catalogue.h"
#include "providers/install_plan.h"
#include "providers/version_check.h"

namespace vantoril::providers {

struct ProviderUpdateJob {
    std::string environment = "windows";
    InstallPlan plan;
    std::optional<std::filesystem::path> package_folder;  // none: nothing to switch
    std::string revision;
    ProviderCli provider = ProviderCli::Codex;
    std::optional<LatestRelease> pinned;  // the version installed and its integrity
};

// "<pid>-<nanoseconds since the epoch>".
Result<std::string> make_update_revision();

// The update of one provider for a workspace folder. npm providers install
// "package@<pinned version>" into "<package folder>/versions/<revision>".
// Kiro CLI and Cursor are updated by their vendors' official installers.
Result<ProviderUpdateJob> prepare_provider_update(ProviderCli cli, const std::filesystem::path& workspace_folder,
                                                  const std::optional<LatestRelease>& pinned);

// After the plan ran successfully: finds the new CLI, reads its version, checks
// version and integrity against the pinned release, then switches the selection.
// Success text: "Installed <display name> <version>", or "Update installed" where a
// vendor installer updated it.
Result<std::string> finish_provider_update(const ProviderUpdateJob& job);

// Writes "active-version" whole (no line end) by one rename.
Result<void> write_active_version(const std::filesystem::path& package_folder, const std::string& revision);

}  // namespace vantoril::providers
