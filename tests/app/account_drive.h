#pragma once
// The product account in window runs: the stand-in services' environment, a
// browser stand-in that follows the sign-in redirect, and the discovery
// journal's share switch as the program writes it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ui/geometry.h"
#include "window_drive.h"

namespace vantoril::test {

class AccountStandIn;
class DirectoryStandIn;

// The scopes the program asks for at sign-in.
std::vector<std::string> product_login_scopes();

// Puts an xdg-open on the program's PATH that fetches the sign-in page with
// curl (its output to `callback_page`, else dropped), and points the program
// at the stand-in account service and directory. The certificate authorities
// of both, and of `other_authorities`, are trusted through the one test setting.
void use_stand_in_account(std::map<std::string, std::string>& env, const std::filesystem::path& home,
                          const std::filesystem::path& root, const AccountStandIn& service,
                          const DirectoryStandIn& directory, const std::vector<std::string>& other_authorities = {},
                          const std::filesystem::path& callback_page = {});

// Waits until the signed-in program has its first directory listing.
Step signed_in(std::string name);
// Waits until the program's account card lists `hosts` other workspace hosts.
Step hosts_listed(int hosts, std::string name);

// The sidebar's account row.
ui::Vec2 account_row();

// Makes a profile's folders under `root`, as the window fixture does for its own.
void make_candidate_profile(const std::filesystem::path& root, const std::map<std::string, std::string>& env);

// The id the program gave the first workspace of the settings file; 0 when none.
std::uint64_t first_workspace_id(const std::filesystem::path& settings);

// Turns on sharing of the first workspace, named `name`, in the profile's
// discovery journal: an intent to publish, not yet sent. False when the
// journal or the workspace is missing.
bool share_first_workspace(const std::filesystem::path& profile_root, const std::string& name);

}  // namespace vantoril::test
