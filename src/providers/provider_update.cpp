/*
 * Splits an update into two halves around an install that runs in between: prepare_provider_update
 * builds the job, and finish_provider_update inspects what job.plan left behind. The job carries
 * the state between them. A set package_folder marks an npm install whose new revision must still
 * be selected; an unset one marks a vendor installer with nothing to switch. Selecting is the last
 * step, so a failed check leaves the previous "active-version" in force.
 */
#include "providers/provider_update.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "json/text_reader.h"
#include "platform/environment.h"
#include "platform/file_replacement.h"
#include "platform/regular_file.h"
#include "providers/path_confinement.h"
#include "providers/wsl_path.h"

namespace vantoril::providers {

namespace fs = std::filesystem;

// The process id keeps running instances apart and the clock keeps apart the updates of one
// instance, as in "4321-1700000000000000000". Digits and a hyphen are all that
// write_active_version needs to accept it.
Result<std::string> make_update_revision() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return fail("system clock is before the Unix epoch");
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    return std::to_string(::getpid()) + "-" + std::to_string(nanos);
}

Result<ProviderUpdateJob> prepare_provider_update(ProviderCli cli, const fs::path& workspace_folder,
                                                  const std::optional<LatestRelease>& pinned) {
    ProviderUpdateJob job;
    job.provider = cli;
    job.revision = VANTORIL_TRY(make_update_revision());
    if (cli == ProviderCli::Codex) {
        // A malformed WSL path fails here too, before any plan is built.
        auto wsl = VANTORIL_TRY(parse_wsl_unc_path(workspace_folder.string()));
        // No wsl.exe on this system: Codex inside a distribution is neither started nor updated here.
        if (wsl) return fail("Codex inside WSL is not available on this system");
    }
    const auto managed = managed_package_folder(cli);
    if (!managed) {
        // The vendor's installer installs and updates alike; nothing to switch afterwards.
        job.plan = VANTORIL_TRY(provider_install_command(cli));
        return job;
    }
    const fs::path storage_dir = VANTORIL_TRY(provider_storage_directory());
    job.package_folder = storage_dir / *managed;
    // Each job gets its own revision folder, so the revision in use is not installed over.
    // finish_provider_update later looks for node_modules under plan.working_folder.
    job.plan = VANTORIL_TRY(npm_install_command(cli, *job.package_folder / "versions" / job.revision));
    // Overwrites the last argument, so npm_install_command must keep the package there; version
    // 1.2.3 gives "<package>@1.2.3". Without a pin the argument stays as built, and the finish
    // skips its version and integrity comparisons.
    if (pinned) {
        // The exact version the check saw, never whatever "latest" names by the time npm runs.
        job.plan.command.args.back() = std::string(*npm_package(cli)) + "@" + pinned->version.text();
        job.pinned = pinned;
    }
    return job;
}

namespace {

// Failures carry the system's text.
Result<json::Value> read_json_file(const fs::path& path) {
    const auto file = VANTORIL_TRY(platform::read_regular_file(path, 16 * 1024 * 1024));
    // A file above 16 MiB is reported as EFBIG and not parsed.
    if (file.over_limit) return platform::os_failure(EFBIG);
    return json::parse(file.bytes);
}

}  // namespace

Result<std::string> finish_provider_update(const ProviderUpdateJob& job) {
    if (!job.package_folder) {
        // The vendor's installer put the CLI where its own folders are searched. The same
        // finish ends a first install: an installer that exits well but leaves no CLI is
        // reported as such, not as installed.
        if (!locate_provider_cli(job.provider))
            return fail("Installer finished but " + std::string(display_name(job.provider)) + " was not found; see installer output");
        return std::string("Update installed");
    }
    const fs::path node_modules = job.plan.working_folder / "node_modules";
    if (!resolve_npm_package_cli(job.provider, node_modules, provider_search_directories()))
        return fail(
            "Installer finished but the new provider executable is unavailable; the previous version is still selected");
    auto package = npm_package(job.provider);
    if (!package) return fail("Not a managed package");
    json::Value manifest = VANTORIL_TRY(read_json_file(node_modules / *package / "package.json"));
    const json::Value* version = manifest.find("version");
    if (!version || !version->is_string()) return fail("Installed package has no version");
    if (job.pinned) {
        const std::string kept = "; the previous version is still selected";
        // Compares text, not precedence, so a differing build part fails as well.
        if (version->as_string() != job.pinned->version.text())
            return fail("Installed " + version->as_string() + " instead of " + job.pinned->version.text() + kept);
        if (!job.pinned->integrity.empty()) {
            // npm records the integrity it verified the download against.
            json::Value lock = VANTORIL_TRY(read_json_file(node_modules / ".package-lock.json"));
            const json::Value* packages = lock.find("packages");
            // A missing link anywhere along packages, entry and integrity ends as null, which the
            // test below treats as a mismatch.
            const json::Value* entry = packages ? packages->find("node_modules/" + std::string(*package)) : nullptr;
            const json::Value* integrity = entry ? entry->find("integrity") : nullptr;
            if (!integrity || !integrity->is_string() || integrity->as_string() != job.pinned->integrity)
                return fail("Installed package does not match the registry's integrity data" + kept);
        }
    }
    VANTORIL_TRY(write_active_version(*job.package_folder, job.revision));
    return "Installed " + std::string(display_name(job.provider)) + " " + version->as_string();
}

// The revision names a folder, so only 1 to 100 ASCII letters, digits and hyphens pass; "../x" is
// refused before anything is written. One bad character keeps valid false for the rest of the
// loop.
Result<void> write_active_version(const fs::path& package_folder, const std::string& revision) {
    bool valid = !revision.empty() && revision.size() <= 100;
    for (char c : revision)
        valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
    if (!valid) return fail("Invalid provider revision");
    VANTORIL_TRY(check_candidate_home_directory(package_folder));
    return platform::write_file_replacing(package_folder / "active-version", revision);
}

}  // namespace vantoril::providers
