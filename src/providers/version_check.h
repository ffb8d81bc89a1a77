#pragma once
// One CLI version check: the installed CLI's "--version" against the latest
// published version, and the labels shown for the result.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "providers/catalogue.h"
#include "providers/locate.h"
#include "providers/semver.h"

namespace vantoril::providers {

// What the registry publishes as the latest release of a package.
struct LatestRelease {
    SemanticVersion version;
    std::string integrity;  // dist.integrity of an npm package; empty when not given
};

struct CliVersionCheck {
    LatestRelease latest;
    std::optional<SemanticVersion> installed;  // none: the CLI is not located
};

// The npm registry: npm's own `npm_config_registry` variable when set (so npm
// and the checks agree), else the public registry. No trailing "/".
std::string npm_registry_address();

// Where the latest version is published; Cursor has no such address.
Result<std::string> latest_version_address(ProviderCli cli);

// Reads a latest-version document: "version" must be a string and a semantic
// version; npm's "dist"."integrity" is kept when present.
Result<LatestRelease> read_latest_release(std::string_view body);

// An HTTP(S) GET with a limit on the whole request and on the body; a status
// from 400 to 599 fails.
Result<std::string> http_get(const std::string& url, std::chrono::seconds limit, std::size_t body_limit);

// The first white-space-separated word that, without leading "v"s, is a semantic version.
Result<SemanticVersion> read_installed_version(std::string_view output);

// Runs the command with "--version" appended: no input, standard error
// discarded, polled every 50 ms and killed after 20 s.
Result<SemanticVersion> run_version_command(const Command& command, const std::filesystem::path& folder);

Result<CliVersionCheck> check_cli_version(ProviderCli cli, const std::filesystem::path& folder);

bool update_available(const CliVersionCheck& check);
std::string version_status_label(const CliVersionCheck& check);
std::string format_environment_label(std::string_view key);

}  // namespace vantoril::providers
