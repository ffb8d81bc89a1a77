#pragma once
// The "What's new" window: the chosen releases' notes and the buttons that
// acknowledge them or list every release.
#include <span>
#include <string>

#include "ui/geometry.h"
#include "features/updates/release_notes.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr float kReleaseNotesWidth = 560.0f;
inline constexpr std::string_view kNoReleaseNotes = "No release notes are available for this version.";
inline constexpr std::string_view kGotIt = "Got it";
inline constexpr std::string_view kShowAllReleases = "Show all releases";

struct ReleaseNotesModel {
    std::string title;
    std::span<const Release* const> releases;
    bool showing_all = false;
};

struct ReleaseNotesActions {
    bool got_it = false;
    bool show_all = false;
    bool closed = false;  // the close box
};

// The window over `screen`, at most 80% of its height tall.
ReleaseNotesActions draw_release_notes_window(ui::Frame& frame, ui::Rect screen, const ReleaseNotesModel& model);

}  // namespace vantoril::window::view
