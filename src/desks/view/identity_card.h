#pragma once
// The agent's identity card, the first card of its inspector: avatar, provider
// badge and name (an inline rename field when the host offers one), status
// and session actions, Retire with the plan-limit gauges under it, and the
// provider's update status and output. The card only records requests.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.h"
#include "core/inspector_card.h"

struct ImDrawList;

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr std::string_view kIdentityCardId = "inspector-identity-card";
// The provider's status under the header: small text wrapped to the card's
// width, this many rows shown; a longer text scrolls within them.
inline constexpr float kProviderStatusSize = 11.0f;
inline constexpr int kProviderStatusRows = 2;

struct IdentityCardInputs {
    const IdentityCardView* view = nullptr;
    std::string* pending_name = nullptr;     // absent: the name is a read-only label
    bool name_read_only = false;             // the field stays, with its focus, but its text cannot change
    IdentityCardRequests* requests = nullptr;
    const providers::ProviderControls* controls = nullptr;  // the provider view's maintenance state, if any
    ProviderControlRequests* control_requests = nullptr;    // set with `controls`
    // The account picker at the given width; absent without a provider view.
    std::function<void(float)> account_picker;
    std::vector<PlanGauge> plan_gauges;      // under Retire
    // Paints the avatar into a 40 × 40 rectangle.
    std::function<void(ImDrawList&, ui::Rect)> avatar;
};

// Draws at the cursor, `width` wide (the available width when not positive); the card's rectangle.
ui::Rect draw_identity_card(ui::Frame& frame, std::string_view id, const IdentityCardInputs& in, float width = 0.0f);

// The status icon and word: `word`, else the state's own.
void draw_status_indicator(ui::Frame& frame, IdentityState state, std::string_view word = {});
// The "Provider update output" section's body: "Cancel update" while it can
// cancel, then the output in a scroll area as high as it, at most 140 points.
void draw_provider_update_output(ui::Frame& frame, const providers::ProviderControls& c, ProviderControlRequests& r);
// The Retire button; true when clicked.
bool draw_retire_button(ui::Frame& frame, bool enabled);

}  // namespace vantoril::window::view
