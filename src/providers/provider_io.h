#pragma once
// The background threads of a provider child's pipes and the bounded queues
// between them and the protocol client. Blocking I/O never runs on the window thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "json/value.h"
#include "platform/job.h"
#include "platform/process.h"
#include "base/channel.h"
#include "base/result.h"
#include "platform/unique_fd.h"
#include "providers/frames.h"

namespace vantoril::providers {

inline constexpr std::size_t outgoing_queue_places = 32;
inline constexpr std::size_t incoming_queue_places = 16;
inline constexpr std::size_t stderr_tail_limit = 16384;
inline constexpr std::size_t command_output_limit = 16385;

// What a send that never waits did with its item.
using Offered = base::Offered;

// A bounded queue with any number of senders and one receiver. A send waits
// while the queue is full and fails once the receiver is gone; a receive
// answers none once every sender is gone and the queue is empty.
template <class T>
class Channel {
    struct Shared {
        explicit Shared(std::size_t capacity) : queue(capacity) {}
        base::Channel<T> queue;  // closed by the last sender or by the receiver
        std::atomic<std::size_t> senders{1};
    };

public:
    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        Sender(const Sender& o) : s_(o.s_) {
            if (s_) s_->senders.fetch_add(1);
        }
        Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
        Sender& operator=(Sender o) noexcept {
            std::swap(s_, o.s_);
            return *this;
        }
        ~Sender() { reset(); }
        void reset() {
            if (!s_) return;
            if (s_->senders.fetch_sub(1) == 1) s_->queue.close();
            s_.reset();
        }
        // False when the receiver is gone; the item is then dropped.
        bool send(T item) { return s_ && s_->queue.send(std::move(item)); }
        // Never waits: false when full or when the receiver is gone.
        bool try_send(T item) { return offer(std::move(item)) == Offered::Sent; }
        // Never waits; says whether the item was queued, the queue was full or
        // the receiver is gone. A refused item is dropped.
        Offered offer(T item) { return s_ ? s_->queue.offer(std::move(item)) : Offered::Closed; }

    private:
        std::shared_ptr<Shared> s_;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& o) noexcept {
            close();
            s_ = std::move(o.s_);
            return *this;
        }
        ~Receiver() { close(); }
        void close() {
            if (!s_) return;
            s_->queue.close();
            s_->queue.drain();
            s_.reset();
        }
        std::optional<T> receive() { return s_ ? s_->queue.take() : std::nullopt; }
        std::optional<T> try_receive() { return s_ ? s_->queue.try_take() : std::nullopt; }
        // Waits until an item comes, every sender is gone or the deadline passes.
        std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
            return s_ ? s_->queue.take_until(deadline) : std::nullopt;
        }
        // What a receive that never waits found: an item, nothing yet, or
        // nothing ever again (empty and every sender gone, or this end closed).
        struct Polled {
            std::optional<T> item;
            bool closed = false;
        };
        Polled poll() {
            if (!s_) return {std::nullopt, true};
            // Closed before an empty take: nothing can come after.
            const bool closed = s_->queue.closed();
            if (auto item = s_->queue.try_take()) return {std::move(item), false};
            return {std::nullopt, closed};
        }

    private:
        std::shared_ptr<Shared> s_;
    };

    static std::pair<Sender, Receiver> make(std::size_t capacity) {
        auto s = std::make_shared<Shared>(capacity);
        return {Sender(s), Receiver(s)};
    }
};

// The newest bytes of a child's standard error.
class StderrTail {
public:
    void append(std::string_view bytes);
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

// What a structured-protocol launch holds of its child's pipes.
struct ProviderStdio {
    Channel<json::Value>::Sender outgoing;       // messages to write, one per line
    Channel<ProviderFrame>::Receiver incoming;   // frames in stream order; Closed last
    std::shared_ptr<StderrTail> stderr_tail;
};

// Starts the stdout frame reader, the stdin writer and the stderr tail on
// threads of their own; each owns its pipe and ends with it.
ProviderStdio start_provider_stdio(platform::UniqueFd child_stdin, platform::UniqueFd child_stdout,
                                   platform::UniqueFd child_stderr, std::shared_ptr<AwaitedReply> awaited_reply);

// A provider child in a job of its own, its pipes served by start_provider_stdio.
struct LaunchedProvider {
    platform::Job job;
    platform::ChildProcess child;
    ProviderStdio io;
};

// Spawns the request in a new job with all three streams piped and starts the
// pipe threads; a missing pipe fails as "Missing provider stdin" (stdout, stderr).
Result<LaunchedProvider> launch_provider_stdio(platform::SpawnRequest request,
                                               std::shared_ptr<AwaitedReply> awaited_reply);

// Thread bodies, for launches that start threads themselves.
void run_provider_frame_reader(platform::UniqueFd child_stdout, Channel<ProviderFrame>::Sender frames,
                               std::shared_ptr<AwaitedReply> awaited_reply);
void run_provider_stdin_writer(platform::UniqueFd child_stdin, Channel<json::Value>::Receiver messages,
                               Channel<ProviderFrame>::Sender frames);
void capture_provider_stderr_tail(platform::UniqueFd child_stderr, std::shared_ptr<StderrTail> tail);

// Reads the pipe to its end but at most 16,385 bytes on a thread of its own;
// the bytes or the read error arrive on the returned one-place channel.
Channel<Result<std::string>>::Receiver capture_command_output(platform::UniqueFd pipe);

}  // namespace vantoril::providers
