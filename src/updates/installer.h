#pragma once
// Downloading the verified installer and starting it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "updates/feed.h"

namespace vantoril::updates {

inline constexpr const char* kUpdateCacheFolder = "polvane-updates";
// A Linux program: the installer has no ".exe" ending.
inline constexpr const char* kInstallerName = "Polvane-Setup";
inline constexpr std::size_t kChunkSize = 65536;

// The installer as the signed release names it.
struct VerifiedInstaller {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::array<std::uint8_t, 32> sha256{};
};

// The user's cache folder (XDG_CACHE_HOME, else ~/.cache), or none.
std::optional<std::filesystem::path> user_cache_folder();

// Downloads the platform asset into a new owner-only "verified-XXXXXX" folder
// of the update cache, checking size and SHA-256 while the bytes arrive.
// Earlier download folders are removed first, so that installers of past runs
// and partials of interrupted ones do not pile up in the cache. The bytes go to
// a ".partial" file renamed to the installer only once both checks passed.
// Blocking: the download worker's.
Result<VerifiedInstaller> download_update_installer(const Release& release, const UpdateSite& site,
                                                    const std::optional<std::filesystem::path>& cache_folder);

// Checks the file's size and SHA-256 again through one descriptor and starts
// that descriptor's program detached, so a file swapped after the check never runs.
// This is why the update state keeps the installer's size and digest beside its path.
Result<void> launch_verified_installer(const VerifiedInstaller& installer);

}  // namespace vantoril::updates
