#include "tools/local_tool_endpoint.h"

#include <array>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "json/record.h"
#include "json/writer.h"
#include "tools/mcp_tool_lists.h"
#include "platform/environment.h"
#include "platform/loopback.h"

namespace vantoril::tools {

namespace detail {

struct ReplySlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<AppToolReply> reply;
    bool sender_gone = false;
};

struct CallQueueState {
    std::mutex mutex;
    std::deque<AppToolCall> calls;
    bool receiver_gone = false;
    bool sender_gone = false;
};

}  // namespace detail

// Open to unknown keys; the array form holds the four values in this order.
const json::RecordDesc& json_record(ToolBridgeRequest*) {
    static const json::FieldDesc fields[] = {
        json::field<&ToolBridgeRequest::token>("token"),
        json::field<&ToolBridgeRequest::request_id>("request_id"),
        json::field<&ToolBridgeRequest::tool>("tool"),
        json::field<&ToolBridgeRequest::arguments>("arguments"),
    };
    static const json::RecordDesc desc{"struct Request", fields, true};
    return desc;
}

namespace {

enum class WaitOutcome { Replied, Timeout, SenderGone };

WaitOutcome wait_for_reply(detail::ReplySlot& slot, std::chrono::milliseconds step, AppToolReply& out) {
    std::unique_lock lock(slot.mutex);
    slot.changed.wait_for(lock, step, [&] { return slot.reply.has_value() || slot.sender_gone; });
    if (slot.reply) {
        out = std::move(*slot.reply);
        return WaitOutcome::Replied;
    }
    return slot.sender_gone ? WaitOutcome::SenderGone : WaitOutcome::Timeout;
}

// Offers without waiting; false when full or the window's end is gone.
bool try_offer(detail::CallQueueState& state, AppToolCall&& call) {
    std::lock_guard lock(state.mutex);
    if (state.receiver_gone || state.calls.size() >= kToolCallQueueCapacity) return false;
    state.calls.push_back(std::move(call));
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        // Longest valid sequence at i: try lengths 1 to 4.
        size_t taken = 0;
        for (size_t n = 1; n <= 4 && i + n <= bytes.size(); ++n) {
            if (base::is_valid_utf8(bytes.substr(i, n))) {
                taken = n;
                break;
            }
        }
        if (taken == 0) {
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(bytes.substr(i, taken));
            i += taken;
        }
    }
    return out;
}

std::string hex_token(const std::array<std::uint8_t, 32>& bytes) {
    std::string token;
    token.reserve(64);
    for (auto b : bytes) token.append(fmt::format("{:02x}", b));
    return token;
}

struct ServedRequest {
    std::optional<std::string> request_id;
};

// Hands calls to the window one at a time, in the order of their turns, as
// the durable receipts expect of one endpoint.
class CallLane {
public:
    // Waits for this call's turn in steps, giving up when stopped or after `steps`.
    bool enter(std::uint64_t ticket, const std::atomic<bool>& stop, std::chrono::milliseconds step, int steps) {
        std::unique_lock lock(mutex_);
        for (int i = 0; serving_ != ticket; ++i) {
            if (stop.load() || i >= steps) return false;
            turn_.wait_for(lock, step, [&] { return serving_ == ticket; });
        }
        return true;
    }
    std::uint64_t take_ticket() {
        std::lock_guard lock(mutex_);
        return next_++;
    }
    // Ends the turn of `ticket`, whether it was entered or given up.
    void leave(std::uint64_t ticket) {
        {
            std::lock_guard lock(mutex_);
            given_up_.push_back(ticket);
            while (std::erase(given_up_, serving_) > 0) ++serving_;
        }
        turn_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ = 0;
    std::uint64_t serving_ = 0;
    std::vector<std::uint64_t> given_up_;  // turns ended before theirs came
};

// What the accept loop and every connection thread share. The call queue's
// sending end is gone once the last of them has ended.
struct BridgeServer {
    std::string token;
    std::shared_ptr<detail::CallQueueState> queue;
    std::shared_ptr<std::atomic<bool>> stop;
    BridgeServerTimings timings;
    std::function<void()> call_queued;
    CallLane lane;
    std::atomic<std::size_t> open_connections{0};

