/*
 * Runs a short Codex session as a self-test: it starts one in the current directory, polls it
 * until its state is set, then stops it. The loop ends on success, on process exit or after 15
 * seconds.
 */
#include "agents/codex/codex_check.h"

#include <filesystem>
#include <thread>

#include "agents/codex/codex_session.h"
#include "providers/locate.h"

namespace vantoril::agents {

Result<void> verify_codex_handshake() {
    auto command = providers::locate_provider_cli(providers::ProviderCli::Codex);
    if (!command) return fail("Codex not found");
    std::error_code error;
    auto directory = std::filesystem::current_path(error);
    if (error) return fail(error.message());
    auto session = VANTORIL_TRY(start_codex_session_for_check(*command, providers::path_text(directory)));
    CodexSession& codex = *session;
    auto deadline = CodexClock::now() + std::chrono::seconds(15);
    while (true) {
        if (CodexClock::now() > deadline) return fail("Handshake timed out: " + codex.last_error);
        poll_codex_session(codex);
        if (codex.state) {
            stop_codex_session(codex);
            return {};
        }
        if (codex.process.exited) return fail(codex.last_error + "\n" + read_codex_provider_stderr(codex));
        // An empty queue makes the poll return at once, so this pause keeps the loop from
        // spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vantoril::agents
