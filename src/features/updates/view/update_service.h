#pragma once
// The window's update checker: the signed release feed, the verified
// installer download and the title bar's update button and dialog.
#include <memory>

#include "features/updates/update_checker.h"
#include "updates/update_state.h"

namespace vantoril::app {

class UpdateService final : public UpdateChecker {
public:
    explicit UpdateService(updates::UpdateSite site);
    ~UpdateService() override;

    void frame_step(ui::RepaintScheduler& repaint) override;
    Result<void> launch_installer_on_exit() override;
    void show_installer_failure(const std::string& text) override;
    bool draw_title_bar_control(ui::Frame& frame, ui::Rect title_bar) override;

    updates::UpdateState& state() { return state_; }

private:
    struct Waker;
    std::shared_ptr<Waker> waker_;  // shared with the workers, which may outlive the window
    updates::UpdateWorkers workers_;
    updates::UpdateState state_;
};

std::unique_ptr<UpdateChecker> make_update_service();

}  // namespace vantoril::app
