// The workspace transport against an independent WebRTC peer, werift, in both
// roles on loopback: the negotiated channel on stream 0 opens and fragmented
// messages of every size class come back whole from werift's echo.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "json/text_reader.h"
#include "json/writer.h"
#include "peer_networks.h"
#include "support/peers.h"
#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"

namespace vantoril::workspace_net {
namespace {

// node running the werift peer script, spoken to in JSON lines.
class WeriftPeer {
public:
    WeriftPeer(const std::string& node, const std::string& role) {
        int in[2], out[2];
        // O_CLOEXEC drops the original pipe descriptors at exec, while the dup2 copies on 0 and 1
        // do not carry the flag. The child therefore keeps only its stdin and stdout. If it also
        // inherited the write end of its own stdin, it could not see end of file when the test
        // closes to_.
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // Both paths are built before the fork, so the child has no strings to allocate between
        // fork and exec.
        const std::string script = std::string(VANTORIL_SOURCE_DIR) + "/tests/workspace_net/werift_peer.cjs";
        const std::string werift = test::npm_modules() + "/werift";
        pid_ = ::fork();
        // If execl fails, _exit ends the child without running exit handlers or flushing stdio
        // buffers copied from the test process. The parent then reads end of file, and next()
        // returns nothing.
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::execl(node.c_str(), node.c_str(), script.c_str(), werift.c_str(), role.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent has closed its copies of the child's ends by now. With out[1] still open
        // here, a read would never report end of file after node exits.
        to_ = in[1];
        from_ = out[0];
    }
    // The blocking waitpid after the signal reaps node, so no zombie outlives the test.
    ~WeriftPeer() {
        ::close(to_);
        ::close(from_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    void say_sdp(const std::string& sdp) {
        std::string line = "{\"sdp\":";
        // An SDP spans several lines, so its line breaks must be escaped to keep the message on
        // one line. The call also supplies the surrounding quotes.
        json::append_json_string(line, sdp);
        line += "}\n";
        EXPECT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // The next line's object, waiting at most a minute (node loads werift
    // slowly on a busy machine).
    std::optional<json::Value> next() {
        for (;;) {
            // Buffered lines are used up before the pipe is read again, because one read can bring
            // several lines or only part of one.
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                auto value = json::parse(buffer_.substr(0, nl));
                buffer_.erase(0, nl + 1);
                // A line that does not parse as JSON is dropped, and the search goes on with the
                // rest of the buffer.
                if (value) return *value;
                continue;
            }
            pollfd p{from_, POLLIN, 0};
            // The timeout covers a single poll: a chunk that arrives without completing a line
            // starts a new minute.
            if (::poll(&p, 1, 60'000) <= 0) return std::nullopt;
            char chunk[65536];
            const ssize_t n = ::read(from_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Skips objects that hold neither a string "sdp" nor an "error". An error report, a timeout or
    // the end of the output gives nullopt.
    std::optional<std::string> next_sdp() {
        while (auto v = next()) {
            if (const json::Value* sdp = v->find("sdp"); sdp && sdp->is_string()) return sdp->as_string();
            if (v->find("error")) return std::nullopt;
        }
        return std::nullopt;
    }

    // Sends the text as it stands, so the caller must include the closing newline.
    void say(const std::string& line) {
        EXPECT_EQ(::write(to_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    // Bytes read past the last returned line, kept for the next call of next().
    std::string buffer_;
};

// The account, device, workspace and incarnation strings repeat those in werift_expectation(), so
// change them together. The last two values open the grant one second before now and end it 50
// seconds after: a clock of 100'000 gives 99'000 to 150'000. Callers build it after the peer's SDP
// has arrived, so a slow start of node uses up none of that time.
SessionGrant werift_grant(const std::string& fingerprint) {
    const std::uint64_t now = monotonic_now_ms();
    SessionGrantWire w{1, "sess-w", "acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", 1, "nonce-w",
                       fingerprint, 1, now - 1'000, now + 50'000};
    return build_session_grant(w).value();
}

// A failed ASSERT here leaves only this helper; the calling test carries on.
void exchange_every_size(PeerSession& session) {
    for (std::size_t size : {0u, 1u, 16'384u, 16'385u, 100'000u, 262'144u}) {
        std::string message(size, '\0');
        // The pattern repeats every 256 bytes and its start depends on the size: for 16'385 the
        // first bytes are 1, 14 and 27.
        for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<char>(i * 13 + size);
        ASSERT_TRUE(send_fragmented_peer_message(session, message, 0).ok()) << size;
        auto back = receive_peer_message(session);
        ASSERT_TRUE(back.ok()) << size << " " << transport_error_name(back.error());
        EXPECT_EQ(back->bytes, message) << size;
    }
}

// A run of small messages: each comes back, in order.
void exchange_many_small(PeerSession& session) {
    // All thousand go out before the first reply is read, so echoes may queue up while sending
    // continues.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(send_fragmented_peer_message(session, "small " + std::to_string(i), 0).ok()) << i;
    for (int i = 0; i < 1000; ++i) {
        auto back = receive_peer_message(session);
        ASSERT_TRUE(back.ok()) << i << " " << transport_error_name(back.error());
        ASSERT_EQ(back->bytes, "small " + std::to_string(i));
    }
}

// Every datagram the observer hears of names both its addresses.
struct AddressCheck {
    // Atomic, so the callback may count on another thread while the test reads the totals.
    std::atomic<int> datagrams{0}, without_address{0};
    void watch(WebRtcPeer& peer) {
        // The callback holds this object's address, so the AddressCheck must outlive the peer's
        // use of it.
        peer.events->set_datagram_check([this](const std::string& local, const std::string& remote) {
            ++datagrams;
            if (local.empty() || remote.empty()) ++without_address;
        });
    }
};

AdmissionExpectation werift_expectation() { return {"acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", "", 1, 1}; }

std::optional<std::string> werift_node() {
    if (!test::require_peer(test::npm_modules() + "/werift/package.json", test::PeerSource::Npm)) return std::nullopt;
    return test::require_peer("node", test::PeerSource::System);
}

// Our offer to a werift peer started as "answer", its answer admitted; the
// session once connected, or null after a failed expectation.
std::shared_ptr<PeerSession> offer_to_werift(WeriftPeer& werift, AddressCheck* addresses = nullptr) {
    auto peer = create_webrtc_peer(peer_test::loopback_only()).value();
    // Set before the local description is prepared, so that early datagrams are counted too.
    if (addresses) addresses->watch(peer);
    auto offer = prepare_local_description(peer, peer.connection->create_offer().value());
    EXPECT_TRUE(offer.ok());
    // The ASSERT macros need a void function, so each step here pairs an EXPECT with an explicit
    // return of null.
    if (!offer.ok()) return nullptr;
    werift.say_sdp(offer->sdp);
    auto answer = werift.next_sdp();
    EXPECT_TRUE(answer);
    if (!answer) return nullptr;
    // The fingerprint comes from the answer itself, which ties the grant to the certificate this
    // werift process announced.
    auto fingerprint = peer_fingerprint_from_sdp(*answer);
    EXPECT_TRUE(fingerprint.ok());
    if (!fingerprint.ok()) return nullptr;
    AdmissionState state;
    const bool admitted = admit_remote_description(peer, {DescriptionType::Answer, *answer},
                                                   werift_grant(*fingerprint), werift_expectation(), state,
                                                   monotonic_now_ms())
                              .ok();
    EXPECT_TRUE(admitted);
    if (!admitted) return nullptr;
    auto session = await_peer_connection(std::move(peer));
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : transport_error_name(session.error()));
    return session.ok() ? *session : nullptr;
}

TEST(WeriftInterop, WeriftAnswersOurOffer) {
    auto node = werift_node();
    if (!node) return;
    WeriftPeer werift(*node, "answer");
    // Declared before the session and so destroyed after it, since the callback points here.
    AddressCheck addresses;
    auto session = offer_to_werift(werift, &addresses);
    ASSERT_TRUE(session);
    exchange_every_size(*session);
    exchange_many_small(*session);
    // Without this check, the zero below would also pass if the callback had never run.
    EXPECT_GT(addresses.datagrams.load(), 0);
    EXPECT_EQ(addresses.without_address.load(), 0);
}

TEST(WeriftInterop, WeAnswerWeriftsOffer) {
    auto node = werift_node();
    if (!node) return;
    WeriftPeer werift(*node, "offer");
    auto offer = werift.next_sdp();
    ASSERT_TRUE(offer);
    auto peer = create_webrtc_peer(peer_test::loopback_only()).value();
    AddressCheck addresses;
    addresses.watch(peer);
    auto fingerprint = peer_fingerprint_from_sdp(*offer);
    ASSERT_TRUE(fingerprint.ok());
    AdmissionState state;
    // The offer must be admitted before create_answer, because an answer is made from the remote
    // description.
    ASSERT_TRUE(admit_remote_description(peer, {DescriptionType::Offer, *offer}, werift_grant(*fingerprint),
                                         werift_expectation(), state, monotonic_now_ms())
                    .ok());
    auto answer = prepare_local_description(peer, peer.connection->create_answer().value());
    ASSERT_TRUE(answer.ok());
    werift.say_sdp(answer->sdp);
    auto session = await_peer_connection(std::move(peer));
    ASSERT_TRUE(session.ok()) << transport_error_name(session.error());
    exchange_every_size(**session);
    exchange_many_small(**session);
    EXPECT_GT(addresses.datagrams.load(), 0);
    EXPECT_EQ(addresses.without_address.load(), 0);
}

// A channel the other side announces in band is closed at once, and the
// negotiated channel goes on carrying messages.
TEST(WeriftInterop, AChannelTheOtherSideAnnouncesIsClosed) {
    auto node = werift_node();
    if (!node) return;
    WeriftPeer werift(*node, "answer");
    auto session = offer_to_werift(werift);
    ASSERT_TRUE(session);
    werift.say("{\"announce\":\"extra\"}\n");
    std::vector<std::string> states;
    // Objects without a string "announced" are passed over. If the output stops before "closed"
    // arrives, the loop ends and the checks below fail on an empty list or a different last state.
    while (auto v = werift.next()) {
        const json::Value* announced = v->find("announced");
        if (!announced || !announced->is_string()) continue;
        states.push_back(announced->as_string());
        if (states.back() == "closed") break;
    }
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "closed");
    exchange_every_size(*session);
}

}  // namespace
}  // namespace vantoril::workspace_net
