/*
 * Turns a workspace state view into one JSON document held to a fixed byte budget. Analysis reads
 * the view once and prepares what the budgets share; document_of lays out the document for one
 * budget and draws its long lists through ListItems. The projection call runs document_of in
 * Measure mode to choose a budget, switches the same ListItems to Build and runs it again for the
 * result. The revision is hashed from that text, and the time and the comparison with the caller's
 * revision are added last.
 */
#include "manager/control_center/control_center.h"

#include <algorithm>
#include <limits>
#include <string>

#include "base/digests.h"
#include "json/writer.h"
#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"

namespace vantoril::manager::control_center {

using json::Array;
using json::Object;
using json::Value;

namespace {

Value continuation_hints() {
    return make_object({{"records", Value(Array{make_section_read_hint("tasks"), make_section_read_hint("agents"),
                                                make_section_read_hint("deliveries"), make_section_read_hint("events")})}});
}

// Stops at zero instead of wrapping: beyond(40, 32) is 8 and beyond(5, 32) is 0.
std::uint64_t beyond(std::uint64_t total, std::uint64_t limit) { return total > limit ? total - limit : 0; }

// What every budget shares: the state view read once.
struct Analysis {
    // Members are initialised in the order they are declared, so tasks and deliveries must stay
    // declared above the facts read from them. In the body, the sorts have to wait until the last
    // pass has added its items.
    explicit Analysis(const Value& view)
        : view(view),
          agents(member_array(view, "agents")),
          tasks(member_array(view, "tasks")),
          deliveries(member_array(view, "deliveries")),
          journals(index_step_journals(member_array(view, "task_step_journals"))),
          task_facts(read_task_facts(tasks)),
          delivery_facts(read_delivery_facts(deliveries)) {
        // Items join needs_me in section order: agents, tasks, deliveries, events.
        agent_pass = run_agent_pass(view, task_facts, delivery_facts, needs_me);
        task_pass = run_task_pass(task_facts, index_records_by_id(agents), needs_me);
        delivery_pass = run_delivery_pass(delivery_facts, needs_me);
        triggers = run_event_pass(view, needs_me);
        // Both lists are sorted once and then left alone, so an item's index names the same item
        // for every budget. The needs_me and blocked caches depend on that.
        sort_pending_items(needs_me);
        sort_pending_items(task_pass.blockers);
        std::vector<std::pair<std::uint64_t, const Value*>> by_id;
        by_id.reserve(tasks.size());
        for (const RecordFacts& task : task_facts) by_id.emplace_back(task.id, task.record);
        // Stable, so tasks that share an id keep their order from the view: ids 7, 3, 7 give 3,
        // the first 7, the second 7.
        std::stable_sort(by_id.begin(), by_id.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        progress_order.reserve(by_id.size());
        for (const auto& entry : by_id) progress_order.push_back(entry.second);
        tasks_by_state = count_facts_by_state(task_facts);
        deliveries_by_state = count_facts_by_state(delivery_facts);
        collaboration = build_collaboration_counts(view);
    }

    // A reference, like the three arrays below: the records stay in the caller's view, and
    // progress_order points into it. An Analysis must not be used after the view is gone or
    // changed.
    const Value& view;
    const Array& agents;
    const Array& tasks;
    const Array& deliveries;
    JournalIndex journals;
    std::vector<RecordFacts> task_facts;
    std::vector<RecordFacts> delivery_facts;
    std::vector<PendingItem> needs_me;
    AgentPass agent_pass;
    TaskPass task_pass;
    DeliveryPass delivery_pass;
    Value triggers;
    std::vector<const Value*> progress_order;
    Value tasks_by_state;
    Value deliveries_by_state;
    Value collaboration;
};

// Measuring leaves the long lists empty and adds their items' compact bytes
// (each item serialised once, then reused by later budgets); building fills them.
enum class Mode : std::uint8_t { Measure, Build };

class ListItems {
public:
    explicit ListItems(Mode mode) : mode_(mode) {}
    void set_mode(Mode mode) { mode_ = mode; }
    std::uint64_t extra_bytes() const { return extra_; }
    void reset_extra() { extra_ = 0; }

    // The first `count` items; `key(i)` names item i's bytes in the cache.
    template <class Key, class Make>
    Array take(std::size_t count, std::unordered_map<std::uint64_t, std::size_t>& cache, Key key, Make make) {
        Array items;
        if (mode_ == Mode::Build) {
            items.reserve(count);
            for (std::size_t i = 0; i < count; ++i) items.push_back(make(i));
            return items;
        }
        for (std::size_t i = 0; i < count; ++i) {
            // make(i) runs only for a new key, which spares later budgets the serialising. It must
            // not add to this same cache, since a rehash would invalidate slot.
            auto [slot, fresh] = cache.try_emplace(key(i), 0);
            if (fresh) slot->second = json::write_compact(make(i)).size();
            // The 1 is the comma before every item but the first; the brackets are already written
            // with the empty list. Items of 10, 20 and 30 bytes add 62.
            extra_ += slot->second + (i > 0 ? 1 : 0);
        }
        return items;
    }

