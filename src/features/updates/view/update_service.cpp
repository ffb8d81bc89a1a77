/*
 * Ties the update state to its worker threads and to the title bar view. Calls from the window
 * work on state_ and workers_, while the repaint callback given to the workers reaches the window
 * only through the shared Waker. Each frame step renews the Waker's scheduler pointer, and the
 * destructor clears it.
 */
#include "features/updates/view/update_service.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "ui/frame.h"
#include "ui/repaint.h"
#include "features/updates/view/update_banner.h"

namespace vantoril::app {

struct UpdateService::Waker {
    // Held across both the null test and the call, so the destructor waits for a wake in progress
    // and later wakes find null.
    std::mutex mutex;
    ui::RepaintScheduler* repaint = nullptr;
    void wake() {
        std::lock_guard lock(mutex);
        if (repaint) repaint->request_from_worker();
    }
};

UpdateService::UpdateService(updates::UpdateSite site)
    : waker_(std::make_shared<Waker>()), state_(updates::new_update_state(std::chrono::steady_clock::now())) {
    workers_.site = std::move(site);
    workers_.cache_folder = updates::user_cache_folder;
    workers_.start_thread = [](std::function<void()> work) {
        try {
            // Nobody joins these threads. A failure to start one becomes false instead of an
            // exception.
            std::thread(std::move(work)).detach();
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
    // Captures the shared pointer and not `this`, so a late worker still finds a live Waker.
    workers_.repaint = [waker = waker_] { waker->wake(); };
}

UpdateService::~UpdateService() {
    std::lock_guard lock(waker_->mutex);
    waker_->repaint = nullptr;
}

void UpdateService::frame_step(ui::RepaintScheduler& repaint) {
    {
        std::lock_guard lock(waker_->mutex);
        // Until the first frame step the pointer is null and a wake does nothing.
        waker_->repaint = &repaint;
    }
    repaint.request_after(updates::spawn_update_worker(state_, std::chrono::steady_clock::now(), workers_));
}

Result<void> UpdateService::launch_installer_on_exit() { return updates::launch_update_installer(state_, workers_); }

void UpdateService::show_installer_failure(const std::string& text) { updates::show_installer_failure(state_, text); }

bool UpdateService::draw_title_bar_control(ui::Frame& frame, ui::Rect title_bar) {
    const updates::view::UpdateUiActions actions = updates::view::update_status_ui(frame, state_, title_bar);
    if (actions.start_download) updates::start_update_download(state_, workers_);
    return actions.confirmed;
}

std::unique_ptr<UpdateChecker> make_update_service() {
    return std::make_unique<UpdateService>(updates::built_in_update_site());
}

}  // namespace vantoril::app
