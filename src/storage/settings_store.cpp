/*
 * Loads and saves the settings file under a size limit and a folder lock. A load takes the lock if
 * the folder exists, reads the bytes, parses and migrates them, and rebuilds the session history
 * when the document has none. A save validates, creates the folder, takes the lock and only then
 * replaces the file. The lock sits in a process-wide holder that loads and saves share, so once
 * taken it stays for later calls.
 */
#include "storage/settings_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "base/text.h"
#include "json/text_reader.h"
#include "platform/environment.h"
#include "platform/regular_file.h"
#include "storage/profile.h"
#include "storage/settings_first_run.h"
#include "storage/settings_json.h"
#include "storage/settings_migration.h"
#include "storage/settings_validation.h"
#include "storage/workspace_operations.h"

namespace vantoril::storage {
namespace {

constexpr const char* kTooLarge = "Workspace settings exceed 1 MiB";

SaveStepHook save_step_hook = nullptr;

using platform::os_failure;

// The whole file, none when it does not exist, or the failure.
Result<std::optional<std::string>> read_settings_bytes(const std::filesystem::path& path) {
    // A failed stat is not reported here; the open below meets the same path and gives the reason.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_size) > kSettingsSizeLimit)
        return fail(kTooLarge);
    auto fd = platform::open_regular_file(path);
    if (!fd) {
        // Only a missing file counts as no settings. Other failures are returned, since first-run
        // settings could otherwise be saved over a file that merely could not be read.
        if (fd.code() == FailureCode::not_found) return std::optional<std::string>{};
        return fd.failure();
    }
    // One byte past the limit catches a file that grew since the check.
    auto read = VANTORIL_TRY(platform::read_up_to(*fd, kSettingsSizeLimit));
    if (read.over_limit) return fail(kTooLarge);
    return std::optional<std::string>(std::move(read.bytes));
}

// The process-wide lock of the configuration folder (none inside a profile).
struct HeldLock {
    std::filesystem::path folder;
    std::optional<SettingsFolderLock> lock;
};
HeldLock& held_lock() {
    static HeldLock held;
    return held;
}

// `create` false: a missing folder needs no lock yet.
Result<void> hold_folder_lock(const std::filesystem::path& folder, bool create) {
    if (get_active_candidate_profile()) return {};
    auto& held = held_lock();
    // flock belongs to the open descriptor, so locking the same folder again through a new one
    // would be refused even within this process.
    if (held.lock && held.folder == folder) return {};
    if (!create) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) return {};
    }
    // The new lock is taken before the old one is replaced, so a failure keeps the lock already
    // held.
    auto lock = VANTORIL_TRY(SettingsFolderLock::acquire(folder));
    held.folder = folder;
    held.lock.emplace(std::move(lock));
    return {};
}

// Provider, account and session id together identify a session; label and model do not count.
bool has_session(const Settings& s, const ProviderSessionRecord& r) {
    for (const auto& e : s.session_history)
        if (e.provider == r.provider && e.account_id == r.account_id && e.session_id == r.session_id) return true;
    return false;
}

}  // namespace

void set_save_step_hook(SaveStepHook hook) { save_step_hook = hook; }

// Locks the folder itself, so no lock file is left behind; the kernel drops the lock when the last
// copy of the descriptor closes. O_CLOEXEC keeps programs started later from holding it on.
Result<SettingsFolderLock> SettingsFolderLock::acquire(const std::filesystem::path& folder) {
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return os_failure(errno);
    int rc;
    // LOCK_NB makes a held lock fail at once instead of blocking; only an interrupted call is
    // repeated.
    do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno == EWOULDBLOCK) return fail(std::string(kSettingsInUse));
        return os_failure(errno);
    }
    return SettingsFolderLock(std::move(fd));
}

Result<std::filesystem::path> settings_file_path() {
    auto dirs = resolve_program_directories();
    if (!dirs) return fail("Cannot locate the user configuration directory");
    return dirs->config / "workspaces.json";
}

Result<LoadedSettings> parse_workspace_settings(std::string_view bytes) {
    if (bytes.size() > kSettingsSizeLimit) return fail(kTooLarge);
    LoadedSettings loaded{VANTORIL_TRY(read_settings(bytes)), false};
    loaded.migrated = VANTORIL_TRY(migrate_settings_identities(loaded.settings));

    // Parsed a second time to tell a missing "session_history" from an empty one: an empty list is
    // kept as it is, a missing one is filled from the conversations. This follows the migration,
    // so workspace_id is already set.
    auto generic = json::parse_bytes(bytes);
    if (generic && !generic->find("session_history")) {
        auto& s = loaded.settings;
        for (const auto& c : s.conversations) {
            // A conversation that never started has no session to list (a blank
            // identifier would also fail the validation of the next save).
            if (base::is_blank(c.thread_id)) continue;
            ProviderSessionRecord r;
            r.provider = c.provider;
            r.account_id = c.runtime.account_id;
            r.session_id = c.thread_id;
            r.label = c.name;
            r.workspace_id = c.workspace_id;
            r.model = c.runtime.model;
            r.reasoning_effort = c.runtime.reasoning_effort;
            r.rollout_path = c.runtime.switch_.rollout_path;
            // When two conversations share a session, the entry made from the first one stays.
            if (has_session(s, r)) continue;
            // A session that cannot be recorded is left out without failing the load.
            if (record_provider_session(s, r)) loaded.migrated = true;
        }
    }
    return loaded;
}

Result<LoadedSettings> load_settings_file(const std::filesystem::path& path) {
    auto bytes = VANTORIL_TRY(read_settings_bytes(path));
    if (!bytes) return LoadedSettings{first_run_settings(), false};
    return parse_workspace_settings(*bytes);
}

Result<void> save_settings_file(const std::filesystem::path& path, const Settings& settings) {
    VANTORIL_TRY(validate_settings(settings));
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent path, which leaves no folder to create or lock.
    if (folder.empty()) return fail("Invalid settings path");
    VANTORIL_TRY(platform::create_private_directories(folder));
    VANTORIL_TRY(hold_folder_lock(folder, true));

    std::string text = write_settings_text(settings);
    // The same limit as for loading; a larger file would be refused at the next start.
    if (text.size() > kSettingsSizeLimit) return fail(kTooLarge);
    platform::Replacement how;
    how.on_step = save_step_hook;
    return platform::write_file_replacing(path, text, how);
}

Result<LoadedSettings> load_workspace_settings() {
    auto path = VANTORIL_TRY(settings_file_path());
    VANTORIL_TRY(hold_folder_lock(path.parent_path(), false));
    // The default storage's lock is the configuration folder's; the first
    // holder clears what a killed writer left (a profile does it when opened).
    static bool swept = false;
    // Temporaries are removed only under the lock, since without it they could belong to a running
    // instance's save. If the folder does not exist yet, nothing is locked and the sweep waits for
    // a later load.
    if (!swept && held_lock().lock && held_lock().folder == path.parent_path()) {
        swept = true;
        if (auto dirs = resolve_program_directories()) remove_program_temporaries(*dirs);
    }
    return load_settings_file(path);
}

Result<Settings> reload_workspace_settings() {
    auto loaded = VANTORIL_TRY(load_workspace_settings());
    return std::move(loaded.settings);
}

Result<void> save_workspace_settings(const Settings& settings) {
    // Invalid settings fail here before the program directories are looked up.
    VANTORIL_TRY(validate_settings(settings));
    auto path = VANTORIL_TRY(settings_file_path());
    return save_settings_file(path, settings);
}

}  // namespace vantoril::storage
