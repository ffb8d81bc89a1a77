/*
 * Opens or creates a candidate profile folder and works out which directories the program uses.
 * Opening goes from the path text to the folder, its permissions and its contents, then takes the
 * owner lock; with the lock held it clears temporaries, reads or writes profile.json and prepares
 * the subfolders. The first step that fails returns its sentence and the later ones do not run.
 * With an active profile the program's directories lie under its root, otherwise under the XDG or
 * home folders.
 */
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <memory>

#include "platform/environment.h"
#include "platform/private_files.h"
#include "storage/profile.h"
#include "storage/profile_identity.h"

namespace vantoril::storage {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMetadataLimit = 4096;

// Components of a path; empty and "." components are dropped.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // A start equal to the size is still a valid substr position: for "a/" the last round yields
    // an empty part, which is dropped. "/a//./b" gives a, b, while ".." is kept as a part.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// True when `path` is `base` or lies below it, by whole components.
bool at_or_below(const fs::path& path, const fs::path& base) {
    auto p = components(path.string());
    auto b = components(base.string());
    // The size test comes first because std::equal reads as many parts of p as b has. Whole parts
    // are compared, so "/x/ab" is not below "/x/a".
    return b.size() <= p.size() && std::equal(b.begin(), b.end(), p.begin());
}

std::optional<fs::path> real_path(const fs::path& path) {
    // With a null buffer realpath allocates the result, which is copied into a path and then freed
    // here. It fails when a component does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    fs::path result(resolved);
    ::free(resolved);
    return result;
}

// Equal paths by whole components, both absolute or both relative.
bool same_path(const std::string& a, const std::string& b) {
    // components() drops the leading slash, so "/a" and "a" would compare equal without this
    // separate test.
    bool a_absolute = !a.empty() && a.front() == '/';
    bool b_absolute = !b.empty() && b.front() == '/';
    return a_absolute == b_absolute && components(a) == components(b);
}

bool is_lower_hex_id(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The canonical form of the longest existing leading part, with the rest
// appended, so that a folder not made yet compares in the same form.
fs::path resolved_as_far_as_exists(const fs::path& path) {
    auto parts = components(path.string());
    // Tries the whole path first and drops one trailing part per round, down to "/" alone. If
    // /home/u exists but /home/u/.config does not, /home/u/.config/x becomes the real path of
    // /home/u with .config/x appended.
    for (size_t keep = parts.size() + 1; keep-- > 0;) {
        fs::path head("/");
        for (size_t i = 0; i < keep; ++i) head /= parts[i];
        if (auto real = real_path(head)) {
            for (size_t i = keep; i < parts.size(); ++i) *real /= parts[i];
            return *real;
        }
    }
    return path;
}

bool overlaps_default_storage(const fs::path& candidate) {
    auto defaults = default_program_directories();
    if (!defaults) return false;
    for (const fs::path& dir : {defaults->config, defaults->data, defaults->local_data}) {
        fs::path compared = resolved_as_far_as_exists(dir);
        // Both directions count: a candidate inside a default folder would mix with its files, and
        // a candidate above one would contain it.
        if (at_or_below(candidate, compared) || at_or_below(compared, candidate)) return true;
    }
    return false;
}

Result<void> check_root_entries(const fs::path& root) {
    DIR* dir = ::opendir(root.c_str());
    if (!dir) return fail("Cannot inspect candidate directory");
    // Closes the directory on each return below, including those made by a failed check.
    std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end;
        // clearing it first tells the two apart.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) return fail("Cannot inspect candidate entry");
            return {};
        }
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool expect_directory = name == "config" || name == "data" || name == "scratch";
        if (!expect_directory && name != "owner.lock" && name != "profile.json")
            return fail("Unexpected file in candidate profile root");
        // An allowed name must also be of the right kind: a folder called profile.json or a link
        // called data is refused. Missing names are no failure, as a new root is still empty.
        VANTORIL_TRY(check_profile_entry(root / name, expect_directory));
    }
}

Result<Identity> read_existing_identity(const fs::path& root) {
    fs::path file = root / "profile.json";
    VANTORIL_TRY(check_profile_entry(file, false));
    auto read = platform::read_file_limited(file, kMetadataLimit);
    if (read.outcome == platform::ReadLimited::unavailable) return fail("Profile metadata unavailable");
    if (read.outcome == platform::ReadLimited::too_large) return fail("Invalid profile metadata");
    auto identity = read_identity(read.bytes);
    if (!identity) return fail("Invalid profile metadata");
    return identity;
}

// Writes the identity of a new root, holding the canonical path that later openings compare with.
Result<Identity> create_identity(const fs::path& root) {
    std::array<std::byte, 16> noise{};
    if (!platform::random_bytes(noise)) return fail("Profile identity generation failed");
    static constexpr char kHex[] = "0123456789abcdef";
    Identity identity;
    identity.version = 1;
    for (std::byte b : noise) {
        // Two digits per byte, high half first: 0xa7 adds "a7", so 16 bytes give the 32 digits
        // that is_lower_hex_id asks for.
        identity.id += kHex[std::to_integer<unsigned>(b) >> 4];
        identity.id += kHex[std::to_integer<unsigned>(b) & 15];
    }
    identity.root = root.string();
    // Exclusive creation fails if the name already exists, so an identity already there is not
    // overwritten.
    auto file = platform::create_file_exclusive(root / "profile.json");
    if (!file) return fail("Cannot initialize candidate identity");
    auto text = write_identity(identity);
    if (!text) return fail("Cannot encode profile identity");
    if (!platform::write_all_and_sync(file.value(), text.value())) return fail("Cannot persist candidate identity");
    return identity;
}

}  // namespace

