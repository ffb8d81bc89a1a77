/*
 * Turns the command line into one call on EntryModes and its result into an exit code. The
 * candidate profile is parsed first because later checks ask whether it is active. Then the modes
 * without a window are tried in a fixed order, and the first match returns, so the window runs
 * only when none was asked for. Exit code 2 means that the arguments were refused, 1 that a mode
 * failed, and 0 success.
 */
#include "app/entry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>

#include "platform/environment.h"

namespace vantoril::app {
namespace {

// Compares whole arguments: "--smoke-check=1" does not count as "--smoke-check".
bool contains(std::span<const std::string> args, std::string_view option) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == option; });
}

constexpr const char* kCodexPass =
    "CODEX_HANDSHAKE_PASS: actual installed provider initialized; no thread or model turn started\n";

}  // namespace

float smoke_dimension(const std::optional<std::string>& value, float fallback) {
    if (!value || value->empty() || !base::is_valid_utf8(*value)) return fallback;
    const std::string& text = *value;
    // Decimal only: no leading blanks, no hexadecimal forms.
    if (std::isspace(static_cast<unsigned char>(text.front()))) return fallback;
    if (text.find_first_of("xXpP") != std::string::npos) return fallback;
    char* end = nullptr;
    float parsed = std::strtof(text.c_str(), &end);
    // The whole text must be used up. "12a" parses as 12 but leaves "a", so the fallback is
    // returned.
    if (end != text.c_str() + text.size()) return fallback;
    return parsed;
}

// --demo-smoke is not in this list, so a demo run's exit code does not depend on smoke_passed().
bool has_smoke_option(std::span<const std::string> args) {
    static constexpr std::string_view kSmoke[] = {
        "--smoke-check",      "--plugin-smoke",           "--manager-smoke",          "--conversation-smoke",
        "--coordination-smoke", "--acp-conversation-smoke", "--provider-library-smoke",
    };
    for (auto option : kSmoke)
        if (contains(args, option)) return true;
    return false;
}

int run_entry(std::span<const std::string> args, EntryModes& modes, const EnvLookup& env,
              std::ostream& out, std::ostream& err) {
    if (auto parsed = modes.parse_candidate_profile(args); !parsed) {
        err << parsed.error() << '\n';
        return 2;
    }
    if (contains(args, "--demo-smoke") && !modes.candidate_profile_active()) {
        err << "--demo-smoke requires --candidate-profile-root with an isolated directory\n";
        return 2;
    }
    // This option and --quarryden-tool count only as the first argument after the program name;
    // the options checked with contains() may stand anywhere.
    if (args.size() >= 2 && args[1] == "--mcp-server") {
        auto result = modes.run_mcp_server();
        if (!result) {
            err << result.error() << '\n';
            return 1;
        }
        return 0;
    }
    if (args.size() >= 2 && args[1] == "--quarryden-tool") {
        // Drops the program name and the option itself: "app --quarryden-tool list x" passes on
        // "list" and "x".
        auto result = modes.run_tool_client(args.subspan(2));
        if (!result) {
            err << result.error() << '\n';
            return 1;
        }
        return 0;
    }
    if (contains(args, "--verify-codex")) {
        auto result = modes.verify_codex();
        if (!result) {
            err << "CODEX_HANDSHAKE_FAILED: " << result.error() << '\n';
            return 1;
        }
        out << kCodexPass;
        return 0;
    }
    if (contains(args, "--verify-kiro-acp")) {
        auto result = modes.verify_kiro_acp();
        if (!result) {
            err << "KIRO_ACP_HANDSHAKE_FAILED: " << result.error() << '\n';
            return 1;
        }
        out << "KIRO_ACP_HANDSHAKE_PASS: GUI-owned provider initialized and created session " << result.value()
            << "; no model turn started\n";
        return 0;
    }
    if (contains(args, "--diagnose-providers")) {
        auto lines = modes.diagnose_providers();
        if (!lines) {
            err << lines.error() << '\n';
            return 1;
        }
        out << lines.value();
        return 0;
    }

    WindowOptions options;
    options.width = smoke_dimension(env("QUARRYDEN_SMOKE_WIDTH"), 1380.0f);
    options.height = smoke_dimension(env("QUARRYDEN_SMOKE_HEIGHT"), 850.0f);
    options.title = modes.candidate_profile_active() ? "Brinmarsh Vantoril \u2014 isolated candidate"
                                                     : "Brinmarsh Vantoril";
    options.fullscreen = contains(args, "--demo-smoke");
    options.settled_file = env("VANTORIL_TEST_SETTLED_FILE").value_or("");
    options.frames_file = env("VANTORIL_TEST_FRAMES_FILE").value_or("");
    auto result = modes.run_window(options);
    // A window that failed says why, also in a smoke run.
    if (!result) {
        err << "Error: " << result.error() << '\n';
        return 1;
    }
    // Asked only after the window has closed without an error, since the smoke run happens inside
    // it.
    if (has_smoke_option(args) && !modes.smoke_passed()) return 1;
    return 0;
}

}  // namespace vantoril::app
