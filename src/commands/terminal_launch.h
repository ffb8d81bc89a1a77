#pragma once
// The "Launch local agent process" window's model: its fields, the provider
// quick picks, the recognised provider and its accounts, the argument text,
// and the Launch loop that starts one or more terminals.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "providers/catalogue.h"
#include "providers/locate.h"
#include "storage/settings.h"
#include "commands/workspace_commands.h"

namespace vantoril::window {

inline constexpr int kMaxLaunchTerminals = 32;

// The window's fields; they stay from one opening to the next.
struct TerminalLaunchForm {
    bool open = false;
    std::string folder;
    std::string display_name = "Agent 1";
    std::string executable;
    std::string arguments_json = "[]";
    std::optional<std::uint64_t> account;  // none: the CLI's existing login
    bool save_launch_settings = true;
    bool start_with_app = false;
    std::uint8_t profile_flag = 2;  // own history: that of the saved launch
    int terminal_count = 1;         // 1 to 32
};

// A provider CLI as discovery found it.
struct LocatedProvider {
    providers::ProviderCli cli = providers::ProviderCli::Codex;
    std::optional<std::string> executable;
    std::vector<std::string> default_args;
};
// One entry per provider in catalogue order.
std::vector<LocatedProvider> located_providers(std::span<const std::optional<providers::Command>> installed);

// The argument text: a JSON array of strings.
Result<std::vector<std::string>> parse_launch_arguments(std::string_view text);
// Compact: ["--model","m"]; [] for none.
std::string launch_arguments_text(const std::vector<std::string>& args);
// One argument per line, for the argument editor; and back.
std::string launch_arguments_lines(const std::vector<std::string>& args);
std::string launch_arguments_from_lines(std::string_view lines);

// A quick pick fills the executable and the arguments from a located CLI.
void apply_quick_pick(TerminalLaunchForm& form, const LocatedProvider& located);

// A saved terminal's "Review launch settings": the window opens filled from
// it, set to save again under its name and with its start-up choice.
void open_launch_form_from_profile(TerminalLaunchForm& form, const storage::LaunchProfile& profile);

// The provider the fields name: the first located entry whose path equals the
// executable and whose default arguments begin the parsed arguments, else the
// managed install the executable belongs to; none otherwise.
std::optional<providers::ProviderCli> recognise_launch_provider(const TerminalLaunchForm& form,
                                                                std::span<const LocatedProvider> located);

struct AccountChoice {
    std::optional<std::uint64_t> account;  // none: the existing login
    std::string label;
};
// A saved account's e-mail address as its last sign-in check reported it.
using AccountEmailLookup = std::function<std::optional<std::string>(std::uint64_t account)>;
// "Existing CLI login", then the saved accounts of the provider that may
// serve the workspace's folder; only the first without a provider. A saved
// account is labelled by its e-mail address when `email` knows one, else by
// its name.
std::vector<AccountChoice> launch_account_choices(const storage::Settings& settings, std::size_t workspace,
                                                  std::optional<providers::ProviderCli> provider,
                                                  const AccountEmailLookup& email = {});
// The account drop-down's shown text.
std::string launch_account_label(const storage::Settings& settings, std::optional<std::uint64_t> account,
                                 const AccountEmailLookup& email = {});

// "Launch": starts `terminal_count` terminals, named after the display name
// (numbered when more than one). The first success closes the window; a
// refusal or an invalid argument text goes to the status line and ends the
// loop. `starts` counts the pending starts and desks.
void run_launch_loop(TerminalLaunchForm& form, std::size_t workspace, std::size_t room, std::string& status,
                     const std::function<Result<void>(const TerminalLaunchRequest&)>& launch,
                     const std::function<std::size_t()>& pending_starts, const std::function<std::size_t()>& desks);

}  // namespace vantoril::window
