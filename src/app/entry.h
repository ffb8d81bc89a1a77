#pragma once
// Process entry: reads the command line and runs exactly one mode.
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/environment.h"

namespace vantoril::app {

struct WindowOptions {
    std::string title;
    float width = 1380.0f;
    float height = 850.0f;
    float min_width = 960.0f;
    float min_height = 600.0f;
    bool fullscreen = false;
    std::string settled_file;  // see ui::NativeOptions
    std::string frames_file;   // see ui::NativeOptions
};

// The modes the entry can hand over to. Each is one interface so that a mode's
// own subsystem can be built and tested alone.
class EntryModes {
public:
    virtual ~EntryModes() = default;
    virtual Result<void> parse_candidate_profile(std::span<const std::string> args) = 0;
    virtual bool candidate_profile_active() = 0;
    virtual Result<void> run_mcp_server() = 0;
    virtual Result<void> run_tool_client(std::span<const std::string> args_after_option) = 0;
    virtual Result<void> verify_codex() = 0;
    // The session id created by the Kiro check.
    virtual Result<std::string> verify_kiro_acp() = 0;
    // The ten diagnosis lines, each ending in a line feed.
    virtual Result<std::string> diagnose_providers() = 0;
    // Runs the window until it closes.
    virtual Result<void> run_window(const WindowOptions& options) = 0;
    virtual bool smoke_passed() = 0;
};

using EnvLookup = platform::EnvLookup;

// Runs the entry and returns the process exit code.
int run_entry(std::span<const std::string> args, EntryModes& modes, const EnvLookup& env,
              std::ostream& out, std::ostream& err);

// Window size from QUARRYDEN_SMOKE_WIDTH / _HEIGHT: a whole decimal float, else the default.
float smoke_dimension(const std::optional<std::string>& value, float fallback);

// The smoke options whose run must set the pass flag.
bool has_smoke_option(std::span<const std::string> args);

// The modes as built in this program.
EntryModes& program_modes();

}  // namespace vantoril::app
