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
    for (char c : linux_path) out.push_back(c == '/' ? '\\' : c);
    return out;
}

Result<std::string> codex_account_home_key(const platform::VariableList& launch_environment,
                                           const std::optional<std::string>& candidate_id) {
    std::string key;
    if (find_launch_variable(launch_environment, providers::isolated_account_marker)) {
        auto home = find_launch_variable(launch_environment, "CODEX_HOME");
        if (!home) return fail("Missing selected Codex account home");
        std::string value = *home;
        for (char& c : value)
            if (c == '\\') c = '/';
        auto slash = value.rfind('/');
        std::string last = slash == std::string::npos ? value : value.substr(slash + 1);
        if (last.size() < 6 || last.rfind("codex-", 0) != 0) return fail("Invalid selected Codex account home");
        std::string_view digits = std::string_view(last).substr(6);
        if (digits.empty()) return fail("Invalid selected Codex account identity");
        for (char c : digits)
            if (c < '0' || c > '9') return fail("Invalid selected Codex account identity");
        key = last;
    }
    if (candidate_id) return "candidate-" + *candidate_id + "/" + (key.empty() ? std::string("codex-0") : key);
    return key;
}

Result<std::filesystem::path> resolve_codex_session_store(const std::optional<WslLocation>& location,
                                                          const platform::VariableList& launch_environment) {
    auto prepared = VANTORIL_TRY(providers::prepare_candidate_environment(launch_environment));
    if (location) return fail(std::string(wsl_launch_unavailable_sentence));
    std::optional<std::filesystem::path> home;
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
