#pragma once
// The providers feature: the application settings page, with the product
// account card at its top, the providers' part below and the registered
// settings sections within it, and the frame step that collects the CLIs'
// version checks and installer runs.
#include <functional>
#include <string>
#include <vector>

#include "commands/workspace_actions.h"
#include "core/registry.h"
#include "core/window_state.h"
#include "desks/desks.h"
#include "features/providers/provider_settings.h"
#include "storage/settings.h"
#include "ui/geometry.h"

namespace vantoril::app {

// What the settings page works on, read fresh each frame.
struct ProvidersContext {
    storage::Settings* settings = nullptr;
    window::WindowState* window = nullptr;
    Desks* desks = nullptr;
    std::string* status = nullptr;  // the window's status line
    window::SaveSettings save;  // empty: the store is not writable
    // The workspace actions' view of the window over `desks`, which outlives it.
    std::function<window::WorkspaceEditor(const DeskFacts& desks)> editor;
    // Draws the product account card at the top of `page` and returns the part
    // left for the providers; empty: there is no account card.
    std::function<ui::Rect(ui::Frame&, ui::Rect page)> draw_account;
    // "Use this provider": fills the launch window from the located CLI and shows it.
    std::function<void(const window::LocatedProvider&)> use_provider;
    // The page without the providers' part; false: it has nothing to draw.
    std::function<bool(ui::Frame&, ui::Rect page)> draw_without_providers;
};

// A sign-in terminal would pass a limit: 32 live processes (running terminal
// desks, pending starts, agents not exited) or 64 retained terminals (desks,
// exited or not, and pending starts), counted before it opens.
bool sign_in_capacity_reached(const DeskFacts& desks);
// The names a new terminal of the workspace may not take: its terminal desks'
// and its pending starts'.
std::vector<std::string> terminal_names_in_workspace(const DeskFacts& desks, storage::WorkspaceId workspace);

// Registers the application settings page and the providers' checks of the
// frame. `providers` and `registry` outlive the registration.
void register_providers(core::Registry& registry, ProviderSettings* providers,
                        std::function<ProvidersContext()> context);

}  // namespace vantoril::app
