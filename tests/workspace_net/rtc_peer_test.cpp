// The assembled WebRTC stack (ICE, DTLS, SCTP) between two in-process peers on
// loopback: the negotiated channel opens, messages of every size arrive whole
// and in order, and a certificate that differs from the description's
// fingerprint is refused; a peer whose process is killed is noticed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "workspace_net/peer/rtc_peer.h"

namespace vantoril::workspace_peer {
namespace {

using namespace std::chrono_literals;

// Collects what one peer reports so that the test thread can wait for it or read it later. The
// test thread blocks in the wait methods, so the callback that ends a wait has to come from
// another thread; hence one mutex guards every field. The open and closed flags are never reset:
// wait_open still returns true after the channel has closed.
class Recorder : public RtcObserver {
public:
    void on_connection_state(PeerConnectionState s) override {
        std::lock_guard lock(mu_);
        states_.push_back(s);
        cv_.notify_all();
    }
    void on_channel_open() override {
        std::lock_guard lock(mu_);
        open_ = true;
        cv_.notify_all();
    }
    void on_channel_closed() override {
        std::lock_guard lock(mu_);
        closed_ = true;
        cv_.notify_all();
    }
    void on_channel_message(std::string bytes, bool binary) override {
        std::lock_guard lock(mu_);
        messages_.emplace_back(std::move(bytes), binary);
        cv_.notify_all();
    }
    // Both addresses go into one list, since the tests only check that every endpoint is on
    // loopback. No notify is needed here or in on_socket_bound, because no wait method looks at
    // these fields.
    void on_datagram(bool, const std::string& local, const std::string& remote, std::string_view bytes) override {
        std::lock_guard lock(mu_);
        endpoints_.push_back(local);
        endpoints_.push_back(remote);
        largest_datagram_ = std::max(largest_datagram_, bytes.size());
    }
    void on_socket_bound(const std::string& local) override {
        std::lock_guard lock(mu_);
        bound_.push_back(local);
    }
    std::vector<std::string> bound() {
        std::lock_guard lock(mu_);
        return bound_;
    }
    bool wait_open(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return open_; });
    }
    bool wait_closed(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return closed_; });
    }
    std::vector<PeerConnectionState> states() {
        std::lock_guard lock(mu_);
        return states_;
    }
    // Searches the whole history rather than the latest entry, so a state that was already
    // replaced by a later one still counts.
    bool wait_state(PeerConnectionState s, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return std::find(states_.begin(), states_.end(), s) != states_.end(); });
    }
    // Hands out messages in arrival order and removes them. A timeout gives nullopt, which stays
    // distinct from an empty message that did arrive.
    std::optional<std::pair<std::string, bool>> next_message(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, limit, [&] { return !messages_.empty(); })) return std::nullopt;
        auto m = std::move(messages_.front());
        messages_.pop_front();
        return m;
    }
    std::vector<std::string> endpoints() {
        std::lock_guard lock(mu_);
        return endpoints_;
    }
    std::size_t largest_datagram() {
        std::lock_guard lock(mu_);
        return largest_datagram_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<PeerConnectionState> states_;
    std::deque<std::pair<std::string, bool>> messages_;
    std::vector<std::string> endpoints_, bound_;
    std::size_t largest_datagram_ = 0;
    bool open_ = false, closed_ = false;
};

// Port 0 lets the system pick a free port, so several peers can run at once without colliding. The
// caller keeps its own pointer to the recorder to read the events.
RtcConfig loopback_config(std::shared_ptr<Recorder> recorder) {
    RtcConfig config;
    config.bind_addresses = {"127.0.0.1:0"};
    config.observer = std::move(recorder);
    return config;
}

