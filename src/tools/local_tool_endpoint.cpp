#include "tools/local_tool_endpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/window_wake.h"
#include "json/record.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "tools/mcp_tool_lists.h"
#include "platform/environment.h"
#include "platform/loopback.h"

namespace vantoril::tools {

namespace detail {

// Wakes the serving loop from other threads: a reply was sent or dropped.
// Shared by the loop and every reply slot, so the descriptor outlives both.
struct LoopWaker {
    platform::UniqueFd fd{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
    void wake() const {
        const std::uint64_t one = 1;
        if (fd.valid()) (void)!::write(fd.get(), &one, sizeof one);
    }
    void drain() const {
        std::uint64_t count = 0;
        if (fd.valid()) (void)!::read(fd.get(), &count, sizeof count);
    }
};

struct CallQueueState;

struct ReplySlot {
    std::mutex mutex;
    std::optional<AppToolReply> reply;
    bool sender_gone = false;
    // The connection answered without this reply (time-out, session closed).
    bool receiver_gone = false;
    std::shared_ptr<LoopWaker> waker;
    // Under the call queue's mutex: the call went to the window, and it holds the turn.
    bool offered = false;
    bool holds_turn = false;
    std::weak_ptr<CallQueueState> queue;
};

struct CallQueueState {
    std::mutex mutex;
    std::deque<AppToolCall> calls;
    bool receiver_gone = false;
    bool sender_gone = false;
    // Checked calls waiting for their turn, oldest first. One call of the
    // endpoint is with the window at a time: when it is answered, the next
    // goes to the queue at once, so that the window can take it in the same pass.
    std::deque<std::pair<std::shared_ptr<ReplySlot>, AppToolCall>> turns;
    bool turn_taken = false;
};

}  // namespace detail

// Open to unknown keys, so a client that sends more than the four is still
// served: the request line is the bridge's own format, and the bridge ignores
// unknown keys, whatever the general record reader does for closed records.
// The array form holds the four values in this order.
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

using Clock = std::chrono::steady_clock;

// With the queue's mutex held: while no call has the turn, the oldest
// waiting one goes to the window, unless the queue is full or its window's end gone.
void offer_next(detail::CallQueueState& state) {
    if (state.turn_taken || state.turns.empty() || state.receiver_gone ||
        state.calls.size() >= kToolCallQueueCapacity)
        return;
    auto [slot, call] = std::move(state.turns.front());
    state.turns.pop_front();
    slot->offered = true;
    slot->holds_turn = true;
    state.turn_taken = true;
    state.calls.push_back(std::move(call));
}

// The call of `slot` is answered, dropped or given up: the turn passes on.
void release_turn(detail::ReplySlot& slot) {
    const auto queue = slot.queue.lock();
    if (!queue) return;
    std::lock_guard lock(queue->mutex);
    if (!slot.holds_turn) return;
    slot.holds_turn = false;
    queue->turn_taken = false;
    offer_next(*queue);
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

}  // namespace

std::string tool_token_text(const std::array<std::uint8_t, 32>& bytes) {
    std::string token;
    token.reserve(64);
    for (auto b : bytes) token.append(fmt::format("{:02x}", b));
    return token;
}

namespace {

// How long a refused peer that is still sending has to read its reply.
constexpr std::chrono::milliseconds kReplyGrace{1000};
constexpr std::size_t kReadPiece = 8192;

std::string line_refusal(std::size_t read) {
    return fmt::format("refused, no effect: bridge_request_line gate limit={} actual={}", kBridgeRequestLineLimit, read);
}

// The connection's call may have taken effect: the session stopped before its answer.
Failure session_closed() {
    return fail(FailureCode::uncertain, "Provider session closed; inspect outcome before retrying");
}

std::string reply_line(Result<AppToolReply> outcome, const std::optional<std::string>& request_id) {
    AppToolReply reply =
        outcome ? std::move(outcome).value() : make_uncommitted_tool_reply(outcome.failure(), request_id);
    const std::string text = json::write_compact(build_tool_reply_value(reply));
    return text + "\n";
}

// Reply room a drained connection keeps.
constexpr std::size_t kKeptReplyRoom = 64 * 1024;

// One open connection of the serving loop.
struct Connection {
    platform::UniqueFd fd;
    std::string input;  // read, not yet taken: the start of a request line
    bool reading = true;  // more request lines are taken
    // A request line is awaited: the first one, or the rest of one begun.
    bool line_open = true;
    Clock::time_point line_deadline, read_by;
    bool line_taken = false;  // a request line was taken
    std::size_t in_flight = 0;  // requests taken and not answered yet
    std::string output;         // reply bytes not written yet
    Clock::time_point write_by;
    // Closing: the write side is shut and the peer has until `grace_by` to hang up.
    bool closing = false;
    Clock::time_point grace_by;
};

// A checked call: waiting for its turn, then, once offered, for the window's reply.
struct LaneEntry {
    std::uint64_t connection = 0;
    ToolBridgeRequest request;
    std::shared_ptr<detail::ReplySlot> slot;  // set once its call waits for its turn
    Clock::time_point deadline;  // for the turn, then for the reply
    bool with_window = false;    // the deadline is the reply's
};

// The bridge server: every connection of an endpoint, served from one thread.
class BridgeServer {
public:
    BridgeServer(platform::LoopbackListener listener, std::string token, std::shared_ptr<detail::CallQueueState> queue,
                 std::shared_ptr<std::atomic<bool>> stop, BridgeServerTimings timings,
                 std::function<void()> call_queued, std::shared_ptr<detail::LoopWaker> waker)
        : listener_(std::move(listener)), token_(std::move(token)), queue_(std::move(queue)), stop_(std::move(stop)),
          timings_(timings), call_queued_(std::move(call_queued)), waker_(std::move(waker)) {}

