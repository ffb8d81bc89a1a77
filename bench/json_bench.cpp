// Reading and writing a manager-snapshot-shaped document of about 8 MiB, with
// RapidJSON's DOM as the peer in the same run, and simdjson's DOM as a second
// peer for reading (it checks UTF-8 as it reads): the document as our writer
// keeps it (keys sorted), the same members in shuffled key order, and the
// manager's own snapshot, read and written as a record and as a document; and a
// document of escapes, raw UTF-8 and 17-digit doubles, as tool output holds.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_random.h"
#include "bench_ratios.h"
#include "json/text_reader.h"
#include "manager/manager_records.h"
#include "json/value.h"
#include "json/writer.h"

namespace {

using namespace vantoril::json;

using vantoril::bench::Rng;

// Besides plain ASCII the list holds accented, Japanese and arrow characters, and four entries
// with a quote, a backslash, a line break or a tab, which a JSON writer has to escape.
const char* const words[] = {"deliver", "the", "report", "worker", "review", "plan", "fix", "failing", "test",
                             "in", "module", "storage", "and", "check", "édition", "naïve", "über", "日本",
                             "quota", "→", "\"quoted\"", "path\\to", "line\nbreak", "tab\there"};

// Joins between min_words and min_words + spread - 1 random words with single spaces;
// sentence(rng, 3, 6) gives three to eight words. The spread must be at least 1, as below() needs
// a range to draw from.
std::string sentence(Rng& rng, int min_words, int spread) {
    std::string s;
    const int n = min_words + static_cast<int>(rng.below(static_cast<std::uint64_t>(spread)));
    for (int i = 0; i < n; ++i) {
        if (i) s.push_back(' ');
        s += words[rng.below(std::size(words))];
    }
    return s;
}

// One task-shaped record. Each member takes its values from the shared generator in turn, so
// adding, removing or moving a draw changes everything generated after it, and with that the
// document that results are compared on.
Value task(Rng& rng, std::uint64_t id) {
    static const char* const states[] = {"queued", "running", "review", "done", "failed", "cancelled"};
    Object t;
    t.set("id", id);
    t.set("group_id", rng.below(40) + 1);
    t.set("title", sentence(rng, 3, 6));
    t.set("description", sentence(rng, 20, 60));
    t.set("state", states[rng.below(std::size(states))]);
    // A draw of 0 out of 0 to 2 leaves the assignee null, so about one task in three has none; the
    // others get an id from 1 to 500.
    t.set("assignee_id", rng.below(3) ? Value(rng.below(500) + 1) : Value());
    // Millisecond times from 1700000000000 up to 1799999999999. The two times are drawn
    // independently, so an update may well come before the creation; the records are only meant to
    // have the right shape.
    t.set("created_at_ms", 1700000000000ull + rng.below(100000000000ull));
    t.set("updated_at_ms", 1700000000000ull + rng.below(100000000000ull));
    // The cast comes before the subtraction so that the result can be negative: a draw of 0 gives
    // -3 and a draw of 6 gives 3. In unsigned arithmetic the 0 would wrap to a huge number.
    t.set("priority", static_cast<std::int64_t>(rng.below(7)) - 3);
    Array criteria;
    // The count is drawn once, in the loop's initialiser. Drawn in the condition it would change
    // on every pass. It is 0 to 4, so some tasks carry an empty array.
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
    // The one floating-point member of a task; the other numbers in it are integers.
    progress.set("percent", rng.unit() * 100.0);
    progress.set("knowledge", rng.below(2) ? "worker_reported" : "unknown");
    progress.set("note", sentence(rng, 3, 8));
    t.set("progress", std::move(progress));
    return Value(std::move(t));
}

// One delivery-shaped record: mostly small integers and short fixed strings around one longer
// body, with nought to two attempts nested in it. snapshot_text adds two of these for each task.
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

// One receipt-shaped record, with two nested objects for the arguments and the result.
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
    // Two integers and a double in one array. A braced list is evaluated from left to right, so
    // the three draws keep a fixed order; as ordinary function arguments they would not.
    args.set("limits", Array{rng.below(100), rng.below(1000), rng.unit()});
    r.set("arguments", std::move(args));
    Object result;
    // True for three draws out of four.
    result.set("ok", rng.below(4) != 0);
    result.set("text", sentence(rng, 5, 30));
    result.set("duration_ms", rng.unit() * 5000.0);
    r.set("result", std::move(result));
    r.set("at_ms", 1700000000000ull + rng.below(100000000000ull));
    return Value(std::move(r));
}

