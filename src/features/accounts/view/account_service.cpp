/*
 * Joins the product login, the workspace directory client and the remote workspace network behind
 * the one service the window uses. start() builds them once, and the directory and network parts
 * only when their conditions are met; until then the step methods return at once. Those steps poll
 * the parts and ask for the next repaint, while the drawing methods collect button results and
 * apply them after the card is drawn. The set of shared workspaces links the two sides: it is
 * loaded per account, toggled on the card and handed to the directory client by discovery_step.
 * Calls about an open remote workspace are passed to the network object.
 */
#include "features/accounts/view/account_service.h"

#include <imgui.h>

#include <algorithm>
#include <set>

#include "account/device_identity_store.h"
#include "account/discovery_runtime.h"
#include "account/login_runtime.h"
#include "features/accounts/view/account_panel.h"
#include "features/accounts/view/discovery_view.h"
#include "base/clock.h"
#include "storage/credentials.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "ui/panel.h"

#ifndef VANTORIL_PRODUCT_ISSUER
// These three defaults apply only when the build defines no value. start() can still replace the
// issuer from the environment, but not the client or the environment name.
#define VANTORIL_PRODUCT_ISSUER ""
#endif
#ifndef VANTORIL_PRODUCT_CLIENT_ID
#define VANTORIL_PRODUCT_CLIENT_ID "polvane"
#endif
#ifndef VANTORIL_PRODUCT_ENVIRONMENT
#define VANTORIL_PRODUCT_ENVIRONMENT "development"
#endif

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;

// The directory is told the platform the program runs on: this build is Linux only.
constexpr const char* kPlatform = "linux";
constexpr const char* kClientVersion = "0.1.4";

// Null pointers carry the state: no `runtime_` means start() has not run, no `discovery_` means
// the directory is not in use, and `peer_` exists only beside a `discovery_`. Every method has to
// allow for the parts it uses being absent.
class ProductAccountService final : public AccountService {
public:
    // The factory is kept until start(), and may be empty, in which case no network object is
    // made.
    explicit ProductAccountService(MakeWorkspaceNetwork make_network) : make_network_(std::move(make_network)) {}

    // Only the first call has an effect; later ones return without looking at their arguments, so
    // a changed profile or directory is not picked up.
    void start(const platform::EnvLookup& env, bool discovery_allowed, const std::optional<std::string>& profile_id,
               const std::optional<std::filesystem::path>& config_dir, const std::string& computer_name) override {
        if (runtime_) return;
        // The account service's origin, client and environment are build
        // settings; a test may point the program at a stand-in service and its
        // certificate authority.
        std::string issuer = VANTORIL_PRODUCT_ISSUER;
        std::optional<std::string> ca_file;
        if (env) {
            if (auto test_issuer = env("VANTORIL_TEST_ACCOUNT_ISSUER")) issuer = *test_issuer;
            ca_file = env("VANTORIL_TEST_ACCOUNT_CA_FILE");
        }
        // Gives each profile its own credential owner: profile "work" yields
        // "product-login.p.work", no profile yields "product-login".
        const std::string suffix = profile_id ? ".p." + *profile_id : std::string();

        // Stays empty unless discovery is allowed, a config directory is given,
        // select_discovery_config accepts the settings and the device identity store opens. If one
        // of these fails, sign-in still works, without directory and network.
        std::optional<account::DiscoveryConfig> discovery;
        if (discovery_allowed && config_dir) {
            const auto url = env ? env("POLVANE_DISCOVERY_URL") : std::nullopt;
            const auto ready = env ? env("POLVANE_DISCOVERY_SCOPES_READY") : std::nullopt;
            if (auto selected =
                    account::select_discovery_config(url, ready, computer_name, kPlatform, kClientVersion, ca_file)) {
                selected->transport.random = [](std::span<std::uint8_t> b) {
                    return account::system_sign_in_services().random(b);
                };
                auto keys = account::open_device_identity_store();
                // The result holds either the store or something else; without the store the
                // selected config is dropped, since the directory client would have no device
                // identities to use.
                if (auto* store = std::get_if<std::shared_ptr<account::CredentialDeviceIdentityStore>>(&keys)) {
                    selected->identities = *store;
                    selected->journal_path = *config_dir / "workspace-discovery.json";
                    discovery = std::move(*selected);
                }
            }
        }

        // Filled only for a non-empty issuer. The workspace and session scopes are added only when
        // discovery was set up above, so a plain login does not request permissions it has no use
        // for.
        std::optional<account::ProductLoginConfig> config;
        if (!issuer.empty()) {
            config = account::build_default_product_login_config(issuer, VANTORIL_PRODUCT_CLIENT_ID,
                                                                 VANTORIL_PRODUCT_ENVIRONMENT);
            if (discovery) {
                account::add_workspace_scopes(*config);
                account::add_session_scope(*config);
            }
        }
        account::LoginRuntimeServices services;
        services.sign_in = account::system_sign_in_services();
        // `ca_file` is captured by value because the runtime keeps this factory and may call it
        // after start() has returned.
        services.make_token_service = [ca_file]() -> std::shared_ptr<account::ProductTokenService> {
            return account::build_product_http_client(ca_file);
        };
        services.credential_owner = "product-login" + suffix;
        // The runtime is created even without a config, so the account page can be drawn and can
        // say that login is not configured.
        runtime_ = std::make_unique<account::ProductLoginRuntime>(std::move(config), std::move(services));
        if (discovery) {
            // The path is copied before the config is moved into the handle; load_shared_choice
            // needs it later.
            journal_path_ = discovery->journal_path;
            discovery_ = account::new_discovery_handle(std::move(*discovery));
            if (make_network_) peer_ = make_network_(env);
        }
    }

