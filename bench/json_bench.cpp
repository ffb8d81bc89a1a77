// Reading and writing a manager-snapshot-shaped document of about 8 MiB, with
// RapidJSON's DOM as the peer in the same run.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/text_reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

using namespace vantoril::json;

// Deterministic pseudo-random numbers.
class Rng {
public:
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 17;
    }
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    double unit() { return static_cast<double>(next() % 1000000) / 1000000.0; }

private:
    std::uint64_t state_ = 0x5eed;
};

const char* const words[] = {"deliver", "the", "report", "worker", "review", "plan", "fix", "failing", "test",
                             "in", "module", "storage", "and", "check", "édition", "naïve", "über", "日本",
                             "quota", "→", "\"quoted\"", "path\\to", "line\nbreak", "tab\there"};

std::string sentence(Rng& rng, int min_words, int spread) {
    std::string s;
    const int n = min_words + static_cast<int>(rng.below(static_cast<std::uint64_t>(spread)));
    for (int i = 0; i < n; ++i) {
        if (i) s.push_back(' ');
        s += words[rng.below(std::size(words))];
    }
    return s;
}

Value task(Rng& rng, std::uint64_t id) {
    static const char* const states[] = {"queued", "running", "review", "done", "failed", "cancelled"};
    Object t;
    t.set("id", id);
    t.set("group_id", rng.below(40) + 1);
    t.set("title", sentence(rng, 3, 6));
    t.set("description", sentence(rng, 20, 60));
    t.set("state", states[rng.below(std::size(states))]);
    t.set("assignee_id", rng.below(3) ? Value(rng.below(500) + 1) : Value());
    t.set("created_at_ms", 1700000000000ull + rng.below(100000000000ull));
    t.set("updated_at_ms", 1700000000000ull + rng.below(100000000000ull));
    t.set("priority", static_cast<std::int64_t>(rng.below(7)) - 3);
    Array criteria;
    for (std::uint64_t i = 0, n = rng.below(5); i < n; ++i) criteria.emplace_back(sentence(rng, 4, 10));
    t.set("acceptance_criteria", std::move(criteria));
    Array steps;
    for (std::uint64_t i = 0, n = rng.below(6); i < n; ++i) {
        Object s;
        s.set("title", sentence(rng, 2, 5));
        s.set("state", states[rng.below(std::size(states))]);
        s.set("attempts", rng.below(4));
        steps.emplace_back(std::move(s));
    }
    t.set("steps", std::move(steps));
    Object progress;
    progress.set("percent", rng.unit() * 100.0);
    progress.set("knowledge", rng.below(2) ? "worker_reported" : "unknown");
    progress.set("note", sentence(rng, 3, 8));
    t.set("progress", std::move(progress));
    return Value(std::move(t));
}

Value delivery(Rng& rng, std::uint64_t id) {
    static const char* const states[] = {"queued", "dispatching", "sent", "accepted", "finished", "failed",
                                         "cancelled", "uncertain", "cancelling"};
    Object d;
    d.set("id", id);
    d.set("kind", rng.below(2) ? "message" : "task");
    d.set("state", states[rng.below(std::size(states))]);
    d.set("from_agent", rng.below(500) + 1);
    d.set("to_agent", rng.below(500) + 1);
    d.set("correlation_hop", rng.below(8));
    d.set("unsent_retries", rng.below(3));
    d.set("body", sentence(rng, 10, 40));
    d.set("created_at_ms", 1700000000000ull + rng.below(100000000000ull));
    Array attempts;
    for (std::uint64_t i = 0, n = rng.below(3); i < n; ++i) {
        Object a;
        a.set("at_ms", 1700000000000ull + rng.below(100000000000ull));
        a.set("outcome", rng.below(2) ? "sent" : "failed");
        a.set("latency_s", rng.unit() * 3.0);
        attempts.emplace_back(std::move(a));
    }
    d.set("attempts", std::move(attempts));
    return Value(std::move(d));
}