// Pretty text, as the program keeps its files.
const std::string& snapshot_text() {
    // Built once, on first use, and shared by the benchmarks as a reference that stays valid to
    // the end of the run. The library may call a benchmark function several times to find its
    // iteration count, and callers fetch the text before their timed loop, so the building is
    // neither repeated nor measured.
    static const std::string text = [] {
        // A fixed seed, so that every run measures the same document.
        Rng rng(0x5eed);
        Array tasks, deliveries, receipts;
        std::size_t approx = 0;
        // The size is known only when the probe below has updated it, so the loop ends on a
        // multiple of 256 ids, at the first probe of 8 MiB or more. The text may therefore be
        // somewhat larger than the limit.
        for (std::uint64_t id = 1; approx < 8u * 1024 * 1024; ++id) {
            tasks.push_back(task(rng, id));
            deliveries.push_back(delivery(rng, id));
            // The offset keeps the second delivery's id apart from the first's as long as the loop
            // stays below a million rounds.
            deliveries.push_back(delivery(rng, id + 1000000));
            receipts.push_back(receipt(rng, id));
            // Measuring means writing out everything gathered so far, so it is done only once in
            // 256 rounds; after every record the set-up time would grow with the square of the
            // document.
            if (id % 256 == 0) {
                Object probe;
                // The arrays are passed without std::move because the loop goes on filling them.
                // Only the final root object takes them over.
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
        // A negative integer, so that the signed kind of number occurs at this level too.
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

// A fixture's parsed document; the run ends, naming `what`, when it does not read.
template <typename Parsed>
Value parsed_or_abort(Parsed v, const char* what) {
    // A fixture is built inside a static initialiser, where there is no benchmark state to mark as
    // skipped, and the figures would mean nothing without it. Ending the run with the reader's
    // message is the plain way out.
    if (!v.ok()) {
        std::fprintf(stderr, "%s does not read: %s\n", what, v.error().c_str());
        std::abort();
    }
    // Moves the document out of the result, so that one of several megabytes is not copied.
    return std::move(v).value();
}

const Value& snapshot_value() {
    // Parsed back from the text rather than built directly, so our writer starts from the kind of
    // document a reader produces, as the RapidJSON writer does in rapid_write.
    static const Value value = parsed_or_abort(parse(snapshot_text()), "snapshot");
    return value;
}

// Turns the run into a throughput figure. It is called after the timed loop, when iterations() is
// the number completed: 10 iterations over 8 MiB count as 80 MiB. Both factors are widened to 64
// bits before they are multiplied, so a long run does not overflow.
void set_bytes(benchmark::State& state, std::size_t size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void BM_ParseText_Ours(benchmark::State& state) {
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        // The result is local to the loop body, so freeing the document is timed along with
        // parsing it. The RapidJSON benchmarks declare their document inside the loop for the same
        // reason.
        auto v = parse(text);
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_ParseText_RapidJson(benchmark::State& state) {
    const std::string& text = snapshot_text();
    for (auto _ : state) {
        // A new document each time, with its own allocator. Kept across iterations it would reuse
        // or pile up memory, and the time to release it would drop out of the comparison.
        rapidjson::Document d;
        // Without a flag RapidJSON does not validate the encoding of strings, which makes this the
        // peer of parse and not of parse_bytes.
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
        // The flag makes RapidJSON check that strings are valid UTF-8, work that parse_bytes does
        // as well.
        d.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("rapidjson refused the snapshot");
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state, text.size());
}

// simdjson's DOM parser, kept from one document to the next as its
// documentation advises; the text is copied once into its padded buffer.
void simdjson_parse(benchmark::State& state, const std::string& text) {
    // simdjson reads in blocks that may run past the end of the text, so it needs spare bytes
    // after it. The copy is made before the loop and is not part of the time.
    const simdjson::padded_string padded(text);
    // The parser owns the memory that the parsed elements point into and reuses it for the next
    // document. So after the first iteration there is little allocation and no teardown in the
    // time, unlike in the other parsers' loops.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        // A refused document ends the benchmark at once, before any throughput is set.
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the document");
            return;
        }
        benchmark::DoNotOptimize(root);
    }
    // Counts the text itself, without the padding, so the rate compares with the other parsers'.
    set_bytes(state, text.size());
}

void BM_ParseBytes_Simdjson(benchmark::State& state) { simdjson_parse(state, snapshot_text()); }

// The snapshot's members in a shuffled key order, as a program that does not
// sort its keys would write them (RapidJSON keeps insertion order).
void to_rapid(const Value& v, rapidjson::Value& out, rapidjson::Document::AllocatorType& alloc, Rng& rng) {
    // Copies a document of ours into a RapidJSON one, calling itself for arrays and objects. One
    // generator is handed down through all levels, so the order of each object's keys depends on
    // the draws made before it, and the whole result is repeatable from the seed.
    switch (v.kind()) {
        case Kind::Null: out.SetNull(); break;
        case Kind::Bool: out.SetBool(v.as_bool()); break;
        case Kind::Unsigned: out.SetUint64(v.as_u64()); break;
        case Kind::Signed: out.SetInt64(v.as_i64()); break;
        case Kind::Float: out.SetDouble(v.as_f64()); break;
        case Kind::String:
            // Given an allocator, RapidJSON copies the characters, so the new document does not
            // depend on the source staying alive. The length is passed because a string may hold
            // any byte.
            out.SetString(v.as_string().data(), static_cast<rapidjson::SizeType>(v.as_string().size()), alloc);
            break;
        case Kind::Array:
            out.SetArray();
            for (const Value& e : v.as_array()) {
                rapidjson::Value item;
                to_rapid(e, item, alloc, rng);
                // PushBack takes over the item's content and leaves it null, which is why each
                // element gets a fresh local one.
                out.PushBack(item, alloc);
            }
            break;
        case Kind::Object: {
            out.SetObject();
            // Only pointers are shuffled, so the entries stay in place. They remain valid because
            // the source object is not changed here.
            std::vector<const Object::Entry*> order;
            for (const auto& entry : v.as_object()) order.push_back(&entry);
            // A Fisher-Yates shuffle, which makes every order possible. For three keys, i = 3
            // swaps the last with a position from 0 to 2, then i = 2 swaps the middle one with 0
            // or 1. Objects with no key or one key skip the loop and draw nothing.
            for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(i)]);
            for (const Object::Entry* entry : order) {
                rapidjson::Value key(entry->first.data(), static_cast<rapidjson::SizeType>(entry->first.size()), alloc);
                rapidjson::Value item;
                to_rapid(entry->second, item, alloc, rng);
                // Appends at the end, so the shuffled order is the order the writer will put out.
                out.AddMember(key, item, alloc);
            }
            break;
        }
    }
}

const std::string& unsorted_text() {
    static const std::string text = [] {
        // The same seed as the snapshot's but a separate generator: here the draws decide only the
        // order of keys, as the values come from the snapshot already parsed.
        Rng rng(0x5eed);
        rapidjson::Document d;
        // The document is itself a value, so it serves as the root, and everything below it lives
        // in its own allocator.
        to_rapid(snapshot_value(), d, d.GetAllocator(), rng);
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        // RapidJSON indents by four spaces unless told otherwise.
        writer.SetIndent(' ', 2);
        d.Accept(writer);
        return std::string(buffer.GetString(), buffer.GetSize());
    }();
    return text;
}

// manager-state.json of a manager with thousands of tasks and deliveries: the
// test fixture's sections repeated up to about 7.5 MiB.
const std::string& manager_text() {
    static const std::string text = [] {
        std::ifstream in(std::string(VANTORIL_SOURCE_DIR) + "/tests/manager/fixtures/manager-state.json",
                         std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        auto fixture = vantoril::manager::read_manager_snapshot(buffer.str());
        if (!fixture.ok()) {
            std::fprintf(stderr, "the manager fixture does not read: %s\n", fixture.error().c_str());
            std::abort();
        }
        // One copy grows while the other stays as read. Appending from the growing one would
        // double it each time and would insert a vector's own elements into itself.
        vantoril::manager::ManagerSnapshot big = *fixture;
        const vantoril::manager::ManagerSnapshot one = *fixture;
        std::string out = vantoril::manager::write_manager_snapshot(big);
        // The limit is 7.5 MiB, or 7864320 bytes. Each round adds 32 copies of the fixture before
        // the whole is written again to learn its size, since writing after each copy would be
        // slow.
        for (std::uint64_t round = 1; out.size() < 7u * 1024 * 1024 + 512 * 1024; ++round) {
            for (int k = 0; k < 32; ++k) {
                // Each copy gets its own block of a thousand ids: round 1 covers bases 32000 to
                // 63000 and round 2 goes on at 64000, while the original keeps its ids. Tasks and
                // deliveries stay distinct as long as the fixture's own ids are below 1000.
                const std::uint64_t base = (round * 32 + static_cast<std::uint64_t>(k)) * 1000;
                for (auto t : one.tasks) {
                    t.id += base;
                    big.tasks.push_back(std::move(t));
                }
                for (auto d : one.deliveries) {
                    d.id += base;
                    big.deliveries.push_back(std::move(d));
                }
                // From here on, apart from the tasks and deliveries above, the sections are
                // repeated unchanged, including any ids they hold.
                big.agents.insert(big.agents.end(), one.agents.begin(), one.agents.end());
                big.launches.insert(big.launches.end(), one.launches.begin(), one.launches.end());
                for (const auto& r : one.receipts) big.receipts.push_back(r);
                big.pending_events.insert(big.pending_events.end(), one.pending_events.begin(), one.pending_events.end());
                big.audit.insert(big.audit.end(), one.audit.begin(), one.audit.end());
                for (const auto& o : one.outcomes) big.outcomes.push_back(o);
            }
            out = vantoril::manager::write_manager_snapshot(big);
        }
        // The text from the last size check is the finished one, so it is not written again.
        return out;
    }();
    return text;
}

// Words of tool output: scripts past ASCII, quotes, backslashes, line breaks,
// tabs and terminal control bytes.
const char* const rough_words[] = {"línea",  "Привет",      "мир",   "日本語の", "テキスト", "😀",       "🚀ok",
                                   "naïve",  "\"quoted\"", "C:\\path\\to", "line\nbreak", "tab\there", "\r\n",
                                   "bell\x07", "nul\x01x", "\x1b[31mred\x1b[0m", "plain", "words", "αβγ", "→",
                                   "ü",      "{\"k\": 1}", "back\\slash", "\f\b"};

// The same scheme as sentence(), over the rougher words: nearly every string then has something to
// escape or to check as UTF-8, which keeps a reader or writer from running through it as plain
// ASCII.
std::string rough_sentence(Rng& rng, int min_words, int spread) {
    std::string s;
    const int n = min_words + static_cast<int>(rng.below(static_cast<std::uint64_t>(spread)));
    for (int i = 0; i < n; ++i) {
        if (i) s.push_back(' ');
        s += rough_words[rng.below(std::size(rough_words))];
    }
    return s;
}

// A double whose shortest round-trip text has seventeen significant digits.
double seventeen_digits(Rng& rng) {
    // Draws until a value fits, since some doubles have a shorter text that still reads back
    // exactly.
    for (;;) {
        // Two draws are mixed and cut to 52 bits, the size of a double's stored fraction.
        const std::uint64_t bits = ((rng.next() << 26) ^ rng.next()) & ((std::uint64_t{1} << 52) - 1);
        const int exponent = static_cast<int>(rng.below(40)) - 20;
        // The fraction gives a number from 1 up to just below 2, then scaled by 2 to the power of
        // -20 to 19. So the result is always an ordinary finite number, never zero, infinite or
        // subnormal.
        double v = std::ldexp(1.0 + std::ldexp(static_cast<double>(bits), -52), exponent);
        if (rng.below(4) == 0) v = -v;
        char buf[40];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double. The sign, 17 digits, point and exponent take at most 24 characters, so the
        // buffer is large enough.
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        const char* e = buf;
        while (e < r.ptr && *e != 'e') ++e;
        // Counts the characters before the exponent, less a minus sign and the decimal point:
        // "-1.25e+01" has five before the e, so three digits. A single digit has no point and
        // comes out as 0, which is refused like any other count but 17.
        const std::ptrdiff_t digits = (e - buf) - (v < 0 ? 1 : 0) - 1;
        if (digits == 17) return v;
    }
}

Value rough_record(Rng& rng, std::uint64_t id) {
    Object r;
    r.set("id", id);
    r.set("text", rough_sentence(rng, 8, 40));
    Array lines;
    // One to four lines, so unlike a task's criteria this array is never empty.
    for (std::uint64_t i = 0, n = 1 + rng.below(4); i < n; ++i) lines.emplace_back(rough_sentence(rng, 2, 10));
    r.set("lines", std::move(lines));
    Array samples;
    // Four to twelve doubles a record, which gives number parsing and formatting a real share of
    // the time.
    for (std::uint64_t i = 0, n = 4 + rng.below(9); i < n; ++i) samples.emplace_back(seventeen_digits(rng));
    r.set("samples", std::move(samples));
    Object point;
    point.set("x", seventeen_digits(rng));
    point.set("y", seventeen_digits(rng));
    point.set("label", rough_sentence(rng, 1, 3));
    r.set("point", std::move(point));
    return Value(std::move(r));
}

// About 8 MiB of records, compact.
const Value& rough_value() {
    static const Value value = [] {
        Rng rng(0xe5ca);
        Array records;
        std::size_t approx = 0;
        // As for the snapshot, the size is refreshed only now and then, here once in 1024 records,
        // so the loop ends on a multiple of 1024 at 8 MiB or more.
        for (std::uint64_t id = 1; approx < 8u * 1024 * 1024; ++id) {
            records.push_back(rough_record(rng, id));
            if (id % 1024 == 0) approx = write_compact(Value(records)).size();
        }
        Object root;
        root.set("records", std::move(records));
        return Value(std::move(root));
    }();
    return value;
}

const std::string& rough_text() {
    // Compact, so that nearly all of the bytes are content and little time goes to skipping white
    // space.
    static const std::string text = write_compact(rough_value());
    return text;
}

void BM_ParseRough_Ours(benchmark::State& state) {
    const std::string& text = rough_text();
    for (auto _ : state) {
        auto v = parse_bytes(text);
        // The text holds escapes and many scripts, so a refusal is reported with the reader's own
        // message instead of being timed as a fast parse.
        if (!v.ok()) state.SkipWithError(v.error().c_str());
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_ParseRough_Simdjson(benchmark::State& state) { simdjson_parse(state, rough_text()); }

void BM_ParseRough_RapidJson(benchmark::State& state) {
    const std::string& text = rough_text();
    for (auto _ : state) {
        rapidjson::Document d;
        // RapidJSON's default number parsing may be off in the last bits for long numbers. Full
        // precision makes it round correctly, which seventeen-digit doubles need to read back as
        // the same value.
        d.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("rapidjson refused the document");
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state, text.size());
}

// Set beside BM_ParseText_Ours this shows what it costs our reader when keys do not arrive sorted,
// though the two texts also come from different writers.
void BM_ParseUnsorted_Ours(benchmark::State& state) {
    const std::string& text = unsorted_text();
    for (auto _ : state) {
        auto v = parse(text);
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_ParseUnsorted_RapidJson(benchmark::State& state) {
    const std::string& text = unsorted_text();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("rapidjson refused the unsorted snapshot");
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state, text.size());
}

// The record reader fills the snapshot's structures straight from the bytes.
void BM_ReadManagerSnapshot_Ours(benchmark::State& state) {
    const std::string& text = manager_text();
    for (auto _ : state) {
        // The structures are destroyed at the end of each pass, so their teardown is timed, as is
        // the document's on the RapidJSON side.
        auto snapshot = vantoril::manager::read_manager_snapshot(text);
        if (!snapshot.ok()) state.SkipWithError(snapshot.error().c_str());
        benchmark::DoNotOptimize(snapshot);
    }
    set_bytes(state, text.size());
}

// The same bytes as the record reader gets, parsed into a general document, so the two can be
// compared directly.
void BM_ParseManager_Ours(benchmark::State& state) {
    const std::string& text = manager_text();
    for (auto _ : state) {
        auto v = parse_bytes(text);
        benchmark::DoNotOptimize(v);
    }
    set_bytes(state, text.size());
}

void BM_ParseManager_Simdjson(benchmark::State& state) { simdjson_parse(state, manager_text()); }

// The peer of the record reader stops at a parsed document and fills no structures, so the record
// reader does further work that is not matched here.
void BM_ReadManagerSnapshot_RapidJson(benchmark::State& state) {
    const std::string& text = manager_text();
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
        if (d.HasParseError()) state.SkipWithError("rapidjson refused the manager snapshot");
        benchmark::DoNotOptimize(d);
    }
    set_bytes(state, text.size());
}

// Shared by the compact and pretty benchmarks. The writer comes in as a function pointer, called
// once for a whole document, so the indirect call does not weigh in the result.
void write_ours(benchmark::State& state, const Value& v, std::string (*write)(const Value&)) {
    std::size_t size = 0;
    for (auto _ : state) {
        // A new string each time, so allocating, growing and freeing the output are part of the
        // time.
        std::string out = write(v);
        // Throughput is counted in bytes written, not in the size of the text the document was
        // read from. Every pass writes the same document, so the last size stands for all of them.
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, size);
}

void BM_WriteCompact_Ours(benchmark::State& state) { write_ours(state, snapshot_value(), write_compact); }
void BM_WritePretty_Ours(benchmark::State& state) { write_ours(state, snapshot_value(), write_pretty); }

// The RapidJSON side of write_ours. It parses the text once before the timed loop and then writes
// that document again and again with the writer type W.
template <class W>
void rapid_write(benchmark::State& state, const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.data(), text.size());
    if (d.HasParseError()) {
        state.SkipWithError("rapidjson refused the document");
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        // Created inside the loop, so the buffer grows from empty on each pass, just as our
        // writer's string is new each time.
        rapidjson::StringBuffer buffer;
        W writer(buffer);
        // Only PrettyWriter has SetIndent. The check depends on W, so for the compact Writer the
        // call is dropped at compile time and one template serves both.
        if constexpr (requires { writer.SetIndent(' ', 2); }) writer.SetIndent(' ', 2);
        d.Accept(writer);
        size = buffer.GetSize();
        benchmark::DoNotOptimize(buffer);
    }
    set_bytes(state, size);
}

void BM_WriteCompact_RapidJson(benchmark::State& state) {
    rapid_write<rapidjson::Writer<rapidjson::StringBuffer>>(state, snapshot_text());
}
void BM_WritePretty_RapidJson(benchmark::State& state) {
    rapid_write<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(state, snapshot_text());
}

// The manager snapshot as a parsed document, written by both sides.
const Value& manager_value() {
    static const Value value = parsed_or_abort(parse(manager_text()), "the manager snapshot");
    return value;
}

void BM_WriteCompactManager_Ours(benchmark::State& state) { write_ours(state, manager_value(), write_compact); }
void BM_WritePrettyManager_Ours(benchmark::State& state) { write_ours(state, manager_value(), write_pretty); }
void BM_WriteCompactManager_RapidJson(benchmark::State& state) {
    rapid_write<rapidjson::Writer<rapidjson::StringBuffer>>(state, manager_text());
}
void BM_WritePrettyManager_RapidJson(benchmark::State& state) {
    rapid_write<rapidjson::PrettyWriter<rapidjson::StringBuffer>>(state, manager_text());
}

// Each side writes the document it parsed from the same text, as above.
const Value& rough_parsed() {
    static const Value value = parsed_or_abort(parse_bytes(rough_text()), "the rough document");
    return value;
}

// This document came from the parser, while the next benchmark writes the one put together by
// rough_value. The content is the same, so a difference between them comes from how the document
// was made.
void BM_WriteCompactRough_Ours(benchmark::State& state) { write_ours(state, rough_parsed(), write_compact); }
void BM_WriteCompactRoughBuilt_Ours(benchmark::State& state) { write_ours(state, rough_value(), write_compact); }
void BM_WriteCompactRough_RapidJson(benchmark::State& state) {
    rapid_write<rapidjson::Writer<rapidjson::StringBuffer>>(state, rough_text());
}

// The program's own path: the snapshot's structures written as its file.
void BM_WriteManagerSnapshot_Ours(benchmark::State& state) {
    // Read before the timed loop, so only the writing is measured. The snapshot is a local of this
    // call, so it is read again whenever the library calls the function anew.
    auto snapshot = vantoril::manager::read_manager_snapshot(manager_text());
    if (!snapshot.ok()) {
        state.SkipWithError(snapshot.error().c_str());
        return;
    }
    std::size_t size = 0;
    for (auto _ : state) {
        std::string out = vantoril::manager::write_manager_snapshot(*snapshot);
        size = out.size();
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, size);
}

// The function names become the benchmark names, and main looks results up by those names as
// strings. Renaming a function means changing its print_ratio lines too. The unit only affects how
// times are shown.
BENCHMARK(BM_ParseText_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseText_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBytes_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBytes_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseBytes_Simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManager_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseManager_Simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnsorted_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseUnsorted_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManagerSnapshot_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManagerSnapshot_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompact_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePretty_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactManager_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactManager_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyManager_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePrettyManager_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteManagerSnapshot_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRough_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRough_Simdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRough_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactRough_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactRough_RapidJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteCompactRoughBuilt_Ours)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = vantoril::bench::with_default_flags(argc, argv);
    // The count leaves out the last element of the list. Initialize then removes the flags it
    // knows and lowers the count, so whatever remains is unknown and ends the program with 1
    // before anything has run.
    int count = static_cast<int>(args.size()) - 1;
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    // Must be the reporter passed to the run, since the ratios below are printed from the results
    // it received.
    vantoril::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Above 1 means ours is faster: 30 ms for the peer against 20 ms for ours gives 1.5, while 0.6
    // means ours takes about 1.7 times as long.
    std::printf("\nSpeed of ours against the peer (peer time / our time, CPU, median when repeated):\n");
    reporter.print_ratio("parse + teardown, writer's document (sorted keys)", "BM_ParseText_Ours",
                         "BM_ParseText_RapidJson", 1.0);
    reporter.print_ratio("parse + teardown, UTF-8 checked", "BM_ParseBytes_Ours", "BM_ParseBytes_RapidJson", 1.0);
    // Our time includes freeing the document while simdjson's parser keeps its memory, so the
    // label says parse alone, without the teardown named in the RapidJSON lines.
    reporter.print_ratio("parse, UTF-8 checked, vs simdjson", "BM_ParseBytes_Ours", "BM_ParseBytes_Simdjson", 0.6);
    // simdjson always checks UTF-8: against the unchecked parse only for reference.
    reporter.print_ratio("parse, UTF-8 unchecked, vs simdjson (checked)", "BM_ParseText_Ours", "BM_ParseBytes_Simdjson", 0);
    reporter.print_ratio("parse, UTF-8 checked, vs simdjson, manager snapshot", "BM_ParseManager_Ours",
                         "BM_ParseManager_Simdjson", 0.6);
    reporter.print_ratio("parse + teardown, snapshot-shaped, keys unsorted", "BM_ParseUnsorted_Ours",
                         "BM_ParseUnsorted_RapidJson", 1.0);
    reporter.print_ratio("manager snapshot record read vs RapidJSON DOM parse", "BM_ReadManagerSnapshot_Ours",
                         "BM_ReadManagerSnapshot_RapidJson", 1.0);
    reporter.print_ratio("write compact", "BM_WriteCompact_Ours", "BM_WriteCompact_RapidJson", 1.2);
    reporter.print_ratio("write pretty", "BM_WritePretty_Ours", "BM_WritePretty_RapidJson", 0);
    reporter.print_ratio("write compact, manager snapshot", "BM_WriteCompactManager_Ours",
                         "BM_WriteCompactManager_RapidJson", 1.2);
    reporter.print_ratio("write pretty, manager snapshot", "BM_WritePrettyManager_Ours",
                         "BM_WritePrettyManager_RapidJson", 0);
    // Uses the same RapidJSON result as the line before. Ours goes from the structures straight to
    // the text, while the peer starts from a document already parsed.
    reporter.print_ratio("manager snapshot record write vs RapidJSON DOM pretty write", "BM_WriteManagerSnapshot_Ours",
                         "BM_WritePrettyManager_RapidJson", 0);
    reporter.print_ratio("parse, UTF-8 checked, vs simdjson, escapes+UTF-8+doubles",
                         "BM_ParseRough_Ours", "BM_ParseRough_Simdjson", 0.8);
    reporter.print_ratio("parse, UTF-8 checked, vs RapidJSON, escapes+UTF-8+doubles",
                         "BM_ParseRough_Ours", "BM_ParseRough_RapidJson", 0);
    reporter.print_ratio("write compact, escapes+UTF-8+doubles", "BM_WriteCompactRough_Ours",
                         "BM_WriteCompactRough_RapidJson", 1.2);
    // The peer is again the parsed RapidJSON document, so this ratio and the one before differ
    // only in our side's document.
    reporter.print_ratio("write compact, escapes+UTF-8+doubles, document built by code", "BM_WriteCompactRoughBuilt_Ours",
                         "BM_WriteCompactRough_RapidJson", 0);
    benchmark::Shutdown();
    return 0;
}
