// Messages between two WebRTC peers in private network namespaces under loss
// (0, 1, 5 and 20 % of UDP dropped each way by nftables on input), 50 ± 10 ms
// of delay each way with 1 % loss and 100 ms each way (a vde wirefilter), a
// 10 s outage, a 20 s outage with nothing sent during it, a 40 s outage, 256 KB messages one after another without
// loss, at 5 and 20 % loss and over 200 ms of round trip, and 60 s soaks at 5
// and 20 % loss: this program's
// peer connection at both ends beside libdatachannel (node-datachannel from
// build/npm) at both ends, in one run. Each case reports what was delivered,
// the latency's p50 and p99, the longest gap between arrivals, whether the
// link stayed up (no failed or closed state on either side) and, after an
// outage, how soon the first message arrived, or, when the outage ended the
// link, how soon a new link made after it carried one. Needs root, iproute2, nftables
// and vde2; a case the machine cannot make ends with an error.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_namespaces.h"
#include "workspace_net/peer/rtc_peer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vantoril::fault_net::InNamespace;
using vantoril::fault_net::Namespaces;
namespace peer = vantoril::workspace_peer;

struct Condition {
    const char* name;
    int loss_percent;  // each way
    const char* wire;  // wirefilter arguments; empty for a plain veth pair
    std::chrono::milliseconds outage;
    int messages;
    std::chrono::milliseconds spacing;
    // Messages of this size, each sent once the one before arrived; 0 for short ones at the spacing.
    std::size_t bytes = 0;
    bool quiet_outage = false;  // nothing sent during the outage
};
const Condition kConditions[] = {
    {"no loss", 0, "", 0ms, 300, 10ms},
    {"1 % loss", 1, "", 0ms, 300, 10ms},
    {"5 % loss", 5, "", 0ms, 300, 10ms},
    {"20 % loss", 20, "", 0ms, 300, 10ms},
    {"50 ± 10 ms, 1 % loss", 0, "-d 50+10 -l 1", 0ms, 300, 10ms},
    {"200 ms delay", 0, "-d 100", 0ms, 300, 10ms},
    {"10 s outage", 0, "", 10'000ms, 150, 20ms},
    {"20 s quiet outage", 0, "", 20'000ms, 60, 20ms, 0, true},
    {"40 s outage", 0, "", 40'000ms, 150, 20ms},
    {"256 KB, no loss", 0, "", 0ms, 20, 0ms, 262'144},
    {"256 KB, 5 % loss", 5, "", 0ms, 10, 0ms, 262'144},
    {"256 KB, 20 % loss", 20, "", 0ms, 10, 0ms, 262'144},
    {"256 KB, 200 ms delay", 0, "-d 100", 0ms, 10, 0ms, 262'144},
    {"5 % loss for 60 s", 5, "", 0ms, 3000, 20ms},
    {"20 % loss for 60 s", 20, "", 0ms, 3000, 20ms},
};

// "m<i>", then, for a long message, a space and filling up to `bytes`.
std::string message_text(int i, std::size_t bytes) {
    std::string text = "m" + std::to_string(i);
    if (bytes > text.size() + 1) text += " " + std::string(bytes - text.size() - 1, 'x');
    return text;
}

std::string loss_rule(int percent) {
    return percent > 0 ? "meta l4proto udp numgen random mod 100 < " + std::to_string(percent) + " drop" : "";
}

// What both kinds of peer pair record: the receiver's arrivals and both sides' states.
class Record {
public:
    void arrived(std::string text, Clock::time_point at) {
        std::lock_guard lock(mu_);
        arrivals_.emplace_back(std::move(text), at);
        cv_.notify_all();
    }
    void state(std::string name) {
        std::lock_guard lock(mu_);
        states_.push_back(std::move(name));
        cv_.notify_all();
    }
    void opened() {
        std::lock_guard lock(mu_);
        ++open_;
        cv_.notify_all();
    }
    bool wait_open(int sides, Clock::time_point until) {
        std::unique_lock lock(mu_);
        return cv_.wait_until(lock, until, [&] { return open_ >= sides; });
    }
    void wait_arrivals(std::size_t count, Clock::time_point until) {
        std::unique_lock lock(mu_);
        cv_.wait_until(lock, until, [&] { return arrivals_.size() >= count; });
    }
    void pause_until(Clock::time_point until) {
        std::unique_lock lock(pace_mu_);
        pace_cv_.wait_until(lock, until, [] { return false; });
    }
    std::vector<std::pair<std::string, Clock::time_point>> arrivals() {
        std::lock_guard lock(mu_);
        return arrivals_;
    }
    std::vector<std::string> states() {
        std::lock_guard lock(mu_);
        return states_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, Clock::time_point>> arrivals_;
    std::vector<std::string> states_;
    int open_ = 0;
    std::mutex pace_mu_;
    std::condition_variable pace_cv_;
};

class Pair {
public:
    virtual ~Pair() = default;
    // Empty when both channels are open.
    virtual std::string connect(Namespaces& net) = 0;
    // Sends message `i` (of `bytes`, or a short one) from the first side; the time it was handed over.
    virtual Clock::time_point send(int i, std::size_t bytes) = 0;
    Record record;
    std::atomic<int> refused = 0;  // sends refused, the channel being closed
};

// ---- this program's peer connection

class OurEvents : public peer::RtcObserver {
public:
    OurEvents(Record& record, bool receiver) : record_(record), receiver_(receiver) {}
    void on_connection_state(peer::PeerConnectionState s) override { record_.state(peer::state_name(s)); }
    void on_channel_open() override { record_.opened(); }
    void on_channel_message(std::string bytes, bool) override {
        if (receiver_) record_.arrived(bytes.substr(0, bytes.find(' ')), Clock::now());
    }

private:
    Record& record_;
    bool receiver_;
};

std::optional<peer::SessionDescription> gathered(peer::RtcPeerConnection& connection, Record& record) {
    const auto until = Clock::now() + 5s;
    while (Clock::now() < until) {
        auto out = connection.local_description();
        if (out && out->sdp.find("a=end-of-candidates") != std::string::npos) return out;
        record.pause_until(Clock::now() + 10ms);
    }
    return std::nullopt;
}

class OurPair : public Pair {
public:
    ~OurPair() override {
        if (sender_) sender_->close();
        if (receiver_) receiver_->close();
    }
    std::string connect(Namespaces& net) override {
        peer::SessionDescription offer;
        {
            InNamespace in(net.name('a'));
            if (!in.entered()) return "could not enter " + net.name('a');
            peer::RtcConfig config;
            config.bind_addresses = {std::string(Namespaces::kAddressA) + ":0"};
            config.observer = std::make_shared<OurEvents>(record, false);
            sender_ = peer::RtcPeerConnection::create(config).value();
            (void)sender_->set_local_description(sender_->create_offer().value());
            auto described = gathered(*sender_, record);
            if (!described) return "the offer's candidates were not gathered";
            offer = *described;
        }
        peer::SessionDescription answer;
        {
            InNamespace in(net.name('b'));
            if (!in.entered()) return "could not enter " + net.name('b');
            peer::RtcConfig config;
            config.bind_addresses = {std::string(Namespaces::kAddressB) + ":0"};
            config.observer = std::make_shared<OurEvents>(record, true);
            receiver_ = peer::RtcPeerConnection::create(config).value();
            (void)receiver_->set_remote_description(offer);
            (void)receiver_->set_local_description(receiver_->create_answer().value());
            auto described = gathered(*receiver_, record);
            if (!described) return "the answer's candidates were not gathered";
            answer = *described;
        }
        (void)sender_->set_remote_description(answer);
        return record.wait_open(2, Clock::now() + 15s) ? "" : "the channel did not open";
    }
    Clock::time_point send(int i, std::size_t bytes) override {
        const std::string text = message_text(i, bytes);
        const auto at = Clock::now();
        // Waits while the association's buffer is full, as the sending side of a session does.
        if (!sender_->send(text, false, Clock::now() + 60s).ok()) ++refused;
        return at;
    }

private:
    std::unique_ptr<peer::RtcPeerConnection> sender_, receiver_;
};

// ---- libdatachannel, one node process in each namespace

// A child process with its standard input and output on pipes.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = ::fdopen(out[0], "r");
    }
    ~Child() {
        end();
        if (from_) std::fclose(from_);
    }
    // Closes its input and ends it; its output reads to the end.
    void end() {
        {
            std::lock_guard lock(write_mu_);
            if (to_ >= 0) ::close(to_);
            to_ = -1;
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    void write_line(const std::string& line) {
        std::lock_guard lock(write_mu_);
        const std::string text = line + "\n";
        if (to_ >= 0) (void)!::write(to_, text.data(), text.size());
    }
    // One line without its end; empty at the end of the output.
    std::optional<std::string> read_line() {
        std::string line;
        for (int c; from_ && (c = std::fgetc(from_)) != EOF;) {
            if (c == '\n') return line;
            line += static_cast<char>(c);
        }
        return std::nullopt;
    }
    bool started() const { return pid_ > 0 && from_; }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    std::FILE* from_ = nullptr;
    std::mutex write_mu_;
};

// The text of string field `key` in one line the peer wrote.
std::string field(const std::string& line, const std::string& key) {
    const std::string open = "\"" + key + "\":\"";
    const auto at = line.find(open);
    if (at == std::string::npos) return {};
    const auto end = line.find('"', at + open.size());
    return line.substr(at + open.size(), end - at - open.size());
}

Clock::time_point from_monotonic_ns(const std::string& ns) {
    return Clock::time_point(std::chrono::nanoseconds(std::stoll(ns)));
}

class DataChannelPair : public Pair {
public:
    ~DataChannelPair() override {
        for (auto& side : sides_) side.child->write_line("{\"quit\":true}");
        for (auto& side : sides_) side.child->end();
        for (auto& side : sides_)
            if (side.reader.joinable()) side.reader.join();
    }
    std::string connect(Namespaces& net) override {
        for (char name : {'a', 'b'}) {
            sides_.push_back({std::make_unique<Child>(std::vector<std::string>{
                                  "ip", "netns", "exec", net.name(name), VANTORIL_NODE, VANTORIL_DATACHANNEL_PEER,
                                  VANTORIL_NODE_MODULES "/node-datachannel", name == 'a' ? "offer" : "answer",
                                  name == 'a' ? Namespaces::kAddressA : Namespaces::kAddressB}),
                              {}});
            if (!sides_.back().child->started()) return "node could not be started";
        }
        for (std::size_t k = 0; k < 2; ++k)
            sides_[k].reader = std::thread([this, k] { read(k); });
        return record.wait_open(2, Clock::now() + 15s) ? "" : "the libdatachannel channel did not open";
    }
    Clock::time_point send(int i, std::size_t bytes) override {
        std::unique_lock lock(mu_);
        const auto seen = sent_.size();
        sides_[0].child->write_line("{\"send\":" + std::to_string(i) +
                                    (bytes ? ",\"bytes\":" + std::to_string(bytes) : std::string()) + "}");
        cv_.wait_for(lock, 10s, [&] { return sent_.size() > seen; });
        return sent_.size() > seen ? sent_.back() : Clock::now();
    }

private:
    void read(std::size_t k) {
        Child& other = *sides_[1 - k].child;
        while (auto line = sides_[k].child->read_line()) {
            if (line->rfind("{\"desc\"", 0) == 0 || line->rfind("{\"cand\"", 0) == 0) {
                other.write_line(*line);
            } else if (line->rfind("{\"open\"", 0) == 0) {
                record.opened();
            } else if (line->rfind("{\"state\"", 0) == 0) {
                record.state(field(*line, "state"));
            } else if (line->rfind("{\"sent\"", 0) == 0 || line->rfind("{\"unsent\"", 0) == 0) {
                std::lock_guard lock(mu_);
                if (line->rfind("{\"unsent\"", 0) == 0) ++refused;
                sent_.push_back(from_monotonic_ns(field(*line, "ns")));
                cv_.notify_all();
            } else if (line->rfind("{\"got\"", 0) == 0) {
                record.arrived(field(*line, "got"), from_monotonic_ns(field(*line, "ns")));
            }
        }
    }
    struct Side {
        std::unique_ptr<Child> child;
        std::thread reader;
    };
    std::vector<Side> sides_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Clock::time_point> sent_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool link_ended(Pair& pair) {
    if (pair.refused) return true;
    for (const auto& s : pair.record.states())
        if (s == "Failed" || s == "Closed" || s == "failed" || s == "closed") return true;
    return false;
}

template <class P>
void BM_UnderFault(benchmark::State& state) {
    const Condition& condition = kConditions[state.range(0)];
    state.SetLabel(condition.name);
    for (auto _ : state) {
        Namespaces net;
        if (auto missing = net.make(condition.wire); !missing.empty()) {
            state.SkipWithError(("this machine cannot make the fault: " + missing).c_str());
            return;
        }
        P pair;
        if (auto failed = pair.connect(net); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        // Loss on input, silent as on a real network: dropped on output, a send
        // is refused to its sender, and libdatachannel's ICE sends it again.
        if (!net.set_input_rule(loss_rule(condition.loss_percent))) {
            state.SkipWithError("the nftables rule could not be set");
            return;
        }
        // The outage, when there is one, starts after the first third of the messages;
        // the second third is sent during it.
        const int outage_at = condition.outage.count() ? condition.messages / 3 : -1;
        std::vector<Clock::time_point> sent_at;
        std::optional<Clock::time_point> restored_at;
        auto next = Clock::now();
        for (int i = 0; i < condition.messages; ++i) {
            if (i == outage_at) {
                (void)net.set_rule("meta l4proto udp drop");
                const auto outage_end = Clock::now() + condition.outage;
                const int during = condition.quiet_outage ? 0 : condition.messages / 3;
                const auto spacing = condition.outage / (during + 1);
                for (int k = 0; k < during; ++k, ++i) {
                    pair.record.pause_until(Clock::now() + spacing);
                    sent_at.push_back(pair.send(i, 0));
                }
                pair.record.pause_until(outage_end);
                (void)net.set_rule("");
                restored_at = Clock::now();
                next = Clock::now();
                if (link_ended(pair)) break;
            }
            sent_at.push_back(pair.send(i, condition.bytes));
            if (condition.bytes) {
                pair.record.wait_arrivals(sent_at.size(), Clock::now() + 60s);
                continue;
            }
            next += condition.spacing;
            pair.record.pause_until(next);
        }
        // Nothing more comes once a send was refused: the channel closed.
        if (!link_ended(pair)) pair.record.wait_arrivals(sent_at.size(), Clock::now() + 40s);

        const auto arrivals = pair.record.arrivals();
        std::vector<double> latency;
        double gap = 0, back = -1;
        bool in_order = true;
        for (std::size_t k = 0; k < arrivals.size(); ++k) {
            in_order &= arrivals[k].first == "m" + std::to_string(k);
            if (k < sent_at.size()) latency.push_back(ms(arrivals[k].second - sent_at[k]));
            if (k > 0) gap = std::max(gap, ms(arrivals[k].second - arrivals[k - 1].second));
            if (restored_at && back < 0 && arrivals[k].second >= *restored_at) back = ms(arrivals[k].second - *restored_at);
        }
        const bool up = !link_ended(pair);
        state.counters["delivered"] = static_cast<double>(arrivals.size());
        state.counters["sent"] = static_cast<double>(sent_at.size());
        state.counters["in_order_once"] = in_order ? 1 : 0;
        state.counters["p50_ms"] = percentile(latency, 0.5);
        state.counters["p99_ms"] = percentile(latency, 0.99);
        state.counters["max_ms"] = latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
        // Long messages that took a retransmission timer's minimum or more.
        if (condition.bytes)
            state.counters["over_150ms"] = static_cast<double>(
                std::count_if(latency.begin(), latency.end(), [](double ms) { return ms >= 150; }));
        state.counters["gap_ms"] = gap;
        state.counters["link_up"] = up ? 1 : 0;
        state.counters["refused"] = pair.refused.load();
        // A link the outage ended: how soon a new one, made once the path is
        // back, carries its first message.
        if (restored_at && link_ended(pair)) {
            P fresh;
            if (auto failed = fresh.connect(net); !failed.empty()) {
                state.SkipWithError(("no new link after the outage: " + failed).c_str());
                return;
            }
            (void)fresh.send(0, 0);
            fresh.record.wait_arrivals(1, Clock::now() + 10s);
            const auto got = fresh.record.arrivals();
            state.counters["relinked_ms"] = got.empty() ? -1 : ms(got.front().second - *restored_at);
        }
        if (restored_at) state.counters["back_ms"] = back;
    }
}

}  // namespace

// Each condition for this program's peers, then for libdatachannel's, so that the two read side by side.
int main(int argc, char** argv) {
    for (std::size_t k = 0; k < std::size(kConditions); ++k) {
        const auto arg = static_cast<std::int64_t>(k);
        for (auto* b : {benchmark::RegisterBenchmark("Ours", BM_UnderFault<OurPair>),
                        benchmark::RegisterBenchmark("Libdatachannel", BM_UnderFault<DataChannelPair>)})
            b->Arg(arg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
