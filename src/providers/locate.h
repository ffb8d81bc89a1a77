#pragma once
// Finding the command that starts a provider's CLI. Read-only: nothing is
// created, changed or run.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "base/result.h"
#include "providers/catalogue.h"

namespace vantoril::providers {

struct Command {
    std::string executable;
    std::vector<std::string> args;  // placed before the caller's own arguments
    bool operator==(const Command&) const = default;
};

// Each provider's located CLI, by its catalogue index.
using LocatedClis = PerProvider<std::optional<Command>>;

// A path as command text: invalid UTF-8 becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The user's home folder (HOME when absolute), or none.
std::optional<std::filesystem::path> user_home_directory();

// PATH entries that are absolute, in order, then the per-user folders under
// the home: .local/bin, .npm-global/bin, .cargo/bin, .opencode/bin,
// AppData/Roaming/npm (listed whether or not they exist).
std::vector<std::filesystem::path> provider_search_directories();

// The first `base_name` in the folders that is a regular file (links followed).
std::optional<std::filesystem::path> find_executable_in_directories(std::string_view base_name,
                                                                    const std::vector<std::filesystem::path>& folders);

// The provider's npm package in one node_modules folder as a command, run
// directly or through the first `node` of `folders`.
std::optional<Command> resolve_npm_package_cli(ProviderCli cli, const std::filesystem::path& node_modules,
                                               const std::vector<std::filesystem::path>& folders);

std::optional<Command> locate_provider_cli(ProviderCli cli);

// Which managed install a path lies in, given the provider storage directory.
std::optional<ProviderCli> managed_provider_of_path(const std::filesystem::path& storage, std::string_view path);

struct ManagedMatch {
    ProviderCli cli;
    bool through_first_argument = false;  // the executable is Node.js and its script is managed
};
std::optional<ManagedMatch> managed_provider_of_command(const std::filesystem::path& storage,
                                                        std::string_view executable,
                                                        const std::vector<std::string>& args);
// The same against the resolved storage directory; none when it cannot be resolved.
std::optional<ManagedMatch> managed_provider_of_executable(std::string_view executable,
                                                           const std::vector<std::string>& args);

struct ManagedLaunch {
    ProviderCli cli;
    Command command;
};
// None: not managed, use the saved command as it is. Otherwise the command to
// run, relocated when the saved one is gone, or the missing-executable failure.
Result<std::optional<ManagedLaunch>> revalidate_saved_command(const std::string& executable,
                                                              const std::vector<std::string>& args);

// Debug renderings used by the diagnosis.
using json::debug_quoted;
std::string debug_render(const Command& command);
std::string debug_render(const std::optional<Command>& command);

}  // namespace vantoril::providers