    ~BridgeServer() {
        std::lock_guard lock(queue->mutex);
        queue->sender_gone = true;
    }
};

// Steps 7 and 8 of serving one connection, in the call's turn.
Result<AppToolReply> call_window(BridgeServer& server, ToolBridgeRequest request) {
    const BridgeServerTimings& timings = server.timings;
    auto slot = std::make_shared<detail::ReplySlot>();
    AppToolCall call{std::move(request.request_id), std::move(request.tool), std::move(request.arguments),
                     ReplySender(slot)};
    if (!try_offer(*server.queue, std::move(call))) return fail("Quarryden tool queue unavailable");
    if (server.call_queued) server.call_queued();

    for (int step = 0; step < timings.wait_steps; ++step) {
        if (server.stop->load()) return fail("Provider session closed; inspect outcome before retrying");
        AppToolReply reply;
        switch (wait_for_reply(*slot, timings.wait_step, reply)) {
            case WaitOutcome::Replied: return reply;
            case WaitOutcome::SenderGone: return fail("Quarryden closed; outcome unknown");
            case WaitOutcome::Timeout: break;
        }
    }
    return fail("Tool outcome not confirmed; retry only with the SAME request ID");
}

// Steps 2 to 8 of serving one connection: the reply, or the bridge's failure text.
Result<AppToolReply> answer_connection(int fd, BridgeServer& server, ServedRequest& served) {
    const BridgeServerTimings& timings = server.timings;
    // The request line has a deadline of its own besides the per-read time-out,
    // so that a client trickling bytes cannot hold its connection open.
    auto line = VANTORIL_TRY(platform::read_line_before(fd, kBridgeRequestLineLimit + 1,
                                                        std::chrono::steady_clock::now() + timings.request_deadline));
    if (line.size() > kBridgeRequestLineLimit)
        return fail(fmt::format("refused, no effect: bridge_request_line gate limit={} actual={}",
                                kBridgeRequestLineLimit, line.size()));
    auto request = read_tool_bridge_request(line);
    if (!request) return fail("Invalid local tool request");
    served.request_id = request->request_id;
    if (!tokens_equal(request->token, server.token)) return fail("Local tool authentication failed");
    if (request->request_id.empty() || request->request_id.size() > kRequestIdLimit)
        return fail("Provide a stable request ID up to 128 bytes");

    const std::uint64_t ticket = server.lane.take_ticket();
    if (!server.lane.enter(ticket, *server.stop, timings.wait_step, timings.wait_steps)) {
        server.lane.leave(ticket);
        if (server.stop->load()) return fail("Provider session closed; inspect outcome before retrying");
        return fail("Quarryden tool queue unavailable");
    }
    auto outcome = call_window(server, std::move(*request));
    server.lane.leave(ticket);
    return outcome;
}

// How long a refused peer that is still sending has to read its reply.
constexpr std::chrono::milliseconds kReplyGrace{1000};

void write_reply(int fd, Result<AppToolReply> outcome, const std::optional<std::string>& request_id) {
    AppToolReply reply =
        outcome ? std::move(outcome).value() : make_uncommitted_tool_reply(outcome.error(), request_id);
    std::string text = json::write_compact(build_tool_reply_value(reply));
    text.push_back('\n');
    (void)platform::write_all(fd, text);
}

void serve_connection(platform::UniqueFd connection, BridgeServer& server) {
    const int fd = connection.get();
    (void)platform::set_read_timeout(fd, server.timings.read_write);
    (void)platform::set_write_timeout(fd, server.timings.read_write);
    ServedRequest served;
    auto outcome = answer_connection(fd, server, served);
    write_reply(fd, std::move(outcome), served.request_id);
    platform::close_after_reply(connection, kReplyGrace);
}

// Each connection is read on a thread of its own, so that one that sends
// nothing cannot delay another; past the bound a connection is refused at once.
void admit_connection(platform::UniqueFd connection, const std::shared_ptr<BridgeServer>& server) {
    const std::size_t open = server->open_connections.load();
    if (open >= kBridgeConnectionLimit) {
        (void)platform::set_write_timeout(connection.get(), server->timings.read_write);
        write_reply(connection.get(),
                    fail(fmt::format("refused, no effect: bridge_connections gate limit={} actual={}",
                                     kBridgeConnectionLimit, open + 1)),
                    std::nullopt);
        return;
    }
    ++server->open_connections;
    const int fd = connection.release();
    try {
        std::thread([fd, server] {
            serve_connection(platform::UniqueFd(fd), *server);
            --server->open_connections;
        }).detach();
    } catch (const std::system_error& error) {
        --server->open_connections;
        platform::UniqueFd unserved(fd);
        (void)platform::set_write_timeout(fd, server->timings.read_write);
        write_reply(fd, fail(error.what()), std::nullopt);
    }
}

void serve_local_tool_bridge(platform::LoopbackListener listener, std::shared_ptr<BridgeServer> server) {
    while (!server->stop->load()) {
        auto waiting = listener.wait_for_connection(server->timings.accept_poll);
        if (!waiting) break;
        if (!*waiting) continue;
        auto accepted = listener.accept();
        if (!accepted) break;
        if (!accepted->has_value()) continue;
        admit_connection(std::move(**accepted), server);
    }
}

}  // namespace

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        drop();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

