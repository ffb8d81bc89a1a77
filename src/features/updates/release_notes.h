#pragma once
// The program's built-in release notes, the choice of those to show and what
// the notes window's buttons do.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "storage/settings.h"
#include "core/window_state.h"
#include "commands/workspace_actions.h"

namespace vantoril::window {

inline constexpr std::string_view kCurrentReleaseVersion = "0.1.4";

struct Release {
    std::string_view version;
    std::string_view date;  // YYYY-MM-DD
    std::span<const std::string_view> notes;
};

// The releases newer than `seen`, newest first; all of them when `seen` is no
// semantic version, none of those whose own version is not one.
std::vector<const Release*> release_notes_newer_than(std::string_view seen);

// Whether the window opens at start-up for this stored seen version.
bool release_notes_due(std::string_view seen);

// What the window lists: every release, or those newer than the seen one;
// once none is newer (the sidebar reopens the notes), this version's.
std::vector<const Release*> release_notes_shown(const WindowState& window, std::string_view seen);

// "What's new in Polvane 0.1.4" for one new release, else without a version.
std::string release_notes_title(std::span<const Release* const> shown, bool show_all);

// "Got it" or the close box: closes the window and marks this version as
// seen, saving only when that changed it. A failed save keeps the window
// closed and reports in `status`; the seen version goes back.
void acknowledge_release_notes(WindowState& window, storage::Settings& settings, const SaveSettings& save,
                               std::string& status);

}  // namespace vantoril::window
