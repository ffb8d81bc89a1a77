#include "document_sync/host_requests.h"

namespace vantoril::document_sync {

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

ReplySender::~ReplySender() { release(); }

// The receiver's callback runs under the slot's lock, so a receiver going
// away meanwhile waits for it and never leaves it calling into a freed link.
void ReplySender::release() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mu);
        state_->sender_gone = true;
        if (!state_->answer && state_->notify) state_->notify();
    }
    state_.reset();
}

bool ReplySender::put(HostAnswer answer) {
    if (!state_) return false;
    std::lock_guard lock(state_->mu);
    if (state_->answer) return false;
    state_->answer = std::move(answer);
    if (state_->notify) state_->notify();
    return true;
}

bool ReplySender::answered() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mu);
    return state_->answer.has_value();
}

ReplyReceiver& ReplyReceiver::operator=(ReplyReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

ReplyReceiver::~ReplyReceiver() { release(); }

void ReplyReceiver::release() {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mu);
        state_->receiver_gone = true;
        state_->notify = nullptr;
    }
    state_.reset();
}

ReplyReceiver::State ReplyReceiver::state() const {
    if (!state_) return State::Dropped;
    std::lock_guard lock(state_->mu);
    if (state_->answer) return State::Answered;
    return state_->sender_gone ? State::Dropped : State::Waiting;
}

std::optional<HostAnswer> ReplyReceiver::take() {
    if (!state_) return std::nullopt;
    std::lock_guard lock(state_->mu);
    return std::exchange(state_->answer, std::nullopt);
}

void ReplyReceiver::on_ready(std::function<void()> notify) {
    if (!state_) return;
    std::lock_guard lock(state_->mu);
    state_->notify = std::move(notify);
}

std::pair<ReplySender, ReplyReceiver> make_reply_slot() {
    auto state = std::make_shared<detail::SlotState>();
    return {ReplySender(state), ReplyReceiver(state)};
}

std::optional<HostRequest> HostRequestChannel::offer(HostRequest request) {
    std::lock_guard lock(mu_);
    if (closed_ || queue_.size() >= capacity_) return request;
    queue_.push_back(std::move(request));
    return std::nullopt;
}

std::optional<HostRequest> HostRequestChannel::try_receive_host_request() {
    std::lock_guard lock(mu_);
    if (queue_.empty()) return std::nullopt;
    HostRequest r = std::move(queue_.front());
    queue_.pop_front();
    return r;
}

void HostRequestChannel::close() {
    std::lock_guard lock(mu_);
    closed_ = true;
}

std::size_t HostRequestChannel::size() const {
    std::lock_guard lock(mu_);
    return queue_.size();
}

}  // namespace vantoril::document_sync
