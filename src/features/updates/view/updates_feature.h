#pragma once
// The updates feature: the update checker's step of the frame and the
// "What's new" window over the page while it is open.
#include <functional>
#include <string>

#include "core/registry.h"
#include "core/window_state.h"
#include "features/updates/update_checker.h"
#include "features/updates/view/release_notes_window.h"
#include "storage/settings.h"

namespace vantoril::app {

// What the "What's new" window works on, read fresh each frame.
struct UpdatesContext {
    storage::Settings* settings = nullptr;
    window::WindowState* window = nullptr;
    std::string* status = nullptr;  // the window's status line
    window::SaveSettings save;  // empty: the releases seen are not saved
    // Draws the window over `screen` and reports what the user did.
    std::function<window::view::ReleaseNotesActions(ui::Frame&, ui::Rect screen,
                                                    const window::view::ReleaseNotesModel&)>
        draw_window;
};

// `checker` and `registry` outlive the registration.
void register_updates(core::Registry& registry, UpdateChecker& checker, std::function<UpdatesContext()> context);

}  // namespace vantoril::app
