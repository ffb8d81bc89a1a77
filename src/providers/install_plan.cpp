/*
 * Builds the command and working folder that install or update a provider's CLI.
 * provider_install_command is the entry point: a provider with a managed package folder is handed
 * to npm_install_command, which runs npm's script through node, and the rest get the vendor's
 * shell command run by bash. The vendor command text comes from one helper that the description
 * shares, so a person reads the same command the plan holds. With a candidate profile active,
 * target folders must pass check_candidate_home_directory before a plan is returned. Failures come
 * back as error text.
 */
#include "providers/install_plan.h"

#include <system_error>

#include "providers/path_confinement.h"
#include "platform/environment.h"
#include "storage/profile.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

namespace {

// The vendor's command with its script's address.
std::string installer_command(ProviderCli cli) {
    const std::string_view pattern = provider_info(cli).installer.command;
    const std::size_t at = pattern.find("{}");
    // A pattern without the placeholder is used as it stands. Otherwise the first {} is cut out,
    // at + 2 stepping over both its characters.
    if (at == std::string_view::npos) return std::string(pattern);
    return std::string(pattern.substr(0, at)) + provider_installer_address(cli) + std::string(pattern.substr(at + 2));
}

}  // namespace

Result<InstallPlan> npm_install_command(ProviderCli cli, const fs::path& destination) {
    auto package = npm_package(cli);
    if (!package) return fail("Not an npm provider");
    // Under a candidate profile both folders npm is told to write to, the destination and the
    // download cache, are checked before any tool is looked up.
    if (storage::get_active_candidate_profile()) {
        VANTORIL_TRY(check_candidate_home_directory(destination));
        const fs::path storage_dir = VANTORIL_TRY(provider_storage_directory());
        VANTORIL_TRY(check_candidate_home_directory(storage_dir / "download-cache"));
    }
    auto folders = provider_search_directories();
    auto node = find_executable_in_directories("node", folders);
    if (!node)
        return fail("Install Node.js with npm first, then rescan. Vantoril does not change your system toolchain.");
    // npm is started as a script argument to node, so its JavaScript file is needed, not just a
    // launcher named npm.
    std::optional<fs::path> npm_script;
    auto candidate = find_executable_in_directories("npm", folders);
    fs::path first = candidate ? *candidate : node->parent_path() / "node_modules/npm/bin/npm-cli.js";
    std::error_code ec;
    // An npm on PATH is often a link, so /usr/bin/npm may resolve to
    // /usr/lib/node_modules/npm/bin/npm-cli.js. A missing file sets ec instead of throwing, and a
    // target without .js, such as a shell wrapper, is refused because node could not run it.
    fs::path resolved = fs::canonical(first, ec);
    if (!ec && resolved.extension() == ".js") npm_script = resolved;
    if (!npm_script)
        for (const auto& folder : folders) {
            auto script = folder / "node_modules/npm/bin/npm-cli.js";
            if (fs::is_regular_file(script, ec)) {
                npm_script = script;
                break;
            }
        }
    if (!npm_script) return fail("npm CLI not found. Install Node.js with npm and rescan.");
    const fs::path storage_dir = VANTORIL_TRY(provider_storage_directory());
    // Without a global flag, --prefix makes npm install into node_modules under the destination,
    // which is where locate_provider_cli looks for a managed package. Timeouts are in
    // milliseconds: 60 s per fetch, with 1 to 10 s between the 2 retries.
    Command command{path_text(*node),
                    {path_text(*npm_script), "install", "--prefix", path_text(destination), "--no-audit", "--no-fund",
                     "--no-progress", "--foreground-scripts", "--fetch-timeout=60000", "--fetch-retries=2",
                     "--fetch-retry-mintimeout=1000", "--fetch-retry-maxtimeout=10000", "--cache",
                     path_text(storage_dir / "download-cache"), "--logs-max=3", std::string(*package) + "@latest"}};
    return InstallPlan{std::move(command), destination};
}

Result<InstallPlan> provider_install_command(ProviderCli cli) {
    if (auto managed = managed_package_folder(cli)) {
        const fs::path storage_dir = VANTORIL_TRY(provider_storage_directory());
        return npm_install_command(cli, storage_dir / *managed);
    }
    // Stays empty without a candidate profile; the home folder is looked up only after the tool
    // check, so missing tools are reported first.
    std::optional<fs::path> folder;
    if (const auto* profile = storage::get_active_candidate_profile()) {
        folder = profile->root / "data" / "provider-install";
        VANTORIL_TRY(check_candidate_home_directory(*folder));
    }
    // The vendors' official installers here are shell scripts fetched with curl and run by bash.
    const auto folders = provider_search_directories();
    auto shell = find_executable_in_directories("bash", folders);
    // Only curl's presence matters here; its path does not enter the plan.
    auto curl = find_executable_in_directories("curl", folders);
    if (!shell || !curl) return fail("bash and curl are required by the provider's official installer");
    if (!folder) {
        auto home = user_home_directory();
        if (!home) return fail("Cannot locate the user home directory for installation");
        folder = *home;
    }
    // The vendor's command; pipefail makes a failed download fail the run
    // instead of handing bash an empty script that "succeeds".
    const std::string script = installer_command(cli);
    Command command{path_text(*shell), {"-c", "set -o pipefail; " + script}};
    return InstallPlan{std::move(command), *folder};
}

std::string installer_description(ProviderCli cli) {
    const ProviderInstaller& installer = provider_info(cli).installer;
    // An empty origin marks a provider without a vendor script, and this test must come first
    // because the address helper would still return "/install".
    if (installer.origin.empty()) return {};
    return "Official installer: " + installer_command(cli) + std::string(installer.note);
}

std::string provider_installer_address(ProviderCli cli) {
    std::string origin(provider_info(cli).installer.origin);
    // Tests serve the installer themselves, on loopback only.
    if (auto test_origin = platform::get_env("VANTORIL_TEST_PROVIDER_INSTALLER_ORIGIN"))
        if (test_origin->starts_with("http://127.0.0.1:")) origin = *test_origin;
    return origin + "/install";
}

std::string debug_render(const Result<InstallPlan>& plan) {
    if (!plan) return "Err(" + debug_quoted(plan.error()) + ")";
    return "Ok((" + debug_render(plan->command) + ", " + debug_quoted(path_text(plan->working_folder)) + "))";
}

}  // namespace vantoril::providers
