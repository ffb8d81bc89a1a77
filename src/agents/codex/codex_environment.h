#pragma once
// Where a Codex app server runs: project folders inside a WSL distribution,
// path translation between the two sides, and the per-account Codex home.
// WSL itself does not exist here; a launch into it fails with one sentence.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/process.h"
#include "base/result.h"
#include "providers/wsl_path.h"

namespace vantoril::agents {

using providers::invalid_wsl_path_sentence;
using providers::parse_wsl_unc_path;
using providers::WslLocation;

inline constexpr std::string_view wsl_launch_unavailable_sentence =
    "WSL is not available on this system; open the project from a local folder.";

// "/a/b" in distribution D -> "\\wsl$\D\a\b"; any other text unchanged.
std::string wsl_path_to_unc(std::string_view distribution, std::string_view linux_path);

// The Codex home of an account. Local: CODEX_HOME of the prepared launch
// environment, else this process's CODEX_HOME, else ~/.codex; it must be absolute.
// Inside WSL: the launch-unavailable failure.
Result<std::filesystem::path> resolve_codex_session_store(const std::optional<WslLocation>& location,
                                                          const platform::VariableList& launch_environment);

// The first value named exactly `name`, or none.
std::optional<std::string> find_launch_variable(const platform::VariableList& environment, std::string_view name);

}  // namespace vantoril::agents