    // While an operation runs or storage is pending, a repaint is requested every 50 ms, so that
    // poll() is called again without user input.
    void sign_in_step(ui::RepaintScheduler& repaint) override {
        if (!runtime_) return;
        runtime_->poll();
        runtime_->sign_in_once_on_native_storage();
        if (runtime_->operation_running() || runtime_->status().storage_pending) repaint.request_after(50ms);
    }

    void discovery_step(ui::RepaintScheduler& repaint, const std::vector<LocalWorkspace>& workspaces) override {
        if (!runtime_) return;
        // Stored before the discovery check because draw_discovery lists these same workspaces on
        // the card later.
        workspaces_ = workspaces;
        if (!discovery_) return;
        auto session = runtime_->current_api_session();
        // The choice is read once per account: at the first session, and again when the account
        // key differs. It has to come before the filter below, or one account's shares would be
        // applied to another's session. While there is no session the loaded set stays.
        if (session && (!shared_loaded_ || session->account_key != shared_for_)) load_shared_choice(*session);
        // Only the workspaces the user chose to share are published, in stored order.
        std::vector<account::PublishedWorkspace> shared;
        // Walking the workspaces rather than the set keeps their order and drops shared ids that
        // no longer exist: workspaces 5, 2, 9 with shares {2, 5, 8} publish 5, then 2.
        for (const LocalWorkspace& w : workspaces)
            if (shared_.count(w.id)) shared.push_back({w.name, w.id});
        // The session goes in ahead of the list, so the list chosen for an account follows that
        // account's session.
        discovery_->refresh_discovery_session(session);
        discovery_->update_published_workspaces(shared);
        discovery_->poll_discovery_results();
        if (discovery_->view().status != account::DiscoveryStatus::NotConfigured) repaint.request_after(250ms);
    }

    void network_step(ui::RepaintScheduler& repaint) override {
        if (!runtime_ || !discovery_ || !peer_) return;
        peer_->frame_step(*discovery_, runtime_->current_api_session(), repaint);
    }

    bool signed_in() const override {
        return runtime_ && runtime_->status().state == account::LoginState::SignedIn;
    }

    void sign_in() override {
        // The row asks again while the automatic sign-in waits for the browser.
        if (runtime_ && runtime_->status().shown_operation != account::ProductLoginOperation::SigningIn)
            runtime_->sign_in();
    }

    // Draws first and acts afterwards, so the runtime is not told to change state while the card
    // is still reading its status.
    void draw_account_page(ui::Frame& frame, ui::Rect area, const AccountPageSettings& page) override {
        if (!runtime_) return;
        frame.begin_widgets();
        account::view::AccountPanelResult result;
        // draw_account_card returns only the height, so the panel's result comes out through the
        // captured `result`.
        const float used =
            account::view::draw_account_card(area, [&] { result = draw_product_account_card(frame, page); });
        // A change of the card's height is drawn in the next frame.
        if (used != card_height_) {
            // The stored height is what account_card_height() gives the page layout; the immediate
            // repaint lets the layout use it. Once the height stops changing, this asks for no
            // more frames.
            card_height_ = used;
            frame.repaint().request_now();
        }
        if (result.action) {
            // The directory client acts on the session the action starts from.
            if (discovery_) discovery_->refresh_discovery_session(runtime_->current_api_session());
            account::view::apply_account_action(*runtime_, *result.action);
        }
        if (result.repaint_soon) frame.repaint().request_after(50ms);
    }

