/*
 * Backs the provider settings page: it lists the provider CLIs and accounts, installs or updates
 * CLIs, stores API keys and opens sign-in terminals. On each draw, page_model gathers the state,
 * the view draws it and reports actions, and draw_settings_page then runs those actions and writes
 * failures to the context's status. Version checks and updates progress through frame_step, which
 * has to be called repeatedly for their results to be picked up. Typed keys live in key_fields_,
 * which the view edits in place, and are wiped on saving and on destruction.
 */
#include "app/provider_service.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <chrono>

#include "base/text.h"
#include "providers/accounts.h"
#include "storage/credentials.h"
#include "storage/workspace_operations.h"
#include "ui/repaint.h"

namespace vantoril::app {

using providers::ProviderCli;

ProviderService::ProviderService(providers::VersionCheckFunction check) : maintenance_(std::move(check)) {}

// Wipes keys that were typed but not saved. explicit_bzero is used because a plain memset on
// memory about to be freed may be optimised away.
ProviderService::~ProviderService() {
    for (auto& [id, field] : key_fields_) explicit_bzero(field.text.data(), field.text.size());
}

void ProviderService::frame_step(ui::RepaintScheduler& repaint) {
    const bool checking = maintenance_.poll_version_checks();
    if (maintenance_.poll_update()) repaint.request_now();
    // While a check or an update is going on, another frame is asked for in 100 ms, so that
    // polling continues without user input.
    if (checking || maintenance_.update_running()) repaint.request_after(std::chrono::milliseconds(100));
}

namespace {

// Turns a failed derivation into an empty string, so the page can still be built. add_account
// derives the key itself instead, because there the failure has to stop the operation and be
// reported.
std::string environment_key(ProviderCli cli, const std::string& folder) {
    auto key = providers::derive_provider_environment_key(cli, folder);
    return key ? *key : std::string();
}

storage::ProviderKind stored_kind(ProviderCli cli) {
    switch (cli) {
        case ProviderCli::Codex: return storage::ProviderKind::Codex;
        case ProviderCli::ClaudeCode: return storage::ProviderKind::Claude;
        case ProviderCli::KiroCli: return storage::ProviderKind::Kiro;
        case ProviderCli::Cursor: return storage::ProviderKind::Cursor;
        case ProviderCli::OpenCode: return storage::ProviderKind::OpenCode;
    }
    // Reached only for a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new ProviderCli has no case.
    return storage::ProviderKind::Codex;
}

}  // namespace

window::view::ProviderSettingsModel ProviderService::page_model(const ProviderPageContext& context) {
    window::view::ProviderSettingsModel model;
    model.before_accounts = context.campus_appearance;
    // Without a save function the settings count as read-only, and the maintenance controls are
    // told so.
    const bool writable = static_cast<bool>(context.save);
    for (ProviderCli cli : providers::all_provider_clis) {
        window::view::ProviderLibraryCard card;
        card.cli = cli;
        for (const auto& located : context.located)
            if (located.cli == cli) card.executable = located.executable;
        // Versions are checked for the CLIs found here; an install asks for its own check.
        const std::string environment = environment_key(cli, context.workspace_directory);
        // A CLI that wasn't located gets a bare card, without status or update controls, unless
        // its update is running now or a version result already exists for this environment. Those
        // two exceptions keep the progress and outcome of an install visible before the executable
        // is located.
        if (!card.executable && maintenance_.running_provider() != cli &&
            !maintenance_.version_result(providers::provider_check_key(cli, environment))) {
            model.library.push_back(std::move(card));
            continue;
        }
        auto controls = maintenance_.controls(cli, environment, context.workspace_directory, writable);
        card.version_status = controls.status;
        card.update_label = controls.update_label;
        card.can_update = controls.can_update;
        card.updating = controls.updating;
        card.output = controls.output;
        model.library.push_back(std::move(card));
    }
    for (const auto& located : context.located) {
        if (!located.executable) continue;
        // The login a located CLI already has is listed without an account id, which tells it
        // apart from the stored accounts added below.
        model.accounts.push_back({located.cli, std::nullopt,
                                  std::string(providers::display_name(located.cli)) + " · existing login", false, false});
    }
    for (const auto& account : context.settings.accounts) {
        // Accounts made for another environment are left out of the list, though they still count
        // in stored_accounts.
        if (!providers::check_account_environment_match(context.settings, account, context.workspace_directory))
            continue;
        window::view::ProviderAccountCard card;
        card.cli = providers::provider_cli_of_kind(account.provider);
        card.account = account.id;
        card.title = account.name;
        card.uses_api_key = account.api_key;
        if (account.api_key) {
            auto known = key_saved_.find(account.id);
            // The store is asked once per account and the answer kept, since this runs on every
            // draw. save_account_key drops the entry, so the next draw asks again.
            if (known == key_saved_.end()) known = key_saved_.emplace(account.id, storage::account_key_saved(account.id)).first;
            card.key_saved = known->second;
        }
        model.accounts.push_back(std::move(card));
    }
    // The view gets pointers to the service's own members and edits them in place, so the model
    // must not outlive the service.
    model.key_fields = &key_fields_;
    model.job_running = maintenance_.update_running();
    model.maintenance_status = maintenance_.status_text();
    if (auto elapsed = maintenance_.update_elapsed())
        model.elapsed_seconds = std::chrono::duration_cast<std::chrono::seconds>(*elapsed).count();
    model.can_cancel = maintenance_.update_running();
    model.add_form = add_form_;
    model.new_account_name = &new_account_name_;
    // Counts all stored accounts, including those filtered out above, the same number add_account
    // compares with its limit.
    model.stored_accounts = context.settings.accounts.size();
    return model;
}

// Needs a field the page has already created for this account. The typed text is wiped and removed
// whether or not the write succeeds, so after a failure the key has to be typed again.
Result<void> ProviderService::save_account_key(std::uint64_t account_id) {
    auto found = key_fields_.find(account_id);
    if (found == key_fields_.end()) return fail("Enter a key of 1–5000 bytes");
    window::view::AccountKeyField& field = found->second;
    // The search for the terminator stops at the buffer's size, so a completely filled buffer
    // isn't read past its end.
    const std::size_t length = ::strnlen(field.text.data(), field.text.size());
    Result<void> written = storage::write_account_key(account_id, std::string_view(field.text.data(), length));
    // The typed key leaves memory once it was handed to the store.
    explicit_bzero(field.text.data(), field.text.size());
    key_fields_.erase(found);
    key_saved_.erase(account_id);
    return written;
}

// Everything that can be refused is checked before the settings change: a blank name, a 33rd
// account, no save function, or an environment that can't be derived. Returns the new account's
// id.
Result<std::uint64_t> ProviderService::add_account(const ProviderPageContext& context, ProviderCli cli, bool api_key,
                                                   const std::string& name) {
    std::string trimmed(base::trim_unicode_white_space(name));
    if (trimmed.empty()) return fail("Enter an account name");
    if (context.settings.accounts.size() >= 32) return fail("Remove an account before adding another");
    if (!context.save) return fail("Settings storage is unavailable");
    // Copied before the identity is taken, so a failed save can undo the identity, the environment
    // entry and the account together.
    storage::Settings before = context.settings;
    auto key = providers::derive_provider_environment_key(cli, context.workspace_directory);
    if (!key) return key.failure();
    const std::uint64_t id = storage::take_next_identity(context.settings);
    context.settings.account_environments[id] = *key;
    // At most 80 characters, never cutting one in two.
    std::size_t cut = 0, characters = 0;
    // Each pass takes one lead byte, and the inner loop then takes the UTF-8 continuation bytes,
    // those of the form 10xxxxxx. For "é", bytes C3 A9, one pass moves `cut` from 0 to 2 and
    // counts one character, so 100 of them are cut at byte 160.
    while (cut < trimmed.size() && characters < 80) {
        ++characters;
        ++cut;
        while (cut < trimmed.size() && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) ++cut;
    }
    storage::ProviderAccount account;
    account.api_key = api_key;
    account.id = id;
    account.name = trimmed.substr(0, cut);
    account.provider = stored_kind(cli);
    context.settings.accounts.push_back(account);
    if (auto saved = context.save(context.settings); !saved) {
        context.settings = std::move(before);
        return saved.failure();
    }
    return id;
}

// Uses the same environment text as page_model, so the card looks up its controls under the
// environment the update was started with.
Result<void> ProviderService::install_or_update(const ProviderPageContext& context, ProviderCli cli) {
    return maintenance_.start_update(cli, environment_key(cli, context.workspace_directory),
                                     context.workspace_directory, static_cast<bool>(context.save));
}

Result<void> ProviderService::open_sign_in_terminal(const ProviderPageContext& context, ProviderCli cli,
                                                   std::optional<std::uint64_t> account, bool device_code) {
    const std::string name(providers::display_name(cli));
    const window::LocatedProvider* located = nullptr;
    for (const auto& entry : context.located)
        if (entry.cli == cli && entry.executable) located = &entry;
    if (!located) return fail("Locate " + name + " first");
    if (!context.open_terminal) return fail("Sign-in terminals are not available here");
    // Signing in runs the provider's executable, which an update in progress may be replacing.
    if (maintenance_.update_running()) return fail("Wait for the provider installation to finish before signing in.");
    window::TerminalLaunchRequest request;
    request.workspace = context.workspace;
    request.room = context.room;
    request.executable = *located->executable;
    request.args = located->default_args;
    static constexpr std::array<std::initializer_list<const char*>, 5> words = {{
        {"login"}, {"auth", "login", "--claudeai"}, {"login"}, {"login"}, {"auth", "login"}}};
    // The rows are picked by the enum's numeric value, so their order must match ProviderCli, and
    // a new CLI needs a row here. The words follow the located default arguments.
    for (const char* word : words[static_cast<std::size_t>(cli)]) request.args.emplace_back(word);
    if (device_code) request.args.emplace_back("--device-auth");
    request.account = account;
    request.name = name + " sign-in";
    // Finds a free terminal name by counting up from 2: if "X sign-in" and "X sign-in 2" are both
    // taken, the result is "X sign-in 3".
    for (int n = 2; std::find(context.terminal_names.begin(), context.terminal_names.end(), request.name) !=
                    context.terminal_names.end();
         ++n)
        request.name = name + " sign-in " + std::to_string(n);
    // A failure returns here, so the settings page stays open and the caller can show the error on
    // it.
    VANTORIL_TRY(context.open_terminal(request));
    if (context.settings_page_open) *context.settings_page_open = false;
    context.status = "Opening " + name + "’s provider-owned subscription sign-in in a temporary terminal…";
    return {};
}

void ProviderService::draw_settings_page(ui::Frame&, ui::Rect area, const ProviderPageContext& context) {
    window::view::ProviderSettingsModel model = page_model(context);
    window::view::ProviderSettingsActions acts = window::view::draw_provider_settings_page(area, model);
    if (acts.install)
        if (auto started = install_or_update(context, *acts.install); !started) context.status = started.error();
    if (acts.cancel)
        if (auto cancelled = maintenance_.cancel_update(); !cancelled) context.status = cancelled.error();
    if (acts.save_key) {
        // Comes before the save, because save_account_key blanks and erases the buffer that the
        // field was editing.
        window::view::wipe_active_text_field();
        if (auto saved = save_account_key(*acts.save_key); !saved) context.status = saved.error();
    }
    if (acts.sign_in)
        if (auto opened = open_sign_in_terminal(context, acts.sign_in->cli, acts.sign_in->account,
                                                acts.sign_in->device_code);
            !opened)
            context.status = opened.error();
    // Asking for the form that is already open closes it; asking for a different one switches to
    // it.
    if (acts.toggle_add_form) add_form_ = add_form_ == acts.toggle_add_form ? std::nullopt : acts.toggle_add_form;
    if (acts.add_account) {
        auto added = add_account(context, acts.add_account->cli, acts.add_account->api_key, new_account_name_);
        if (!added) {
            context.status = added.error();
        } else {
            // The name and the form are cleared only on success, so a refused name can be
            // corrected in place.
            new_account_name_.clear();
            add_form_.reset();
        }
    }
}

}  // namespace vantoril::app
