/*
 * Runs the product login behind the account interface. Starting it assembles a configuration and a
 * set of services and hands both to a login runtime, which the frame step then polls and the
 * sign-in, status and drawing methods share. Until that runtime exists those methods do nothing
 * and the signed-in answer is false.
 */
#include "app/account_service.h"

#include <imgui.h>

#include "account/login_runtime.h"
#include "account/view/account_panel.h"
#include "ui/frame.h"
#include "ui/repaint.h"
#include "window/view/panel.h"

#ifndef VANTORIL_PRODUCT_ISSUER
#define VANTORIL_PRODUCT_ISSUER ""
#endif
#ifndef VANTORIL_PRODUCT_CLIENT_ID
#define VANTORIL_PRODUCT_CLIENT_ID "polvane"
#endif
#ifndef VANTORIL_PRODUCT_ENVIRONMENT
#define VANTORIL_PRODUCT_ENVIRONMENT "production"
#endif

namespace vantoril::app {
namespace {

using namespace std::chrono_literals;

class ProductAccountService final : public AccountService {
public:
    void start(const EnvLookup& env, bool workspace_scopes, const std::optional<std::string>&) override {
        // A second call returns here and leaves the running login, with its first configuration,
        // untouched.
        if (runtime_) return;
        // The account service's origin, client and environment are build
        // settings; a test may point the program at a stand-in service and its
        // certificate authority.
        std::string issuer = VANTORIL_PRODUCT_ISSUER;
        std::optional<std::string> ca_file;
        if (env) {
            // The lookup may be an empty function, hence the test around it. A variable that is
            // set replaces the built-in issuer even when its value is empty.
            if (auto test_issuer = env("VANTORIL_TEST_ACCOUNT_ISSUER")) issuer = *test_issuer;
            ca_file = env("VANTORIL_TEST_ACCOUNT_CA_FILE");
        }
        std::optional<account::ProductLoginConfig> config;
        // With an empty issuer config stays unset, yet the runtime is still created; the account
        // page then passes a null configuration to the panel.
        if (!issuer.empty()) {
            config = account::build_default_product_login_config(issuer, VANTORIL_PRODUCT_CLIENT_ID,
                                                                 VANTORIL_PRODUCT_ENVIRONMENT);
            if (workspace_scopes) {
                account::add_workspace_scopes(*config);
                account::add_session_scope(*config);
            }
        }
        account::LoginRuntimeServices services;
        services.sign_in = account::system_sign_in_services();
        // ca_file is captured by value because the factory is stored in the runtime's services and
        // can be called after this function has returned.
        services.make_token_service = [ca_file] {
            return std::make_shared<account::HttpTokenService>(account::product_http_settings(ca_file));
        };
        // Answers NativeUnavailable on every call, so the runtime never gets a native credential
        // slot from here.
        services.open_native_store = []() -> std::variant<std::shared_ptr<account::CredentialSlot>,
                                                          account::StorageStatus> {
            return account::StorageStatus::NativeUnavailable;
        };
        runtime_ = std::make_unique<account::ProductLoginRuntime>(std::move(config), std::move(services));
    }

    void frame_step(ui::RepaintScheduler& repaint) override {
        if (!runtime_) return;
        runtime_->poll();
        // Work in progress may end without any input from the user, so another frame is requested
        // to poll for its result.
        if (runtime_->operation_running() || runtime_->status().storage_pending) repaint.request_after(50ms);
    }

    bool signed_in() const override {
        return runtime_ && runtime_->status().state == account::LoginState::SignedIn;
    }

    void sign_in() override {
        if (runtime_) runtime_->sign_in();
    }

    void draw_account_page(ui::Frame& frame, ui::Rect area) override {
        if (!runtime_) return;
        frame.begin_widgets();
        window::view::PanelWindow panel("##account-page", area, ImVec2(28.0f, 24.0f));
        // The 56 is the panel's 28 of padding on both sides. An area 600 wide gives a card of 544;
        // one 1000 wide gives 944, which is capped at 760.
        ImGui::BeginChild("##account-card", ImVec2(std::min(area.width() - 56.0f, 760.0f), 0.0f), false,
                          ImGuiWindowFlags_NoBackground);
        const account::LoginStatus& status = runtime_->status();
        const account::ProductLoginConfig* config = runtime_->config() ? &*runtime_->config() : nullptr;
        const account::view::AccountPanelResult result = account::view::draw_account_panel({&status, config});
        ImGui::EndChild();
        // Applied after drawing because the panel reads status and configuration that belong to
        // the runtime, which the action may change.
        if (result.action) account::view::apply_account_action(*runtime_, *result.action);
        if (result.repaint_soon) frame.repaint().request_after(50ms);
    }

private:
    // Null until start has run; the other methods test it for that reason.
    std::unique_ptr<account::ProductLoginRuntime> runtime_;
};

}  // namespace

std::unique_ptr<AccountService> make_account_service() { return std::make_unique<ProductAccountService>(); }

}  // namespace vantoril::app
