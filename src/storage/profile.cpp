#include "platform/environment.h"
#include "storage/profile.h"

namespace vantoril::storage {

std::optional<ProgramDirectories> resolve_program_directories() {
    if (const auto* profile = get_active_candidate_profile())
        return ProgramDirectories{profile->root / "config", profile->root / "data", profile->root / "data"};
    auto home = platform::get_env("HOME");
    auto config = platform::get_env("XDG_CONFIG_HOME");
    auto data = platform::get_env("XDG_DATA_HOME");
    std::filesystem::path config_base, data_base;
    if (config && !config->empty() && config->front() == '/') config_base = *config;
    else if (home && !home->empty()) config_base = std::filesystem::path(*home) / ".config";
    else return std::nullopt;
    if (data && !data->empty() && data->front() == '/') data_base = *data;
    else if (home && !home->empty()) data_base = std::filesystem::path(*home) / ".local" / "share";
    else return std::nullopt;
    auto app = std::filesystem::path("Brinmarsh") / "AgentQuarryden";
    return ProgramDirectories{config_base / app / "config", data_base / app / "data", data_base / app / "data"};
}

Result<CandidateProfile> open_candidate_profile(const std::string& path) {
    std::filesystem::path p(path);
    if (!p.is_absolute()) return fail("Candidate profile root must be an absolute path without parent traversal");
    for (const auto& part : p)
        if (part == "..") return fail("Candidate profile root must be an absolute path without parent traversal");
    if (p.relative_path().empty()) return fail("Candidate profile needs a private directory");
    std::error_code ec;
    (void)std::filesystem::canonical(p.parent_path(), ec);
    if (ec) return fail("Candidate profile parent must already exist");
    return fail("Cannot open candidate profile: profile storage is not available in this build");
}

}  // namespace vantoril::storage
