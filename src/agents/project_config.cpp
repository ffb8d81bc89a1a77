/*
 * Builds the arguments and environment variables that keep each CLI off a workspace's own
 * configuration. Claude Code and OpenCode get fixed values, while for Codex the folders are first
 * collected from disk and then written into one inline TOML table.
 */
#include "agents/project_config.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agents/codex/codex_mcp_servers.h"

namespace vantoril::agents {

std::vector<std::string> claude_user_settings_args() { return {"--setting-sources", "user"}; }

platform::VariableList opencode_user_config_environment() {
    return {{std::string(opencode_project_config_variable), "1"}};
}

std::vector<std::string> codex_trust_folders(const std::string& project_dir) {
    std::vector<std::string> folders;
    // Trailing slashes go before the duplicate test, so "/work/app/" and "/work/app" count as one
    // folder; a lone "/" stays.
    auto add = [&](std::string folder) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(std::move(folder));
    };
    if (project_dir.empty()) return folders;
    add(project_dir);
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(project_dir, error);
    // If resolving fails, the folder as given is still returned.
    if (error || resolved.empty()) return folders;
    add(resolved.string());
    // Stops at the nearest ".git", whether a file or a directory.
    for (std::filesystem::path dir = resolved; !dir.empty(); dir = dir.parent_path()) {
        if (std::filesystem::exists(dir / ".git", error)) {
            add(dir.string());
            break;
        }
        // The root is its own parent, so the walk would not end without this.
        if (dir == dir.parent_path()) break;
    }
    return folders;
}

std::vector<std::string> codex_untrusted_project_args(const std::string& project_dir) {
    const std::vector<std::string> folders = codex_trust_folders(project_dir);
    if (folders.empty()) return {};
    std::string table = "projects={";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i) table += ',';
        table += toml_quote(folders[i]) + "={trust_level=\"untrusted\"}";
    }
    return {"-c", table + "}"};
}

}  // namespace vantoril::agents
