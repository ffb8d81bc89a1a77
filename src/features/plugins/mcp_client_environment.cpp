#include "features/plugins/mcp_client_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace vantoril::plugins {

namespace {

void set_variable(platform::VariableList& list, const std::string& name, const std::string& value) {
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& pair) { return pair.first == name; });
    if (found != list.end()) found->second = value;
    else list.emplace_back(name, value);
}

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool is_plugin_inherited_variable(std::string_view name) {
    static constexpr std::array<std::string_view, 8> exact = {"PATH", "HOME", "LOGNAME", "SHELL",
                                                              "TERM", "USER", "LANG",    "TMPDIR"};
    if (std::find(exact.begin(), exact.end(), name) != exact.end()) return true;
    return name.starts_with("LC_") || name.starts_with("XDG_");
}

// A plugin is a program the workspace names, often from a repository's own
// files: it gets none of the program's provider keys or tokens, only the
// variables a process needs to find its tools, home and locale.
platform::VariableList plugin_process_environment(const platform::VariableList& inherited,
                                                  const std::map<std::string, std::string>& plugin_env,
                                                  const platform::VariableList& extra) {
    platform::VariableList environment;
    for (const auto& [name, value] : inherited)
        if (is_plugin_inherited_variable(name)) set_variable(environment, name, value);
    for (const auto& [name, value] : plugin_env) set_variable(environment, name, value);
    // The caller's pairs come last: the tool endpoint and session token it
    // hands the plugin are the window's, never a workspace file's.
    for (const auto& [name, value] : extra) set_variable(environment, name, value);
    return environment;
}

std::optional<std::string> find_plugin_program(const std::string& command, const platform::VariableList& environment) {
    if (command.empty()) return std::nullopt;
    if (command.find('/') != std::string::npos) return command;
    std::string_view path;
    for (const auto& [name, value] : environment)
        if (name == "PATH") path = value;
    // Only absolute folders: an empty or relative entry would look in the
    // workspace, whose files the plugin's command must not pick up by name.
    while (!path.empty()) {
        const std::size_t end = std::min(path.find(':'), path.size());
        const std::string_view folder = path.substr(0, end);
        path.remove_prefix(std::min(end + 1, path.size()));
        if (!folder.starts_with('/')) continue;
        std::string candidate(folder);
        if (!candidate.ends_with('/')) candidate += '/';
        candidate += command;
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace vantoril::plugins
