#pragma once
// The title bar's update button and the "Update Polvane" dialog.
#include <string_view>

#include "ui/geometry.h"
#include "updates/update_state.h"

namespace vantoril::ui {
class Frame;
}

namespace vantoril::updates::view {

inline constexpr std::string_view kDialogTitle = "Update Polvane";
inline constexpr std::string_view kDownloadingLabel = "Downloading update\u2026";
inline constexpr std::string_view kDownloadingNote = "Downloading and verifying the installer. You can keep working.";
inline constexpr std::string_view kInstallWarning =
    "Installation will close Polvane and stop its local agents and application connections. Save your work before "
    "continuing.";
inline constexpr std::string_view kDownloadButton = "Download update";
inline constexpr std::string_view kInstallButton = "Close Polvane and install";
inline constexpr std::string_view kLaterButton = "Later";
inline constexpr float kButtonRightGap = 260.0f;  // from the bar's right edge: clear of the counters

// What the user pressed. The view starts no thread: the update service, which
// holds the workers, starts the download in the same frame.
struct UpdateUiActions {
    bool confirmed = false;       // "Close Polvane and install" in this frame
    bool start_download = false;  // "Download update" in this frame
};

// The button's label, or none while no release is known.
std::optional<std::string> update_button_label(const UpdateState& state);

// Draws the button in the title bar and, while open, the dialog.
UpdateUiActions update_status_ui(ui::Frame& frame, UpdateState& state, ui::Rect title_bar);

}  // namespace vantoril::updates::view