// Polls until the SDP holds the end-of-candidates line, for about two seconds (200 tries of 10
// ms). A description taken earlier could lack candidates, and nothing here sends later ones
// separately. The local description must be set before this is called.
SessionDescription gathered(RtcPeerConnection& peer) {
    for (int i = 0; i < 200; ++i) {
        auto d = peer.local_description();
        if (d && d->sdp.find("a=end-of-candidates") != std::string::npos) return *d;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "gathering did not complete";
    return *peer.local_description();
}

struct Pair {
    std::shared_ptr<Recorder> offerer_events = std::make_shared<Recorder>();
    std::shared_ptr<Recorder> answerer_events = std::make_shared<Recorder>();
    // Declared after the recorders, so the peers are destroyed before the pair lets go of the
    // recorders.
    std::unique_ptr<RtcPeerConnection> offerer, answerer;

    // Connects the two; `edit_offer` may change the offer on its way.
    void connect(const std::function<void(std::string&)>& edit_offer = {}) {
        offerer = RtcPeerConnection::create(loopback_config(offerer_events)).value();
        answerer = RtcPeerConnection::create(loopback_config(answerer_events)).value();
        auto offer = offerer->create_offer().value();
        ASSERT_TRUE(offerer->set_local_description(offer).ok());
        // This is a copy, so an edit changes only what the answerer is told; the offerer keeps its
        // true description.
        auto sent = gathered(*offerer);
        if (edit_offer) edit_offer(sent.sdp);
        ASSERT_TRUE(answerer->set_remote_description(sent).ok());
        auto answer = answerer->create_answer().value();
        ASSERT_TRUE(answerer->set_local_description(answer).ok());
        ASSERT_TRUE(offerer->set_remote_description(gathered(*answerer)).ok());
    }
};

TEST(RtcPeer, NegotiatedChannelCarriesEverySizeBothWays) {
    Pair pair;
    pair.connect();
    ASSERT_TRUE(pair.offerer_events->wait_open(60s));
    ASSERT_TRUE(pair.answerer_events->wait_open(60s));

    // SCTP has no empty user message, so size 0 checks that one still arrives as a message of its
    // own. 1199 and 1200 sit at the edge of the packet size the next test relies on, and the large
    // sizes have to be split and put together again.
    const std::size_t sizes[] = {0, 1, 1199, 1200, 16'384, 16'544, 100'000, 262'144};
    for (auto* direction : {&pair.offerer, &pair.answerer}) {
        auto& from = **direction;
        // What one side sends shows up in the other side's recorder.
        auto& to = direction == &pair.offerer ? *pair.answerer_events : *pair.offerer_events;
        for (std::size_t size : sizes) {
            std::string message(size, '\0');
            // The bytes repeat only every 256 positions and their start depends on the size: 1199
            // starts at 175 and 1200 at 176. Shifted, lost or leftover bytes therefore do not
            // compare equal, as they would in a constant fill.
            for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<char>(i * 7 + size);
            ASSERT_TRUE(from.send(message, true, std::chrono::steady_clock::now() + 10s).ok()) << size;
            auto got = to.next_message(10s);
            ASSERT_TRUE(got) << size;
            EXPECT_TRUE(got->second);
            EXPECT_EQ(got->first, message) << size;
        }
    }
    ASSERT_TRUE(pair.offerer->send("text", false, std::chrono::steady_clock::now() + 1s).ok());
    auto text = pair.answerer_events->next_message(5s);
    ASSERT_TRUE(text);
    EXPECT_FALSE(text->second);

    // rfind with position 0 matches only at the start, so this is a prefix test.
    for (const auto& endpoint : pair.offerer_events->endpoints()) EXPECT_EQ(endpoint.rfind("127.", 0), 0u) << endpoint;

    auto route = pair.offerer->stats();
    ASSERT_EQ(route.size(), 4u);
    EXPECT_EQ(route[2].candidate_kind, "host");
    pair.offerer->close();
    EXPECT_TRUE(pair.answerer_events->wait_state(PeerConnectionState::Closed, 10s));
}

// Every stack takes SCTP packets of the standard size, loopback or not: a
// large message and a run of small ones go out in datagrams no larger, and
// every datagram, the first handshake ones too, is seen with its addresses.
TEST(RtcPeer, MessagesTravelInPacketsOfTheStandardSizeWithTheirAddresses) {
    Pair pair;
    pair.connect();
    ASSERT_TRUE(pair.offerer_events->wait_open(60s));
    ASSERT_TRUE(pair.answerer_events->wait_open(60s));
    for (auto* direction : {&pair.offerer, &pair.answerer}) {
        auto& from = **direction;
        auto& to = direction == &pair.offerer ? *pair.answerer_events : *pair.offerer_events;
        // At 1,200 bytes a packet, 65,536 bytes need at least 55 packets, so the size limit below
        // is really put to use.
        const std::string large(65'536, 'L');
        ASSERT_TRUE(from.send(large, true, std::chrono::steady_clock::now() + 10s).ok());
        // All are sent before the first is read. They must still come out behind the large message
        // and in sequence, from "small 0" to "small 999".
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(from.send("small " + std::to_string(i), false, std::chrono::steady_clock::now() + 10s).ok()) << i;
        auto got = to.next_message(10s);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->first, large);
        for (int i = 0; i < 1000; ++i) {
            auto small = to.next_message(10s);
            ASSERT_TRUE(small) << i;
            ASSERT_EQ(small->first, "small " + std::to_string(i));
        }
    }
    for (Recorder* events : {pair.offerer_events.get(), pair.answerer_events.get()}) {
        // 1,200 bytes of SCTP packet or handshake, and a DTLS record's own header, nonce and tag.
        EXPECT_LE(events->largest_datagram(), 1'200u + 64u);
        for (const auto& endpoint : events->endpoints()) EXPECT_EQ(endpoint.rfind("127.", 0), 0u) << endpoint;
    }
}

// Every socket the agent binds is told once, with the port the system gave
// it, as soon as it is bound: before the offer is sent, not when a pair is chosen.
TEST(RtcPeer, EveryBoundSocketIsToldOnceBeforeAnyPairIsChosen) {
    auto events = std::make_shared<Recorder>();
    RtcConfig config = loopback_config(events);
    // Two different loopback addresses make the two sockets tell apart in the checks below.
    config.bind_addresses = {"127.0.0.1:0", "127.0.0.2:0"};
    auto peer = RtcPeerConnection::create(config).value();
    ASSERT_TRUE(peer->set_local_description(peer->create_offer().value()).ok());
    // Read without waiting: both sockets must have been reported by the time set_local_description
    // returns.
    const auto bound = events->bound();
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0].rfind("127.0.0.1:", 0), 0u) << bound[0];
    EXPECT_EQ(bound[1].rfind("127.0.0.2:", 0), 0u) << bound[1];
    for (const auto& address : bound) EXPECT_NE(address.substr(address.rfind(':')), ":0") << address;
    const auto offer = gathered(*peer);
    for (const auto& address : bound)
        EXPECT_NE(offer.sdp.find(" " + address.substr(0, address.rfind(':')) + " " + address.substr(address.rfind(':') + 1) +
                                 " typ host"),
                  std::string::npos)
            << address;
    peer->close();
}

