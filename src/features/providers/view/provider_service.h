#pragma once
// The providers' settings: the provider library with version checks and
// installs, and the account cards whose keys go to the system's credential store.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "features/providers/view/account_status_check.h"
#include "features/providers/provider_settings.h"
#include "providers/maintenance.h"
#include "providers/session_keys.h"
#include "features/providers/view/provider_settings.h"

namespace vantoril::app {

class ProviderService final : public ProviderSettings {
public:
    explicit ProviderService(providers::VersionCheckFunction check = providers::check_cli_version,
                             AccountCheckFunction account_check = check_provider_account_status);
    ~ProviderService() override;

    void frame_step(ui::RepaintScheduler& repaint) override;
    void poll_version_checks(ui::RepaintScheduler& repaint) override;
    void draw_settings_page(ui::Frame& frame, ui::Rect area, const ProviderPageContext& context) override;
    std::optional<std::uint64_t> new_agent_account(providers::ProviderCli provider) const override;
    std::optional<std::string> account_email(std::uint64_t account) const override;

    // --- What the page's controls do; the view only reports them. ---

    // Stores the typed key of an account in the credential store; the typed
    // text is zeroed whether or not the store took it (a failure keeps nothing typed).
    Result<void> save_account_key(std::uint64_t account_id);
    // "Clear key": zeroes the provider's key typed for this session, and what
    // the toolkit kept of it.
    void clear_session_key(providers::ProviderCli cli);
    // Adds a provider account for the workspace's provider environment and saves the settings.
    Result<std::uint64_t> add_account(const ProviderPageContext& context, providers::ProviderCli cli, bool api_key,
                                      const std::string& name);
    // A provider group's "+ Add account": opens its add-account row, or closes it when open.
    void toggle_add_account_form(providers::ProviderCli cli);
    // The add-account row's button: adds the account named in the row (failures
    // go to the status line); a Kiro login opens its sign-in for the new account.
    void add_account_from_form(const ProviderPageContext& context, providers::ProviderCli cli, bool api_key);
    std::string& new_account_name() { return new_account_name_; }
    Result<void> install_or_update(const ProviderPageContext& context, providers::ProviderCli cli);
    // Starts the provider's own login command in a terminal desk of the selected
    // room, with the account's environment when one is given.
    Result<void> open_provider_sign_in_terminal(const ProviderPageContext& context, providers::ProviderCli cli,
                                                std::optional<std::uint64_t> account, bool device_code);

    // "Use <profile> in this environment": binds an older account to the
    // workspace folder's provider environment and saves; a failed save undoes it.
    Result<void> bind_older_profile(const ProviderPageContext& context, std::uint64_t account_id);
    // "Use this provider": the launch window, filled from the located CLI.
    Result<void> use_provider(const ProviderPageContext& context, providers::ProviderCli cli);

    // The sign-in checks of the page's rows: started when the page is drawn,
    // refreshed about once a minute, or at once by "Refresh accounts".
    void advance_account_checks(const ProviderPageContext& context, bool refresh_pressed);
    // Chooses the login new agents of `cli` start on (none: its own login).
    void use_for_new_agents(providers::ProviderCli cli, std::optional<std::uint64_t> account);

    providers::ProviderMaintenance& maintenance() { return maintenance_; }
    AccountStatusChecks& account_checks() { return account_checks_; }
    // The keys typed for this session; every start reads them.
    providers::SessionKeys& session_keys() { return session_keys_; }

    // The page's model for the context (starts version checks of the shown CLIs).
    window::view::ProviderSettingsModel page_model(const ProviderPageContext& context);

private:
    providers::ProviderMaintenance maintenance_;
    providers::SessionKeys session_keys_;  // zeroed when the service ends
    std::optional<providers::ProviderCli> add_form_;
    AccountStatusChecks account_checks_;
    bool page_drawn_ = false;  // the settings page was drawn since the last frame step
    bool discovering_ = false;  // "Rescan this computer" was searching at the last frame step
    std::map<providers::ProviderCli, std::uint64_t> new_agent_accounts_;  // absent: the own login
    std::string new_account_name_;
};

}  // namespace vantoril::app
