/*
 * Prepares a program run against local account and directory services, and edits the profile that
 * the program leaves on disk. The environment map filled by use_stand_in_account is what the
 * program is later started with, and the browser script written there reads one of its variables
 * when it runs. The two waiting steps look for the same line in program.err. Sharing a workspace
 * works on the profile's saved files, so it needs a discovery journal with one account and a
 * settings file with a workspace.
 */
#include "account_drive.h"

#include <fstream>

#include "account/discovery_journal.h"
#include "account/sign_in_request.h"
#include "account_stand_in.h"
#include "directory_stand_in.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/secret_service.h"
#include "shell/sidebar_layout.h"
#include "shell/window_chrome.h"
#include "window_drive.h"

namespace vantoril::test {

namespace fs = std::filesystem;

std::vector<std::string> product_login_scopes() {
    account::ProductLoginConfig c = account::build_default_product_login_config("https://x", "polvane", "production");
    account::add_workspace_scopes(c);
    account::add_session_scope(c);
    return c.scopes;
}

void use_stand_in_account(std::map<std::string, std::string>& env, const fs::path& home, const fs::path& root,
                          const AccountStandIn& service, const DirectoryStandIn& directory,
                          const std::vector<std::string>& other_authorities, const fs::path& callback_page) {
    fs::create_directories(home / "bin");
    const fs::path browser = home / "bin" / "xdg-open";
    // The path is quoted for the shell, so a folder name with spaces stays one word.
    const std::string page = callback_page.empty() ? std::string("/dev/null") : "\"" + callback_page.string() + "\"";
    // curl runs in a background subshell, so the script returns 0 at once and its caller does not
    // wait for the sign-in to finish. The unnamed stream is closed at the end of this statement,
    // so the script is complete before it is made executable.
    std::ofstream(browser) << "#!/bin/sh\n(curl -s -L --cacert \"$VANTORIL_TEST_ACCOUNT_CA_FILE\" \"$1\" > " << page
                           << " 2>&1 &)\nexit 0\n";
    fs::permissions(browser, fs::perms::owner_all);
    // The folder with the script comes first, so its xdg-open is found before a system one; the
    // system folders stay for sh and curl.
    env["PATH"] = (home / "bin").string() + ":/usr/bin:/bin";
    env["DBUS_SESSION_BUS_ADDRESS"] = secret_service_bus_address();
    env["VANTORIL_TEST_ACCOUNT_ISSUER"] = service.issuer();
    // PEM certificates can simply be joined, which lets a single file setting cover several
    // authorities.
    std::string authorities = read_file(service.ca_file()) + read_file(directory.ca_file());
    for (const std::string& file : other_authorities) authorities += read_file(file);
    const fs::path bundle = root / "stand-in-authorities.pem";
    write_file(bundle, authorities);
    env["VANTORIL_TEST_ACCOUNT_CA_FILE"] = bundle.string();
    env["POLVANE_DISCOVERY_URL"] = directory.origin();
    env["POLVANE_DISCOVERY_SCOPES_READY"] = "1";
}

Step signed_in(std::string name) {
    // The awaited text stops before the number, so a listing with 0 other hosts counts as well.
    return wait_for_text("program.err", "Workspace discovery: other workspace hosts listed: ", std::move(name));
}

Step hosts_listed(int hosts, std::string name) {
    return wait_for_text("program.err", "Workspace discovery: other workspace hosts listed: " + std::to_string(hosts),
                         std::move(name));
}

ui::Vec2 account_row() {
    const window::FrameLayout layout = window::frame_layout(kScreen, false);
    const window::SidebarFrame side = window::sidebar_frame(layout.sidebar);
    return {side.account.left + 60, side.account.top + 6 + window::kSidebarRowHeight / 2};
}

void make_candidate_profile(const fs::path& root, const std::map<std::string, std::string>& env) {
    // A failed ASSERT leaves only this function; a caller that must stop too has to check for the
    // fatal failure itself.
    auto made = run_program({VANTORIL_PROGRAM, "--candidate-profile-root", (root / "profile").string(),
                             "--diagnose-providers"},
                            env);
    ASSERT_EQ(made.exit_code, 0) << made.err;
}

std::uint64_t first_workspace_id(const fs::path& settings) {
    // Unparsable text, no "workspaces" member, an empty list and a first entry without an id all
    // give 0, which share_first_workspace takes as no workspace.
    auto v = json::parse(read_file(settings));
    if (!v || !v->find("workspaces") || v->find("workspaces")->as_array().empty()) return 0;
    const json::Value& first = v->find("workspaces")->as_array().at(0);
    return first.find("id") ? first.find("id")->as_u64() : 0;
}

bool share_first_workspace(const fs::path& profile_root, const std::string& name) {
    const fs::path journal_file = profile_root / "config" / "workspace-discovery.json";
    auto loaded = account::load_discovery_journal(journal_file);
    // This points into `loaded`, so the changes below are made in place and `loaded` has to live
    // until the save.
    auto* journal = std::get_if<account::DiscoveryJournal>(&loaded);
    // The only account's key is used below, so with none or several there is no clear choice and
    // nothing is changed.
    if (!journal || journal->accounts.size() != 1) return false;
    const std::string key = journal->accounts.begin()->first;
    const std::uint64_t workspace = first_workspace_id(profile_root / "config" / "workspaces.json");
    if (workspace == 0) return false;
    int ids = 0;
    // The counter keeps ids apart within one call: prefix "a" gives "a-seeded1", and the next
    // request ends in 2.
    auto new_id = [&](std::string_view prefix) { return std::string(prefix) + "-seeded" + std::to_string(++ids); };
    if (account::apply_published_workspaces(*journal, key, {{workspace, name}}, new_id) != account::JournalResult::Done)
        return false;
    return account::save_discovery_journal(*journal, journal_file, journal->revision) == account::JournalResult::Done;
}

}  // namespace vantoril::test
