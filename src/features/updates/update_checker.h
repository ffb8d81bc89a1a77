#pragma once
// What the window asks of the update checker.
#include <string>

#include "base/result.h"
#include "ui/geometry.h"

namespace vantoril::ui {
class Frame;
class RepaintScheduler;
}

namespace vantoril::app {

// Update checker: the release feed, installer download and the update dialog.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    virtual void frame_step(ui::RepaintScheduler& repaint) = 0;
    // Starts an installer prepared for installation on exit; success when
    // started or when none was prepared.
    virtual Result<void> launch_installer_on_exit() = 0;
    // Clears the install-on-exit request and shows the failure in the update dialog.
    virtual void show_installer_failure(const std::string& text) = 0;
    // The title bar's update button and dialog; true in the frame in which
    // the user confirmed the installation.
    virtual bool draw_title_bar_control(ui::Frame&, ui::Rect /*title_bar*/) { return false; }
};

}  // namespace vantoril::app