    // Separate caches, because keys of different kinds can coincide: 0 is the first key of
    // needs_me and, with a detail limit of 0, of blocked and exchanges too. The delivery cache
    // serves both the agents' open deliveries and the communication records, as both come from
    // project_delivery.
    std::unordered_map<std::uint64_t, std::size_t> assigned, delivery, needs_me, blocked, exchanges;

private:
    Mode mode_;
    std::uint64_t extra_ = 0;
};

// The callers pass a variant of 0 or 1, which flips the lowest address bit. Keys stay distinct as
// long as record addresses are even.
std::uint64_t pointer_key(const void* p, std::uint64_t variant) { return reinterpret_cast<std::uintptr_t>(p) ^ variant; }

std::size_t shown(std::size_t total, std::uint64_t limit) { return total < limit ? total : static_cast<std::size_t>(limit); }

// The exchange entries of the correlation groups, in group order, up to the communication limit.
Array build_message_exchanges(const std::vector<std::pair<std::string_view, std::vector<const Value*>>>& groups,
                              const ProjectionBudget& budget, ListItems& lists) {
    const std::uint64_t detail = budget.detail_limit;
    // exchange_entry reads nothing from the budget but detail_limit, so index and detail make the
    // key. While measuring, detail must stay below 32: item 1 with detail 8 gives 40, which item 0
    // would also give with detail 40.
    return lists.take(
        shown(groups.size(), budget.communication_limit), lists.exchanges, [&](std::size_t i) { return i * 32 + detail; },
        [&](std::size_t i) { return exchange_entry(groups[i].first, groups[i].second, budget); });
}

// Runs several times on one Analysis, so shared values such as triggers and collaboration are
// copied into the result, never moved out.
Value document_of(const Analysis& an, const ProjectionBudget& budget, ListItems& lists) {
    const AgentPass& agent_pass = an.agent_pass;
    const TaskPass& task_pass = an.task_pass;
    const DeliveryPass& delivery_pass = an.delivery_pass;
    const std::uint64_t detail = budget.detail_limit;

    Array agents;
    agents.reserve(agent_pass.agents.size());
    for (const AgentFacts& agent : agent_pass.agents) {
        const auto& tasks = agent.active_tasks;
        const auto& deliveries = agent.open_deliveries;
        // Display text changes a task's bytes, hence the variant. Detail limits of 8 and 4 take
        // prefixes of the same list, so budgets without display text share the sizes of the first
        // four tasks.
        Array assignments = lists.take(
            shown(tasks.size(), detail), lists.assigned,
            [&](std::size_t i) { return pointer_key(tasks[i], budget.include_display_text ? 1 : 0); },
            [&](std::size_t i) { return project_assigned_task(*tasks[i], an.journals, budget.include_display_text); });
        Array open = lists.take(
            shown(deliveries.size(), detail), lists.delivery, [&](std::size_t i) { return pointer_key(deliveries[i], 0); },
            [&](std::size_t i) { return project_delivery(*deliveries[i]); });
        agents.push_back(agent_entry(agent, budget, std::move(assignments), std::move(open)));
    }

    const std::uint64_t blocked_total = task_pass.blockers.size();
    const std::uint64_t needs_me_total = an.needs_me.size();
    // Packs detail and the display flag below 32, the step between indexes: blocker 3 with detail
    // 8 gets key 96 + 17 = 113 with text and 112 without. Detail must stay below 16 for this, and
    // a blocker's size may depend on no other budget member.
    const std::uint64_t variant = detail * 2 + (budget.include_display_text ? 1 : 0);
    Array blocked = lists.take(
        shown(blocked_total, budget.blocked_limit), lists.blocked, [&](std::size_t i) { return i * 32 + variant; },
        [&](std::size_t i) { return task_pass.blockers[i].build(budget); });
    // The key is the index alone, which requires an item to have the same size under every budget.
    Array needs_me = lists.take(
        shown(needs_me_total, budget.needs_me_limit), lists.needs_me, [](std::size_t i) { return i; },
        [&](std::size_t i) { return an.needs_me[i].build(budget); });

    Array exchanges = build_message_exchanges(delivery_pass.exchanges, budget, lists);
    const auto& messages = delivery_pass.messages;
    Array records = lists.take(
        shown(messages.size(), budget.communication_limit), lists.delivery,
        [&](std::size_t i) { return pointer_key(messages[i], 0); },
        [&](std::size_t i) { return project_delivery(*messages[i]); });

    // This list and progress hold at most detail_limit items, so they are built even while
    // measuring and are part of the written text. A limit of 0 leaves both empty, though their
    // full totals are still passed on below.
    Array cancelled;
    for (std::size_t i = 0; i < shown(task_pass.cancelled.size(), detail); ++i)
        cancelled.push_back(cancelled_task_entry(*task_pass.cancelled[i]));
    Array progress;
    for (std::size_t i = 0; i < shown(an.progress_order.size(), detail); ++i)
        progress.push_back(task_progress_entry(*an.progress_order[i], an.journals));

    std::vector<Object::Entry> phases;
    for (const auto& [phase, count] : agent_pass.by_phase) phases.emplace_back(phase, Value(count));

    Value workload =
        ObjectEntries()("agents", make_object({{"active_compatibility_count", Value(agent_pass.active_compatibility_count)},
                                               {"by_phase", make_object(std::move(phases))},
                                               {"canonical_count", Value(agent_pass.canonical_count)},
                                               {"legacy_count", Value(agent_pass.legacy_count)},
                                               {"total_count", Value(static_cast<std::uint64_t>(an.agents.size()))}}))(
            "cancelled_tasks", make_bounded_list(std::move(cancelled), task_pass.cancelled.size(), detail,
                                                 make_section_read_hint("tasks")))(
            "deliveries", make_object({{"by_state", an.deliveries_by_state},
                                       {"total_count", Value(static_cast<std::uint64_t>(an.deliveries.size()))}}))(
            "ownership", make_object({{"agents_without_attributed_work_count",
                                       Value(agent_pass.agents_without_attributed_work_count)},
                                      {"assigned_task_count", Value(task_pass.assigned_task_count)},
                                      {"missing_assignee_record_count", Value(task_pass.missing_assignee_record_count)}}))(
            "tasks", ObjectEntries()("by_state", Value(an.tasks_by_state))(
                         "progress", make_bounded_list(std::move(progress), an.tasks.size(), detail,
                                                       make_section_read_hint("tasks")))(
                         "total_count", Value(static_cast<std::uint64_t>(an.tasks.size())))
                         .take())
            .take();

    const std::uint64_t omitted_blocked = beyond(blocked_total, budget.blocked_limit);
    const std::uint64_t omitted_needs_me = beyond(needs_me_total, budget.needs_me_limit);
    const std::uint64_t omitted_messages = beyond(messages.size(), budget.communication_limit);
    // Cuts made by detail_limit, such as an agent's ninth active task under a limit of 8, do not
    // set this flag.
    const bool any_omitted = omitted_blocked + omitted_needs_me + omitted_messages > 0;

    // The order of the tests settles the empty case: with no agents of either sort the answer is
    // "legacy".
    const char* status_quality = agent_pass.canonical_count == 0 ? "legacy"
                                 : agent_pass.legacy_count == 0  ? "canonical"
                                                                 : "canonical_with_legacy_records";
    const std::uint64_t agent_total = an.agents.size();

    // Shown counts are passed beside the arrays, whose length is no guide while measuring: 40
    // blockers against a limit of 32 pass 32 and 40 in both modes. Agents have no limit, so their
    // total serves twice.
    return ObjectEntries()("agents", bounded_list_of(std::move(agents), agent_total, agent_total,
                                                     make_section_read_hint("agents")))(
               "blocked", bounded_list_of(std::move(blocked), std::min(blocked_total, budget.blocked_limit),
                                          blocked_total, make_section_read_hint("tasks")))(
               "collaboration", Value(an.collaboration))(
               "communications",
               communications_section(delivery_pass, budget, std::move(exchanges), std::move(records)))(
               "legacy_limitations", build_legacy_limitations(agent_pass.legacy_count, budget))(
               "needs_me", bounded_list_of(std::move(needs_me), std::min(needs_me_total, budget.needs_me_limit),
                                           needs_me_total, continuation_hints()))(
               "omitted", make_object({{"blocked_count", Value(omitted_blocked)},
                                       {"communication_count", Value(omitted_messages)},
                                       {"continuation", continuation_hints()},
                                       {"needs_me_count", Value(omitted_needs_me)},
                                       {"reason", Value(any_omitted ? "deterministic category limit or response budget"
                                                                    : "none")}}))(
               "ordering", make_object({{"action_required_timestamp_quality", Value("unavailable_legacy")},
                                        {"detail", Value("Legacy records carry no action-required timestamps, so "
                                                         "stable kind/ID ordering is used after severity.")},
                                        {"keys", Value(Array{Value("severity"), Value("kind"), Value("subject_id"),
                                                             Value("secondary_id")})}}))(
               "scope_quality", Value("workspace_legacy"))("source_errors", build_source_errors(an.view, budget))(
               "status_quality", Value(status_quality))("triggers", Value(an.triggers))("view", Value("control_center"))(
               "workload", std::move(workload))("workspace", copied(an.view, "workspace"))(
               "workspace_configuration_revision", copied(an.view, "workspace_configuration_revision"))
        .take();
}

}  // namespace

// Takes the budget as given: the size is not checked and no smaller budget is tried.
Value build_control_center_document(const Value& state_view, const ProjectionBudget& budget) {
    const Analysis analysis(state_view);
    ListItems lists(Mode::Build);
    return document_of(analysis, budget, lists);
}

// Fails when even the last budget is too large or when now lies before the Unix epoch. A matching
// since_revision does not shorten the result.
Result<Value> build_control_center_projection(const Value& state_view, const std::optional<std::string>& since_revision,
                                              std::chrono::system_clock::time_point now) {
    // Each budget is measured without building its long lists; only the one
    // that fits is built. A later budget never gives a larger document, so the
    // first that fits is found by halving.
    const Analysis analysis(state_view);
    ListItems lists(Mode::Measure);
    std::array<std::uint64_t, kProjectionBudgets.size()> lengths{};
    auto fits = [&](std::size_t attempt) {
        // extra_ grows with every take, so without this a budget would also be charged for the
        // items of the one measured before. The cached sizes are kept.
        lists.reset_extra();
        lengths[attempt] =
            json::write_compact(document_of(analysis, kProjectionBudgets[attempt], lists)).size() + lists.extra_bytes();
        return lengths[attempt] <= kResponseBudget;
    };
    // Budgets below low are known not to fit, and those from high up to the end are known or taken
    // to fit. Of four budgets, index 2 is tried first, then 1 or 3, and 0 only if 1 fits, so two
    // or three measurements are enough.
    std::size_t low = 0, high = kProjectionBudgets.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (fits(middle)) high = middle;
        else low = middle + 1;
    }
    // low gets here only after the last budget was measured and rejected, so lengths.back() is
    // filled. Entries the search skipped stay 0.
    if (low == kProjectionBudgets.size())
        return fail("Control-center projection exceeds its " + std::to_string(kResponseBudget) +
                    " byte internal response budget (" + std::to_string(lengths.back()) + " bytes)");
    const ProjectionBudget* chosen = &kProjectionBudgets[low];
    lists.set_mode(Mode::Build);
    Value document = document_of(analysis, *chosen, lists);
    const std::string text = json::write_compact(document);

