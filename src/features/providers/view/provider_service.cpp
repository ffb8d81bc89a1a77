/*
 * Runs the provider settings page: a draw advances the account checks, builds a model from the
 * caller's context and the service's own state, shows it, then carries out the actions the view
 * hands back. Settings belong to the context; the methods that change them edit in place, call
 * context.save and put the earlier copy back when it fails. Version checks, installs and account
 * checks go on between draws, so frame_step and poll_version_checks must be called regularly to
 * collect results and ask for repaints. Failures of page actions end as text in context.status.
 */
#include "features/providers/view/provider_service.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <chrono>
#include <utility>

#include "agents/codex/codex_environment.h"
#include "commands/saved_lookups.h"
#include "features/providers/view/account_cards.h"
#include "base/text.h"
#include "platform/browser.h"
#include "providers/wsl_path.h"
#include "providers/accounts.h"
#include "providers/provider_table.h"
#include "storage/credentials.h"
#include "storage/workspace_operations.h"
#include "terminal/installer_terminal.h"
#include "ui/brand.h"
#include "ui/fonts.h"
#include "ui/frame.h"
#include "ui/repaint.h"

namespace vantoril::app {

using providers::ProviderCli;

// Both check functions come from the caller, so other code can stand in for real CLI runs; the
// installer's start function is fixed here.
ProviderService::ProviderService(providers::VersionCheckFunction check, AccountCheckFunction account_check)
    : maintenance_(terminal::start_installer_terminal, std::move(check)), account_checks_(std::move(account_check)) {}

// Members are destroyed in reverse order of declaration, so account_checks_ stops and waits for a
// running check while session_keys_ and maintenance_ still exist. The destroying thread can
// therefore block for a moment.
ProviderService::~ProviderService() = default;

// A newly stored version repaints at once; while a check is still running the next repaint is
// asked for 100 ms ahead, so polling goes on without user input.
void ProviderService::poll_version_checks(ui::RepaintScheduler& repaint) {
    const auto checks = maintenance_.poll_provider_version_checks();
    if (checks.stored) repaint.request_now();
    if (checks.running) repaint.request_after(std::chrono::milliseconds(100));
}

void ProviderService::frame_step(ui::RepaintScheduler& repaint) {
    if (maintenance_.poll_update()) repaint.request_now();
    if (account_checks_.poll()) repaint.request_now();
    // discovery_running is an optional callback; when it is not set, no search counts as running.
    const bool discovering = maintenance_.discovery_running && maintenance_.discovery_running();
    // The exchange stores the new state and yields the old one, so the repaint comes once, on the
    // step where a search ends: true then false asks for it, false then false does not.
    if (std::exchange(discovering_, discovering) && !discovering) repaint.request_now();
    // While work is running the 100 ms branch wins and page_drawn_ stays set for later. Once idle,
    // the flag is consumed for a single one-second tick; drawing the page sets it again, so the
    // ticking dies out by itself after the page is closed.
    if (discovering || maintenance_.update_running() || account_checks_.busy())
        repaint.request_after(std::chrono::milliseconds(100));
    else if (std::exchange(page_drawn_, false))
        repaint.request_after(std::chrono::seconds(1));  // the cards' "Checked … seconds ago", the minute's refresh
}

namespace {

// A folder whose key cannot be derived yields an empty key here instead of an error, so the page
// can still be built. add_account and bind_older_profile derive the key themselves and return the
// failure, because they store it.
std::string environment_key(ProviderCli cli, const std::string& folder) {
    auto key = providers::derive_provider_environment_key(cli, folder);
    return key ? *key : std::string();
}


}  // namespace

// The returned model holds pointers to session_keys_ and new_account_name_, through which the view
// edits them, so it must not outlive the service.
window::view::ProviderSettingsModel ProviderService::page_model(const ProviderPageContext& context) {
    window::view::ProviderSettingsModel model;
    model.before_accounts = context.settings_sections;
    // A context without a save function counts as read-only; the maintenance object receives this
    // as a flag.
    const bool writable = static_cast<bool>(context.save);
    for (ProviderCli cli : providers::all_provider_clis) {
        window::view::ProviderLibraryCard card;
        card.cli = cli;
        for (const auto& located : context.located)
            if (located.cli == cli) card.executable = located.executable;
        // Versions are checked for the CLIs found here; an install asks for its own check.
        const std::string environment = environment_key(cli, context.workspace_directory);
        // A CLI that was not located still gets the full card while its own update runs or once a
        // version result exists for this environment, so progress and output stay visible.
        // Otherwise the bare card is added and the status call below, with any check it may start,
        // is skipped.
        if (!card.executable && maintenance_.running_provider() != cli &&
            !maintenance_.version_result(providers::format_cli_update_key(cli, environment))) {
            model.library.push_back(std::move(card));
            continue;
        }
        auto controls =
            maintenance_.provider_cli_update_status(cli, environment, context.workspace_directory, writable);
        card.version_status = controls.status;
        card.update_label = controls.update_label;
        card.can_update = controls.can_update;
        card.updating = controls.updating;
        card.output = controls.output;
        model.library.push_back(std::move(card));
    }
    // One clock reading serves the whole model, so the ages shown on different cards agree.
    const auto now = std::chrono::steady_clock::now();
    const auto& results = account_checks_.results();
    const auto running = account_checks_.running_row();
    // A row that has no result yet passes a null pointer. running is an optional, so the
    // comparison is false for every row when no check runs.
    auto report = [&](const AccountRow& row) {
        auto found = results.find(row);
        return account_report_lines(row.cli, found == results.end() ? nullptr : &found->second, running == row, now);
    };
    // Providers found in this set get no separate own-login card below. The set is worked out from
    // the check results, so the cards can change when a check finishes.
    const auto own_logins = accounts_matching_own_login(results);
    // A provider missing from new_agent_accounts_ means its own login. With no entry, the card
    // without an account is chosen and account 7 is not; with entry 7, account 7 is chosen and the
    // own login is not, since an empty optional never equals a number.
    auto chosen = [&](ProviderCli cli, std::optional<std::uint64_t> account) {
        auto found = new_agent_accounts_.find(cli);
        return found == new_agent_accounts_.end() ? !account : account == found->second;
    };
    std::vector<ProviderCli> own_login_rows;
    for (const auto& located : context.located)
        if (!own_logins.contains(located.cli)) own_login_rows.push_back(located.cli);
    for (window::ExistingLoginChoice& choice : window::list_configured_provider_labels(own_login_rows, context.located)) {
        window::view::ProviderAccountCard card;
        card.cli = choice.provider;
        card.title = std::move(choice.label);
        card.report = report({choice.provider, std::nullopt});
        card.is_new_agent_account = chosen(choice.provider, std::nullopt);
        model.accounts.push_back(std::move(card));
    }
    // Accounts that do not match the workspace folder's environment get no card; those that
    // list_unbound_legacy_accounts returns are offered further down for binding.
    for (const auto& account : context.settings.accounts) {
        if (!providers::check_account_environment_match(context.settings, account, context.workspace_directory))
            continue;
        window::view::ProviderAccountCard card;
        card.cli = account.provider;
        card.account = account.id;
        card.title = account.name;
        card.uses_api_key = account.api_key;
        card.report = report({card.cli, account.id});
        card.is_new_agent_account = chosen(card.cli, account.id);
        model.accounts.push_back(std::move(card));
    }
    model.session_keys = &session_keys_;
    model.job_running = maintenance_.update_running();
    model.maintenance_status = maintenance_.status_text();
    // The cast drops fractions, so 2.9 seconds shows as 2; without an elapsed time the field keeps
    // its default.
    if (auto elapsed = maintenance_.update_elapsed())
        model.elapsed_seconds = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
    model.can_cancel = maintenance_.update_running();
    model.discovering = discovering_;
    model.add_form = add_form_;
    model.new_account_name = &new_account_name_;
    // Counts all stored accounts, also those without a card in this folder, just as the limit of
    // 32 in add_account does.
    model.stored_accounts = context.settings.accounts.size();
    model.checks_busy = account_checks_.busy();
    // The parse has two layers: a failed parse and a path that is not a WSL one both leave the
    // distribution at its default.
    if (auto wsl = providers::parse_wsl_unc_path(context.workspace_directory); wsl && *wsl)
        model.wsl_distribution = (*wsl)->distribution;
    // The in-use flag travels with each profile because bind_older_profile refuses accounts that
    // are in use.
    for (const auto& account : list_unbound_legacy_accounts(context.settings, context.workspace_directory))
        model.older_profiles.push_back({account.id, account.name, context.accounts_in_use.contains(account.id)});
    return model;
}

// Reads the key from session_keys_, not from the page's field. A text that does not qualify as a
// key is cleared too, so after a refusal the user types it again from the start.
Result<void> ProviderService::save_account_key(std::uint64_t account_id) {
    auto typed = session_keys_.account_key_text(account_id);
    if (!typed) {
        session_keys_.clear_account_key(account_id);
        return fail("Enter a key of 1–5000 bytes");
    }
    // The outcome is kept in a local so that the clearing below runs after success and failure
    // alike; returning early here would leave the typed key in memory.
    Result<void> written = storage::write_account_key(account_id, *typed);
    // The typed key leaves memory once it was handed to the store.
    session_keys_.clear_account_key(account_id);
    return written;
}

void ProviderService::clear_session_key(ProviderCli cli) {
    // The toolkit holds its own copy of the text of a field being edited, so clearing
    // session_keys_ alone would leave the key behind.
    window::view::wipe_active_text_field();
    session_keys_.clear_provider_key(cli);
}

// All refusals come before the settings are touched, so only a failed save needs undoing. On
// success the new account's id is returned.
Result<std::uint64_t> ProviderService::add_account(const ProviderPageContext& context, ProviderCli cli, bool api_key,
                                                   const std::string& name) {
    std::string trimmed(base::trim_unicode_white_space(name));
    if (trimmed.empty()) return fail("Enter an account name");
    // The check runs before the insertion: with 31 accounts one more fits, with 32 the call is
    // refused. Accounts of all providers and folders count together.
    if (context.settings.accounts.size() >= 32) return fail("Remove an account before adding another");
    if (!context.save) return fail("Settings storage is unavailable");
    // Copied before the id is taken, so a failed save also restores whatever take_next_identity
    // changed in the settings, not just the two entries added below.
    storage::Settings before = context.settings;
    auto key = providers::derive_provider_environment_key(cli, context.workspace_directory);
    if (!key) return key.failure();
    const std::uint64_t id = storage::take_next_identity(context.settings);
    context.settings.account_environments[id] = *key;
    // At most 80 characters, never cutting one in two.
    std::size_t cut = 0, characters = 0;
    // Each pass takes one lead byte and then the UTF-8 continuation bytes (binary 10xxxxxx) that
    // follow it. For "né", three bytes long, cut goes 1, then 3, with characters at 2. The limit
    // is on code points, so the stored name can be longer than 80 bytes.
    while (cut < trimmed.size() && characters < 80) {
        ++characters;
        ++cut;
        while (cut < trimmed.size() && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) ++cut;
    }
    storage::ProviderAccount account;
    account.api_key = api_key;
    account.id = id;
    account.name = trimmed.substr(0, cut);
    account.provider = cli;
    context.settings.accounts.push_back(account);
    if (auto saved = context.save(context.settings); !saved) {
        context.settings = std::move(before);
        return saved.failure();
    }
    // Done only after the save succeeded, so a rolled-back account never becomes the choice for
    // new agents. The choice itself is kept in this map, not in the settings saved above.
    new_agent_accounts_[cli] = id;
    return id;
}

Result<void> ProviderService::install_or_update(const ProviderPageContext& context, ProviderCli cli) {
    const std::string environment = environment_key(cli, context.workspace_directory);
    // Ids of the agents using this CLI in this environment are handed to the maintenance object;
    // without the callback the list stays empty and the update is still requested.
    std::vector<std::uint64_t> affected;
    if (context.agents_using_provider) affected = context.agents_using_provider(cli, environment);
    return maintenance_.start_provider_cli_update(cli, environment, context.workspace_directory,
                                                  static_cast<bool>(context.save), std::move(affected));
}

// Every refusal comes before the terminal is asked for, so a failed call leaves the page open and
// the status text untouched. For Codex a folder path that fails to parse is returned as an error
// too, while an ordinary non-WSL path goes on.
Result<void> ProviderService::open_provider_sign_in_terminal(const ProviderPageContext& context, ProviderCli cli,
                                                   std::optional<std::uint64_t> account, bool device_code) {
    const std::string name(providers::display_name(cli));
    // Points into context.located, so that list must stay unchanged until the request is filled.
    // Entries without an executable are passed over.
    const window::LocatedProvider* located = nullptr;
    for (const auto& entry : context.located)
        if (entry.cli == cli && entry.executable) located = &entry;
    if (!located) return fail(FailureCode::provider_cli_missing, "Locate " + name + " first");
    if (!context.open_terminal) return fail("Sign-in terminals are not available here");
    // The account's environment is checked first; the start resolves it again.
    if (account) {
        // The resolver works on a local command, which leaves the located entry as it was. The
        // resolved environment is dropped; the call is made for its failure, so a bad account is
        // reported before any terminal opens.
        providers::Command program{*located->executable, located->default_args};
        auto environment = providers::resolve_launch_account_environment(
            context.settings, account, cli, program, context.workspace_directory, {&session_keys_, nullptr});
        if (!environment) return environment.failure();
    }
    if (maintenance_.update_running()) return fail("Wait for the provider installation to finish before signing in.");
    if (context.processes_at_limit) return fail("Stop or remove an agent before opening a sign-in terminal.");
    // Codex in a WSL folder would run inside the distribution, which this build cannot start.
    if (cli == ProviderCli::Codex)
        if (auto wsl = VANTORIL_TRY(providers::parse_wsl_unc_path(context.workspace_directory)); wsl)
            return fail(std::string(agents::wsl_launch_unavailable_sentence));
    window::TerminalLaunchRequest request;
    request.workspace = context.workspace;
    request.room = context.room;
    request.executable = *located->executable;
    request.args = located->default_args;
    // Argument order matters: the located CLI's default arguments, then the provider's sign-in
    // words, then the device flag. That flag is added for whichever provider is passed, so
    // device_code must be true only where the CLI accepts it.
    providers::append_argument_words(request.args,
                                     providers::command_words(providers::provider_info(cli).commands.sign_in));
    if (device_code) request.args.emplace_back("--device-auth");
    // Every provider's sign-in carries its account: the start resolves the
    // account's environment from it, and a restart signs in to the same one.
    request.account = account;
    // No history of its own: nothing to resume, no transcript links.
    request.own_history = 0;
    request.name = name + " sign-in";
    // Finds the first free name by counting up from 2. If "Tool sign-in" and "Tool sign-in 2" are
    // taken, n = 2 builds a taken name and n = 3 gives "Tool sign-in 3". The loop ends because the
    // list of names is finite.
    for (int n = 2; std::find(context.terminal_names.begin(), context.terminal_names.end(), request.name) !=
                    context.terminal_names.end();
         ++n)
        request.name = name + " sign-in " + std::to_string(n);
    // A failure returns here, before the page is closed and the status announces the terminal.
    VANTORIL_TRY(context.open_terminal(request));
    if (context.settings_page_open) *context.settings_page_open = false;
    context.status = "Opening " + name + "’s provider-owned subscription sign-in in a temporary terminal…";
    return {};
}

Result<void> ProviderService::bind_older_profile(const ProviderPageContext& context, std::uint64_t account_id) {
    // The iterator points into context.settings.accounts, so it is used only before the rollback
    // below can replace the settings and invalidate it.
    const auto found = std::find_if(context.settings.accounts.begin(), context.settings.accounts.end(),
                                    [&](const storage::ProviderAccount& a) { return a.id == account_id; });
    if (found == context.settings.accounts.end()) return fail("That account no longer exists");
    if (context.accounts_in_use.contains(account_id)) return fail("That account is in use");
    // The provider comes from the stored account, not from the caller, so the binding always fits
    // the account's own CLI.
    auto key = providers::derive_provider_environment_key(found->provider,
                                                          context.workspace_directory);
    if (!key) return key.failure();
    if (!context.save) return fail("Settings storage is unavailable");
    storage::Settings before = context.settings;
    // Replaces an earlier binding of this account if there is one; the copy taken above brings it
    // back when the save fails.
    context.settings.account_environments[account_id] = *key;
    Result<void> saved = context.save(context.settings);
    if (!saved) context.settings = std::move(before);
    // The accounts are checked again at once, bound or not.
    account_checks_.forget_last_refresh();
    return saved;
}

// Hands over the first located entry that has an executable. A CLI that was not found is reported
// as such even when the launch window is unavailable, since that is checked only after a match.
Result<void> ProviderService::use_provider(const ProviderPageContext& context, ProviderCli cli) {
    for (const auto& located : context.located)
        if (located.cli == cli && located.executable) {
            if (!context.use_provider) return fail("The launch window is not available here");
            context.use_provider(located);
            return {};
        }
    return fail(FailureCode::provider_cli_missing, "Locate " + std::string(providers::display_name(cli)) + " first");
}

void ProviderService::toggle_add_account_form(ProviderCli cli) {
    // One optional serves all providers, so at most one form is open: opening a second provider's
    // form closes the first, and the same provider again closes its own. The typed name is not
    // cleared and carries over to the next form.
    add_form_ = add_form_ == cli ? std::nullopt : std::optional<ProviderCli>(cli);
}

// On failure the form and the typed name stay, so the user can correct and retry. Once added, the
// account remains even if the sign-in terminal that may follow cannot be opened; only the status
// line tells of that.
void ProviderService::add_account_from_form(const ProviderPageContext& context, ProviderCli cli, bool api_key) {
    auto added = add_account(context, cli, api_key, new_account_name_);
    if (!added) {
        context.status = added.error();
        return;
    }
    new_account_name_.clear();
    add_form_.reset();
    // A Kiro login signs in at once, into the new account's own profile.
    if (cli == ProviderCli::KiroCli && !api_key)
        if (auto opened = open_provider_sign_in_terminal(context, cli, *added, false); !opened) context.status = opened.error();
}

// The order matters: the folder is followed first so that no result or queued row of another
// workspace is used, and a finished check is collected before the refresh and the next start, so
// it does not hold them up for another draw.
void ProviderService::advance_account_checks(const ProviderPageContext& context, bool refresh_pressed) {
    // Another workspace's folder starts the panel over, its add-account form closed.
    if (account_checks_.follow_directory(context.workspace_directory)) add_form_.reset();
    account_checks_.poll();
    account_checks_.refresh_if_due(refresh_pressed, account_rows(context.settings, context.located,
                                                                 context.workspace_directory));
    account_checks_.start_next([&](const AccountRow& row) {
        // If no located entry has an executable, command stays empty, which tells the checks that
        // the CLI is not located.
        AccountStatusChecks::Launch launch;
        for (const auto& located : context.located)
            if (located.cli == row.cli && located.executable)
                launch.command = providers::Command{*located.executable, located.default_args};
        // context and the session keys are captured by reference, so this function must be called
        // while the context still exists. row is copied because the returned launch outlives this
        // callback. Resolving only when called means keys typed up to then are used.
        launch.environment = [&context, row, &keys = session_keys_](providers::Command& program) {
            return providers::resolve_launch_account_environment(context.settings, row.account, row.cli, program,
                                                                 context.workspace_directory, {&keys, nullptr});
        };
        return launch;
    });
}

// No account means the entry is erased, since absence stands for the provider's own login.
void ProviderService::use_for_new_agents(ProviderCli cli, std::optional<std::uint64_t> account) {
    if (account) new_agent_accounts_[cli] = *account;
    else new_agent_accounts_.erase(cli);
}

std::optional<std::uint64_t> ProviderService::new_agent_account(providers::ProviderCli provider) const {
    auto found = new_agent_accounts_.find(provider);
    if (found == new_agent_accounts_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> ProviderService::account_email(std::uint64_t account) const {
    // The caller gives no provider, so the map cannot be searched by key and its rows are walked
    // instead. Own logins have an empty account and never match. The app:: prefix is needed
    // because this method hides the free function of the same name.
    for (const auto& [row, result] : account_checks_.results())
        if (row.account == account) return app::account_email(row.cli, &result);
    return std::nullopt;
}

void ProviderService::draw_settings_page(ui::Frame& frame, ui::Rect area, const ProviderPageContext& context) {
    // Tells frame_step to keep the one-second repaint going while the page is shown.
    page_drawn_ = true;
    // Runs before the model is built, so a result that has just arrived and a check that has just
    // started already appear in this draw.
    advance_account_checks(context, false);
    window::view::ProviderSettingsModel model = page_model(context);
    model.card_title_font = frame.fonts().font(ui::FontFamily::ProportionalBold, 15.0f);
    model.monospace_font = frame.fonts().font(ui::FontFamily::Monospace, 13.0f);
    // Captures the frame by reference; the painter may be used only during this draw.
    model.paint_logo = [&frame](ImDrawList& painter, ui::Rect square, std::string_view provider) {
        ui::paint_provider_logo_on_plate(frame, painter, square, provider);
    };
    // The model was built before these actions are carried out, so changes made to the accounts
    // below reach the cards at the next draw. Several failures in one draw share context.status,
    // and the last one stays.
    window::view::ProviderSettingsActions acts = window::view::draw_provider_settings_page(area, model);
    if (acts.refresh_accounts) advance_account_checks(context, true);
    if (acts.rescan) {
        // start_discovery is preferred and rediscover is the fallback; with neither set, a rescan
        // does nothing.
        if (maintenance_.start_discovery) maintenance_.start_discovery();
        else if (maintenance_.rediscover) maintenance_.rediscover();
    }
    if (acts.open_node_download)
        if (auto opened = platform::open_in_browser(window::view::kNodeDownloadPage); !opened)
            context.status = opened.error();
    if (acts.use_provider)
        if (auto used = use_provider(context, *acts.use_provider); !used) context.status = used.error();
    if (acts.open_guide)
        if (auto opened = platform::open_in_browser(providers::provider_info(*acts.open_guide).installer.guide);
            !opened)
            context.status = opened.error();
    if (acts.bind_profile)
        if (auto bound = bind_older_profile(context, *acts.bind_profile); !bound) context.status = bound.error();
    if (acts.use_for_new_agents) use_for_new_agents(acts.use_for_new_agents->cli, acts.use_for_new_agents->account);
    if (acts.install)
        if (auto started = install_or_update(context, *acts.install); !started) context.status = started.error();
    if (acts.cancel)
        if (auto cancelled = maintenance_.cancel_update(); !cancelled) context.status = cancelled.error();
    if (acts.save_key) {
        // The field can be wiped before saving because save_account_key takes the key from
        // session_keys_, and then clears that copy itself.
        window::view::wipe_active_text_field();
        if (auto saved = save_account_key(*acts.save_key); !saved) context.status = saved.error();
    }
    if (acts.clear_key) clear_session_key(*acts.clear_key);
    // A successful sign-in sets its own status text and closes the page, so only the failure is
    // handled here.
    if (acts.sign_in)
        if (auto opened = open_provider_sign_in_terminal(context, acts.sign_in->cli, acts.sign_in->account,
                                                acts.sign_in->device_code);
            !opened)
            context.status = opened.error();
    if (acts.toggle_add_form) toggle_add_account_form(*acts.toggle_add_form);
    if (acts.add_account) add_account_from_form(context, acts.add_account->cli, acts.add_account->api_key);
}

}  // namespace vantoril::app
