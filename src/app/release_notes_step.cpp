// The "What's new" window of the frame: the releases to list, its title and
// what its buttons do.
#include "app/app_state.h"
#include "features/updates/release_notes.h"

namespace vantoril::app {

void AppState::draw_release_notes(ui::Frame& frame, ui::Rect screen) {
    storage::Settings& settings = services.settings->settings();
    const std::vector<const window::Release*> shown = window::release_notes_shown(window, settings.release_notes_seen);
    window::view::ReleaseNotesModel model;
    model.title = window::release_notes_title(shown, window.release_notes_show_all);
    model.releases = shown;
    model.showing_all = window.release_notes_show_all;
    const window::view::ReleaseNotesActions acts = view_->draw_release_notes(frame, screen, model);
    if (acts.show_all) window.release_notes_show_all = true;
    if (acts.got_it || acts.closed) window::acknowledge_release_notes(window, settings, settings_saver(), status_message);
}

}  // namespace vantoril::app
