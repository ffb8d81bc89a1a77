/*
 * Supplies the entry code with one object that can run each program mode, mostly by forwarding to
 * the service concerned. The window mode does more: it translates the options, prepares the logo
 * folders and builds the AppState once the native layer has a creation context. Modes share the
 * command line saved by parse_candidate_profile, so that call has to come before run_window, or
 * the AppState would receive an empty argument list.
 */
#include "app/entry.h"

#include <iostream>
#include <vector>

#include "app/app_state.h"
#include "app/composition.h"
#include "features/providers/view/provider_logos.h"
#include "devtools/smoke_run.h"
#include "platform/environment.h"
#include "ui/brand.h"
#include "ui/frame.h"

#include "agents/codex/codex_check.h"
#include "agents/acp/kiro_session_check.h"
#include "tools/mcp_server.h"
#include "tools/tool_client.h"
#include "providers/diagnosis.h"
#include "storage/profile.h"

namespace vantoril::app {
namespace {

// The program modes besides the window: each runs its service and answers
// with one sentence when that fails.
class ProgramModes final : public EntryModes {
public:
    Result<void> parse_candidate_profile(std::span<const std::string> args) override {
        // The entry hands over the whole command line here first; the window reads it later.
        args_.assign(args.begin(), args.end());
        return storage::parse_candidate_profile(args);
    }
    bool candidate_profile_active() override { return storage::get_active_candidate_profile() != nullptr; }
    Result<void> run_mcp_server() override { return tools::serve_mcp_stdio(); }
    Result<void> run_tool_client(std::span<const std::string> args) override {
        return tools::run_tool_command_line_client(args, std::cin, std::cout);
    }
    Result<void> verify_codex() override { return agents::verify_codex_handshake(); }
    Result<std::string> verify_kiro_acp() override { return agents::verify_kiro_acp_handshake(); }
    Result<std::string> diagnose_providers() override { return providers::diagnose_providers(); }
    Result<void> run_window(const WindowOptions& options) override {
        ui::NativeOptions native;
        native.title = options.title;
        native.width = options.width;
        native.height = options.height;
        native.min_width = options.min_width;
        native.min_height = options.min_height;
        native.fullscreen = options.fullscreen;
        native.settled_file = options.settled_file;
        native.frames_file = options.frames_file;
        // If the directories can't be resolved, the memory file stays unset and the window is
        // opened all the same.
        if (auto dirs = storage::resolve_program_directories())
            native.ui_memory_file = dirs->config / storage::kWindowMemoryFile;
        // Set ahead of run_native, so the folders are known before the AppState is created.
        ui::set_provider_logo_folders(provider_logo_search_folders());
        // The callback uses args_ through `this`, which stays valid because program_modes hands
        // out a static object.
        return ui::run_native(native, [this](ui::CreationContext& context) -> std::unique_ptr<ui::App> {
            return std::make_unique<AppState>(args_, platform::get_env, compose_services(), &context.fonts,
                                              make_toolkit_shell_view(), std::cout, std::cerr);
        });
    }
    bool smoke_passed() override { return smoke_pass_flag(); }

private:
    std::vector<std::string> args_;
};

}  // namespace

EntryModes& program_modes() {
    // Built on the first call and kept until the program ends, so args_ survives from one mode
    // call to the next.
    static ProgramModes modes;
    return modes;
}

}  // namespace vantoril::app