TEST(RtcPeer, CertificateThatDiffersFromTheFingerprintFails) {
    Pair pair;
    pair.connect([](std::string& sdp) {
        // The searched text is 22 characters long, so this is the first hex digit of the
        // fingerprint. Swapping it for another hex digit keeps the line well formed, and only the
        // comparison with the certificate can fail.
        const auto at = sdp.find("a=fingerprint:sha-256 ") + 22;
        sdp[at] = sdp[at] == 'A' ? 'B' : 'A';
    });
    // The answerer received the altered offer, so it is the side that sees the mismatch.
    EXPECT_TRUE(pair.answerer_events->wait_state(PeerConnectionState::Failed, 10s));
    EXPECT_FALSE(pair.answerer_events->wait_open(500ms));
}

// ---- a peer in a process of its own, killed without closing

constexpr const char* kPeerChildVariable = "VANTORIL_TEST_RTC_PEER_CHILD";

// Reads up to the NUL that write_description appends. End of file cannot mark the end, because the
// child keeps its pipe open while it waits to be killed. If the writer goes away early, whatever
// arrived so far is returned, possibly nothing.
std::string read_description(int fd) {
    std::string out;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\0') out += c;
    return out;
}

void write_description(int fd, std::string text) {
    text += '\0';
    // A pipe may take only part of the text at once, so the loop continues from where the last
    // write stopped.
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

// The answerer of the test below, started by it as this program under the
// variable (the descriptors of its two pipes); skipped when run by itself.
TEST(RtcPeer, AnswererInAProcessOfItsOwn) {
    const char* fds = std::getenv(kPeerChildVariable);
    if (!fds) GTEST_SKIP() << "the answerer of RtcPeer.APeerWhoseProcessIsKilledFailsTheConnection";
    int from_parent = -1, to_parent = -1;
    ASSERT_EQ(std::sscanf(fds, "%d,%d", &from_parent, &to_parent), 2);
    auto events = std::make_shared<Recorder>();
    auto answerer = RtcPeerConnection::create(loopback_config(events)).value();
    // Only the SDP text crosses the pipe; each side supplies the description type itself.
    ASSERT_TRUE(answerer->set_remote_description({DescriptionType::Offer, read_description(from_parent)}).ok());
    auto answer = answerer->create_answer().value();
    ASSERT_TRUE(answerer->set_local_description(answer).ok());
    write_description(to_parent, gathered(*answerer).sdp);
    // pause returns after a handled signal, hence the loop. The peer stays alive here, and SIGKILL
    // ends it without running a destructor or close.
    for (;;) ::pause();  // until killed
}

// A host that is killed sends nothing more; the viewer's connection must
// still fail, or the viewer would never reconnect to the restarted host.
TEST(RtcPeer, APeerWhoseProcessIsKilledFailsTheConnection) {
    // Index 0 is the reading end and 1 the writing end. Plain pipe descriptors stay open across
    // execve, so their numbers are still valid in the child.
    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    // Environment and arguments are built before the fork, because a child forked from a process
    // with threads should do little more than call execve.
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back(std::string(kPeerChildVariable) + "=" + std::to_string(to_child[0]) + "," +
                       std::to_string(to_parent[1]));
    std::vector<char*> envp;
    // Pointers are taken only once env_text is complete; a later push_back could move the strings
    // and leave them dangling.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=RtcPeer.AnswererInAProcessOfItsOwn";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // execve returns only on failure, and _exit then ends the child without running the exit
    // handlers copied from the parent.
    if (child == 0) {
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    // Created after the fork, so the child inherits none of this peer's sockets.
    auto events = std::make_shared<Recorder>();
    auto offerer = RtcPeerConnection::create(loopback_config(events)).value();
    auto offer = offerer->create_offer().value();
    ASSERT_TRUE(offerer->set_local_description(offer).ok());
    write_description(to_child[1], gathered(*offerer).sdp);
    // The parent has closed its copy of the writing end, so a child that dies early ends this read
    // with an empty string instead of blocking it.
    const std::string answer = read_description(to_parent[0]);
    ::close(to_child[1]);
    ::close(to_parent[0]);
    // Results are kept in flags and asserted only after the kill and waitpid, so a failed
    // connection does not leave the child running.
    const bool answered = !answer.empty() && offerer->set_remote_description({DescriptionType::Answer, answer}).ok();
    const bool opened = answered && events->wait_open(20s);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(opened);
    // The offerer has not noticed the death yet, so send still accepts the message; success here
    // does not mean delivery.
    ASSERT_TRUE(offerer->send("before", false, std::chrono::steady_clock::now() + 1s).ok());
    // Consent freshness gives a silent peer 30 s at most; the channel ends with the connection.
    EXPECT_TRUE(events->wait_state(PeerConnectionState::Failed, 90s));
    EXPECT_TRUE(events->wait_closed(1s)) << "no channel-closed event after the failure";
    // Once the connection has failed, send must report an error rather than queue for a peer that
    // is gone.
    EXPECT_FALSE(offerer->send("after", false, std::chrono::steady_clock::now() + 1s).ok());
}

// A close by either side reads as Closed on the other, with its channel
// closed, never as a failure; the closing side's own state is Closed too.
TEST(RtcPeer, ACleanCloseIsClosedOnTheOtherEnd) {
    // Runs once with each side closing, since offerer and answerer play different parts in the
    // handshake.
    for (const bool offerer_closes : {true, false}) {
        Pair pair;
        pair.connect();
        ASSERT_TRUE(pair.offerer_events->wait_open(10s));
        ASSERT_TRUE(pair.answerer_events->wait_open(10s));
        auto& closing = offerer_closes ? pair.offerer : pair.answerer;
        auto& other = offerer_closes ? pair.answerer_events : pair.offerer_events;
        auto& own = offerer_closes ? pair.offerer_events : pair.answerer_events;
        closing->close();
        EXPECT_TRUE(other->wait_state(PeerConnectionState::Closed, 5s)) << offerer_closes;
        EXPECT_TRUE(other->wait_closed(1s)) << offerer_closes;
        for (auto* events : {other.get(), own.get()}) {
            const auto states = events->states();
            // wait_state proves only that Closed occurred, so the whole history is searched for a
            // Failed before or after it.
            EXPECT_EQ(std::count(states.begin(), states.end(), PeerConnectionState::Failed), 0) << offerer_closes;
            ASSERT_FALSE(states.empty());
            // Closed must also be the last state, with nothing reported after it.
            EXPECT_EQ(states.back(), PeerConnectionState::Closed) << offerer_closes;
        }
    }
}

}  // namespace
}  // namespace vantoril::workspace_peer
