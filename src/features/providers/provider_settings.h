#pragma once
// What the window asks of the providers' part of the application settings page.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/window_state.h"
#include "commands/terminal_launch.h"
#include "storage/settings.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
class RepaintScheduler;
}

namespace vantoril::app {

// What the providers' settings page works on, given each frame.
struct ProviderPageContext {
    storage::Settings& settings;
    window::SaveSettings save;  // empty: the store is not writable
    std::string workspace_directory;
    std::vector<window::LocatedProvider> located;
    std::string& status;  // the window's status line
    // Sign-in terminals: where they open, the names taken there and how a
    // terminal desk is started. Without `open_terminal` there is no sign-in.
    std::size_t workspace = 0;
    std::size_t room = 0;
    std::vector<std::string> terminal_names;
    bool processes_at_limit = false;  // 32 live processes or 64 retained terminals
    std::function<Result<void>(const window::TerminalLaunchRequest&)> open_terminal;
    bool* settings_page_open = nullptr;
    // "Use this provider": the launch window opens filled from the located CLI.
    std::function<void(const window::LocatedProvider&)> use_provider;
    // The agents running on a provider's CLI in an environment (its check key's).
    std::function<std::vector<std::uint64_t>(providers::ProviderCli, const std::string&)> agents_using_provider;
    // Saved accounts a live agent, a terminal desk or a pending start uses.
    std::set<std::uint64_t> accounts_in_use;
    // The application's registered settings sections (the "Campus appearance"
    // section among them), drawn above "Provider accounts".
    std::function<void()> settings_sections;
};

// Providers and accounts: the provider library, account cards with their keys,
// and the CLIs' version checks, installs and updates.
class ProviderSettings {
public:
    virtual ~ProviderSettings() = default;
    // Ends finished installer runs and collects account checks and searches.
    virtual void frame_step(ui::RepaintScheduler& repaint) = 0;
    // Collects finished version checks: at the end of a frame that drew the
    // local workspace, so they wait while a remote workspace is open.
    virtual void poll_version_checks(ui::RepaintScheduler&) {}
    // The application settings page's providers part, over `area`.
    virtual void draw_settings_page(ui::Frame& frame, ui::Rect area, const ProviderPageContext& context) = 0;
    // The saved account new agents of the provider start on; none: its own login.
    virtual std::optional<std::uint64_t> new_agent_account(providers::ProviderCli) const { return std::nullopt; }
    // A saved account's e-mail address from its last sign-in check; none when unknown.
    virtual std::optional<std::string> account_email(std::uint64_t) const { return std::nullopt; }
};

}  // namespace vantoril::app
