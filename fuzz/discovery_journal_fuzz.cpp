// The input is the bytes of the discovery journal file, loaded as discovery
// loads it. Checks: a journal that loads saves whole with the next revision and
// loads back the same; each account's queries answer; the changes discovery
// makes to an account (a published list with one more workspace or none, the
// other availability, withdrawing every registration) leave a journal that
// still validates, so it can be saved.
#include <cstdio>

#include "account/discovery_journal.h"
#include "fuzz_support.h"

namespace {

using namespace vantoril;
using namespace vantoril::account;
using fuzz::check;

std::string next_id(std::string_view prefix) {
    static unsigned counter = 0;
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032x", ++counter);
    return std::string(prefix) + "-" + digits;
}

// What a save checks before it writes.
void check_saves(const DiscoveryJournal& journal) {
    check(validate_discovery_journal(journal) == JournalResult::Done, "a changed journal still validates");
}

void check_changes(const DiscoveryJournal& loaded, const std::string& key) {
    (void)enrollment_of(loaded, key), (void)presence_of(loaded, key), (void)directory_cache_of(loaded, key);
    (void)first_availability_intent(loaded, key);
    std::vector<std::pair<std::uint64_t, std::string>> listed;
    for (const auto& [workspace, intent] : loaded.accounts.at(key).workspaces) {
        (void)current_workspace_operation(loaded, key, workspace);
        if (intent.desired_state == DesiredState::Present) listed.emplace_back(workspace, intent.display_name);
    }
    (void)published_registrations_of(loaded, key);

    for (bool add : {true, false}) {
        DiscoveryJournal j = loaded;
        auto published = listed;
        if (add) published.emplace_back(1'000'000, "Fuzz desk");
        else published.clear();
        if (apply_published_workspaces(j, key, published, next_id) == JournalResult::Done) check_saves(j);
    }
    DiscoveryJournal j = loaded;
    auto offered = offer_availability_intent(j, key, !requested_availability_of(j, key), next_id("availability"));
    if (auto* changed = std::get_if<bool>(&offered); changed && *changed) check_saves(j);
    j = loaded;
    auto withdrawn = withdraw_all_registrations(j, key);
    if (auto* changed = std::get_if<bool>(&withdrawn); changed && *changed) check_saves(j);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path path = fuzz::scratch_folder() / "discovery" / "journal.json";
    fuzz::write_file(path, fuzz::as_text(data, size));
    auto loaded = load_discovery_journal(path);
    auto* journal = std::get_if<DiscoveryJournal>(&loaded);
    if (!journal) return 0;
    check(validate_discovery_journal(*journal) == JournalResult::Done, "a loaded journal validates");

    for (const auto& entry : journal->accounts) check_changes(*journal, entry.first);

    DiscoveryJournal saved = *journal;
    if (saved.revision == std::numeric_limits<std::uint64_t>::max()) return 0;
    check(save_discovery_journal(saved, path, saved.revision) == JournalResult::Done, "a loaded journal saves");
    check(saved.revision == journal->revision + 1, "a save takes the next revision");
    auto again = load_discovery_journal(path);
    check(std::holds_alternative<DiscoveryJournal>(again) && std::get<DiscoveryJournal>(again) == saved,
          "a saved journal loads back the same");
    return 0;
}
