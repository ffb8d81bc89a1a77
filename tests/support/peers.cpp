/*
 * Finds the programs and files that tests depend on and decides what a missing one means for the
 * running test. A bare name goes through PATH, anything with a slash is only checked for
 * existence, and both misses meet in one step that records a skip or a failure. The caller learns
 * of either through an empty result.
 */
#include "support/peers.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace vantoril::test {
namespace {

std::optional<std::string> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        // X_OK alone would also accept a folder that may be entered, so the candidate must be a
        // regular file too.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

bool npm_peers_skipped() {
    const char* skip = std::getenv("VANTORIL_SKIP_NPM");
    // Only the exact text "1" skips; unset, empty or "true" keep the npm peers required.
    return skip != nullptr && std::string(skip) == "1";
}

}  // namespace

std::string npm_modules() { return std::string(VANTORIL_SOURCE_DIR) + "/build/npm/node_modules"; }

std::optional<std::string> require_peer(const std::string& path_or_name, PeerSource source) {
    if (path_or_name.find('/') == std::string::npos) {
        if (auto found = find_on_path(path_or_name)) return found;
    } else {
        std::error_code error;
        if (std::filesystem::exists(path_or_name, error)) return path_or_name;
    }
    // GTEST_SKIP and FAIL return from the lambda; the result stays recorded on the test.
    if (source == PeerSource::Npm && npm_peers_skipped())
        [&] { GTEST_SKIP() << "needs the npm peer " << path_or_name << " (VANTORIL_SKIP_NPM=1)"; }();
    else if (source == PeerSource::Npm)
        [&] { FAIL() << "the npm peer " << path_or_name << " is missing; scripts/setup.sh installs it"; }();
    else
        [&] { FAIL() << path_or_name << " is missing; scripts/setup.sh installs it"; }();
    return std::nullopt;
}

}  // namespace vantoril::test
