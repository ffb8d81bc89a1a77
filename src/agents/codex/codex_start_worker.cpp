#include "agents/codex/codex_start_worker.h"

#include <exception>
#include <utility>

namespace vantoril::agents {

void run_codex_session_start_worker(CodexSessionStartJob job) {
    CodexStartOutcome started = start_codex_session(job.launch, job.working_directory, job.environment,
                                                    std::move(job.catalogue_tools));
    (void)job.outcome.offer(std::move(started));
}

CodexSessionStart::CodexSessionStart(std::function<void(CodexStartChannel::Sender)> body) {
    auto [sender, receiver] = CodexStartChannel::make(0);
    receiver_ = std::move(receiver);
    thread_ = std::thread([body = std::move(body), sender = std::move(sender)]() mutable {
        // A body that throws ends without an outcome: the owner reads that as a lost start.
        try {
            body(std::move(sender));
        } catch (const std::exception&) {
        }
    });
}

std::unique_ptr<CodexSessionStart> CodexSessionStart::begin(providers::Command launch, std::string working_directory,
                                                            platform::VariableList environment,
                                                            std::vector<json::Value> catalogue_tools) {
    return std::make_unique<CodexSessionStart>(
        [launch = std::move(launch), directory = std::move(working_directory), environment = std::move(environment),
         tools = std::move(catalogue_tools)](CodexStartChannel::Sender sender) mutable {
            run_codex_session_start_worker(
                {std::move(sender), std::move(launch), std::move(directory), std::move(environment), std::move(tools)});
        });
}

CodexSessionStart::~CodexSessionStart() {
    receiver_.close();
    if (thread_.joinable()) thread_.join();
}

std::optional<CodexStartOutcome> CodexSessionStart::poll() {
    auto polled = receiver_.poll();
    if (polled.item) return std::move(polled.item);
    if (!polled.closed) return std::nullopt;
    return CodexStartOutcome(fail(std::string(codex_startup_disconnected)));
}

}  // namespace vantoril::agents
