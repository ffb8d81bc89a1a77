// A host's record stream change until a viewer holds it: a real document
// server and a real viewer link, joined by two WebRTC peers on loopback (ICE,
// DTLS, SCTP, no STUN). An isolated change follows more than a second of
// quiet; a burst changes all 1,000 rows at once. Each iteration is timed by
// hand from the change to the viewer's copy holding it; p50 and p99 are
// counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "document_sync/document_selector.h"
#include "document_sync/document_server.h"
#include "document_sync/viewer_link.h"
#include "peer_pair.h"
#include "workspace_net/peer_descriptions.h"
#include "workspace_net/peer_transfer.h"

namespace {

using namespace vantoril;
using namespace vantoril::document_sync;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kRows = 1000;
const StreamBinding kBinding{"ws-1", "inc-1"};

using Pair = vantoril::bench::PeerPair;
using vantoril::bench::connect_peer_pair;

std::uint64_t steady_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

// The server's end: what it sends goes out through the host's peer.
class PeerServerLink final : public InboxServerLink {
public:
    explicit PeerServerLink(workspace_net::PeerSession& host) : host_(host) {}
    bool send(std::string bytes) override {
        return workspace_net::send_fragmented_peer_message(host_, std::move(bytes), 0).ok();
    }

private:
    workspace_net::PeerSession& host_;
};

DocumentRows rows_at(std::uint64_t first_revision, std::uint64_t changed) {
    DocumentRows rows;
    for (std::uint64_t id = 1; id <= kRows; ++id) {
        Record record{AgentRow{id, 1, "Agent " + std::to_string(id), 1, id <= changed ? first_revision : 0, true}};
        rows.emplace(format_document_row_key(record), record);
    }
    return rows;
}

// One connected session: the peers, the server on its thread, the viewer and
// a receiving thread on each side.
class Session {
public:
    Session() : pair_(connect_peer_pair()), link_(*pair_.host) {
        records = std::make_shared<RecordStreamSource>();
        records->stream.binding = kBinding;
        (void)publish_record_rows(records->stream, rows_at(0, 0));
        DocumentServerSetup s;
        s.authority = CommandAuthority{"alice", "laptop", "ws-1", "inc-1", 5, 0};
        s.now_ms = steady_ms;
        s.expiry_ms = [] { return steady_ms() + 3'600'000; };
        s.sign_in_current = [] { return true; };
        s.session = std::make_shared<SessionLiveness>();
        s.requests = std::make_shared<HostRequestChannel>(64);
        s.records = records;
        server_ = std::thread([this, s = std::move(s)]() mutable { run_document_server(std::move(s), link_, stop_); });
        host_in_ = std::thread([this] {
            for (;;) {
                auto m = workspace_net::receive_peer_message(*pair_.host);
                if (!m.ok()) break;
                link_.deliver(std::move(m.value().bytes));
            }
            link_.close();
        });
        status_->set_host_incarnation("inc-1");
        status_->set_label("Connected directly", workspace_net::LinkState::Connected);
        viewer = std::make_unique<ViewerLink>("ws-1", status_, [] { return true; });
        viewer_in_ = std::thread([this] {
            for (;;) {
                auto m = workspace_net::receive_peer_message(*pair_.viewer);
                if (!m.ok()) break;
                viewer->phase_message(std::move(m.value().bytes));
            }
        });
        viewer->phase_opened("inc-1", "Connected directly", [this](std::string bytes) {
            return workspace_net::send_fragmented_peer_message(*pair_.viewer, std::move(bytes), 0).ok();
        });
        started = Clock::now();
    }
    ~Session() {
        stop_ = true;
        link_.close();
        if (server_.joinable()) server_.join();
        // The receiving threads end before the viewer's phase, which they feed.
        workspace_net::close_peer_session(*pair_.host);
        workspace_net::close_peer_session(*pair_.viewer);
        host_in_.join();
        viewer_in_.join();
        viewer->phase_closed();
    }

    // The host's publisher puts new rows into the stream and says so.
    void post(DocumentRows rows) {
        {
            std::lock_guard lock(records->mu);
            (void)publish_record_rows(records->stream, std::move(rows));
        }
        records->announce_change();
    }

