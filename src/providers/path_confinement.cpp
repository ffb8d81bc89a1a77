/*
 * Confines paths to a root folder, refusing symbolic links on the way. Both sides are first
 * resolved to absolute paths and then compared part by part. The root is the active candidate
 * profile's data folder; without such a profile, the checks that depend on it succeed without
 * examining the path.
 */
#include "providers/path_confinement.h"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/environment.h"
#include "platform/file_replacement.h"
#include "storage/profile.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

namespace {

// Drops "." and the empty part a trailing slash leaves: /a/./b/ gives "/", "a", "b".
std::vector<fs::path> parts_of(const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& part : p)
        if (!part.empty() && part != ".") out.push_back(part);
    return out;
}

// Further provider roots outside the data root. Only a Codex home inside a WSL
// distribution would add one, and WSL launches are unavailable here, so the
// list stays empty and nothing registers into it. Nothing throws while the
// lock is held, so the list never becomes unusable.
std::mutex roots_mutex;
std::vector<fs::path>& provider_roots() {
    static std::vector<fs::path> roots;
    return roots;
}

std::optional<fs::path> candidate_data_root() {
    const auto* profile = storage::get_active_candidate_profile();
    if (!profile) return std::nullopt;
    return profile->root / "data";
}

}  // namespace

// Works for paths that do not exist yet: with only /data present, /data/x/y resolves /data and
// appends x and y.
Result<fs::path> resolve_candidate_path(const fs::path& path) {
    if (!path.is_absolute()) return fail("Candidate path must be absolute without parent traversal");
    for (const auto& part : path)
        if (part == "..") return fail("Candidate path must be absolute without parent traversal");
    auto parts = parts_of(path);  // the first part is the root "/"
    std::optional<fs::path> deepest;
    std::vector<fs::path> missing;
    fs::path ancestor;
    for (size_t i = 0; i < parts.size(); ++i) {
        ancestor /= parts[i];
        // Nothing can exist below a missing folder, so the remaining parts are collected without a
        // look at the disk.
        if (!missing.empty()) {
            missing.push_back(parts[i]);
            continue;
        }
        struct stat st;
        if (::lstat(ancestor.c_str(), &st) != 0) {
            // Only "does not exist" counts as missing; after another error, such as denied access,
            // the part's type is unknown.
            if (errno != ENOENT) return fail("Cannot inspect candidate path");
            if (i == 0) return fail("Cannot resolve candidate path ancestry");
            missing.push_back(parts[i]);
            continue;
        }
        // lstat describes the link itself rather than its target, so links are caught here, the
        // last part included.
        if (S_ISLNK(st.st_mode)) return fail("Candidate path contains a reparse point");
        if (i + 1 < parts.size() && !S_ISDIR(st.st_mode)) return fail("Candidate path ancestor is not a directory");
        deepest = ancestor;
    }
    if (!deepest) return fail("Cannot resolve candidate path ancestry");
    std::error_code ec;
    fs::path resolved = fs::canonical(*deepest, ec);
    if (ec) return fail("Cannot resolve candidate path");
    for (const auto& name : missing) resolved /= name;
    return resolved;
}

Result<void> ensure_path_within_root(const fs::path& root, const fs::path& path) {
    const fs::path r = VANTORIL_TRY(resolve_candidate_path(root));
    const fs::path p = VANTORIL_TRY(resolve_candidate_path(path));
    auto a = parts_of(r), b = parts_of(p);
    // Comparing whole parts keeps /data-old out of /data, which a text prefix would let in. The
    // root itself counts as within.
    if (b.size() < a.size()) return fail("Candidate path is outside its selected root");
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return fail("Candidate path is outside its selected root");
    return {};
}

Result<void> ensure_path_inside_candidate_data(const fs::path& path) {
    auto data = candidate_data_root();
    if (!data) return {};
    return ensure_path_within_root(*data, path);
}

Result<void> check_candidate_home_directory(const fs::path& path) {
    if (!candidate_data_root()) return {};
    VANTORIL_TRY(ensure_path_inside_candidate_data(path));
    struct stat st;
    // A home not created yet passes, which lets ensure_profile_directory check before it creates.
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode)) return fail("Candidate home must be a directory");
    return {};
}

Result<void> ensure_profile_directory(const fs::path& path) {
    // Checking first keeps folders from being created outside the data root; the check after
    // creation looks at the folders as they then stand.
    VANTORIL_TRY(check_candidate_home_directory(path));
    VANTORIL_TRY(platform::create_private_directories(path));
    return ensure_path_inside_candidate_data(path);
}

Result<void> check_candidate_provider_path(const fs::path& path) {
    auto data = candidate_data_root();
    if (!data) return {};
    // A failure here is not final, since a further provider root may still contain the path. With
    // none registered, the data root alone decides.
    if (ensure_path_within_root(*data, path)) return {};
    std::lock_guard lock(roots_mutex);
    for (const auto& root : provider_roots())
        if (ensure_path_within_root(root, path)) return {};
    return fail("Provider path must stay inside the selected candidate profile");
}

}  // namespace vantoril::providers