    ~BridgeServer() {
        const auto waiting = take_turns();
        for (const LaneEntry& entry : lane_) abandon(entry);
        std::lock_guard lock(queue_->mutex);
        queue_->sender_gone = true;
    }

    void run() {
        while (listening_ || !connections_.empty()) {
            const Clock::time_point now = Clock::now();
            if (stop_->load() && !stopped_) stop_serving();
            advance_lane(now);
            check_timers(now);
            if (!listening_ && connections_.empty()) break;
            wait(Clock::now());
        }
    }

private:
    // ---- the loop's wait

    void wait(Clock::time_point now) {
        std::vector<pollfd> polled;
        std::vector<std::uint64_t> ids;
        polled.push_back({waker_->fd.get(), POLLIN, 0});
        if (listening_) polled.push_back({listener_.native_handle(), POLLIN, 0});
        // Without a deadline the loop sleeps until a connection, a line or its waker.
        std::optional<Clock::time_point> until;
        auto sooner = [&](Clock::time_point t) { until = until ? std::min(*until, t) : t; };
        for (auto& [id, c] : connections_) {
            short events = 0;
            if (c.closing) {
                events = POLLRDHUP;
                sooner(c.grace_by);
            } else {
                if (c.reading && c.input.size() <= kBridgeRequestLineLimit)
                    events |= POLLIN;
                if (!c.output.empty()) {
                    events |= POLLOUT;
                    sooner(c.write_by);
                }
                if (c.reading && c.line_open) {
                    sooner(c.line_deadline);
                    sooner(c.read_by);
                }
            }
            // Nothing asked, nothing reported: a hang-up waits for its turn.
            polled.push_back({events ? c.fd.get() : -1, events, 0});
            ids.push_back(id);
        }
        for (const LaneEntry& entry : lane_) sooner(entry.deadline);
        int timeout = -1;
        if (until) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - now);
            // Rounded up, so that a deadline is passed when the wait ends.
            timeout = left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX - 1)) + 1;
        }
        int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0) return;  // EINTR: look again
        std::size_t at = 0;
        if (polled[at++].revents) waker_->drain();
        // New connections come after the lines of those accepted before, so
        // that a caller's calls sent one after another are taken in that order.
        const bool accepting = listening_ && polled[at++].revents;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const short revents = polled[at + i].revents;
            if (!revents) continue;
            auto found = connections_.find(ids[i]);
            if (found == connections_.end()) continue;
            Connection& c = found->second;
            if (c.closing) {
                drop(ids[i]);
                continue;
            }
            if (revents & POLLOUT) flush(ids[i]);
            const bool readable = (polled[at + i].events & POLLIN) && (revents & (POLLIN | POLLHUP | POLLERR));
            if (readable && connections_.count(ids[i])) read_from(ids[i]);
        }
        if (accepting && listening_) accept_all();
    }

    // ---- connections

    void accept_all() {
        for (;;) {
            auto accepted = listener_.accept();
            if (!accepted) {
                // An accept failure ends the listener; open connections are still served.
                close_listener();
                return;
            }
            if (!accepted->has_value()) return;
            admit(std::move(**accepted));
        }
    }

    // A new connection always gets a place: past the bound of connections
    // without a call, the oldest of them gives up its own.
    void admit(platform::UniqueFd fd) {
        const int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;
        while (!tokenless_.empty() && tokenless_.size() >= timings_.tokenless_limit) push_out(*tokenless_.begin());
        const Clock::time_point now = Clock::now();
        Connection c;
        c.fd = std::move(fd);
        c.line_deadline = now + timings_.request_deadline;
        c.read_by = now + timings_.read_write;
        const std::uint64_t id = next_id_++;
        connections_.emplace(id, std::move(c));
        tokenless_.insert(id);
        // A caller writes its line as soon as it is connected: taken now, it
        // cannot be pushed out by the connections accepted after it.
        read_from(id);
    }

    // Closes a connection without a call, telling a peer that still waits why.
    void push_out(std::uint64_t id) {
        Connection& c = connections_.at(id);
        if (c.reading && c.output.empty() && !c.closing) {
            const std::string text = fmt::format("refused, no effect: bridge_tokenless_connections gate limit={} actual={}",
                                                 timings_.tokenless_limit, tokenless_.size() + 1);
            const std::string line = reply_line(fail(text), std::nullopt);
            (void)!::send(c.fd.get(), line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        drop(id);
    }

    void read_from(std::uint64_t id) {
        Connection& c = connections_.at(id);
        if (!c.reading) return;
        char buffer[kReadPiece];
        const std::size_t room = kBridgeRequestLineLimit + 1 - std::min(c.input.size(), kBridgeRequestLineLimit + 1);
        if (room == 0) return take_lines(id);
        const ssize_t got = ::recv(c.fd.get(), buffer, std::min(sizeof buffer, room), 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return;
            const std::string text = platform::os_error_text(errno);
            // A failure within a request line is answered; between requests the peer is gone.
            if (c.line_open && (!c.line_taken || !c.input.empty())) return refuse_line(id, text);
            return drop(id);
        }
        if (got == 0) {
            c.reading = false;
            c.line_open = false;
            // The end of the stream ends a request line; a connection that sent nothing gets the invalid request.
            if (!c.input.empty() || !c.line_taken) {
                std::string line = std::move(c.input);
                c.input.clear();
                take_line(id, line);
            }
            return finish_if_done(id);
        }
        const Clock::time_point now = Clock::now();
        if (c.input.empty() && c.line_taken) {
            // The first bytes of a further request line.
            c.line_open = true;
            c.line_deadline = now + timings_.request_deadline;
        }
        c.read_by = now + timings_.read_write;
        c.input.append(buffer, static_cast<std::size_t>(got));
        take_lines(id);
    }

    // Takes the connection's request line once it is complete.
    void take_lines(std::uint64_t id) {
        Connection& c = connections_.at(id);
        if (!c.reading) return;
        const std::size_t feed = c.input.find('\n');
        if (feed == std::string::npos) {
            if (c.input.size() > kBridgeRequestLineLimit) refuse_line(id, line_refusal(c.input.size()));
            return;
        }
        const std::string line = c.input.substr(0, feed + 1);
        c.input.clear();
        take_line(id, line);
    }

    // Checks one request line in the order the bridge gives, then queues it for its turn.
    void take_line(std::uint64_t id, std::string_view line) {
        Connection& c = connections_.at(id);
        c.line_taken = true;
        if (line.size() > kBridgeRequestLineLimit) return refuse_line(id, line_refusal(line.size()));
        auto request = read_tool_bridge_request(line);
        if (!request) return refuse_line(id, "Invalid local tool request");
        // A connection carries one request.
        c.reading = false;
        c.line_open = false;
        ++c.in_flight;
        if (!tokens_equal(request->token, token_)) {
            // Nothing more is taken from a connection without the session's token.
            c.reading = false;
            c.line_open = false;
            return answer(id, fail("Local tool authentication failed"), request->request_id);
        }
        tokenless_.erase(id);
        const std::size_t calls = connections_.size() - tokenless_.size();
        if (calls > timings_.connection_limit) {
            // Refused, it holds no call's place while its reply goes out.
            tokenless_.insert(id);
            const std::string text = fmt::format("refused, no effect: bridge_connections gate limit={} actual={}",
                                                 timings_.connection_limit, calls);
            return answer(id, fail(text), request->request_id);
        }
        if (request->request_id.empty() || request->request_id.size() > kRequestIdLimit)
            return answer(id, fail("Provide a stable request ID up to 128 bytes"), request->request_id);
        if (stopped_)
            return answer(id, session_closed(), request->request_id);
        LaneEntry entry;
        entry.connection = id;
        entry.request = std::move(*request);
        entry.deadline = Clock::now() + timings_.wait_step * timings_.wait_steps;
        lane_.push_back(std::move(entry));
        wait_turn(lane_.back());
        advance_lane(Clock::now());
    }

    // A failure of the request line itself: answered, and nothing more is read.
    void refuse_line(std::uint64_t id, const std::string& text) {
        Connection& c = connections_.at(id);
        c.reading = false;
        c.line_open = false;
        c.input.clear();
        ++c.in_flight;
        answer(id, fail(text), std::nullopt);
    }

    void answer(std::uint64_t id, Result<AppToolReply> outcome, const std::optional<std::string>& request_id) {
        auto found = connections_.find(id);
        if (found == connections_.end()) return;  // the connection went first
        Connection& c = found->second;
        if (c.in_flight > 0) --c.in_flight;
        if (c.output.empty()) c.write_by = Clock::now() + timings_.read_write;
        c.output += reply_line(std::move(outcome), request_id);
        flush(id);
    }

    void flush(std::uint64_t id) {
        Connection& c = connections_.at(id);
        while (!c.output.empty()) {
            const ssize_t sent = ::send(c.fd.get(), c.output.data(), c.output.size(), MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                return drop(id);  // a failed write ends the connection
            }
            c.output.erase(0, static_cast<std::size_t>(sent));
            c.write_by = Clock::now() + timings_.read_write;
        }
        // A long-lived connection keeps no room a large reply once took.
        if (c.output.capacity() > kKeptReplyRoom) std::string().swap(c.output);
        finish_if_done(id);
    }

    // A connection that takes no more requests closes once every reply is written.
    void finish_if_done(std::uint64_t id) {
        auto found = connections_.find(id);
        if (found == connections_.end()) return;
        Connection& c = found->second;
        if (c.closing || c.reading || c.in_flight > 0 || !c.output.empty()) return;
        // Closing with the peer's bytes unread resets the connection, which can
        // destroy a reply the peer has not read: the write side goes first.
        ::shutdown(c.fd.get(), SHUT_WR);
        int unread = 0;
        if (::ioctl(c.fd.get(), FIONREAD, &unread) == 0 && unread > 0) {
            c.closing = true;
            c.grace_by = Clock::now() + kReplyGrace;
            return;
        }
        drop(id);
    }

    void drop(std::uint64_t id) {
        connections_.erase(id);
        tokenless_.erase(id);
    }

    void check_timers(Clock::time_point now) {
        std::vector<std::uint64_t> ids;
        for (const auto& [id, c] : connections_) ids.push_back(id);
        for (std::uint64_t id : ids) {
            auto found = connections_.find(id);
            if (found == connections_.end()) continue;
            Connection& c = found->second;
            if (c.closing) {
                if (now >= c.grace_by) drop(id);
                continue;
            }
            if (!c.output.empty() && now >= c.write_by) {
                drop(id);
                continue;
            }
            if (c.reading && c.line_open) {
                // The earlier of the two limits answers: a read waits no longer
                // than the read time-out, a whole line no longer than its deadline.
                const bool past_deadline = now >= c.line_deadline;
                const bool past_read = now >= c.read_by;
                if (past_deadline && (!past_read || c.line_deadline <= c.read_by))
                    refuse_line(id, platform::os_error_text(ETIMEDOUT));
                else if (past_read)
                    refuse_line(id, platform::os_error_text(EAGAIN));
                continue;
            }
            // After the endpoint stopped, a connection that sent nothing yet is closed.
            if (stopped_ && c.reading && c.input.empty() && c.in_flight == 0 && c.output.empty()) {
                c.reading = false;
                finish_if_done(id);
            }
        }
    }

    // ---- the window's turn

    // Hands the calls to the window one at a time, in the order they were
    // taken, as the durable receipts expect of one endpoint.
    void advance_lane(Clock::time_point now) {
        // Counted as waiting before the window can see the call.
        if (!lane_.empty()) waiting_.set(true);
        while (!lane_.empty()) {
            LaneEntry& head = lane_.front();
            if (!head.slot) wait_turn(head);
            if (!head.with_window) {
                bool offered = false, queued = false;
                std::optional<AppToolCall> withdrawn;
                {
                    std::lock_guard lock(queue_->mutex);
                    if (!stopped_) offer_next(*queue_);
                    offered = head.slot->offered;
                    queued = !queue_->calls.empty();
                    if (!offered) withdrawn = withdraw(head);
                }
                withdrawn.reset();  // its reply sender drops outside the lock
                if (!offered) {
                    finish_head(stopped_ ? session_closed() : fail("Quarryden tool queue unavailable"));
                    continue;
                }
                head.with_window = true;
                head.deadline = now + timings_.wait_step * timings_.wait_steps;
                // Still in the queue: the window has not taken it in its pass.
                if (queued && call_queued_) call_queued_();
            }
            std::optional<AppToolReply> reply;
            bool sender_gone = false;
            {
                std::lock_guard lock(head.slot->mutex);
                if (head.slot->reply) reply = std::move(*head.slot->reply);
                sender_gone = head.slot->sender_gone;
            }
            if (stopped_ && !reply) finish_head(session_closed());
            else if (reply) finish_head(std::move(*reply));
            else if (sender_gone) finish_head(fail(FailureCode::uncertain, "Quarryden closed; outcome unknown"));
            else if (now >= head.deadline)
                finish_head(
                    fail(FailureCode::uncertain, "Tool outcome not confirmed; retry only with the SAME request ID"));
            else break;
        }
        // Calls whose turn did not come in time give up.
        for (auto it = lane_.begin() + (lane_.empty() ? 0 : 1); it != lane_.end();) {
            if (now < it->deadline) {
                ++it;
                continue;
            }
            std::optional<AppToolCall> withdrawn;
            {
                std::lock_guard lock(queue_->mutex);
                if (it->slot && it->slot->offered) {
                    // Its turn came as it ran out: it is answered as the head.
                    ++it;
                    continue;
                }
                if (it->slot) withdrawn = withdraw(*it);
            }
            withdrawn.reset();
            LaneEntry entry = std::move(*it);
            it = lane_.erase(it);
            answer(entry.connection, fail("Quarryden tool queue unavailable"), entry.request.request_id);
        }
        waiting_.set(!lane_.empty());
    }

    void finish_head(Result<AppToolReply> outcome) {
        LaneEntry entry = std::move(lane_.front());
        lane_.pop_front();
        abandon(entry);
        answer(entry.connection, std::move(outcome), entry.request.request_id);
    }

    // A reply sent after this finds the connection answered already; the turn passes on.
    static void abandon(const LaneEntry& entry) {
        if (!entry.slot) return;
        {
            std::lock_guard lock(entry.slot->mutex);
            entry.slot->receiver_gone = true;
        }
        release_turn(*entry.slot);
    }

    // The entry's call waits for its turn behind the calls taken before it.
    void wait_turn(LaneEntry& entry) {
        auto slot = std::make_shared<detail::ReplySlot>();
        slot->waker = waker_;
        slot->queue = queue_;
        AppToolCall call{entry.request.request_id, entry.request.tool, entry.request.arguments, ReplySender(slot)};
        entry.slot = slot;
        bool offered = false;
        {
            std::lock_guard lock(queue_->mutex);
            queue_->turns.emplace_back(std::move(slot), std::move(call));
            if (!stopped_) offer_next(*queue_);
            offered = entry.slot->offered;
        }
        if (offered) {
            entry.with_window = true;
            entry.deadline = Clock::now() + timings_.wait_step * timings_.wait_steps;
            if (call_queued_) call_queued_();
        }
    }

    // With the queue's mutex held: takes back the call of an entry that never reached the window.
    std::optional<AppToolCall> withdraw(const LaneEntry& entry) {
        auto& turns = queue_->turns;
        const auto found = std::find_if(turns.begin(), turns.end(), [&](const auto& t) { return t.first == entry.slot; });
        if (found == turns.end()) return std::nullopt;
        std::optional<AppToolCall> call(std::move(found->second));
        turns.erase(found);
        return call;
    }

    // Every call still waiting for its turn, taken back.
    std::deque<std::pair<std::shared_ptr<detail::ReplySlot>, AppToolCall>> take_turns() {
        std::deque<std::pair<std::shared_ptr<detail::ReplySlot>, AppToolCall>> taken;
        std::lock_guard lock(queue_->mutex);
        taken.swap(queue_->turns);
        return taken;
    }

    // ---- stopping

    void stop_serving() {
        stopped_ = true;
        close_listener();
        // Taken back first, so that no answered call reaches the window as the turn passes.
        const auto never_offered = take_turns();
        std::deque<LaneEntry> waiting;
        waiting.swap(lane_);
        for (LaneEntry& entry : waiting) {
            abandon(entry);
            answer(entry.connection, session_closed(), entry.request.request_id);
        }
    }

    void close_listener() {
        if (!listening_) return;
        listening_ = false;
        listener_ = platform::LoopbackListener();
    }

    platform::LoopbackListener listener_;
    bool listening_ = true;
    bool stopped_ = false;
    std::string token_;
    std::shared_ptr<detail::CallQueueState> queue_;
    std::shared_ptr<std::atomic<bool>> stop_;
    BridgeServerTimings timings_;
    std::function<void()> call_queued_;
    std::shared_ptr<detail::LoopWaker> waker_;
    std::map<std::uint64_t, Connection> connections_;
    // The connections that hold no call, oldest first: no valid token shown yet, or refused.
    std::set<std::uint64_t> tokenless_;
    std::uint64_t next_id_ = 1;
    std::deque<LaneEntry> lane_;
    // Counted in while the lane holds calls.
    base::CallsWaiting waiting_;
};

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
    release_turn(*slot_);
    if (slot_->waker) slot_->waker->wake();
    slot_.reset();
}