    // The card's content: the product account view, the remote administration
    // choice, and while signed in the devices and shares.
    account::view::AccountPanelResult draw_product_account_card(ui::Frame& frame, const AccountPageSettings& page) {
        const account::LoginStatus& status = runtime_->status();
        const account::ProductLoginConfig* config = runtime_->config() ? &*runtime_->config() : nullptr;
        const account::view::AccountSectionResult section =
            account::view::draw_account_section({&status, config}, page.remote_administration);
        // The optional is set only on a toggle, and its value may be false, so its presence is
        // tested here and not its value.
        if (section.administration_changed && page.set_remote_administration)
            page.set_remote_administration(*section.administration_changed);
        // draw_discovery dereferences `discovery_` unchecked, so this condition is its
        // precondition.
        if (discovery_ && signed_in()) draw_discovery(frame);
        return section.panel;
    }

    // Null before start() and when no network was made, so callers must check it. The pointer does
    // not pass ownership.
    RemoteHostBridge* remote_host_bridge() override { return peer_ ? &peer_->host_bridge() : nullptr; }

    // Returns nothing before start(). Afterwards the login fields are filled from the runtime,
    // while the discovery fields keep their defaults if the directory is not in use.
    std::optional<HostReadiness> host_readiness(std::size_t local_workspaces) const override {
        if (!runtime_) return std::nullopt;
        const account::LoginStatus& status = runtime_->status();
        HostReadiness r;
        r.storage = status.storage_status;
        r.session = status.state;
        r.operation = status.shown_operation;
        r.auth_error = status.error;
        if (discovery_) {
            // Both bounds are exclusive, and the stored number is turned into a RunOutcome only
            // between them; otherwise `discovery_error` stays unset.
            const account::DiscoveryView& view = discovery_->view();
            r.discovery = view.status;
            // Superseded runs and successful ones leave no error.
            if (view.last_outcome > static_cast<std::uint8_t>(account::RunOutcome::Superseded) &&
                view.last_outcome < account::kRunSucceeded)
                r.discovery_error = static_cast<account::RunOutcome>(view.last_outcome);
        }
        r.listener = peer_ && peer_->has_host_link();
        r.local_workspaces = local_workspaces;
        return r;
    }

    // The signed-in card's devices, shares and remote workspaces.
    void draw_discovery(ui::Frame& frame) {
        account::view::DiscoveryModel model;
        model.handle = &discovery_->view();
        model.now = base::now_unix_seconds();
        // Built from the list of the last discovery_step, with the share mark taken from the
        // current set.
        for (const LocalWorkspace& w : workspaces_) model.local.push_back({w.id, w.name, shared_.count(w.id) > 0});
        const account::view::DiscoveryActions acts = account::view::draw_discovery_section(model);
        account::view::draw_remote_workspace_list(discovery_->view(), peer_.get());
        if (peer_ && !peer_->active_label().empty()) ImGui::TextUnformatted(peer_->active_label().c_str());
        // erase returns 0 when the id was absent, which makes this a toggle: {4, 7} with 7 becomes
        // {4}, and 7 again restores {4, 7}. Only the set in memory changes here; the next
        // discovery_step passes the new selection to the directory client.
        if (acts.toggle_share) {
            if (!shared_.erase(*acts.toggle_share)) shared_.insert(*acts.toggle_share);
        }
        if (acts.action) {
            // As with the account buttons, the directory client gets the current session before
            // the request, so the action does not run on an older one.
            discovery_->refresh_discovery_session(runtime_->current_api_session());
            discovery_->request_discovery_action(*acts.action);
        }
        if (acts.repaint_soon) frame.repaint().request_after(50ms);
    }

    void route_remote_keyboard(ui::Frame& frame) override {
        if (remote_workspace_open()) peer_->route_remote_keyboard(frame);
    }

