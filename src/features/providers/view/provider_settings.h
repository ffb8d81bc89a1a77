#pragma once
// The providers' part of the application settings page: the provider library
// (one card per provider CLI: found or not, version, install or update, sign-in
// and the installer's output) and the provider accounts with their cards.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "providers/catalogue.h"
#include "providers/session_keys.h"
#include "ui/geometry.h"

struct ImDrawList;
struct ImFont;

namespace vantoril::window::view {

struct ProviderLibraryCard {
    providers::ProviderCli cli = providers::ProviderCli::Codex;
    std::optional<std::string> executable;  // none: not found on this computer
    std::string version_status;             // "Checking CLI version…", "Update available · …"
    std::string update_label;               // "Update CLI", "Up to date", "Retry check", "Checking…"
    bool can_update = false;
    bool updating = false;
    std::string output;  // the installer's output for this CLI
};

// A saved account no provider environment claims yet, which can be bound to
// the workspace's own while nothing uses it.
struct OlderProfile {
    std::uint64_t account = 0;
    std::string name;
    bool in_use = false;
};

// One line of what the latest sign-in check reported on a card.
struct AccountReportLine {
    // RateLimits: the rate-limit rows over `limits`, in place of a text.
    enum class Tone { Plain, Small, Warning, Identity, Plan, RateLimits };
    std::string text;
    Tone tone = Tone::Plain;
    bool same_line = false;  // continues the line before
    json::Value limits = json::Value();
    bool operator==(const AccountReportLine&) const = default;
};

struct ProviderAccountCard {
    providers::ProviderCli cli = providers::ProviderCli::Codex;
    std::optional<std::uint64_t> account;  // none: the login already on this computer
    std::string title;
    bool uses_api_key = false;
    std::vector<AccountReportLine> report;  // empty: not checked yet
    bool is_new_agent_account = false;
};

// Where the controls of the account cards were laid out this frame, by account.
struct ProviderSettingsLayout {
    std::map<std::uint64_t, ui::Rect> key_fields;
    std::map<std::uint64_t, ui::Rect> save_buttons;
    std::map<std::uint64_t, ui::Rect> card_titles;  // an account card's title
    std::map<std::uint64_t, ui::Rect> account_cards;  // an account card's frame
    std::optional<ui::Rect> refresh_button;
    std::optional<ui::Rect> connected_title;  // "CONNECTED ACCOUNTS"
    std::optional<ui::Rect> refresh_spinner;  // drawn while a sign-in check runs
    std::optional<ui::Rect> rescan_button;
    std::optional<ui::Rect> node_link;
    float page_scroll_max = 0.0f;  // how far the page scrolls (from the frame before)
    std::map<std::uint64_t, ui::Rect> use_buttons;
    std::map<providers::ProviderCli, ui::Rect> own_login_use_buttons;
    std::map<providers::ProviderCli, ui::Rect> add_account_buttons;  // "+ Add account" of each group
    std::map<std::string, ui::Rect> account_kind_buttons;  // the open add-account row's, by label
    // The library cards' session key fields and their "Clear key" buttons.
    std::map<providers::ProviderCli, ui::Rect> library_key_fields;
    std::map<providers::ProviderCli, ui::Rect> clear_key_buttons;
    std::map<providers::ProviderCli, ui::Rect> sign_in_buttons;  // "Sign in with subscription"
    std::map<providers::ProviderCli, ui::Rect> device_code_buttons;  // a library card's "Use device code instead"
    std::map<providers::ProviderCli, ui::Rect> use_provider_buttons;  // "Use this provider"
    std::map<providers::ProviderCli, ui::Rect> guide_links;           // "Review … installation guide"
    std::map<std::uint64_t, ui::Rect> bind_buttons;                    // "Use <profile> in this environment"
};

struct ProviderSettingsModel {
    std::vector<ProviderLibraryCard> library;
    std::vector<ProviderAccountCard> accounts;
    // The keys typed for this session: the library cards' and the API-key accounts'.
    providers::SessionKeys* session_keys = nullptr;
    bool job_running = false;                                       // an install or update runs
    std::string maintenance_status;
    std::optional<long> elapsed_seconds;
    bool can_cancel = false;
    std::optional<providers::ProviderCli> add_form;  // the provider whose add-account row is open
    std::string* new_account_name = nullptr;
    std::size_t stored_accounts = 0;
    bool checks_busy = false;  // a sign-in check runs or waits
    bool discovering = false;  // "Rescan this computer" is searching
    std::string wsl_distribution;  // the workspace runs Codex inside this WSL distribution
    std::vector<OlderProfile> older_profiles;  // saved accounts no environment claims
    ProviderSettingsLayout* layout = nullptr;  // filled when given
    ImFont* card_title_font = nullptr;         // an account card's title; none: the body face
    ImFont* monospace_font = nullptr;          // "CONNECTED ACCOUNTS"; none: the body face
    std::function<void()> before_accounts;     // a section drawn above "Provider accounts"
    // Paints a provider's logo (by its short name) over a square; none: no logo.
    std::function<void(ImDrawList&, ui::Rect, std::string_view)> paint_logo;
};

struct ProviderSettingsActions {
    std::optional<providers::ProviderCli> install;
    bool cancel = false;
    std::optional<std::uint64_t> save_key;  // the account whose typed key is to be stored
    std::optional<providers::ProviderCli> clear_key;  // "Clear key" of a library card
    struct SignIn {
        providers::ProviderCli cli;
        std::optional<std::uint64_t> account;
        bool device_code = false;
    };
    std::optional<SignIn> sign_in;
    std::optional<providers::ProviderCli> toggle_add_form;
    struct AddAccount {
        providers::ProviderCli cli;
        bool api_key = false;
    };
    std::optional<AddAccount> add_account;
    bool refresh_accounts = false;
    bool rescan = false;              // "Rescan this computer"
    bool open_node_download = false;  // "Get Node.js (includes npm)"
    struct UseForNewAgents {
        providers::ProviderCli cli;
        std::optional<std::uint64_t> account;  // none: the existing computer login
    };
    std::optional<UseForNewAgents> use_for_new_agents;
    std::optional<providers::ProviderCli> use_provider;  // "Use this provider"
    std::optional<providers::ProviderCli> open_guide;    // the card's installation guide link
    std::optional<std::uint64_t> bind_profile;           // an older profile bound to this environment
};

ProviderSettingsActions draw_provider_settings_page(ui::Rect area, const ProviderSettingsModel& model);

inline constexpr std::string_view kKeyHeld =
    "API key is held in memory for this Vantoril session only and injected into new provider processes.";
inline constexpr std::string_view kNoKeySet = "No API key set. Provider-owned sign-in remains available.";
inline constexpr std::string_view kGetNodeJs = "Get Node.js (includes npm)";
inline constexpr std::string_view kNodeDownloadPage = "https://nodejs.org/en/download";
inline constexpr std::string_view kOlderProfilesNote =
    "These older profiles have no saved workspace binding. Assign a profile to this workspace's environment, then "
    "sign in there if needed. Credentials are not transferred between Windows and WSL.";
inline constexpr float kAccountCardMinHeight = 276.0f;
inline constexpr std::string_view kProviderHomesNote =
    "Codex and Kiro profiles use separate provider homes. Codex uses provider-managed credential storage; Kiro uses "
    "its supported KIRO_HOME profile override. Cursor profiles use API keys. OpenCode profiles keep provider-owned "
    "login and state in separate XDG directories. Claude Code profiles each get their own CLAUDE_CONFIG_DIR, the "
    "directory Claude Code documents for holding several logins; sign in to each through Claude Code's own browser "
    "flow, and Quarryden never reads or copies its credentials.";

// The account cards' grid in a column `available_width` wide: up to five
// columns of cards at least 140 points wide, 12 apart.
struct AccountCardGrid {
    int columns = 1;
    float card_width = 140.0f;
};
AccountCardGrid account_card_grid(float available_width);

// The providers whose account groups are drawn, in the order in which the
// cards first name them; a provider whose add-account form is open but that
// has no card comes after them.
std::vector<providers::ProviderCli> account_group_order(std::span<const ProviderAccountCard> cards,
                                                        std::optional<providers::ProviderCli> add_form);

// The count beside a provider's accounts heading: "<n> total", its saved accounts.
std::string provider_accounts_total(std::span<const ProviderAccountCard> cards, providers::ProviderCli cli);

// A single-line key field whose every character shows as a bullet (an
// asterisk where the font has no bullet); true when edited.
bool masked_key_field(const char* id, const char* hint, providers::KeyBuffer& key);

// Zeros what the toolkit keeps of the field being edited (its own copies of the text).
void wipe_active_text_field();

}  // namespace vantoril::window::view