ReplySender::~ReplySender() { drop(); }

void ReplySender::drop() {
    if (!slot_) return;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->sender_gone = true;
    }
    slot_->changed.notify_all();
    slot_.reset();
}

void ReplySender::send(AppToolReply reply) {
    if (!slot_) return;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->reply) slot_->reply = std::move(reply);
    }
    slot_->changed.notify_all();
}

ToolCallReceiver& ToolCallReceiver::operator=(ToolCallReceiver&& other) noexcept {
    if (this != &other) {
        drop();
        state_ = std::move(other.state_);
    }
    return *this;
}

ToolCallReceiver::~ToolCallReceiver() { drop(); }

void ToolCallReceiver::drop() {
    if (!state_) return;
    std::deque<AppToolCall> abandoned;
    {
        std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        abandoned.swap(state_->calls);
    }
    state_.reset();
    // The calls' reply senders drop here, outside the lock.
}

std::optional<AppToolCall> ToolCallReceiver::try_receive() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mutex);
    if (state_->calls.empty()) return std::nullopt;
    AppToolCall call = std::move(state_->calls.front());
    state_->calls.pop_front();
    return call;
}

bool ToolCallReceiver::disconnected() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->sender_gone && state_->calls.empty();
}

std::size_t drain_tool_calls(ToolCallReceiver& calls, ToolCallExecutor& executor) {
    std::size_t count = 0;
    while (auto call = calls.try_receive()) {
        executor.execute(std::move(*call));
        ++count;
    }
    return count;
}

void PendingToolExecutor::execute(AppToolCall call) {
    const AgentTool* tool = builtin_tool_table().find(call.tool);
    if (tool && tool->handler == ToolHandler::ToolList) {
        call.reply.send(kind_ == ToolSessionKind::StructuredAgent ? build_agent_mcp_tools_reply({})
                                                                  : build_session_mcp_tools_reply({}));
        return;
    }
    call.reply.send(make_tool_outcome_record(
        fail("refused, no effect: " + call.tool + " cannot be executed by this build yet")));
}

LocalToolEndpoint& LocalToolEndpoint::operator=(LocalToolEndpoint&& other) noexcept {
    if (this != &other) {
        if (stop_) stop_->store(true);
        calls = std::move(other.calls);
        stop_ = std::move(other.stop_);
    }
    return *this;
}

LocalToolEndpoint::~LocalToolEndpoint() {
    if (stop_) stop_->store(true);
    calls = ToolCallReceiver(nullptr);
}

Result<LocalToolEndpoint> start_local_tool_endpoint(EnvironmentList& environment, const BridgeServerTimings& timings,
                                                    std::function<void()> call_queued) {
    auto listener = VANTORIL_TRY(platform::LoopbackListener::bind_any_port());
    std::array<std::uint8_t, 32> random{};
    if (!platform::fill_secure_random(random)) return fail("Could not initialize local tool credentials");
    std::string token = hex_token(random);
    auto address = VANTORIL_TRY(listener.local_address());
    environment.emplace_back(providers::tool_bridge_endpoint_variable, address);
    environment.emplace_back(providers::tool_bridge_token_variable, token);
    auto program = VANTORIL_TRY(platform::current_program_path());
    environment.emplace_back(providers::tool_bridge_executable_variable, lossy_utf8(program));

    auto server = std::make_shared<BridgeServer>();
    server->token = std::move(token);
    server->queue = std::make_shared<detail::CallQueueState>();
    server->stop = std::make_shared<std::atomic<bool>>(false);
    server->timings = timings;
    server->call_queued = std::move(call_queued);
    LocalToolEndpoint endpoint(ToolCallReceiver(server->queue), server->stop);
    std::thread(serve_local_tool_bridge, std::move(listener), std::move(server)).detach();
    return endpoint;
}

Result<providers::ToolBridge> read_tool_endpoint_environment() {
    auto endpoint = platform::get_env(providers::tool_bridge_endpoint_variable);
    if (!endpoint || !base::is_valid_utf8(*endpoint)) return fail("Launch this agent from Quarryden to use app tools");
    auto token = platform::get_env(providers::tool_bridge_token_variable);
    if (!token || !base::is_valid_utf8(*token)) return fail("Missing Quarryden session credential");
    auto executable = platform::get_env(providers::tool_bridge_executable_variable);
    return providers::ToolBridge{executable.value_or(std::string()), std::move(*endpoint), std::move(*token)};
}

bool tokens_equal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Result<ToolBridgeRequest> read_tool_bridge_request(std::string_view line) {
    return json::read_from_bytes<ToolBridgeRequest>(line);
}

}  // namespace vantoril::tools
