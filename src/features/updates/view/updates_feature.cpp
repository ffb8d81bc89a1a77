/*
 * Hooks the updates feature into the frame: one step drives the checker, and one page window shows
 * the release notes while their flag is open. The context is fetched anew for each draw, and the
 * user's answers are applied after the window was drawn.
 */
#include "features/updates/view/updates_feature.h"

#include <utility>
#include <vector>

#include "features/updates/release_notes.h"
#include "ui/frame.h"

namespace vantoril::app {
namespace {

// The releases to list, the window's title and what its buttons do.
void draw_release_notes(ui::Frame& frame, ui::Rect screen, const UpdatesContext& c) {
    window::WindowState& window = *c.window;
    if (!window.release_notes_open) return;
    storage::Settings& settings = *c.settings;
    const std::vector<const window::Release*> shown = window::release_notes_shown(window, settings.release_notes_seen);
    window::view::ReleaseNotesModel model;
    model.title = window::release_notes_title(shown, window.release_notes_show_all);
    // The model only views `shown`, so that vector has to live until draw_window returns.
    model.releases = shown;
    model.showing_all = window.release_notes_show_all;
    const window::view::ReleaseNotesActions acts = c.draw_window(frame, screen, model);
    // The list was chosen above, so the full one appears with the next frame.
    if (acts.show_all) window.release_notes_show_all = true;
    // Runs after the line above: if both are reported in one frame, closing wins and show_all is
    // reset.
    if (acts.got_it || acts.closed) window::acknowledge_release_notes(window, settings, c.save, *c.status);
}

}  // namespace

void register_updates(core::Registry& registry, UpdateChecker& checker, std::function<UpdatesContext()> context) {
    // A smoke run checks for no update.
    registry.add_step({core::FramePhase::Input, 20, core::StepRule::OutsideSmokeRun}, "update checker",
                      [&checker](ui::Frame& frame) { checker.frame_step(frame.repaint()); });
    registry.add_page_window({"release notes", 10, [context = std::move(context)](ui::Frame& frame, ui::Rect screen) {
                                  draw_release_notes(frame, screen, context());
                              }});
}

}  // namespace vantoril::app