    const std::chrono::nanoseconds since_epoch = now.time_since_epoch();
    // Must come before the unsigned casts below, which would turn a negative count into a huge
    // one.
    if (since_epoch.count() < 0) return fail("System clock reads earlier than the Unix epoch");

    // The text was written before revision, changed_since and generated_at_ms are set, so neither
    // the time of the call nor the caller's revision alters the digest.
    const std::string revision = base::fnv1a_hex_digest(text);
    Object& top = document.as_object();
    if (since_revision) {
        const bool changed = *since_revision != revision;
        top.set("changed_since",
                make_object({{"changed", Value(changed)},
                             {"delta_supported", Value(false)},
                             {"detail", Value("This legacy slice always returns the complete bounded projection; no "
                                              "absence is inferred from a delta.")},
                             {"requested_revision", Value(*since_revision)},
                             {"reset_required", Value(changed)}}));
    } else {
        // changed is null, not false, because there was no revision to compare with.
        top.set("changed_since", make_object({{"changed", Value()},
                                              {"delta_supported", Value(false)},
                                              {"requested_revision", Value()},
                                              {"reset_required", Value(false)}}));
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const std::uint64_t sub_ms = static_cast<std::uint64_t>((since_epoch - seconds).count()) / 1000000;
    const std::uint64_t whole = static_cast<std::uint64_t>(seconds.count());
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The test comes before the multiplication so that it cannot overflow; a value too large
    // becomes kMax. For 1,234,567,890 ns, whole is 1 and sub_ms is 234, the rest being cut off,
    // which gives 1234.
    const std::uint64_t ms = whole > (kMax - sub_ms) / 1000 ? kMax : whole * 1000 + sub_ms;
    top.set("generated_at_ms", Value(ms));
    top.set("revision", Value(revision));
    return document;
}

Result<Value> build_control_center_projection(const Value& state_view, const std::optional<std::string>& since_revision) {
    return build_control_center_projection(state_view, since_revision, std::chrono::system_clock::now());
}

// The returned function captures nothing, so it depends on no object's lifetime, and it takes a
// new clock reading at each call.
ControlCenterView control_center_view() {
    return [](const Value& sections, const std::optional<std::string>& since_revision) {
        return build_control_center_projection(sections, since_revision);
    };
}

}  // namespace vantoril::manager::control_center
