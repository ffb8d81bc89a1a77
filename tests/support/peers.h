#pragma once
// The real peers some tests talk to: the npm packages and CLIs that scripts/setup.sh
// installs into build/npm, and programs of the system's packages such as node.
#include <filesystem>
#include <optional>
#include <string>

namespace vantoril::test {

// build/npm/node_modules of the source tree.
std::string npm_modules();

// The programs the npm peers install.
inline const std::filesystem::path npm_bin =
    std::filesystem::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin";
// The Codex CLI that the npm peers hold.
inline const std::filesystem::path codex_cli =
    std::filesystem::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/codex";
// And the Claude Code CLI.
inline const std::filesystem::path claude_cli =
    std::filesystem::path(VANTORIL_SOURCE_DIR "/build/npm") / "node_modules/.bin/claude";

// Npm peers may be left out with VANTORIL_SKIP_NPM=1; the system's never.
enum class PeerSource { Npm, System };

// The peer's path: `path_or_name` itself when it holds a '/', otherwise the first
// executable of that name on PATH. When the peer is missing this records a fatal
// failure of the running test (a skip for an npm peer under VANTORIL_SKIP_NPM=1)
// and gives none; the caller then returns.
std::optional<std::string> require_peer(const std::string& path_or_name, PeerSource source = PeerSource::Npm);

}  // namespace vantoril::test
