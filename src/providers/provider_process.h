#pragma once
// A structured-protocol provider child: its kill-on-close job, the queues of
// its pipe threads, its standard-error tail and the reply it awaits. The ACP,
// Claude and Codex clients each hold one; it is touched only on their thread.
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "platform/job.h"
#include "platform/process.h"
#include "providers/frames.h"
#include "providers/locate.h"
#include "providers/provider_io.h"

namespace vantoril::providers {

using ProcessClock = std::chrono::steady_clock;

// Serialised bytes of one message to a provider.
inline constexpr std::size_t provider_message_limit = 1048576;

class ProviderProcess {
public:
    ProviderProcess() = default;
    ProviderProcess(ProviderProcess&&) noexcept = default;
    ProviderProcess& operator=(ProviderProcess&& other) noexcept;
    ~ProviderProcess();

    // A process record over channels only, without a child (for tests and
    // for transports that are not child processes).
    static ProviderProcess over_channels(Channel<json::Value>::Sender outgoing,
                                         Channel<ProviderFrame>::Receiver incoming,
                                         std::vector<std::string> redaction_secrets = {});

    // Queues one message without waiting. A "session/load" or "thread/resume"
    // request with a numeric id makes its reply the awaited one, sent at `now`;
    // a message not queued leaves the awaited reply as it was.
    Result<void> send(json::Value message, ProcessClock::time_point now);

    // Ends the child and its job and forgets the awaited reply; idempotent.
    void terminate();

    std::optional<platform::ChildProcess> child;  // none for a process over channels
    Channel<json::Value>::Sender outgoing;
    Channel<ProviderFrame>::Receiver incoming;
    std::vector<std::string> redaction_secrets;  // the launch environment's values
    ProcessClock::time_point last_git_sweep_at{};
    std::shared_ptr<StderrTail> stderr_tail = std::make_shared<StderrTail>();
    std::shared_ptr<AwaitedReply> pending_resume_id = std::make_shared<AwaitedReply>(0);
    std::optional<ProcessClock::time_point> resume_sent_at;
    std::optional<platform::Job> job;
    bool exited = false;
};

// Starts `command` with `extra_args` in `project_dir` under the prepared launch
// environment, inside a kill-on-close job, with its pipe threads. Every
// non-empty value of `prepared` becomes a redaction secret.
Result<ProviderProcess> launch_provider_process(const Command& command, const std::vector<std::string>& extra_args,
                                                const std::string& project_dir, const platform::VariableList& prepared);
// The same with the inherited environment given: variables the child must
// not inherit are already gone from it.
Result<ProviderProcess> launch_provider_process(const Command& command, const std::vector<std::string>& extra_args,
                                                const std::string& project_dir, const platform::VariableList& prepared,
                                                const platform::VariableList& inherited);
// The same with `switches` as well: the program's own settings for the CLI
// (no secrets), set after `prepared` and never redacted.
Result<ProviderProcess> launch_provider_process(const Command& command, const std::vector<std::string>& extra_args,
                                                const std::string& project_dir, const platform::VariableList& prepared,
                                                const platform::VariableList& inherited,
                                                const platform::VariableList& switches);

}  // namespace vantoril::providers
