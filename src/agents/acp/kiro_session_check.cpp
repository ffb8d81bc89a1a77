#include "agents/acp/kiro_session_check.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "agents/acp/acp_conversation.h"
#include "providers/locate.h"

namespace vantoril::agents {

namespace {

// The least conversation console the check needs: its ACP runtime and the
// one-time request to open a session once the runtime is ready.
struct VerificationConsole {
    std::string title;
    std::optional<AcpConversation> runtime;
    bool startup_failed = false;
    bool session_requested = false;
    bool wants_session = false;

    // One step of the start-up: the poll, then the one-time session request.
    void advance() {
        if (!runtime) return;
        run_acp_conversation(*runtime);
        if (wants_session && !session_requested && runtime->initialized && !runtime->busy &&
            runtime->pending_requests.empty() && !runtime->session_id) {
            session_requested = true;
            if (auto created = create_acp_session(*runtime); !created) runtime->display.last_error = created.error();
        }
        if (runtime->process.exited) startup_failed = true;
    }
    std::string status_and_stderr() const {
        return runtime ? runtime->display.last_error + "\n" + read_acp_provider_stderr(*runtime) : std::string();
    }
};

}  // namespace

Result<std::string> verify_kiro_acp_handshake() {
    auto command = providers::locate_provider_cli(providers::ProviderCli::KiroCli);
    if (!command) return fail("Kiro CLI not found");
    std::error_code error;
    auto directory = std::filesystem::current_path(error);
    if (error) return fail(error.message());

    // The check's deadline starts before the conversation's own initialize
    // timer, so that at the limit the check's sentence is the one given.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    VerificationConsole console;
    console.title = "Kiro verification";
    auto started = start_acp_conversation(*command, providers::path_text(directory), AcpProvider::Kiro, {});
    if (started) console.runtime.emplace(std::move(*started));
    else console.startup_failed = true;
    console.wants_session = true;

    while (true) {
        if (Clock::now() > deadline)
            return fail("GUI-owned handshake/session setup timed out: " + console.status_and_stderr());
        console.advance();
        if (console.runtime && console.runtime->session_id && !console.runtime->busy &&
            !console.runtime->active_turn && console.runtime->pending_requests.empty()) {
            std::string id = *console.runtime->session_id;
            stop_acp_session(*console.runtime);
            return id;
        }
        if (console.startup_failed) {
            if (!console.runtime) return fail("ACP startup failed");
            return fail(console.status_and_stderr());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace vantoril::agents