    // Tests `peer_` first, so the methods below that check this one may use `peer_` directly.
    bool remote_workspace_open() const override { return peer_ && peer_->remote_workspace_open(); }

    // Null stands for no open remote workspace, so callers must check before reading the document.
    std::shared_ptr<const json::Value> remote_workspace_document() override {
        return remote_workspace_open() ? peer_->remote_workspace_document() : nullptr;
    }

    void choose_remote_team_member(std::size_t index) override {
        if (remote_workspace_open()) peer_->choose_remote_team_member(index);
    }
    std::optional<std::uint64_t> remote_selected_agent() const override {
        return remote_workspace_open() ? peer_->remote_selected_agent() : std::nullopt;
    }
    void toggle_remote_team_startup(std::uint64_t agent, const std::string& expected_profile, bool enabled) override {
        if (remote_workspace_open()) peer_->toggle_remote_team_startup(agent, expected_profile, enabled);
    }
    void draw_remote_history_or_changes(ui::Frame& frame, float width) override {
        if (remote_workspace_open()) peer_->draw_remote_history_or_changes(frame, width);
    }

    // Empty unless discovery, network and a signed-in account are all present, so entries vanish
    // from the list on sign-out.
    std::vector<account::view::RemoteWorkspaceEntry> remote_workspaces() const override {
        if (!discovery_ || !peer_ || !signed_in()) return {};
        return account::view::remote_workspace_entries(discovery_->view(), peer_->active_viewer_key());
    }

    // Needs only `peer_`: the other remote calls require an open workspace, but this is the one
    // that opens it.
    void open_remote_workspace(const std::string& key, const std::string& name) override {
        if (peer_) peer_->open_remote_workspace_viewer(key, name);
    }

    void close_remote_workspace() override {
        if (remote_workspace_open()) peer_->close_remote_workspace();
    }

    void draw_remote_workspace(ui::Frame& frame, ui::Rect strip, ui::Rect central, ui::WindowControl& window,
                               std::span<const window::NamedTab> tabs) override {
        if (remote_workspace_open()) peer_->draw_remote_workspace(frame, strip, central, window, tabs);
    }

    // Until the card has been drawn there is no measured height, so the whole limit is given.
    // After that a card of 348 under a limit of 600 gets 348, and one of 700 gets 600.
    float account_card_height(float limit) const override {
        return card_height_ > 0.0f ? std::min(card_height_, limit) : limit;
    }

private:
    float card_height_ = 0.0f;  // 0 until drawn
    // The journal remembers which workspaces this account shares: those whose
    // intent is to be present at the directory.
    void load_shared_choice(const account::ProductApiSession& session) {
        // Marked as loaded before the journal is read, so a missing or unreadable journal is not
        // tried again at each step. The set is cleared first too, so every early return below
        // leaves nothing shared, not the previous account's choice.
        shared_loaded_ = true;
        shared_for_ = session.account_key;
        shared_.clear();
        auto loaded = account::load_discovery_journal(journal_path_);
        auto* journal = std::get_if<account::DiscoveryJournal>(&loaded);
        if (!journal) return;
        const std::string key = account::account_key_hex(session.account_key);
        auto it = journal->accounts.find(key);
        if (it == journal->accounts.end()) return;
        for (const auto& [id, intent] : it->second.workspaces)
            if (intent.desired_state == account::DesiredState::Present) shared_.insert(id);
    }

    // Members are destroyed in reverse order of declaration, so `peer_` goes before `discovery_`,
    // and both before the runtime. Moving these declarations would change that order.
    std::unique_ptr<account::ProductLoginRuntime> runtime_;
    std::unique_ptr<account::DiscoveryHandle> discovery_;
    MakeWorkspaceNetwork make_network_;
    std::unique_ptr<WorkspaceNetwork> peer_;  // ends its links before discovery goes
    std::filesystem::path journal_path_;
    std::vector<LocalWorkspace> workspaces_;
    std::set<std::uint64_t> shared_;  // off by default: nothing is shared until the user says so
    // Tells "nothing read yet" apart from a real account key; `shared_for_` is compared only once
    // this is true.
    bool shared_loaded_ = false;
    std::array<std::uint8_t, 32> shared_for_{};
};

}  // namespace

std::unique_ptr<AccountService> make_account_service(MakeWorkspaceNetwork make_network) {
    return std::make_unique<ProductAccountService>(std::move(make_network));
}

}  // namespace vantoril::app
