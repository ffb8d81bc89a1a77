#pragma once
// Scripted smoke runs: one screenshot under target/, a verdict, then close.
#include <chrono>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

namespace vantoril::ui {
class Frame;
}

namespace vantoril::app {

// The process-wide pass flag, read by the process entry after the window closed.
bool smoke_pass_flag();
void set_smoke_pass_flag();

// The screenshot file of a run with these arguments.
std::string smoke_screenshot_file(std::span<const std::string> args);

struct SmokeConditions {
    bool terminal = false;
    bool conversation = false;
    bool acp = false;
    bool managers = false;
    bool providers = false;
    bool coordination = false;
    bool plugin = false;
};

enum class SmokeVerdict { Pending, Pass, Fail };

// Whether the run's own condition holds: `conversation` does not count in
// coordination and plugin runs.
bool smoke_conditions_met(const SmokeConditions& c, std::span<const std::string> args);
// Seconds after which a run that has not passed fails.
long smoke_time_limit_seconds(std::span<const std::string> args);

// The verdict after `elapsed` since the run started (not for demo runs).
SmokeVerdict smoke_verdict(const SmokeConditions& c, std::span<const std::string> args,
                           std::chrono::steady_clock::duration elapsed);

std::string smoke_pass_line(const SmokeConditions& c);

struct SmokeRunState {
    std::chrono::steady_clock::time_point started_at;
    bool screenshot_requested = false;
};

// One frame of the smoke step. Writes screenshots, prints the verdict to
// `out`/`err` and sends the close command when the run is over.
void smoke_frame_step(SmokeRunState& run, ui::Frame& frame, std::span<const std::string> args,
                      const SmokeConditions& conditions, const std::string& status_message, std::ostream& out,
                      std::ostream& err);

// One frame of the smoke step in a demo run: a screenshot 1.5 s after the
// demo's latest step (none while an outside recorder films the window), each
// written over the one before; never a verdict.
void demo_screenshot_step(SmokeRunState& run, ui::Frame& frame, std::span<const std::string> args,
                          std::optional<std::chrono::steady_clock::time_point> demo_started_at, bool recording,
                          std::ostream& err);

}  // namespace vantoril::app
