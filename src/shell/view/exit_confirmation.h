#pragma once
// The "Stop agents and exit?" window.
#include <string_view>

namespace vantoril::ui {
class Frame;
}

namespace vantoril::window::view {

inline constexpr const char* kExitConfirmationTitle = "Stop agents and exit?";
inline constexpr const char* kExitConfirmationText =
    "Local processes and application sidecars will be stopped. Saved launch profiles, conversation references "
    "and disconnected application metadata remain.";
inline constexpr std::string_view kStoppingConnections = "Stopping application connections\u2026";

enum class ExitChoice { None, KeepWorking, StopAndExit };

// Asking: "Keep working" and "Stop and exit"; stopping: only a disabled
// "Keep working" and the stopping label.
ExitChoice draw_exit_confirmation(ui::Frame& frame, bool stopping);

}  // namespace vantoril::window::view
