#pragma once
// The product account in the window: the login runtime, started once by the
// application object and polled every frame, and the account card drawn on the
// "Application settings" page.
#include <memory>
#include <optional>
#include <string>

#include "app/entry.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
class RepaintScheduler;
}  // namespace vantoril::ui

namespace vantoril::app {

class AccountService {
public:
    virtual ~AccountService() = default;
    // Builds the login configuration and starts the runtime; once.
    // `workspace_scopes`: discovery is configured, so its scopes are asked for too.
    virtual void start(const EnvLookup& env, bool workspace_scopes, const std::optional<std::string>& profile_id) = 0;
    virtual void frame_step(ui::RepaintScheduler& repaint) = 0;
    virtual bool signed_in() const = 0;
    virtual void sign_in() = 0;
    // The account card inside the page area (window code).
    virtual void draw_account_page(ui::Frame& frame, ui::Rect area) = 0;
};

std::unique_ptr<AccountService> make_account_service();

}  // namespace vantoril::app