    // Waits, at most 10 s, until the viewer's copy holds `key` at `revision`.
    bool viewer_holds(const std::string& key, std::uint64_t revision) {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            if (auto held = viewer->snapshot().records) {
                auto row = held->find(key);
                if (row != held->end() && std::get<AgentRow>(row->second.value).revision == revision) return true;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return false;
    }

    std::shared_ptr<RecordStreamSource> records;
    std::unique_ptr<ViewerLink> viewer;
    Clock::time_point started;

private:
    Pair pair_;
    PeerServerLink link_;
    std::shared_ptr<workspace_net::RemoteSessionStatus> status_ =
        std::make_shared<workspace_net::RemoteSessionStatus>();
    std::atomic<bool> stop_{false};
    std::thread server_, host_in_, viewer_in_;
};

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(rank, samples.size() - 1)];
}

// Each iteration: a quiet of 1.02 to 2 s, then `changed` rows get a new
// revision; timed until the viewer holds the last changed row.
void change_to_viewer(benchmark::State& state, std::uint64_t changed) {
    std::unique_ptr<Session> session = std::make_unique<Session>();
    if (!session->viewer_holds("agent:1", 0)) {
        state.SkipWithError("the viewer did not synchronise");
        return;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> quiet_ms(1020, 2000);
    std::vector<double> samples;
    std::uint64_t revision = 0;
    const std::string last_key = changed == 1 ? "agent:1" : "agent:999";  // the greatest key changed
    for (auto _ : state) {
        // The session's grant lasts a minute: a fresh one well before that.
        if (Clock::now() - session->started > std::chrono::seconds(40)) {
            session = std::make_unique<Session>();
            if (!session->viewer_holds("agent:1", 0)) {
                state.SkipWithError("the viewer did not synchronise");
                return;
            }
            revision = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms(random)));
        ++revision;
        DocumentRows rows = rows_at(revision, changed);
        const auto start = Clock::now();
        session->post(std::move(rows));
        if (!session->viewer_holds(last_key, revision)) {
            state.SkipWithError("the viewer did not receive the change");
            return;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds * 1000.0);
    }
    state.counters["p50_ms"] = percentile(samples, 0.50);
    state.counters["p99_ms"] = percentile(samples, 0.99);
    state.counters["max_ms"] = percentile(samples, 1.0);
}

void BM_IsolatedChangeToViewer(benchmark::State& state) { change_to_viewer(state, 1); }
BENCHMARK(BM_IsolatedChangeToViewer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BurstOf1000RowsToViewer(benchmark::State& state) { change_to_viewer(state, kRows); }
BENCHMARK(BM_BurstOf1000RowsToViewer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

// A viewer assembling the largest document it takes, page by page (the pages
// are cut once, beforehand). Its cost should grow with the size, not its square.
void BM_PagedReadOf32MiB(benchmark::State& state) {
    using namespace vantoril::document_sync;
    const std::string doc(kMaxPagedDocument, 'd');
    const std::string revision = vantoril::base::sha256_hex(doc);
    std::vector<Page> pages;
    for (std::uint64_t at = 0; at < doc.size(); at += kPageSize) {
        const std::uint64_t end = std::min<std::uint64_t>(doc.size(), at + kPageSize);
        pages.push_back(Page{Document{Document::Plans{}}, revision, at, doc.size(),
                             std::vector<std::uint8_t>(doc.begin() + static_cast<std::ptrdiff_t>(at),
                                                       doc.begin() + static_cast<std::ptrdiff_t>(end))});
    }
    for (auto _ : state) {
        PageAssembly assembly;
        std::optional<std::string> whole;
        for (const Page& page : pages) {
            auto r = assemble_document_page(assembly, page);
            if (!r) {
                state.SkipWithError(r.error().c_str());
                return;
            }
            whole = std::move(*r);
        }
        benchmark::DoNotOptimize(whole->size());
    }
}
BENCHMARK(BM_PagedReadOf32MiB)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
