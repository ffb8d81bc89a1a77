/*
 * Fills the launch window's fields from located CLIs or saved terminals, and turns them into
 * launch requests. The arguments stay in the form as JSON text and are parsed anew both to
 * recognise the provider and before each launch, so invalid text shows up only there. The
 * recognised provider and the workspace's folder then decide which accounts are offered. The
 * launch loop starts nothing itself: it hands requests to a callback and judges progress by the
 * pending count.
 */
#include "commands/terminal_launch.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "commands/saved_lookups.h"
#include "json/record.h"
#include "json/writer.h"
#include "providers/accounts.h"

namespace vantoril::window {

std::vector<LocatedProvider> located_providers(std::span<const std::optional<providers::Command>> installed) {
    std::vector<LocatedProvider> out;
    for (providers::ProviderCli cli : providers::all_provider_clis) {
        LocatedProvider entry{cli, std::nullopt, {}};
        // `installed` is indexed by the enumerator's value. A span too short for it, or an empty
        // element, leaves the executable unset, but the entry is still added, so callers must test
        // the executable.
        const auto i = static_cast<std::size_t>(cli);
        if (i < installed.size() && installed[i]) {
            entry.executable = installed[i]->executable;
            entry.default_args = installed[i]->args;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

Result<std::vector<std::string>> parse_launch_arguments(std::string_view text) {
    return json::read_record_from_text<std::vector<std::string>>(text);
}

std::string launch_arguments_text(const std::vector<std::string>& args) {
    return json::write_to_text(args, json::TextForm::Compact);
}

std::string launch_arguments_lines(const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += args[i];
    }
    return out;
}

std::string launch_arguments_from_lines(std::string_view lines) {
    // Each line is one argument, an empty one included; a final line feed
    // ends the last line without starting another.
    std::vector<std::string> args;
    std::size_t start = 0;
    // For "a\n\nb\n" start goes 0, 2, 3 and then 5, the size: the result is a, an empty argument
    // and b, with nothing after the final line feed. Empty text gives [].
    while (start < lines.size()) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string_view::npos) end = lines.size();
        std::string_view line = lines.substr(start, end - start);
        // A carriage return is dropped only in front of a line feed; one that ends the whole text
        // stays part of the last argument.
        if (end < lines.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        args.emplace_back(line);
        start = end + 1;
    }
    return launch_arguments_text(args);
}

void apply_quick_pick(TerminalLaunchForm& form, const LocatedProvider& located) {
    if (!located.executable) return;
    form.executable = *located.executable;
    form.arguments_json = launch_arguments_text(located.default_args);
}

void open_launch_form_from_profile(TerminalLaunchForm& form, const storage::LaunchProfile& profile) {
    form.open = true;
    form.display_name = profile.name;
    form.executable = profile.executable;
    form.arguments_json = launch_arguments_text(profile.args);
    form.account = profile.account_id;
    form.profile_flag = profile.own_history ? 1 : 0;
    form.save_launch_settings = true;
    form.start_with_app = profile.startup;
    // A count of 1 keeps the launch loop from numbering the name, so the settings are saved under
    // the profile's own name. The folder field is left as it was.
    form.terminal_count = 1;
}

std::optional<providers::ProviderCli> recognise_launch_provider(const TerminalLaunchForm& form,
                                                                std::span<const LocatedProvider> located) {
    auto args = parse_launch_arguments(form.arguments_json);
    if (!args) return std::nullopt;
    for (const LocatedProvider& entry : located) {
        // The size test must come first: std::equal reads as many parsed arguments as there are
        // default ones. Defaults {x, y} match {x, y, z} but not {x}, and an entry without defaults
        // matches on its path alone.
        if (!entry.executable || *entry.executable != form.executable || entry.default_args.size() > args->size())
            continue;
        if (std::equal(entry.default_args.begin(), entry.default_args.end(), args->begin())) return entry.cli;
    }
    if (auto managed = providers::managed_provider_of_executable(form.executable, *args)) return managed->cli;
    return std::nullopt;
}

namespace {

// A saved account's login address, when its check reported one, tells two
// accounts of one provider apart better than their names; else the name.
std::string saved_account_label(const storage::ProviderAccount& account, const AccountEmailLookup& email) {
    // Callers may leave the lookup out, and calling an empty std::function throws.
    if (email)
        if (std::optional<std::string> address = email(account.id)) return std::move(*address);
    return account.name;
}

}  // namespace

std::vector<AccountChoice> launch_account_choices(const storage::Settings& settings, std::size_t workspace,
                                                  std::optional<providers::ProviderCli> provider,
                                                  const AccountEmailLookup& email) {
    std::vector<AccountChoice> out{{std::nullopt, "Existing CLI login"}};
    if (!provider || workspace >= settings.workspaces.size()) return out;
    const std::string& folder = settings.workspaces[workspace].directory;
    // The folder check has to happen here, because the label builder is given no folder and
    // selects by provider only.
    std::vector<storage::ProviderAccount> usable;
    std::copy_if(settings.accounts.begin(), settings.accounts.end(), std::back_inserter(usable),
                 [&](const storage::ProviderAccount& a) {
                     return providers::check_account_environment_match(settings, a, folder);
                 });
    std::vector<AccountChoice> listed = list_provider_account_labels(usable, *provider, email);
    out.insert(out.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    return out;
}

std::string launch_account_label(const storage::Settings& settings, std::optional<std::uint64_t> account,
                                 const AccountEmailLookup& email) {
    if (!account) return "Existing CLI login";
    for (const storage::ProviderAccount& a : settings.accounts)
        if (a.id == *account) return saved_account_label(a, email);
    return "Saved account missing";
}

void run_launch_loop(TerminalLaunchForm& form, std::size_t workspace, std::size_t room, std::string& status,
                     const std::function<Result<void>(const TerminalLaunchRequest&)>& launch,
                     const std::function<std::size_t()>& pending_starts, const std::function<std::size_t()>& desks) {
    // The loop overwrites the form's display name, so the names are built from a copy taken
    // beforehand.
    const std::string base = form.display_name;
    const int count = std::clamp(form.terminal_count, 1, kMaxLaunchTerminals);
    const std::vector<std::string> names =
        label_entries_by_name_or_position(base, static_cast<std::uint64_t>(count), 0, static_cast<std::uint64_t>(count));
    for (const std::string& name : names) {
        form.display_name = name;
        const std::size_t pending_before = pending_starts();
        auto args = parse_launch_arguments(form.arguments_json);
        if (!args) {
            status = "Arguments must be a JSON array of strings: " + args.error();
            return;
        }
        TerminalLaunchRequest request;
        request.workspace = workspace;
        request.room = room;
        request.name = form.display_name;
        request.executable = form.executable;
        request.args = std::move(*args);
        request.save_launch_settings = form.save_launch_settings;
        request.startup = form.save_launch_settings && form.start_with_app;
        request.account = form.account;
        request.own_history = form.profile_flag;
        if (auto launched = launch(request); launched) {
            form.open = false;
            // Suggests the next name: 2 pending starts and 3 desks give "Agent 6". A further turn
            // of the loop replaces it.
            form.display_name = fmt::format("Agent {}", pending_starts() + desks() + 1);
        } else {
            status = launched.error();
        }
        // Progress means a changed pending count, not the launch result. A turn that leaves the
        // count as it was ends the loop, so one refusal is not repeated for all remaining names.
        if (pending_starts() == pending_before) return;
    }
}

}  // namespace vantoril::window