bool ReplySender::send(AppToolReply reply) {
    if (!slot_) return false;
    bool taken = false;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->reply && !slot_->receiver_gone) {
            slot_->reply = std::move(reply);
            taken = true;
        }
    }
    release_turn(*slot_);
    if (slot_->waker) slot_->waker->wake();
    return taken;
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
    if (tool && tool->name == kToolListName) {
        call.reply.send(kind_ == ToolSessionKind::StructuredAgent ? build_agent_mcp_tools_reply({})
                                                                  : build_session_mcp_tools_reply({}));
        return;
    }
    call.reply.send(make_tool_outcome_record(
        fail("refused, no effect: " + call.tool + " cannot be executed by this build yet")));
}

LocalToolEndpoint::LocalToolEndpoint(ToolCallReceiver calls, std::shared_ptr<std::atomic<bool>> stop,
                                     std::shared_ptr<detail::LoopWaker> waker)
    : calls(std::move(calls)), stop_(std::move(stop)), waker_(std::move(waker)) {}

void LocalToolEndpoint::stop() {
    if (stop_) stop_->store(true);
    if (waker_) waker_->wake();
}

LocalToolEndpoint& LocalToolEndpoint::operator=(LocalToolEndpoint&& other) noexcept {
    if (this != &other) {
        stop();
        calls = std::move(other.calls);
        stop_ = std::move(other.stop_);
        waker_ = std::move(other.waker_);
    }
    return *this;
}

