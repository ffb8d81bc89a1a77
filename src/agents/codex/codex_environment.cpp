/*
 * Finds the directory where Codex keeps its sessions and turns Linux paths into Windows network
 * paths. The store is looked up in the prepared launch environment first, with
 * find_launch_variable, and then in this process.
 */
#include "agents/codex/codex_environment.h"

#include <cstdlib>

#include "providers/child_environment.h"
#include "providers/locate.h"

namespace vantoril::agents {
std::optional<std::string> find_launch_variable(const platform::VariableList& environment, std::string_view name) {
    for (const auto& [n, v] : environment)
        if (n == name) return v;
    return std::nullopt;
}

std::string wsl_path_to_unc(std::string_view distribution, std::string_view linux_path) {
    if (linux_path.empty() || linux_path.front() != '/') return std::string(linux_path);
    std::string out = "\\\\wsl$\\";
    out += distribution;
    // The path's own leading slash becomes the separator after the distribution name, so none is
    // added.
    for (char c : linux_path) out.push_back(c == '/' ? '\\' : c);
    return out;
}

Result<std::filesystem::path> resolve_codex_session_store(const std::optional<WslLocation>& location,
                                                          const platform::VariableList& launch_environment) {
    auto prepared = VANTORIL_TRY(providers::prepare_candidate_environment(launch_environment));
    // No WSL here: there is no distribution to ask for its home, nor an account key to place in it.
    if (location) return fail(std::string(wsl_launch_unavailable_sentence));
    std::optional<std::filesystem::path> home;
    // The first source that is set decides. A relative CODEX_HOME such as "codex" does not fall
    // through to the next source; it fails the absolute path check below.
    if (auto value = find_launch_variable(prepared, "CODEX_HOME")) {
        home = std::filesystem::path(*value);
    } else if (const char* own = std::getenv("CODEX_HOME")) {
        home = std::filesystem::path(own);
    } else if (auto user = providers::user_home_directory()) {
        home = *user / ".codex";
    }
    if (!home || !home->is_absolute()) return fail("Codex session store is unavailable");
    return *home;
}

}  // namespace vantoril::agents
