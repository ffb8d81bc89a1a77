#include "app/entry.h"

#include <iostream>

#include "manager/mcp_server.h"
#include "manager/tool_client.h"
#include "providers/diagnosis.h"
#include "storage/profile.h"

namespace vantoril::app {
namespace {

// Modes whose subsystems are not part of this build refuse with one sentence.
class ProgramModes final : public EntryModes {
public:
    Result<void> parse_candidate_profile(std::span<const std::string> args) override {
        return storage::parse_candidate_profile(args);
    }
    bool candidate_profile_active() override { return storage::get_active_candidate_profile() != nullptr; }
    Result<void> run_mcp_server() override { return manager::serve_mcp_stdio(); }
    Result<void> run_tool_client(std::span<const std::string> args) override {
        return manager::run_tool_command_line_client(args, std::cin, std::cout);
    }
    Result<void> verify_codex() override { return fail("The Codex handshake check is not available in this build"); }
    Result<std::string> verify_kiro_acp() override {
        return fail("The Kiro ACP handshake check is not available in this build");
    }
    Result<std::string> diagnose_providers() override { return providers::diagnose_providers(); }
    Result<void> run_window(const WindowOptions&) override {
        return fail("the window is not available in this build");
    }
    bool smoke_passed() override { return false; }
};

}  // namespace

EntryModes& program_modes() {
    static ProgramModes modes;
    return modes;
}

}  // namespace vantoril::app