namespace {
// The serving thread: runs until the stop flag is set or accepting fails.
void serve_local_tool_bridge(std::unique_ptr<BridgeServer> server) { server->run(); }
}  // namespace

LocalToolEndpoint::~LocalToolEndpoint() {
    stop();
    calls = ToolCallReceiver(nullptr);
}

Result<LocalToolEndpoint> start_local_tool_endpoint(EnvironmentList& environment, const BridgeServerTimings& timings,
                                                    std::function<void()> call_queued) {
    auto listener = VANTORIL_TRY(platform::LoopbackListener::bind_any_port());
    std::array<std::uint8_t, 32> random{};
    if (!platform::fill_secure_random(random)) return fail("Could not initialize local tool credentials");
    std::string token = tool_token_text(random);
    auto address = VANTORIL_TRY(listener.local_address());
    environment.emplace_back(providers::tool_bridge_endpoint_variable, address);
    environment.emplace_back(providers::tool_bridge_token_variable, token);
    auto program = VANTORIL_TRY(platform::current_program_path());
    environment.emplace_back(providers::tool_bridge_executable_variable, lossy_utf8(program));

    auto waker = std::make_shared<detail::LoopWaker>();
    if (!waker->fd.valid()) return fail(platform::os_error_text(errno));
    auto queue = std::make_shared<detail::CallQueueState>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    LocalToolEndpoint endpoint(ToolCallReceiver(queue), stop, waker);
    auto server = std::make_unique<BridgeServer>(std::move(listener), std::move(token), std::move(queue),
                                                 std::move(stop), timings, std::move(call_queued), std::move(waker));
    std::thread(serve_local_tool_bridge, std::move(server)).detach();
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
    return json::read_record_from_bytes<ToolBridgeRequest>(line);
}

}  // namespace vantoril::tools
