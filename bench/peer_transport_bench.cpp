// Two WebRTC peers on loopback (ICE, DTLS, SCTP, no STUN): the set-up from the
// offer to the open channel, and 64 MiB of peer messages through the
// transport's fragmenting, sent by one side and reassembled by the other.
#include <benchmark/benchmark.h>

#include <future>
#include <thread>

#include "peer_pair.h"
#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"

namespace {

using namespace vantoril::workspace_net;

using Pair = vantoril::bench::PeerPair;
using vantoril::bench::connect_peer_pair;

void BM_SetUpOfferToOpenChannel(benchmark::State& state) {
    for (auto _ : state) {
        auto pair = connect_peer_pair();
        benchmark::DoNotOptimize(pair.viewer.get());
        state.PauseTiming();
        pair = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SetUpOfferToOpenChannel)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// 64 MiB as 256 messages of 256 KiB (16 fragments each), viewer to host.
void BM_Transfer64MiB(benchmark::State& state) {
    auto pair = connect_peer_pair();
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
