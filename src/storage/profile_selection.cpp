/*
 * Picks the candidate profile from the command line and holds it for the whole process. Parsing
 * scans the arguments, opens the named folder and fills a slot once; later lookups read that slot,
 * so parsing has to come before anything that asks for directories.
 */
#include <mutex>

#include "platform/environment.h"
#include "storage/profile.h"

namespace vantoril::storage {
namespace {

constexpr std::string_view kRootOption = "--candidate-profile-root";
constexpr std::string_view kOptionPrefix = "--candidate-profile";

std::once_flag slot_once;
CandidateProfile* slot = nullptr;

}  // namespace

Result<std::optional<std::string>> scan_candidate_profile_option(std::span<const std::string> args) {
    std::optional<std::string> value;
    // Starts at 1 to pass over the program name.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == kRootOption) {
            if (value) return fail("Candidate profile specified more than once");
            if (i + 1 >= args.size()) return fail("Candidate profile root is missing");
            const std::string& next = args[i + 1];
            // A following option is not taken as the folder: "--candidate-profile-root --x"
            // reports a missing root.
            if (next.size() >= 2 && next.compare(0, 2, "--") == 0)
                return fail("Candidate profile root is missing");
            value = next;
            ++i;
            continue;
        }
        // The exact option was handled above, so "--candidate-profile-root=/p" ends here as
        // unknown.
        if (arg.size() >= kOptionPrefix.size() && arg.compare(0, kOptionPrefix.size(), kOptionPrefix) == 0)
            return fail("Unknown candidate profile option");
    }
    return value;
}

Result<void> parse_candidate_profile(std::span<const std::string> args) {
    auto scanned = VANTORIL_TRY(scan_candidate_profile_option(args));
    if (!scanned) return {};
    auto opened = VANTORIL_TRY(open_candidate_profile(*scanned));
    bool stored = false;
    // The lambda runs for the first selection only; on a later call stored stays false and the
    // existing profile is kept.
    std::call_once(slot_once, [&] {
        slot = new CandidateProfile(std::move(opened));  // lives until exit
        stored = true;
    });
    if (!stored) return fail("Candidate profile was already selected");
    return {};
}

const CandidateProfile* get_active_candidate_profile() { return slot; }

std::filesystem::path default_workspace_directory() {
    if (const auto* profile = get_active_candidate_profile()) return profile->root / "scratch";
    auto cwd = platform::current_directory();
    if (!cwd) return {};
    return cwd.value();
}

}  // namespace vantoril::storage
