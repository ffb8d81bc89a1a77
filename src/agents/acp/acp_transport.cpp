// The provider child of an ACP conversation and the messages written to it.
#include <filesystem>
#include <limits>

#include "agents/acp/acp_conversation.h"
#include "agents/acp/acp_wire.h"
#include "json/writer.h"
#include "platform/environment.h"
#include "providers/child_environment.h"
#include "storage/profile.h"

namespace vantoril::agents {

ProviderProcess& ProviderProcess::operator=(ProviderProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        child = std::move(other.child);
        outgoing = std::move(other.outgoing);
        incoming = std::move(other.incoming);
        redaction_secrets = std::move(other.redaction_secrets);
        last_git_sweep_at = other.last_git_sweep_at;
        stderr_tail = std::move(other.stderr_tail);
        pending_resume_id = std::move(other.pending_resume_id);
        job = std::move(other.job);
        exited = other.exited;
    }
    return *this;
}

ProviderProcess::~ProviderProcess() { terminate(); }

ProviderProcess ProviderProcess::over_channels(providers::Channel<json::Value>::Sender outgoing,
                                               providers::Channel<providers::ProviderFrame>::Receiver incoming,
                                               std::vector<std::string> redaction_secrets) {
    ProviderProcess p;
    p.outgoing = std::move(outgoing);
    p.incoming = std::move(incoming);
    p.redaction_secrets = std::move(redaction_secrets);
    p.last_git_sweep_at = Clock::now();
    return p;
}

void ProviderProcess::terminate() {
    if (job) (void)job->stop();
    if (exited) return;
    if (child && child->pid() > 0) {
        if (!child->try_wait()) child->kill();
        (void)child->wait();
    }
    // The writer thread ends once no sender is left.
    outgoing.reset();
    exited = true;
}

Result<ProviderProcess> launch_acp_provider_process(const providers::Command& launch, const std::string& project_dir,
                                                    const platform::VariableList& launch_env,
                                                    const std::vector<std::string>& extra_args) {
    auto prepared = providers::prepare_candidate_environment(launch_env);
    if (!prepared) return prepared.failure();
    std::error_code ec;
    if (!std::filesystem::is_directory(project_dir, ec)) return fail("Project folder does not exist");

    platform::SpawnRequest request;
    request.executable = launch.executable;
    request.args = launch.args;
    request.args.insert(request.args.end(), extra_args.begin(), extra_args.end());
    request.working_directory = project_dir;
    request.environment = providers::compose_child_environment(platform::current_environment(), {}, *prepared,
                                                               storage::get_active_candidate_profile() != nullptr);
    ProviderProcess p;
    auto launched = providers::launch_provider_stdio(std::move(request), p.pending_resume_id);
    if (!launched) return launched.failure();
    p.outgoing = std::move(launched->io.outgoing);
    p.incoming = std::move(launched->io.incoming);
    p.stderr_tail = std::move(launched->io.stderr_tail);
    for (const auto& [name, value] : *prepared)
        if (!value.empty()) p.redaction_secrets.push_back(value);
    p.last_git_sweep_at = Clock::now();
    p.child = std::move(launched->child);
    p.job = std::move(launched->job);
    return p;
}

std::string redact_secret_values(std::string text, const std::vector<std::string>& secrets) {
    static constexpr std::string_view mask = "[REDACTED]";
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        std::string out;
        std::size_t from = 0;
        for (std::size_t at; (at = text.find(secret, from)) != std::string::npos; from = at + secret.size()) {
            out.append(text, from, at - from);
            out.append(mask);
        }
        if (from == 0) continue;
        out.append(text, from, std::string::npos);
        text = std::move(out);
    }
    return text;
}

Result<void> send_acp_frame(ProviderConversation& c, const json::Value& message) {
    auto& p = c.process;
    if (p.exited) return fail("Provider process has exited");
    if (json::write_compact(message).size() > acp_message_limit) return fail("Request exceeds 1 MiB");
    std::uint64_t awaited = 0;
    if (const auto* method = message.find("method");
        method && method->is_string() && (method->as_string() == "session/load" || method->as_string() == "thread/resume")) {
        if (const auto* id = message.find("id"); id && id->kind() == json::Kind::Unsigned) {
            std::uint64_t n = id->as_u64();
            awaited = n == std::numeric_limits<std::uint64_t>::max() ? n : n + 1;
            p.pending_resume_id->store(awaited);
        }
    }
    if (auto offered = p.outgoing.offer(message); offered != providers::Offered::Sent) {
        if (awaited != 0) {
            std::uint64_t expected = awaited;
            p.pending_resume_id->compare_exchange_strong(expected, 0);
        }
        return fail(std::string("Provider command not queued: ") +
                    (offered == providers::Offered::Full ? "sending on a full channel" : "sending on a closed channel"));
    }
    return {};
}

Result<void> send_acp_request(AcpConversation& c, std::string_view method, json::Value params, PendingRequest kind) {
    if (c.pending_requests.size() >= acp_request_limit)
        return fail("Too many pending provider requests; wait or reconnect");
    std::uint64_t id = c.next_request_id;
    VANTORIL_TRY(send_acp_frame(c, wire::request(id, method, std::move(params))));
    c.next_request_id = id + 1;
    c.pending_requests.insert_or_assign(id, std::move(kind));
    return {};
}

void terminate_acp_provider(ProviderConversation& c) { c.process.terminate(); }

std::string read_acp_provider_stderr(const ProviderConversation& c) {
    std::string bytes = c.process.stderr_tail ? c.process.stderr_tail->text() : std::string();
    std::string text;
    if (base::is_valid_utf8(bytes)) {
        text = std::move(bytes);
    } else {
        // Each invalid byte becomes U+FFFD.
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t len = 1;
            unsigned char lead = static_cast<unsigned char>(bytes[i]);
            if (lead >= 0xF0) len = 4;
            else if (lead >= 0xE0) len = 3;
            else if (lead >= 0xC0) len = 2;
            if (len > 1 && i + len <= bytes.size() && base::is_valid_utf8(std::string_view(bytes).substr(i, len))) {
                text.append(bytes, i, len);
                i += len;
            } else if (lead < 0x80) {
                text.push_back(bytes[i++]);
            } else {
                text.append("\xEF\xBF\xBD");
                ++i;
            }
        }
    }
    return redact_secret_values(std::move(text), c.process.redaction_secrets);
}

}  // namespace vantoril::agents
