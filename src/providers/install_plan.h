#pragma once
// Install plans for the provider CLIs: built, never run here.
#include <filesystem>
#include <string>

#include "base/result.h"
#include "providers/catalogue.h"
#include "providers/locate.h"

namespace vantoril::providers {

struct InstallPlan {
    Command command;
    std::filesystem::path working_folder;
};

Result<InstallPlan> provider_install_command(ProviderCli cli);
// Where Kiro CLI's and Cursor's official installer scripts are fetched from.
std::string provider_installer_address(ProviderCli cli);
// The installer command a person sees before starting it; empty for npm providers.
std::string installer_description(ProviderCli cli);
Result<InstallPlan> npm_install_command(ProviderCli cli, const std::filesystem::path& destination);

// "Ok((Command { .. }, \"folder\"))" or "Err(\"text\")".
std::string debug_render(const Result<InstallPlan>& plan);

}  // namespace vantoril::providers
