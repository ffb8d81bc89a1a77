// Two WebRTC peers on loopback (ICE, DTLS, SCTP, no STUN): the set-up from the
// offer to the open channel, and 64 MiB of peer messages through the
// transport's fragmenting, sent by one side and reassembled by the other.
#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"

namespace {

using namespace vantoril::workspace_net;

PeerNetworkConfig loopback_only() {
    PeerNetworkConfig config;
    config.bind_addresses = {"127.0.0.1:0"};
    return config;
}

SessionGrant grant_naming(const std::string& fingerprint, const std::string& nonce) {
    const std::uint64_t now = monotonic_now_ms();
    SessionGrantWire w{1, "sess-b", "acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", 1, nonce,
                       fingerprint, 1, now - 1'000, now + 59'000};
    return build_session_grant(w).value();
}

struct Pair {
    std::shared_ptr<PeerSession> viewer, host;
};

// Offer to open channel on both sides.
Pair connect_pair() {
    auto viewer = create_webrtc_peer(loopback_only()).value();
    auto host = create_webrtc_peer(loopback_only()).value();
    const AdmissionExpectation expect{"acct-1", "viewer-dev", "host-dev", "ws-1", "inc-1", "", 1, 1};
    AdmissionState host_state, viewer_state;
    auto offer = prepare_local_description(viewer, viewer.connection->create_offer().value()).value();
    (void)admit_remote_description(host, offer, grant_naming(viewer.connection->local_fingerprint(), "n-h"), expect,
                                   host_state, monotonic_now_ms());
    auto answer = prepare_local_description(host, host.connection->create_answer().value()).value();
    (void)admit_remote_description(viewer, answer, grant_naming(host.connection->local_fingerprint(), "n-v"), expect,
                                   viewer_state, monotonic_now_ms());
    auto host_session = std::async(std::launch::async, [h = std::move(host)]() mutable {
        return await_peer_connection(std::move(h));
    });
    auto viewer_session = await_peer_connection(std::move(viewer));
    return {viewer_session.value(), host_session.get().value()};
}

void BM_SetUpOfferToOpenChannel(benchmark::State& state) {
    for (auto _ : state) {
        auto pair = connect_pair();
        benchmark::DoNotOptimize(pair.viewer.get());
        state.PauseTiming();
        pair = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SetUpOfferToOpenChannel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 64 MiB as 256 messages of 256 KiB (16 fragments each), viewer to host.
void BM_Transfer64MiB(benchmark::State& state) {
    auto pair = connect_pair();
    const std::size_t message_bytes = static_cast<std::size_t>(state.range(0));
    const std::size_t total = 64u << 20;
    const std::string message(message_bytes, 'x');
    for (auto _ : state) {
        std::thread receiver([&] {
            std::size_t got = 0;
            while (got < total) {
                auto m = receive_peer_message(*pair.host);
                if (!m) {
                    state.SkipWithError("receive failed");
                    return;
                }
                got += m->bytes.size();
            }
        });
        for (std::size_t sent = 0; sent < total; sent += message_bytes) {
            if (!send_fragmented_peer_message(*pair.viewer, message, 0).ok()) {
                state.SkipWithError("send failed");
                break;
            }
        }
        receiver.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_Transfer64MiB)->Arg(262'144)->Arg(16'384)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
