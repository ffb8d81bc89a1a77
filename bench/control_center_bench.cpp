// Building the control-center document for a workspace at the manager's
// limits: 64 agents, 1000 tasks, 4096 deliveries (256 open) and 2000 pending
// events. Prints the build time and the document's compact size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "json/value.h"
#include "json/writer.h"
#include "manager/control_center/control_center.h"

namespace {

using namespace vantoril;
using json::Array;
using json::Object;
using json::Value;

// The four counts size the arrays that state_view_at_limits builds. kOpenDeliveries is a share of
// kDeliveries, not an addition to it: with 4096 and 256, ids 1 to 3840 get closed states and 3841
// to 4096 open ones, so it must not exceed kDeliveries or the unsigned subtraction there wraps.
constexpr std::uint64_t kAgents = 64;
constexpr std::uint64_t kTasks = 1000;
constexpr std::uint64_t kDeliveries = 4096;
constexpr std::uint64_t kOpenDeliveries = 256;
constexpr std::uint64_t kEvents = 2000;  // the pending-event queue limit

// A linear congruential generator with a fixed seed, so each run builds the same workspace and its
// timings and sizes can be compared with earlier ones.
class Rng {
public:
    // Returns a number from 0 to n - 1; n must not be zero, since it is the divisor. The
    // multiplication wraps at 64 bits by design of the generator.
    std::uint64_t below(std::uint64_t n) {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, so 17 of them are dropped
        // before the remainder is taken.
        return (state_ >> 17) % n;
    }

private:
    std::uint64_t state_ = 0xC0FFEE;
};

// Elements of an initializer list are const, so each value is passed on as a const reference and
// can't be moved out, even when the caller wrote std::move. Members of a braced list are evaluated
// left to right, so random draws inside a call happen in the order written, and reordering them
// changes the generated data.
Value object(std::initializer_list<std::pair<const char*, Value>> members) {
    Object o;
    for (const auto& [key, value] : members) o.set(key, value);
    return Value(std::move(o));
}

// Adds whole words until the size is reached, so the result may run past it by up to a space and
// the longest word: for 40 bytes it ends between 40 and 49, as "änderung" takes 9 bytes in UTF-8.
// Since no word is cut, a multi-byte character is never split.
std::string text(Rng& rng, std::size_t bytes) {
    static const char* const words[] = {"review", "the", "parser", "änderung", "plan", "worker", "日本", "storage"};
    std::string out;
    while (out.size() < bytes) {
        if (!out.empty()) out += ' ';
        out += words[rng.below(8)];
    }
    return out;
}

// Builds the arrays in turn from one generator, so an extra draw in an early section shifts the
// values of everything after it. The bounds passed to below must match the lengths of the tables
// that follow: 11 task states, 4 closed and 5 open delivery states, 5 kinds and 4 triggers.
Value state_view_at_limits() {
    Rng rng;
    static const char* const task_states[] = {"todo",   "queued",  "running", "awaiting_review", "changes_requested",
                                              "done",   "blocked", "failed",  "cancelled",       "cancelling",
                                              "uncertain"};
    static const char* const delivery_states[] = {"finished", "failed", "cancelled", "uncertain"};
    static const char* const open_states[] = {"queued", "dispatching", "sent", "accepted", "cancelling"};
    static const char* const kinds[] = {"user_instruction", "assignment", "message", "control", "review"};
    static const char* const triggers[] = {"message_received", "worker_reported", "task_state_changed", "delivery_failed"};

    Array agents;
    for (std::uint64_t id = 1; id <= kAgents; ++id) {
        Value agent = object({{"id", Value(id)},
                              {"workspace_id", Value(1)},
                              {"group_id", Value(1 + id % 4)},
                              {"display_name", Value(text(rng, 40))},
                              {"active", Value(id % 7 != 0)},
                              {"busy", Value(id % 3 == 0)},
                              {"provider", Value("codex")},
                              {"generation", Value(id % 5)},
                              {"session_id", Value("thread-" + std::to_string(id))}});
        // Only even ids carry a status, so half the agents lack the member altogether.
        if (id % 2 == 0)
            agent.as_object().set("status", object({{"phase", Value("working")},
                                                    {"quality", Value("canonical")},
                                                    {"current_work", object({{"kind", Value("task_attempt")},
                                                                             {"task_id", Value(id)},
                                                                             {"label", Value(text(rng, 30))}})},
                                                    {"queued_count", Value(2)},
                                                    {"status_revision", Value(id)},
                                                    {"last_seen_at_ms", Value(1765800000000 + id)}}));
        agents.push_back(std::move(agent));
    }

    Array tasks, journals;
    for (std::uint64_t id = 1; id <= kTasks; ++id) {
        const char* state = task_states[rng.below(11)];
        Array dependencies;
        // Draws zero to three dependencies. The targets run from 1 to 1020 while tasks stop at
        // 1000, so a few name a task that doesn't exist; a task may also name itself or the same
        // target twice.
        for (std::uint64_t d = rng.below(4); d > 0; --d) dependencies.emplace_back(1 + rng.below(kTasks + 20));
        // About one task in ten has a null assignee. The rest draw from 1 to 68, so ids 65 to 68
        // match no agent, while reviewers stay within 1 to 64.
        Value task = object({{"id", Value(id)},
                             {"workspace_id", Value(1)},
                             {"group_id", Value(1)},
                             {"title", Value(text(rng, 80))},
                             {"description", Value(text(rng, 600))},
                             {"acceptance_criteria", Value(text(rng, 300))},
                             {"state", Value(state)},
                             {"assignee_id", rng.below(10) == 0 ? Value() : Value(1 + rng.below(kAgents + 4))},
                             {"reviewer_id", Value(1 + rng.below(kAgents))},
                             {"dependencies", Value(std::move(dependencies))},
                             {"attempt", Value(1 + rng.below(3))},
                             {"revision", Value(1 + rng.below(40))},
                             {"amendment_history", Value(Array(rng.below(3), object({{"actor", Value("user")}})))}});
        // The comparison goes through string_view to compare characters; two plain char pointers
        // would compare addresses.
        if (std::string_view(state) == "awaiting_review" || std::string_view(state) == "done")
            task.as_object().set("result", object({{"summary", Value(text(rng, 200))},
                                                   {"claims_verified", Value(false)},
                                                   {"provenance", object({{"kind", Value("assignee_submitted")}})}}));
        if (std::string_view(state) == "cancelled")
            task.as_object().set("cancellation", object({{"actor", Value("user")},
                                                         {"reason", Value(text(rng, 60))},
                                                         {"recorded_at", Value(1765800000)},
                                                         {"prior_state", Value("running")}}));
        if (rng.below(2) == 0) {
            Array steps;
            for (std::uint64_t s = 0; s < 8; ++s)
                steps.push_back(object({{"label", Value(text(rng, 20))}, {"state", Value(s < 4 ? "done" : "pending")}}));
            // The attempt is copied from the task so that journal and task agree on it. This has
            // to come before the task is moved into its array below.
            journals.push_back(object({{"task_id", Value(id)},
                                       {"attempt", task.find("attempt") ? *task.find("attempt") : Value(1)},
                                       {"steps", Value(std::move(steps))}}));
        }
        tasks.push_back(std::move(task));
    }

    Array deliveries;
    for (std::uint64_t id = 1; id <= kDeliveries; ++id) {
        const bool open = id > kDeliveries - kOpenDeliveries;
        // Either branch makes exactly one draw. "failed" appears only among the closed states, so
        // open deliveries have a null last_error.
        const char* state = open ? open_states[rng.below(5)] : delivery_states[rng.below(4)];
        const char* kind = kinds[rng.below(5)];
        deliveries.push_back(object({{"id", Value(id)},
                                     {"workspace_id", Value(1)},
                                     {"kind", Value(kind)},
                                     {"state", Value(state)},
                                     {"target_agent_id", Value(1 + rng.below(kAgents))},
                                     {"process_generation", Value(1)},
                                     {"payload", Value(text(rng, 400))},
                                     {"sender_agent_id", Value(1 + rng.below(kAgents))},
                                     {"request_id", Value("req-" + std::to_string(id))},
                                     {"provider_turn_id", rng.below(2) ? Value("turn") : Value()},
                                     {"correlation_id", Value("corr-" + std::to_string(rng.below(200)))},
                                     {"correlation_hop", Value(1)},
                                     {"reply_to_delivery_id", rng.below(3) == 0 ? Value(id - 1) : Value()},
                                     {"task_id", Value(1 + rng.below(kTasks))},
                                     {"task_attempt", Value(1)},
                                     {"last_error", std::string_view(state) == "failed" ? Value(text(rng, 220)) : Value()}}));
    }

    Array events;
    // Roughly a quarter of the events stay unacknowledged, and their times rise by one millisecond
    // per id.
    for (std::uint64_t id = 1; id <= kEvents; ++id)
        events.push_back(object({{"id", Value(id)},
                                 {"manager_id", Value(1)},
                                 {"summary", Value(text(rng, 120))},
                                 {"acknowledged", Value(rng.below(4) != 0)},
                                 {"trigger_kind", Value(triggers[rng.below(4)])},
                                 {"subject_id", Value(1 + rng.below(kTasks))},
                                 {"occurrence_count", Value(1 + rng.below(5))},
                                 {"last_triggered_at_ms", Value(1765800000000 + id)}}));

    return object({{"workspace", Value("harbour")},
                   {"workspace_configuration_revision", Value("rev-1")},
                   {"agents", Value(std::move(agents))},
                   {"tasks", Value(std::move(tasks))},
                   {"task_step_journals", Value(std::move(journals))},
                   {"deliveries", Value(std::move(deliveries))},
                   {"events", Value(std::move(events))},
                   {"plans", object({{"folder", Value("plans")}, {"count", Value(0)}})},
                   {"collaboration", object({{"links", Value(Array(10, Value(1)))}, {"rules", Value(Array{})}})}});
}

// Built on the first call and kept for the rest of the process, so both benchmarks read the same
// unchanging data.
const Value& view() {
    static const Value v = state_view_at_limits();
    return v;
}

void BM_ControlCenterAtLimits(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto document = manager::control_center::build_control_center_projection(view(), std::string("0"));
        // A failed build ends the benchmark here, before any counter is set.
        if (!document.ok()) {
            state.SkipWithError(document.error().c_str());
            return;
        }
        // Serialising is part of the timed work. The input never changes, so the size left by the
        // last iteration stands for them all.
        bytes = json::write_compact(*document).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
    state.counters["response_budget"] = static_cast<double>(manager::control_center::kResponseBudget);
    // Runs after the timed loop: tries the budgets in table order and records the 1-based place of
    // the first whose document fits, with an exact fit counting. If index 1 is the first to fit,
    // the counter shows 2; 0 means that none did.
    std::size_t attempt = 0;
    for (std::size_t i = 0; i < manager::control_center::kProjectionBudgets.size(); ++i) {
        const auto& b = manager::control_center::kProjectionBudgets[i];
        if (json::write_compact(manager::control_center::build_control_center_document(view(), b)).size() <=
            manager::control_center::kResponseBudget) {
            attempt = i + 1;
            break;
        }
    }
    state.counters["budget_attempt"] = static_cast<double>(attempt);
}
BENCHMARK(BM_ControlCenterAtLimits)->Unit(benchmark::kMillisecond);

// One attempt alone, for comparison with the whole call.
void BM_ControlCenterOneAttempt(benchmark::State& state) {
    // The benchmark argument is an index into the budget table and isn't checked, so the range
    // registered below must stay within the table.
    const auto& budget = manager::control_center::kProjectionBudgets[static_cast<std::size_t>(state.range(0))];
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = json::write_compact(manager::control_center::build_control_center_document(view(), budget)).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["document_bytes"] = static_cast<double>(bytes);
}
// DenseRange includes both ends, giving four runs for indices 0 to 3.
BENCHMARK(BM_ControlCenterOneAttempt)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace, where main would not be the
// program's entry point.
BENCHMARK_MAIN();
