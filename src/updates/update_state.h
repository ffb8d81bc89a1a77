#pragma once
// The window's update state: checks due 8 seconds after start and then
// hourly until an installer is downloaded, each check and download on a
// short-lived thread that sends one report.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "updates/feed.h"
#include "updates/installer.h"

namespace vantoril::updates {

inline constexpr std::chrono::seconds kFirstCheckDelay{8};
inline constexpr std::chrono::seconds kCheckInterval{3600};

struct CheckedReport {
    Result<CheckOutcome> outcome;
};
struct DownloadedReport {
    Result<VerifiedInstaller> outcome;
};
using UpdateReport = std::variant<CheckedReport, DownloadedReport>;

// One report from one worker.
class ReportChannel {
public:
    void send(UpdateReport report);
    std::optional<UpdateReport> try_take();

private:
    std::mutex mutex_;
    std::optional<UpdateReport> report_;
};

struct UpdateState {
    std::shared_ptr<ReportChannel> worker;
    std::optional<Release> release;
    std::optional<VerifiedInstaller> installer;  // the verified installer's path, size and digest
    std::optional<std::string> error;
    std::chrono::steady_clock::time_point next_check;
    bool install_confirmed = false;
    bool dialog_open = false;
    bool downloading = false;
};

UpdateState new_update_state(std::chrono::steady_clock::time_point now);

// What the workers need from outside: where to fetch, where to keep the
// installer, how to start a thread (false when it cannot) and how to ask the
// window to repaint.
struct UpdateWorkers {
    UpdateSite site;
    std::function<std::optional<std::filesystem::path>()> cache_folder;
    std::function<bool(std::function<void()>)> start_thread;
    std::function<void()> repaint;
    std::function<Result<CheckOutcome>(const UpdateSite&)> check = check_for_update;
    std::function<Result<VerifiedInstaller>(const Release&, const UpdateSite&,
                                            const std::optional<std::filesystem::path>&)>
        download = download_update_installer;
    std::function<Result<void>(const VerifiedInstaller&)> launch = launch_verified_installer;
};

// The per-frame poll: takes a report that has arrived and starts a due
// check. Returns how long until the window should look again (at least 1 s).
std::chrono::milliseconds spawn_update_worker(UpdateState& state, std::chrono::steady_clock::time_point now,
                                            UpdateWorkers& workers);

// The dialog's "Download update": replaces any running check.
void start_update_download(UpdateState& state, UpdateWorkers& workers);

// Starts the verified installer when the installation was confirmed.
Result<void> launch_update_installer(UpdateState& state, UpdateWorkers& workers);
// A failed start: the dialog shows it, the installer stays ready.
void show_installer_failure(UpdateState& state, const std::string& text);

}  // namespace vantoril::updates