Value receipt(Rng& rng, std::uint64_t id) {
    static const char* const tools[] = {"quarryden_launch", "quarryden_inspect", "quarryden_report", "quarryden_plan"};
    static const char* const classes[] = {"applied", "failed", "uncertain"};
    Object r;
    r.set("id", id);
    r.set("tool", tools[rng.below(std::size(tools))]);
    r.set("class", classes[rng.below(std::size(classes))]);
    Object args;
    args.set("group", rng.below(40) + 1);
    args.set("task", sentence(rng, 5, 20));
    args.set("provider", rng.below(2) ? "codex" : "claude");
    args.set("limits", Array{rng.below(100), rng.below(1000), rng.unit()});
    r.set("arguments", std::move(args));
    Object result;
    result.set("ok", rng.below(4) != 0);
    result.set("text", sentence(rng, 5, 30));
    result.set("duration_ms", rng.unit() * 5000.0);
    r.set("result", std::move(result));
    r.set("at_ms", 1700000000000ull + rng.below(100000000000ull));
    return Value(std::move(r));
}

// Pretty text, as the program keeps its files.
const std::string& snapshot_text() {
    static const std::string text = [] {
        Rng rng;
        Array tasks, deliveries, receipts;
        std::size_t approx = 0;
        for (std::uint64_t id = 1; approx < 8u * 1024 * 1024; ++id) {
            tasks.push_back(task(rng, id));
            deliveries.push_back(delivery(rng, id));
            deliveries.push_back(delivery(rng, id + 1000000));
            receipts.push_back(receipt(rng, id));
            if (id % 256 == 0) {
                Object probe;
                probe.set("tasks", tasks);
                probe.set("deliveries", deliveries);
                probe.set("receipts", receipts);
                approx = write_pretty(Value(std::move(probe))).size();
            }
        }
        Object manager;
        manager.set("state", "running");
        manager.set("mode", "until_complete");
        manager.set("no_progress_count", 2);
        manager.set("utc_day", -1);
        Object root;
        root.set("version", 7);
        root.set("manager", std::move(manager));
        root.set("tasks", std::move(tasks));
        root.set("deliveries", std::move(deliveries));
        root.set("receipts", std::move(receipts));
        return write_pretty(Value(std::move(root)));
    }();
    return text;
}

const Value& snapshot_value() {
    static const Value value = [] {
        auto v = parse(snapshot_text());
        if (!v.ok()) {
            std::fprintf(stderr, "snapshot does not read: %s\n", v.error().c_str());
            std::abort();
        }
        return std::move(v).value();
    }();
    return value;
}

void set_bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void BM_ParseText_Ours(benchmark::State& state) {
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        auto v = parse(text);
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_ParseText_RapidJson(benchmark::State& state) {
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("rapidjson refused the snapshot");
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state, text.size());
}

// Bytes with UTF-8 validation on both sides.
void BM_ParseBytes_Ours(benchmark::State& state) {
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        auto v = parse_bytes(text);
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_ParseBytes_RapidJson(benchmark::State& state) {
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("rapidjson refused the snapshot");
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state, text.size());
}

void BM_WriteCompact_Ours(benchmark::State& state) {
    const Value& v = snapshot_value();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = write_compact(v);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, size);
}

void BM_WritePretty_Ours(benchmark::State& state) {
    const Value& v = snapshot_value();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = write_pretty(v);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, size);
}

template <class W>
void rapid_write(benchmark::State& state) {
    rapidjson::Document d;
    d.Parse(snapshot_text().data(), snapshot_text().size());
    std::size_t size = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        W writer(buffer);
        if constexpr (requires { writer.SetIndent(' ', 2); }) writer.SetIndent(' ', 2);
        d.Accept(writer);
        size = buffer.GetSize();
        benchmark::DoNotOptimize(buffer);
    }
    set_bytes(state, size);
}

void BM_WriteCompact_RapidJson(benchmark::State& state) { rapid_write<rapidjson::Writer<rapidjson::StringBuffer>>(state); }
void BM_WritePretty_RapidJson(benchmark::State& state) {
    rapid_write<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(state);
}

BENCHMARK(BM_ParseText_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseText_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBytes_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBytes_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty_RapidJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
