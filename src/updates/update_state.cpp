/*
 * Runs checks and downloads on worker threads and folds their results into the window's
 * UpdateState. The poll first takes a report that has arrived, then starts a check if one is due;
 * a download puts its own channel in the same `worker` slot. Workers get copies of their inputs
 * and hand back one report through the shared channel, so they never touch the state itself.
 */
#include "updates/update_state.h"

namespace vantoril::updates {

void ReportChannel::send(UpdateReport report) {
    std::lock_guard lock(mutex_);
    report_ = std::move(report);
}

std::optional<UpdateReport> ReportChannel::try_take() {
    std::lock_guard lock(mutex_);
    // Moving out of an optional leaves it engaged; the exchange empties it, so a report is taken
    // once.
    return std::exchange(report_, std::nullopt);
}

UpdateState new_update_state(std::chrono::steady_clock::time_point now) {
    UpdateState state;
    state.next_check = now + kFirstCheckDelay;
    return state;
}

namespace {

void take_report(UpdateState& state) {
    if (!state.worker) return;
    std::optional<UpdateReport> report = state.worker->try_take();
    if (!report) return;
    // Frees the slot; while it is filled no new check starts.
    state.worker.reset();
    state.downloading = false;
    if (auto* checked = std::get_if<CheckedReport>(&*report)) {
        if (!checked->outcome) {
            state.error = checked->outcome.error();  // a release already known stays
        } else {
            state.error.reset();
            // An outcome without a Release clears the error but keeps a release found earlier.
            if (auto* release = std::get_if<Release>(&*checked->outcome)) state.release = std::move(*release);
        }
        return;
    }
    auto& downloaded = std::get<DownloadedReport>(*report);
    // A finished download opens the dialog whether it succeeded or failed; a check never does.
    state.dialog_open = true;
    if (downloaded.outcome) {
        state.installer = std::move(*downloaded.outcome);
        state.error.reset();
    } else {
        state.error = downloaded.outcome.error();
    }
}

}  // namespace

std::chrono::milliseconds spawn_update_worker(UpdateState& state, std::chrono::steady_clock::time_point now,
                                            UpdateWorkers& workers) {
    using namespace std::chrono;
    take_report(state);
    if (!state.worker && !state.installer && now >= state.next_check) {
        // Moved on before the thread is started, so a failed start is tried again after an hour
        // and not on the next frame.
        state.next_check = now + kCheckInterval;
        auto channel = std::make_shared<ReportChannel>();
        const bool started = workers.start_thread([channel, site = workers.site, check = workers.check,
                                                   repaint = workers.repaint] {
            channel->send(CheckedReport{check(site)});
            if (repaint) repaint();
        });
        if (started) state.worker = channel;
        else state.error = "Could not start the update check";
    }
    const auto until_check = duration_cast<milliseconds>(state.next_check - now);
    // The difference is negative when a check is overdue, for instance while a download holds the
    // slot. Both -500 ms and 250 ms become 1000 ms.
    return std::max(until_check, milliseconds(1000));
}

void start_update_download(UpdateState& state, UpdateWorkers& workers) {
    if (!state.release) return;
    state.downloading = true;
    state.error.reset();
    auto channel = std::make_shared<ReportChannel>();
    // The release is copied because the state may change while the thread runs. The cache folder
    // is looked up here, on the caller's thread.
    const bool started = workers.start_thread([channel, release = *state.release, site = workers.site,
                                               cache = workers.cache_folder ? workers.cache_folder() : std::nullopt,
                                               download = workers.download, repaint = workers.repaint] {
        channel->send(DownloadedReport{download(release, site, cache)});
        if (repaint) repaint();
    });
    if (started) {
        // The earlier thread keeps its own channel alive and can still send; nobody polls that
        // channel any more.
        state.worker = channel;  // a running check's report is dropped
    } else {
        state.downloading = false;
        state.error = "Could not start the download";
    }
}

Result<void> launch_update_installer(UpdateState& state, UpdateWorkers& workers) {
    if (!state.install_confirmed) return {};
    if (!state.installer) return fail("Verified installer is missing");
    // On failure the confirmation stays set, and another call would launch again;
    // show_installer_failure clears it.
    VANTORIL_TRY(workers.launch(*state.installer));
    state.install_confirmed = false;
    return {};
}

void show_installer_failure(UpdateState& state, const std::string& text) {
    state.install_confirmed = false;
    state.error = text;
    state.dialog_open = true;
}

}  // namespace vantoril::updates
