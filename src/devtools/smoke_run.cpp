/*
 * Takes a scripted run from frame to frame: it requests a screenshot, writes images that have
 * arrived, asks for the next repaint and, outside demo runs, judges the conditions against the
 * elapsed time. The verdict functions work from their arguments alone; what lasts between frames
 * is the caller's SmokeRunState and one process-wide flag. A pass sets that flag before the close
 * command goes out, because it is read after the window has closed.
 */
#include "devtools/smoke_run.h"

#include <algorithm>
#include <atomic>
#include <ostream>

#include <fmt/format.h>

#include "ui/frame.h"
#include "ui/image.h"

namespace vantoril::app {
namespace {

// Starts false and nothing here clears it, so a run that fails, or ends while still pending,
// leaves it false.
std::atomic<bool> g_smoke_pass{false};

// Compares whole arguments, so "--demo-smoke=1" does not match "--demo-smoke". The size check
// comes first because begin() + 1 is not valid on an empty span.
bool has(std::span<const std::string> args, std::string_view option) {
    // The program path is not an option.
    return args.size() > 1 && std::any_of(args.begin() + 1, args.end(), [&](const std::string& a) { return a == option; });
}

// Every screenshot that arrived this frame, written to the run's file.
void write_screenshots(ui::Frame& frame, std::span<const std::string> args, std::ostream& err) {
    for (auto& shot : frame.input().take_all<ui::ScreenshotEvent>()) {
        ui::RgbaImage image{shot.width, shot.height, std::move(shot.rgba)};
        // A failed write is reported and nothing more: neither the verdict nor the pass flag
        // depends on the file.
        if (auto written = ui::write_png_file(smoke_screenshot_file(args), image); !written)
            err << "Screenshot save failed: " << written.error() << '\n';
    }
}

}  // namespace

bool smoke_pass_flag() { return g_smoke_pass.load(); }
void set_smoke_pass_flag() { g_smoke_pass.store(true); }

// The first match in this order wins: given both --demo-smoke and --manager-smoke, the demo's file
// is used. --plugin-smoke has no name here and shares the last one. The paths are relative to the
// working directory.
std::string smoke_screenshot_file(std::span<const std::string> args) {
    if (has(args, "--demo-smoke")) return "target/quarryden-native-demo.png";
    if (has(args, "--manager-smoke")) return "target/quarryden-manager-smoke.png";
    if (has(args, "--coordination-smoke")) return "target/quarryden-coordination-smoke.png";
    if (has(args, "--provider-library-smoke")) return "target/quarryden-provider-library-smoke.png";
    if (has(args, "--acp-conversation-smoke")) return "target/quarryden-acp-conversation-smoke.png";
    if (has(args, "--conversation-smoke")) return "target/quarryden-conversation-smoke.png";
    return "target/quarryden-smoke.png";
}

// One condition is enough. With --plugin-smoke, conversation=true alone gives false, while
// plugin=true gives true.
bool smoke_conditions_met(const SmokeConditions& c, std::span<const std::string> args) {
    bool conversation_counts = c.conversation && !has(args, "--coordination-smoke") && !has(args, "--plugin-smoke");
    return c.managers || c.terminal || c.acp || c.providers || c.coordination || c.plugin || conversation_counts;
}

long smoke_time_limit_seconds(std::span<const std::string> args) { return has(args, "--plugin-smoke") ? 25 : 8; }

SmokeVerdict smoke_verdict(const SmokeConditions& c, std::span<const std::string> args,
                           std::chrono::steady_clock::duration elapsed) {
    using std::chrono::seconds;
    // Truncates to whole seconds: 1.9 s counts as 1, so a pass is possible from 2.0 s. With a
    // limit of 8, 8.9 s still counts as 8 and is pending; failure starts at 9.0 s, or at 26.0 s
    // with a limit of 25.
    auto whole_seconds = std::chrono::duration_cast<seconds>(elapsed).count();
    // Tested before the limit, so conditions that hold on a late frame, say at 12 s, still pass.
    if (whole_seconds >= 2 && smoke_conditions_met(c, args)) return SmokeVerdict::Pass;
    if (whole_seconds > smoke_time_limit_seconds(args)) return SmokeVerdict::Fail;
    return SmokeVerdict::Pending;
}

// Prints the raw flags as true or false, so conversation=true can appear even in a run where it
// did not count.
std::string smoke_pass_line(const SmokeConditions& c) {
    return fmt::format(
        "QUARRYDEN_SMOKE_PASS: GUI updated; terminal={}, conversation={}, acp={}, managers={}, providers={}, "
        "coordination={}, plugin={}\n",
        c.terminal, c.conversation, c.acp, c.managers, c.providers, c.coordination, c.plugin);
}

// Set run.started_at before the first call; a default time point would measure from the clock's
// epoch.
void smoke_frame_step(SmokeRunState& run, ui::Frame& frame, std::span<const std::string> args,
                      const SmokeConditions& conditions, const std::string& status_message, std::ostream& out,
                      std::ostream& err) {
    using std::chrono::seconds;
    auto elapsed = std::chrono::steady_clock::now() - run.started_at;
    // One screenshot, a second into the run. The verdict does not wait for
    // its image: a run may pass before the image has arrived.
    if (!run.screenshot_requested && elapsed >= seconds(1)) {
        frame.send_screenshot();
        run.screenshot_requested = true;
    }
    // Comes before the verdict, so an image that arrives in the deciding frame is still saved.
    write_screenshots(frame, args, err);
    // Keeps frames coming when there is no input; the time limit is noticed only when a frame
    // runs.
    frame.repaint().request_after(std::chrono::milliseconds(100));
    const SmokeVerdict verdict = smoke_verdict(conditions, args, elapsed);
    switch (verdict) {
        case SmokeVerdict::Pass:
            set_smoke_pass_flag();
            out << smoke_pass_line(conditions) << std::flush;
            frame.send_close();
            break;
        case SmokeVerdict::Fail:
            err << "QUARRYDEN_SMOKE_FAILED: " << status_message << '\n' << std::flush;
            frame.send_close();
            break;
        case SmokeVerdict::Pending:
            break;
    }
}

// Without a demo start time no screenshot is requested. A step at 10.0 s gets its shot on the
// first frame from 11.5 s. Nothing here clears screenshot_requested, so another shot needs the
// caller to reset it.
void demo_screenshot_step(SmokeRunState& run, ui::Frame& frame, std::span<const std::string> args,
                          std::optional<std::chrono::steady_clock::time_point> demo_started_at, bool recording,
                          std::ostream& err) {
    if (!recording && !run.screenshot_requested && demo_started_at &&
        std::chrono::steady_clock::now() - *demo_started_at >= std::chrono::milliseconds(1500)) {
        frame.send_screenshot();
        run.screenshot_requested = true;
    }
    write_screenshots(frame, args, err);
    frame.repaint().request_after(std::chrono::milliseconds(100));
}

}  // namespace vantoril::app
