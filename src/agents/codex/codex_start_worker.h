#pragma once
// The Codex start off the window thread: a thread of its own launches the
// app-server and sends its one outcome, the running session or a failure
// sentence, over a channel the owner polls. The owner joins the thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agents/codex/codex_session.h"
#include "base/result.h"
#include "json/value.h"
#include "platform/process.h"
#include "providers/locate.h"
#include "providers/provider_io.h"

namespace vantoril::agents {

inline constexpr std::string_view codex_startup_disconnected = "Conversation startup disconnected";

using CodexStartOutcome = Result<std::unique_ptr<CodexSession>>;
using CodexStartChannel = providers::Channel<CodexStartOutcome>;

// What one start needs, owned by its thread until the single send.
struct CodexSessionStartJob {
    CodexStartChannel::Sender outcome;
    providers::Command launch;
    std::string working_directory;
    platform::VariableList environment;
    std::vector<json::Value> catalogue_tools;  // offered to each thread as dynamic tools
};

// The thread body: starts the session once and sends the outcome; a receiver
// that is gone drops it (a session then ends with its own teardown).
void run_codex_session_start_worker(CodexSessionStartJob job);

// The receiving end and the thread of one start.
class CodexSessionStart {
public:
    // Runs `body` on a new thread with the sending end; the channel closes
    // when the body lets go of it, sent or not.
    explicit CodexSessionStart(std::function<void(CodexStartChannel::Sender)> body);
    static std::unique_ptr<CodexSessionStart> begin(providers::Command launch, std::string working_directory,
                                                    platform::VariableList environment,
                                                    std::vector<json::Value> catalogue_tools);
    CodexSessionStart(const CodexSessionStart&) = delete;
    CodexSessionStart& operator=(const CodexSessionStart&) = delete;
    // Drops the receiving end (an outcome still to come is discarded) and joins,
    // so a session started after all is torn down before its console is gone.
    ~CodexSessionStart();

    // Never waits: none while the worker is still starting; then its outcome
    // once, or "Conversation startup disconnected" when it ended without one.
    std::optional<CodexStartOutcome> poll();

private:
    CodexStartChannel::Receiver receiver_;
    std::thread thread_;
};

}  // namespace vantoril::agents