std::optional<ProgramDirectories> default_program_directories() {
    // An unset, empty or relative value is passed over. With XDG_DATA_HOME="share" and
    // HOME="/home/u", the data base is /home/u/.local/share.
    auto absolute = [](const std::optional<std::string>& value) {
        return value && !value->empty() && value->front() == '/';
    };
    auto home = platform::get_env("HOME");
    auto config = platform::get_env("XDG_CONFIG_HOME");
    auto data = platform::get_env("XDG_DATA_HOME");
    fs::path config_base, data_base;
    if (absolute(config)) config_base = *config;
    else if (absolute(home)) config_base = fs::path(*home) / ".config";
    else return std::nullopt;
    if (absolute(data)) data_base = *data;
    else if (absolute(home)) data_base = fs::path(*home) / ".local" / "share";
    else return std::nullopt;
    auto app = fs::path("Brinmarsh") / "AgentQuarryden";
    // Linux has no machine-local data folder apart from the roaming one: the
    // XDG data home serves as both data and local data.
    return ProgramDirectories{config_base / app / "config", data_base / app / "data", data_base / app / "data"};
}

std::optional<ProgramDirectories> resolve_program_directories() {
    if (const auto* profile = get_active_candidate_profile())
        return ProgramDirectories{profile->root / "config", profile->root / "data", profile->root / "data"};
    return default_program_directories();
}

Result<void> check_profile_entry(const fs::path& path, bool expect_directory) {
    using platform::EntryCheck;
    switch (platform::check_entry(path, expect_directory ? platform::EntryKind::directory : platform::EntryKind::file)) {
        case EntryCheck::ok: return {};
        case EntryCheck::unreadable: return fail("Cannot inspect profile entry");
        case EntryCheck::link: return fail("Profile reparse points are not allowed");
        case EntryCheck::wrong_kind: break;
    }
    return fail("Profile entries must be ordinary owned files/directories");
}

// Linux form of the owner-only access list: owned by the effective user with
// the permission bits 0700 (an extended ACL grant shows in the group bits).
// The bits always read whole, so there is no undecodable form to refuse.
Result<void> check_owner_only_directory(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail("Cannot inspect candidate directory permissions");
    // stat follows links, so open_candidate_profile runs check_profile_entry first to refuse a
    // link. The mask leaves set-id and sticky bits out of the comparison.
    if (st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700)
        return fail("Candidate directory must have its private owner-only permissions");
    return {};
}

Result<CandidateProfile> open_candidate_profile(const std::string& path) {
    if (path.empty() || path.front() != '/')
        return fail("Candidate profile root must be an absolute path without parent traversal");
    auto parts = components(path);
    for (const auto& part : parts)
        if (part == "..") return fail("Candidate profile root must be an absolute path without parent traversal");
    if (parts.empty()) return fail("Candidate profile needs a private directory");

    fs::path parent("/");
    for (size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
    // Only the parent is resolved; the last part stays as named, so a link there is still visible
    // to the entry check below.
    auto canonical_parent = real_path(parent);
    if (!canonical_parent) return fail("Candidate profile parent must already exist");
    const std::string& name = parts.back();
    if (name.empty()) return fail("Invalid candidate profile root");
    fs::path candidate = *canonical_parent / name;

    // Tested before anything is created, so a refused path leaves no new folder behind.
    if (overlaps_default_storage(candidate)) return fail("Candidate profile must be separate from default profile storage");

    bool is_new = true;
    // The creation attempt itself decides whether the folder is new, which leaves no gap between a
    // test for existence and the creation.
    if (auto ec = platform::create_private_directory(candidate)) {
        if (ec != std::errc::file_exists) return fail("Cannot create candidate profile directory");
        is_new = false;
    }
    VANTORIL_TRY(check_profile_entry(candidate, true));
    VANTORIL_TRY(check_owner_only_directory(candidate));
    // A folder that existed before needs a regular profile.json; without it the folder is refused
    // before a lock file or subfolder is put into it.
    if (!is_new) {
        struct stat st {};
        if (::stat((candidate / "profile.json").c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail("Existing folder is not a candidate profile; choose a new directory");
    }
    VANTORIL_TRY(check_root_entries(candidate));

    // Taken before temporaries are removed and the identity is touched, so a second process stops
    // here and does not disturb the files of the one holding the lock.
    auto lock = platform::open_lock_file(candidate / "owner.lock");
    if (!lock) return fail("Cannot open candidate owner lock");
    if (!platform::try_lock_exclusive(lock.value())) return fail("Candidate profile is already open");

    auto root = real_path(candidate);
    if (!root) return fail("Cannot resolve candidate root");
    remove_program_temporaries({*root / "config", *root / "data", *root / "data"});

    auto identity = VANTORIL_TRY(is_new ? create_identity(*root) : read_existing_identity(*root));
    // The recorded root ties the identity to its place: a profile folder copied or moved from /a/p
    // to /b/p is refused. A newly created identity passes through the same test.
    if (identity.version != 1 || !same_path(identity.root, root->string()) ||
        !is_lower_hex_id(identity.id))
        return fail("Candidate profile identity/root mismatch");

    for (const char* sub : {"config", "data", "scratch"}) {
        fs::path dir = *root / sub;
        // An existing entry is accepted at this point, and the check after it refuses one that is
        // a link or not a directory.
        if (auto ec = platform::create_private_directory(dir); ec && ec != std::errc::file_exists)
            return fail("Cannot prepare candidate directories");
        VANTORIL_TRY(check_profile_entry(dir, true));
    }
    // The lock descriptor moves into the profile, so the lock lasts beyond this function.
    return CandidateProfile{identity.id, *root, std::move(lock.value())};
}

}  // namespace vantoril::storage
