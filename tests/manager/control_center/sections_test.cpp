// The document's sections one at a time: agent entries, task checks, task
// details, deliveries, events, and the shared shapes and orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "manager/control_center/control_center.h"
#include "manager/control_center/projection_shapes.h"
#include "manager/control_center/sections.h"
#include "support/json_text.h"

namespace vantoril::manager::control_center {
namespace {

using json::Array;
using json::Object;
using json::Value;
using test::at;
using test::parse_json;

// The roomiest of the budgets as far as these tests show: it is the one under which agent names
// and task titles appear, and its list limits are nowhere below those of the later budgets. Tests
// that don't loop over kProjectionBudgets take it by default.
constexpr const ProjectionBudget& kFirst = kProjectionBudgets[0];

// Takes the view as JSON text and runs the whole projection, so a test built on it checks a
// section as it ends up in the finished document. The document comes back by value while items()
// and first_agent() return references into it, so keep it in a named variable or copy the part you
// need within the same expression.
Value document_of(const std::string& view_text, const ProjectionBudget& budget = kFirst) {
    return build_control_center_document(parse_json(view_text), budget);
}


// The returned array lives inside the document passed in. Binding the result to a reference while
// passing a temporary document would leave that reference dangling once the statement ends.
const Array& items(const Value& document, std::initializer_list<std::string_view> path) {
    return at(document, path).as_array();
}

// Gives the agent that sorts first in the document, which need not be the first one in the view:
// agents are ordered by id, and one without an id counts as 0. It needs at least one agent in the
// list.
const Value& first_agent(const Value& document) { return items(document, {"agents", "items"}).at(0); }

// Keeps the document's order, so comparing the result with an expected vector checks which items
// exist, how many there are and how they are sorted, all at once.
std::vector<std::string> kinds(const Value& document) {
    std::vector<std::string> out;
    for (const Value& item : items(document, {"needs_me", "items"})) out.push_back(at(item, {"kind"}).as_string());
    return out;
}

// ---- shapes

TEST(ControlCenterShapes, TruncateUtf8) {
    // The limit is in bytes, not characters, and the cut moves back to the last whole character.
    // Two euro signs take 3 + 3 bytes, so a limit of 5 keeps 3 bytes; the four-byte emoji under a
    // limit of 3 leaves nothing, and the x behind it is not pulled forward to fill the room.
    struct Case {
        std::string text;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"abc", 3, "abc"},
        {"abcd", 3, "abc"},
        {"ab\xC3\xA9", 3, "ab"},                     // é would be split
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},  // € € cut inside the second
        {"\xF0\x9F\x98\x80x", 3, ""},
        {"", 0, ""},
        {"a", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(truncate_utf8_owned(c.text, c.max), c.expected) << c.text << " " << c.max;
}

TEST(ControlCenterShapes, BoundedList) {
    // The shown count is the smaller of the given items and the limit, and the list is truncated
    // when fewer are shown than the total. So 2 given of 10 with a limit of 8 is truncated
    // although the limit was not reached, and 5 of 5 with a limit of 0 shows nothing but still
    // reports 5.
    struct Case {
        std::size_t given;
        std::uint64_t total, limit;
        std::uint64_t shown;
        bool truncated;
    } cases[] = {
        {0, 0, 8, 0, false}, {3, 3, 8, 3, false}, {8, 8, 8, 8, false}, {10, 10, 8, 8, true},
        {2, 10, 8, 2, true},  // the given list may be shorter than the total
        {5, 5, 0, 0, true},   {0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The total is passed in apart from the array, which lets a caller count everything but
        // build just the items it may show. The hint comes back as follow_up in each case,
        // truncated or not.
        const Value list = make_bounded_list(Array(c.given, Value(1)), c.total, c.limit, Value("hint"));
        EXPECT_EQ(at(list, {"shown_count"}), Value(c.shown));
        EXPECT_EQ(items(list, {"items"}).size(), c.shown);
        EXPECT_EQ(at(list, {"total_count"}), Value(c.total));
        EXPECT_EQ(at(list, {"truncated"}), Value(c.truncated)) << c.given << "/" << c.total << "/" << c.limit;
        EXPECT_EQ(at(list, {"follow_up"}), Value("hint"));
    }
}

// Looks up several members with one call and answers in the order of the requested names, with
// null for a name the record lacks. Here the names are asked for in ascending order, which is also
// the order of the record's members; keep to that when adding names, since no other order is
// exercised.
TEST(ControlCenterShapes, MembersInOneWalk) {
    const Value record = parse_json(R"({"a":1,"id":2,"kind":"m","state":"s","z":3})");
    // The slots hold pointers into the record, not copies, so the record must outlive them. The
    // array starts uninitialised, and a call with fewer names than four fills just the leading
    // slots.
    const Value* found[4];
    members(record, {"id", "kind", "missing", "state"}, found);
    EXPECT_EQ(*found[0], Value(2));
    EXPECT_EQ(*found[1], Value("m"));
    EXPECT_EQ(found[2], nullptr);
    EXPECT_EQ(*found[3], Value("s"));
    // found[0] still points at the id from the call above, so a null here shows that a value that
    // isn't an object clears the slot instead of leaving the old pointer in it.
    members(Value(5), {"id"}, found);
    EXPECT_EQ(found[0], nullptr);
    // "zz" sorts after the record's last member "z", so the search runs off the end of the record
    // before it can settle that the name is missing.
    members(record, {"zz"}, found);
    EXPECT_EQ(found[0], nullptr);
}

TEST(ControlCenterShapes, ReadHint) {
    // The id is an optional argument. Left out, the member is absent; given as 0, it is written.
    // The two must stay distinct, because an event or delivery without an id gets a hint with id
    // 0.
    EXPECT_EQ(json::write_compact(make_section_read_hint("tasks")), R"({"offset":0,"section":"tasks"})");
    EXPECT_EQ(json::write_compact(make_section_read_hint("events", 0)), R"({"id":0,"offset":0,"section":"events"})");
}

// Sorts by class first (uncertain, failed, the rest) and by ascending id within a class. States
// match exactly, so "Failed" falls into the rest. An id counts just as an unsigned integer: "7",
// 3.0, 1e0 and -4 are treated as 0. In the first case c is uncertain, d and a are failed with ids
// 1 and 2, and b is queued, which gives "cdab" although c has the largest id.
TEST(ControlCenterShapes, RecordOrderUncertainFailedRestEachById) {
    // Each case: records tagged by "t", and the tags in the sorted order.
    const struct {
        const char* records;
        const char* order;
    } cases[] = {
        {R"([{"t":"a","state":"failed","id":2},{"t":"b","state":"queued","id":1},
             {"t":"c","state":"uncertain","id":9},{"t":"d","state":"failed","id":1}])", "cdab"},
        {R"([{"t":"a","state":"queued","id":1},{"t":"b","state":"queued","id":"7"}])", "ba"},
        {R"([{"t":"a","state":"Failed","id":1},{"t":"b","state":"failed","id":5}])", "ba"},
        {R"([{"t":"a","id":3},{"t":"b","state":"sent","id":2},{"t":"c","state":"failed","id":8}])", "cba"},
        {R"([{"t":"a","state":"failed","id":4},{"t":"b","state":"failed","id":4}])", "ab"},
        {R"([{"t":"a","state":"sent","id":1},{"t":"b","state":"sent","id":3.0}])", "ba"},
        {R"([{"t":"a","state":"sent","id":1},{"t":"b","state":"sent","id":-4},{"t":"c","state":"sent","id":1e0}])",
         "bca"},
        {R"([{"t":"a","state":"sent","id":2},{"t":"b","state":7,"id":1},{"t":"c","state":"uncertain"}])", "cba"},
        // The largest id is the last; one past it is no integer id and counts as 0.
        {R"([{"t":"a","state":"sent","id":18446744073709551615},{"t":"b","state":"sent","id":18446744073709551614},
             {"t":"c","state":"sent","id":18446744073709551616}])", "cba"},
    };
    for (const auto& c : cases) {
        // The sort moves pointers into this list, so the list has to stay alive and unchanged
        // until the tags have been read.
        const Value list = parse_json(c.records);
        std::vector<const Value*> records;
        for (const Value& record : list.as_array()) records.push_back(&record);
        // A stable sort is needed because records may tie. Two failed records with id 4 must keep
        // their input order, "ab", and ids that both count as 0 must do the same; std::sort would
        // leave such ties in an unspecified order.
        std::stable_sort(records.begin(), records.end(),
                         [](const Value* a, const Value* b) { return control_center_record_precedes(*a, *b); });
        std::string order;
        for (const Value* record : records) order += at(*record, {"t"}).as_string();
        EXPECT_EQ(order, c.order) << c.records;
    }
    // Not an object: the last class, id 0; never before itself.
    EXPECT_TRUE(control_center_record_precedes(parse_json(R"({"state":"failed","id":9})"), Value(5)));
    // Both sides fall into the last class with id 0, so they are equal and neither comes first.
    // The standard sort algorithms need a comparison that is false for equal elements; one that
    // returned true here would make their behaviour undefined.
    EXPECT_FALSE(control_center_record_precedes(Value("x"), parse_json(R"({"id":0})")));
    EXPECT_FALSE(control_center_record_precedes(Value(5), Value(5)));
}

// Items tagged by "t", sorted as the projection sorts needs_me and blocked.
TEST(ControlCenterShapes, AttentionOrderSeverityKindThenIds) {
    // The key is compared severity first, then kind, subject and secondary id. Severity names
    // match exactly, and an unknown or missing one sorts after medium. Kinds compare as bytes, so
    // "Task" comes before "task", and a kind that isn't text counts as empty and leads. Subject
    // ids compare as numbers, 9 before 10, while "1", -1 and 3.5 count as 0. A missing secondary
    // id is 0 and so precedes 4 and 5.
    const struct {
        const char* items;
        const char* order;
    } cases[] = {
        {R"([{"t":"a","severity":"medium"},{"t":"b","severity":"critical"},{"t":"c","severity":"low"},
             {"t":"d","severity":"high"}])", "bdac"},
        {R"([{"t":"a"},{"t":"b","severity":"medium"},{"t":"c","severity":4},{"t":"d","severity":"medium"}])", "bdac"},
        {R"([{"t":"a","severity":"CRITICAL"},{"t":"b","severity":"High"},{"t":"c","severity":"medium"}])", "cab"},
        {R"([{"t":"a","kind":"task_blocker"},{"t":"b","kind":"task"},{"t":"c","kind":"Task"},{"t":"d","kind":7}])",
         "dcba"},
        {R"([{"t":"a","subject_id":10},{"t":"b","subject_id":9},{"t":"c","subject_id":"1"}])", "cba"},
        {R"([{"t":"a","subject_id":1},{"t":"b","subject_id":-1},{"t":"c","subject_id":3.5},{"t":"d","subject_id":0}])",
         "bcda"},
        {R"([{"t":"a","subject_id":2,"secondary_id":5},{"t":"b","subject_id":2,"secondary_id":4},
             {"t":"c","subject_id":2}])", "cba"},
        // Equal keys keep the order they came in; other members are not read.
        {R"([{"t":"a","kind":"k","age_ms":9},{"t":"b","kind":"k","action_required_at_ms":1},{"t":"c","kind":"k"}])",
         "abc"},
        {R"([{"t":"a","subject_id":18446744073709551615},{"t":"b","subject_id":18446744073709551614}])", "ba"},
    };
    for (const auto& c : cases) {
        const Value list = parse_json(c.items);
        std::vector<PendingItem> pending;
        // The members after the order value are left empty and false, so the result rests on the
        // order value alone. That value must carry severity, kind, subject_id and secondary_id,
        // the members the sort key is made from.
        for (const Value& item : list.as_array()) pending.push_back({item, {}, false});
        sort_pending_items(pending);
        std::string order;
        for (const PendingItem& p : pending) order += at(p.order, {"t"}).as_string();
        EXPECT_EQ(order, c.order) << c.items;
    }
    // "high" becomes rank 1, the other three members are taken over as they are, and the extra
    // member leaves no trace in the key.
    const AttentionSortKey key = attention_item_sort_key(
        parse_json(R"({"severity":"high","kind":"review_required","subject_id":4,"secondary_id":2,"extra":1})"));
    EXPECT_EQ(key, (AttentionSortKey{1, "review_required", 4, 2}));
    // Not an object: the last severity, no kind, IDs 0.
    EXPECT_EQ(attention_item_sort_key(Value("critical")), (AttentionSortKey{3, "", 0, 0}));
    // An array, an empty object and a plain value share one key. Candidates without usable members
    // therefore tie with each other and stay in the order they arrived.
    EXPECT_EQ(attention_item_sort_key(parse_json("[1,2]")), (AttentionSortKey{3, "", 0, 0}));
    EXPECT_EQ(attention_item_sort_key(parse_json("{}")), (AttentionSortKey{3, "", 0, 0}));
    // Medium still ranks ahead of a value with no readable severity. Were the two equal, malformed
    // items would mix with real medium ones.
    EXPECT_LT(attention_item_sort_key(parse_json(R"({"severity":"medium"})")), attention_item_sort_key(Value(5)));
}

// The members a candidate is ordered by are those its built item carries.
TEST(ControlCenterShapes, AttentionOrderMembers) {
    // Builds the small object that attention_item_sort_key reads, with the same member names as
    // the finished item. The secondary id is left out when not given, which the key then reads as
    // 0. A string subject is kept as text here and becomes 0 just in the key, so the item can
    // still show it.
    EXPECT_EQ(json::write_compact(attention_order_members("high", "review_required", Value(7), 3)),
              R"({"kind":"review_required","secondary_id":3,"severity":"high","subject_id":7})");
    EXPECT_EQ(json::write_compact(attention_order_members("critical", "uncertain_delivery", Value("x"))),
              R"({"kind":"uncertain_delivery","severity":"critical","subject_id":"x"})");
}

// ---- agents

TEST(ControlCenterAgents, LegacyPhaseAlertAndItem) {
    // Without a canonical status the phase is derived from the two flags and the attributed work.
    // Active and busy is busy_legacy; active but idle is queued_legacy with work and ready_legacy
    // without; busy but inactive is inconsistent; neither flag is inactive_legacy. Flags count as
    // set just when they are the JSON value true, so "yes" and 1 read as unset.
    struct Case {
        const char* flags;
        const char* work;  // tasks and deliveries of agent 1
        const char* phase;
        // An alert marks flags and work that contradict each other: busy without work, inactive
        // with work, or busy while inactive. The needs_me item is narrower and needs a busy agent
        // with no work, so an inactive busy agent with a queued delivery alerts but raises no such
        // item.
        bool alert;
        bool item;
        const char* quality;
    } cases[] = {
        {R"("active":true,"busy":true)", "", "busy_legacy", true, true, "none_found_legacy"},
        {R"("active":true,"busy":true)", R"("tasks":[{"id":1,"assignee_id":1,"state":"running"}])", "busy_legacy",
         false, false, "legacy_task_or_delivery"},
        {R"("active":true,"busy":false)", R"("deliveries":[{"id":1,"target_agent_id":1,"state":"sent"}])",
         "queued_legacy", false, false, "legacy_task_or_delivery"},
        {R"("active":true,"busy":false)", "", "ready_legacy", false, false, "none_found_legacy"},
        {R"("active":false,"busy":true)", "", "unknown_inconsistent_legacy", true, true, "none_found_legacy"},
        {R"("active":false,"busy":true)", R"("deliveries":[{"id":1,"target_agent_id":1,"state":"queued"}])",
         "unknown_inconsistent_legacy", true, false, "legacy_task_or_delivery"},
        {R"("active":false,"busy":false)", "", "inactive_legacy", false, false, "none_found_legacy"},
        {R"("active":false,"busy":false)", R"("tasks":[{"id":1,"assignee_id":1,"state":"running"}])",
         "inactive_legacy", true, false, "legacy_task_or_delivery"},
        {R"("active":"yes","busy":1)", "", "inactive_legacy", false, false, "none_found_legacy"},
        // Tasks that are not queued, running or cancelling, and terminal deliveries, are no work.
        {R"("active":true,"busy":true)",
         R"("tasks":[{"id":1,"assignee_id":1,"state":"awaiting_review"},{"id":2,"assignee_id":1,"state":"blocked"}],
            "deliveries":[{"id":1,"target_agent_id":1,"state":"uncertain"},{"id":2,"target_agent_id":1,"state":"failed"}])",
         "busy_legacy", true, true, "none_found_legacy"},
    };
    for (const Case& c : cases) {
        std::string view = std::string(R"({"agents":[{"id":1,)") + c.flags + "}]";
        // The comma is added just when there is work to follow it; an empty work text would
        // otherwise leave a trailing comma before the closing brace, which is not valid JSON.
        if (*c.work) view += std::string(",") + c.work;
        view += "}";
        const Value document = document_of(view);
        const Value& agent = first_agent(document);
        EXPECT_EQ(at(agent, {"phase"}), Value(c.phase)) << view;
        EXPECT_EQ(at(agent, {"alert"}), Value(c.alert)) << view;
        EXPECT_EQ(at(agent, {"attributed_work_quality"}), Value(c.quality)) << view;
        EXPECT_EQ(at(agent, {"status_quality"}), Value("legacy"));
        // Every assigned task counts, whatever its state; only work-free agents count as such.
        std::uint64_t assigned = 0;
        // Counts the tasks of agent 1 by searching the case's own text, stepping one character
        // past each match so that the same one isn't found again. This is a plain text match: an
        // assignee_id of 12 would be counted too, so new cases should stick to agent 1. The last
        // case yields 2 although neither of its tasks counts as work.
        for (std::string_view w = c.work; w.find(R"("assignee_id":1)") != std::string_view::npos;
             w.remove_prefix(w.find(R"("assignee_id":1)") + 1))
            ++assigned;
        EXPECT_EQ(at(agent, {"all_assigned_task_count"}), Value(assigned)) << view;
        // The view has a single agent, so the counter of its phase must be exactly 1.
        EXPECT_EQ(at(document, {"workload", "agents", "by_phase", c.phase}), Value(1)) << view;
        // This counter follows the work quality and not the alert: an inactive, idle agent without
        // work is counted as well, although nothing is wrong with it.
        EXPECT_EQ(at(document, {"workload", "ownership", "agents_without_attributed_work_count"}),
                  Value(std::string_view(c.quality) == "none_found_legacy" ? 1 : 0))
            << view;
        const auto found = kinds(document);
        // Counts one kind instead of comparing the whole list, because the work in a case can
        // raise items of its own. The uncertain and failed deliveries of the last case both do, as
        // does a running task assigned to an inactive agent.
        EXPECT_EQ(std::count(found.begin(), found.end(), "busy_without_attributed_work"), c.item ? 1 : 0) << view;
    }
}

TEST(ControlCenterAgents, CanonicalOrLegacyStatus) {
    // Three results that look alike but are decided apart. A status is used as canonical when it
    // is an object whose status_revision is a positive integer. Its quality text is then shown, or
    // "legacy" if there is none. The canonical counter asks for more: a usable status whose
    // quality is exactly "canonical". So {"status_revision":1} takes the canonical path, yet is
    // labelled and counted as legacy.
    struct Case {
        const char* status;
        bool canonical;
        const char* status_quality;
        std::uint64_t canonical_count;
    } cases[] = {
        {R"({"status_revision":1,"quality":"canonical"})", true, "canonical", 1},
        {R"({"status_revision":1,"quality":"observed"})", true, "observed", 0},
        {R"({"status_revision":1})", true, "legacy", 0},
        {R"({"status_revision":0,"quality":"canonical"})", false, "legacy", 0},
        {R"({"status_revision":-1,"quality":"canonical"})", false, "legacy", 0},
        {R"({"status_revision":1.5,"quality":"canonical"})", false, "legacy", 0},
        {R"({"status_revision":"3","quality":"canonical"})", false, "legacy", 0},
        {R"("not an object")", false, "legacy", 0},
    };
    for (const Case& c : cases) {
        const Value document = document_of(std::string(R"({"agents":[{"id":1,"active":true,"status":)") + c.status + "}]}");
        const Value& agent = first_agent(document);
        EXPECT_EQ(at(agent, {"status_quality"}), Value(c.status_quality)) << c.status;
        // The value "canonical_status" is the visible sign that the canonical path was taken; on
        // the other path the quality describes the work that was found or not found.
        EXPECT_EQ(at(agent, {"attributed_work_quality"}) == Value("canonical_status"), c.canonical) << c.status;
        EXPECT_EQ(at(document, {"workload", "agents", "canonical_count"}), Value(c.canonical_count)) << c.status;
        // The two counters split the agents between them, so with one agent they add up to 1. An
        // agent with quality "observed" therefore lands in legacy_count, though its status was
        // used.
        EXPECT_EQ(at(document, {"workload", "agents", "legacy_count"}), Value(1 - c.canonical_count)) << c.status;
    }
}

TEST(ControlCenterAgents, CanonicalFallbacks) {
    // first_agent returns a reference into a temporary document. Declaring the result as a Value
    // and not as a reference copies the agent out before that document is destroyed at the end of
    // the statement.
    const Value bare = first_agent(document_of(R"({"agents":[{"id":1,"status":{"status_revision":4}}],
        "deliveries":[{"id":3,"target_agent_id":1,"state":"queued"}]})"));
    EXPECT_EQ(at(bare, {"phase"}), Value("stopped"));
    EXPECT_EQ(at(bare, {"phase_detail"}), Value("Canonical status has no additional reason."));
    EXPECT_EQ(at(bare, {"dispatch_paused"}), Value(false));
    // The status gives no count, so the agent's queued deliveries are counted instead, and
    // delivery 3 makes it 1.
    EXPECT_EQ(at(bare, {"queued_count"}), Value(1));  // D without queued_count
    // An explicit null is not the same as a missing count: it is passed on as null, and the
    // deliveries are not counted in its place.
    const Value null_queue =
        first_agent(document_of(R"({"agents":[{"id":1,"status":{"status_revision":4,"queued_count":null}}]})"));
    EXPECT_EQ(at(null_queue, {"queued_count"}), Value());
    // Canonical busy agent with recorded current work: alert, but no item.
    const Value working = document_of(
        R"({"agents":[{"id":1,"active":true,"busy":true,"status":{"status_revision":4,"current_work":{"kind":"delivery"}}}]})");
    EXPECT_EQ(at(first_agent(working), {"alert"}), Value(true));
    EXPECT_TRUE(kinds(working).empty());
}

TEST(ControlCenterAgents, DetailBoundsPerBudget) {
    std::string tasks, deliveries;
    // The ids run from 10 down to 1, so the expected lowest ids can come out just if the lists are
    // sorted before they are cut. Cutting first would leave 10 to 3 under a limit of 8.
    for (int i = 10; i >= 1; --i) {
        tasks += (tasks.empty() ? "" : ",") + std::string(R"({"assignee_id":7,"state":"running","id":)") + std::to_string(i) + "}";
        deliveries += (deliveries.empty() ? "" : ",") + std::string(R"({"target_agent_id":7,"state":"accepted","id":)") +
                      std::to_string(i) + "}";
    }
    const std::string view = R"({"agents":[{"id":7,"active":true}],"tasks":[)" + tasks + R"(],"deliveries":[)" +
                             deliveries + "]}";
    // Indexed by budget, widest first. The first two share a limit of 8 and differ in whether
    // names are included. The last shows no entries, yet the total of 10 and the truncated flag
    // still tell a reader that something was held back.
    const std::uint64_t expected_shown[] = {8, 8, 4, 0};
    for (std::size_t b = 0; b < kProjectionBudgets.size(); ++b) {
        const Value agent = first_agent(document_of(view, kProjectionBudgets[b]));
        for (const char* list : {"active_assignments", "nonterminal_deliveries"}) {
            EXPECT_EQ(at(agent, {list, "shown_count"}), Value(expected_shown[b])) << list << " budget " << b;
            EXPECT_EQ(at(agent, {list, "total_count"}), Value(10));
            EXPECT_EQ(at(agent, {list, "truncated"}), Value(true));
            const Array& shown = items(agent, {list, "items"});
            for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(at(shown[i], {"id"}), Value(i + 1));  // lowest ids
        }
        // The agent in this view has no display_name, so the check also shows that under the first
        // budget the name member is written regardless, while the later budgets leave it out
        // entirely.
        EXPECT_EQ(agent.find("name") != nullptr, b == 0);
    }
}

// An agent's tasks and open deliveries: owners count only as unsigned
// integers, and only the five open delivery states are its deliveries.
TEST(ControlCenterAgents, TasksAndDeliveriesOfAnAgent) {
    // Tasks 5, 3 and 2 belong to agent 3; the owners 3.0, "3" and -3 don't match. The done task
    // counts among the three assigned ones but is not active, which leaves 2 and 5. Of the
    // deliveries, 1 is finished, 4 is uncertain and 3 has the owner 3.0, which leaves 2, 5 and 6.
    // The input is unsorted and the expected ids are ascending.
    const Value agent = first_agent(document_of(R"({"agents":[{"id":3,"active":true}],
        "tasks":[{"id":1,"assignee_id":3.0,"state":"running"},{"id":5,"assignee_id":3,"state":"cancelling"},
                 {"id":3,"assignee_id":3,"state":"done"},{"id":4,"assignee_id":"3","state":"queued"},
                 {"id":2,"assignee_id":3,"state":"running"},{"id":6,"assignee_id":-3,"state":"queued"}],
        "deliveries":[{"id":1,"target_agent_id":3,"state":"finished"},{"id":2,"target_agent_id":3,"state":"dispatching"},
                      {"id":3,"target_agent_id":3.0,"state":"sent"},{"id":4,"target_agent_id":3,"state":"uncertain"},
                      {"id":5,"target_agent_id":3,"state":"cancelling"},{"id":6,"target_agent_id":3,"state":"queued"}]})"));
    EXPECT_EQ(at(agent, {"all_assigned_task_count"}), Value(3));
    const struct {
        const char* list;
        std::vector<std::uint64_t> ids;
    } lists[] = {{"active_assignments", {2, 5}}, {"nonterminal_deliveries", {2, 5, 6}}};
    for (const auto& l : lists) {
        std::vector<std::uint64_t> ids;
        for (const Value& item : items(agent, {l.list, "items"})) ids.push_back(at(item, {"id"}).as_u64());
        EXPECT_EQ(ids, l.ids) << l.list;
    }
}

TEST(ControlCenterAgents, IdsNamesAndSessions) {
    // One byte, a hundred more and then two-byte characters. The first 101 bytes and nine of those
    // characters make 119; a tenth would end at byte 121, past the limit of 120, so the whole
    // character is dropped.
    const std::string long_name = "a" + std::string(100, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    const Value document = document_of(R"({"agents":[
        {"id":3,"display_name":")" + long_name + R"(","session_id":""},
        {"display_name":"no id","session_id":null},
        {"id":3,"display_name":"again"}],
        "tasks":[{"id":1,"assignee_id":0,"state":"queued"}]})");
    const Array& agents = items(document, {"agents", "items"});
    // Agents that share an id are not merged: both records with id 3 are listed, in their input
    // order. The task checks behave differently and look at the last record of an id.
    ASSERT_EQ(agents.size(), 3u);
    EXPECT_EQ(at(agents[0], {"id"}), Value(0));  // sorts first and takes tasks of assignee 0
    EXPECT_EQ(at(agents[0], {"active_assignments", "total_count"}), Value(1));
    EXPECT_EQ(at(agents[0], {"recorded_session"}), Value(false));
    // An empty session text still counts as a recorded session. The null of the second agent and
    // the missing member of the third do not.
    EXPECT_EQ(at(agents[1], {"recorded_session"}), Value(true));
    const std::string& name = at(agents[1], {"name"}).as_string();
    EXPECT_LE(name.size(), 120u);
    EXPECT_EQ(name.size(), 119u);  // the 120th byte would split a character
    EXPECT_EQ(at(agents[2], {"name"}), Value("again"));
    EXPECT_EQ(at(agents[2], {"recorded_session"}), Value(false));
}

// ---- tasks

struct TaskCase {
    // Both inputs are complete JSON arrays, pasted into the view as they are. An unused agents
    // list must be "[]" and not an empty text, or the view won't parse.
    const char* tasks;
    const char* agents;
    std::vector<std::string> needs_me;  // kinds in document order
    const char* blocker_severity;       // "" for no blocker
    const char* blocker_reason;
};

TEST(ControlCenterTasks, ItemsAndBlockers) {
    const TaskCase cases[] = {
        {R"([{"id":1,"state":"blocked"}])", "[]", {}, "medium",
         "Task is marked blocked, but legacy data stores no structured blocker rationale."},
        {R"([{"id":1,"state":"failed","dependencies":[2]},{"id":2,"state":"done"}])", "[]", {}, "high",
         "Task is marked failed, but legacy data stores no structured failure rationale."},
        {R"([{"id":1,"state":"todo","dependencies":[5]},{"id":5,"state":"running"}])", "[]", {}, "medium",
         "Dependencies are not done: 5 (running)"},
        {R"([{"id":1,"state":"done","dependencies":[9]}])", "[]", {"dependency_requires_decision"}, "critical",
         "Dependencies are not done: 9 (missing)"},
        {R"([{"id":1,"state":"todo","dependencies":[2,-3,"4",2.5]},{"id":2,"state":7}])", "[]",
         {"dependency_requires_decision"}, "critical", "Dependencies are not done: 2 (missing)"},
        {R"([{"id":1,"state":"todo","dependencies":[2,2]},{"id":2,"state":"queued"}])", "[]", {}, "medium",
         "Dependencies are not done: 2 (queued), 2 (queued)"},
        {R"([{"id":1,"state":"uncertain"}])", "[]", {"uncertain_task"}, "critical",
         "Task outcome is uncertain; possible effects must be reconciled before retry."},
        {R"([{"id":1,"state":"cancelling"}])", "[]", {}, "", ""},
        {R"([{"id":1,"state":"running","assignee_id":4}])", "[]", {"missing_assignee_record"}, "", ""},
        {R"([{"id":1,"state":"awaiting_review","assignee_id":4}])", "[]", {"review_required"}, "", ""},
        {R"([{"id":1,"state":"todo","assignee_id":4}])", "[]", {}, "", ""},
        {R"([{"id":1,"state":"queued","assignee_id":4}])", R"([{"id":4}])", {"inactive_assignee"}, "", ""},
        {R"([{"id":1,"state":"queued","assignee_id":4}])", R"([{"id":4,"active":true}])", {}, "", ""},
        {R"([{"id":1,"state":"queued","assignee_id":4}])", R"([{"id":4,"active":true},{"id":4,"active":false}])",
         {"inactive_assignee"}, "", ""},  // the later record of an id wins
        {R"([{"id":1,"state":"changes_requested","assignee_id":4}])", R"([{"id":4,"active":true}])",
         {"changes_requested"}, "", ""},
        {R"([{"id":1,"state":3,"assignee_id":4,"dependencies":[2]},{"id":2,"state":"todo"}])", "[]", {}, "medium",
         "Dependencies are not done: 2 (todo)"},
    };
    for (const TaskCase& c : cases) {
        const std::string view = std::string(R"({"tasks":)") + c.tasks + R"(,"agents":)" + c.agents + "}";
        const Value document = document_of(view);
        // An exact comparison, so an unexpected extra item fails the case as much as a missing one
        // does.
        EXPECT_EQ(kinds(document), c.needs_me) << view;
        const Array& blockers = items(document, {"blocked", "items"});
        if (*c.blocker_severity == 0) {
            EXPECT_TRUE(blockers.empty()) << view;
            continue;
        }
        // Requires exactly one blocker before the lines below index the list. The tasks that serve
        // as dependencies in these cases must therefore not be blocked themselves.
        ASSERT_EQ(blockers.size(), 1u) << view;
        EXPECT_EQ(at(blockers[0], {"severity"}), Value(c.blocker_severity)) << view;
        EXPECT_EQ(at(blockers[0], {"reason"}), Value(c.blocker_reason)) << view;
        EXPECT_EQ(at(blockers[0], {"kind"}), Value("task_blocker"));
    }
}

TEST(ControlCenterTasks, ReviewTextsFollowTheResultProvenance) {
    // The attested wording is reserved for a result whose provenance kind is assignee_submitted.
    // No result, a null result and a session_harvested one share the other text, which warns the
    // reader not to take the narration for a submission.
    const char* const attested_reason =
        "An assignee-submitted result awaits review; authorship is attested but claims and evidence remain unverified.";
    const char* const other_reason =
        "Non-submitted session narration or a legacy result of unknown origin awaits review; do not treat it as an "
        "assignee submission.";
    const struct {
        const char* result;
        const char* reason;
        const char* action;
        bool provenance;
    } cases[] = {
        {"", other_reason,
         "Inspect the preserved narration and provenance, then explicitly decide whether to accept it or request a "
         "new attested attempt.",
         false},
        {R"(,"result":null)", other_reason,
         "Inspect the preserved narration and provenance, then explicitly decide whether to accept it or request a "
         "new attested attempt.",
         false},
        {R"(,"result":{"provenance":{"kind":"session_harvested"}})", other_reason,
         "Inspect the preserved narration and provenance, then explicitly decide whether to accept it or request a "
         "new attested attempt.",
         true},
        {R"(,"result":{"provenance":{"kind":"assignee_submitted"}})", attested_reason,
         "Inspect the submitted result and accept or request changes.", true},
    };
    for (const auto& c : cases) {
        // The result text of a case is spliced in behind the revision, so it has to bring its own
        // leading comma, or be empty for a task with no result member.
        const std::string view =
            std::string(R"({"tasks":[{"id":3,"state":"awaiting_review","reviewer_id":6,"revision":2)") + c.result + "}]}";
        const Value document = document_of(view);
        const Value& item = items(document, {"needs_me", "items"}).at(0);
        EXPECT_EQ(at(item, {"kind"}), Value("review_required")) << view;
        EXPECT_EQ(at(item, {"severity"}), Value("high")) << view;
        EXPECT_EQ(at(item, {"reason"}), Value(c.reason)) << view;
        EXPECT_EQ(at(item, {"action"}), Value(c.action)) << view;
        EXPECT_EQ(at(item, {"assigned_reviewer_id"}), Value(6)) << view;
        EXPECT_EQ(at(item, {"subject_revision"}), Value(2)) << view;
        // The item carries a provenance object just when the task has a result object; a null
        // result is handled like a missing one and gives null.
        EXPECT_EQ(at(item, {"result_provenance"}).is_null(), !c.provenance) << view;
    }
}

TEST(ControlCenterTasks, OwnershipCounters) {
    const Value document = document_of(R"({"agents":[{"id":1,"active":true}],"tasks":[
        {"id":1,"state":"running","assignee_id":1},{"id":2,"state":"awaiting_review","assignee_id":4},
        {"id":3,"state":"todo","assignee_id":4},{"id":4,"state":"done"},{"id":5,"state":9,"assignee_id":5}]})");
    EXPECT_EQ(at(document, {"workload", "ownership", "assigned_task_count"}), Value(4));
    EXPECT_EQ(at(document, {"workload", "ownership", "missing_assignee_record_count"}), Value(3));
}

TEST(ControlCenterTasks, BlockingDependencyBoundsAndReasonCut) {
    std::string deps;
    // Thirty dependencies, 100 to 129, none of which is in the view, so each is reported as
    // missing and the total stays 30 under every budget.
    for (int i = 100; i < 130; ++i) deps += (deps.empty() ? "" : ",") + std::to_string(i);
    const std::string view = R"({"tasks":[{"id":1,"state":"todo","title":")" + std::string(300, 'T') +
                             R"(","dependencies":[)" + deps + "]}]}";
    const std::uint64_t expected[] = {8, 8, 4, 0};
    for (std::size_t b = 0; b < kProjectionBudgets.size(); ++b) {
        const Value document = document_of(view, kProjectionBudgets[b]);
        const Value& blocker = items(document, {"blocked", "items"}).at(0);
        EXPECT_EQ(at(blocker, {"blocking_dependencies", "shown_count"}), Value(expected[b]));
        EXPECT_EQ(at(blocker, {"blocking_dependencies", "total_count"}), Value(30));
        EXPECT_EQ(at(blocker, {"blocking_dependencies", "truncated"}), Value(true));
        const std::string& reason = at(blocker, {"reason"}).as_string();
        // The full text would be 27 bytes of introduction and thirty entries of 13 bytes joined by
        // two-byte separators, 475 in all. It is plain ASCII, so the cut falls on exactly 160. The
        // length doesn't depend on the budget: the reason still names dependencies when the list
        // beside it shows none.
        EXPECT_EQ(reason.size(), 160u);
        // rfind with position 0 can match just at the start of the text, so this is a prefix test.
        EXPECT_EQ(reason.rfind("Dependencies are not done: 100 (missing), 101 (missing)", 0), 0u);
        // Like agent names, titles are dropped after the first budget; where present, the 300
        // bytes are cut to 120.
        EXPECT_EQ(blocker.find("title") != nullptr, b == 0);
        if (b == 0) {
            EXPECT_EQ(at(blocker, {"title"}).as_string().size(), 120u);
        }
    }
}

TEST(ControlCenterTasks, BlockedAndCancelledBounds) {
    std::string tasks;
    // Odd ids are blocked and even ids cancelled, a hundred of each, written from high to low so
    // that a correct result depends on sorting.
    for (int i = 200; i >= 1; --i)
        tasks += (tasks.empty() ? "" : ",") + std::string(R"({"state":")") + (i % 2 ? "blocked" : "cancelled") +
                 R"(","id":)" + std::to_string(i) + "}";
    const std::string view = R"({"tasks":[)" + tasks + "]}";
    // The first two budgets leave room for all hundred blockers; the later ones cut to 64 and 32.
    // Cancelled tasks have much tighter limits, down to none, since they no longer need action.
    const std::uint64_t blocked_shown[] = {100, 100, 64, 32};
    const std::uint64_t cancelled_shown[] = {8, 8, 4, 0};
    for (std::size_t b = 0; b < kProjectionBudgets.size(); ++b) {
        const Value document = document_of(view, kProjectionBudgets[b]);
        EXPECT_EQ(at(document, {"blocked", "shown_count"}), Value(blocked_shown[b]));
        EXPECT_EQ(at(document, {"blocked", "total_count"}), Value(100));
        // What the list leaves out is reported again in the omitted section: 0, 0, 36 and 68 for
        // the four budgets. Both numbers must come from the same cut.
        EXPECT_EQ(at(document, {"omitted", "blocked_count"}), Value(100 - blocked_shown[b]));
        EXPECT_EQ(at(document, {"workload", "cancelled_tasks", "shown_count"}), Value(cancelled_shown[b]));
        EXPECT_EQ(at(document, {"workload", "cancelled_tasks", "total_count"}), Value(100));
        const Array& cancelled = items(document, {"workload", "cancelled_tasks", "items"});
        // The lowest ids survive the cut, so the cancelled entries read 2, 4, 6 and so on, and the
        // blocked ones below read 1, 3, 5.
        for (std::size_t i = 0; i < cancelled.size(); ++i) EXPECT_EQ(at(cancelled[i], {"id"}), Value(2 * (i + 1)));
        const Array& blocked = items(document, {"blocked", "items"});
        for (std::size_t i = 0; i < blocked.size(); ++i) EXPECT_EQ(at(blocked[i], {"subject_id"}), Value(2 * i + 1));
    }
}

TEST(ControlCenterTasks, CancelledEntries) {
    // The quality depends on whether a cancellation object exists, not on whether it has a reason.
    // An object with just an actor is "recorded" with a null reason, while a null cancellation is
    // handled like a missing one.
    struct Case {
        const char* cancellation;
        const char* quality;
        Value reason;
    } cases[] = {
        {"", "legacy_missing_rationale", Value()},
        {R"(,"cancellation":null)", "legacy_missing_rationale", Value()},
        {R"(,"cancellation":{"actor":"user"})", "recorded", Value()},
        {R"(,"cancellation":{"reason":"r","actor":"user"})", "recorded", Value("r")},
    };
    for (const Case& c : cases) {
        const Value document = document_of(std::string(R"({"tasks":[{"id":4,"state":"cancelled")") + c.cancellation + "}]}");
        const Value& entry = items(document, {"workload", "cancelled_tasks", "items"}).at(0);
        EXPECT_EQ(at(entry, {"quality"}), Value(c.quality)) << c.cancellation;
        EXPECT_EQ(at(entry, {"reason"}), c.reason) << c.cancellation;
    }
}

// ---- task details

TEST(ControlCenterTaskDetails, StepProgress) {
    // Progress is shown when a journal matches both the task's id and its attempt; a missing,
    // negative or different attempt gives null. When two journals match, the first is used. Its
    // four steps give done 2 and in_progress 1, and the pending one shows up just in the total.
    // The journal's own claims_verified of true is not passed on. Steps that aren't a list give
    // zero counts, not null.
    struct Case {
        const char* task;
        const char* journals;
        const char* expected;  // compact step_progress
    } cases[] = {
        {R"({"id":1,"attempt":2})", R"([{"task_id":1,"attempt":1,"steps":[]}])", "null"},
        {R"({"id":1,"attempt":1})",
         R"([{"task_id":1,"attempt":1,"claims_verified":true,"steps":[{"state":"done"},{"state":"done"},{"state":"in_progress"},{"state":"pending"}]},
             {"task_id":1,"attempt":1,"steps":[]}])",
         R"({"attempt":1,"claims_verified":false,"done":2,"failed":0,"in_progress":1,"quality":"worker_reported_unverified","skipped":0,"total":4})"},
        {R"({"id":1})", R"([{"task_id":1,"attempt":1,"steps":[]}])", "null"},
        {R"({"id":1,"attempt":-1})", R"([{"task_id":1,"attempt":1,"steps":[]}])", "null"},
        {R"({"id":1,"attempt":1})", R"([{"task_id":1,"attempt":1,"steps":{}}])",
         R"({"attempt":1,"claims_verified":false,"done":0,"failed":0,"in_progress":0,"quality":"worker_reported_unverified","skipped":0,"total":0})"},
    };
    for (const Case& c : cases) {
        const Value document = document_of(std::string(R"({"tasks":[)") + c.task + R"(],"task_step_journals":)" + c.journals + "}");
        // Reads the workload's progress list, which also covers tasks without an assignee, so the
        // view needs no agent.
        EXPECT_EQ(json::write_compact(at(items(document, {"workload", "tasks", "progress", "items"}).at(0), {"step_progress"})),
                  c.expected)
            << c.task;
    }
}

TEST(ControlCenterTaskDetails, AssignedEntryAndProvenance) {
    // A result object without provenance is given the kind legacy_unknown, whereas no result, or a
    // null one, gives no provenance at all. The unknown kind "someday" is kept as it is, though
    // its label and detail are those of an unknown origin. An amendment history that isn't a list
    // counts as 0.
    struct Case {
        const char* task_extra;
        Value provenance_kind;  // null for no provenance
        bool attested;
        Value claims;
        std::uint64_t amendments;
    } cases[] = {
        {"", Value(), false, Value(), 0},
        {R"(,"result":null,"amendment_history":"x")", Value(), false, Value(), 0},
        {R"(,"result":{"summary":"s"},"amendment_history":[{},{}])", Value("legacy_unknown"), false, Value(), 2},
        {R"(,"result":{"provenance":{"kind":"assignee_submitted"},"claims_verified":true})", Value("assignee_submitted"),
         true, Value(true), 0},
        {R"(,"result":{"provenance":{"kind":"session_harvested"}})", Value("session_harvested"), false, Value(), 0},
        {R"(,"result":{"provenance":{"kind":"someday"}})", Value("someday"), false, Value(), 0},
    };
    for (const Case& c : cases) {
        const Value document = document_of(std::string(R"({"agents":[{"id":1}],"tasks":[{"id":5,"assignee_id":1,"state":"running")") +
                                           c.task_extra + "}]}");
        const Value& entry = items(first_agent(document), {"active_assignments", "items"}).at(0);
        EXPECT_EQ(at(entry, {"amendment_count"}), Value(c.amendments)) << c.task_extra;
        const Value& provenance = at(entry, {"result_provenance"});
        // A null provenance has no members, so the checks below would have nothing to read.
        if (c.provenance_kind.is_null()) {
            EXPECT_TRUE(provenance.is_null()) << c.task_extra;
            continue;
        }
        EXPECT_EQ(at(provenance, {"kind"}), c.provenance_kind) << c.task_extra;
        EXPECT_EQ(at(provenance, {"attested_submission"}), Value(c.attested));
        // Null means the result said nothing about its claims, which is different from false. A
        // recorded true is carried over, even though the detail text for submissions still calls
        // the claims unverified.
        EXPECT_EQ(at(provenance, {"claims_verified"}), c.claims);
        if (c.attested) {
            EXPECT_EQ(at(provenance, {"label"}), Value("assignee-submitted result"));
            EXPECT_EQ(at(provenance, {"detail"}),
                      Value("The assignee invoked the fenced submit path; authorship is attested, while claims and "
                            "evidence remain unverified."));
        } else if (c.provenance_kind == Value("session_harvested")) {
            EXPECT_EQ(at(provenance, {"label"}), Value("session-harvested narration"));
            EXPECT_EQ(at(provenance, {"detail"}),
                      Value("Quarryden preserved final session narration; this is not an assignee submission and did "
                            "not pass the submit gate."));
        } else {
            EXPECT_EQ(at(provenance, {"label"}), Value("legacy result with unknown origin"));
            EXPECT_EQ(at(provenance, {"detail"}),
                      Value("Submission origin is unavailable, so this result is not presented as attested."));
        }
    }
}

TEST(ControlCenterTaskDetails, AssignedEntryTitleAndStoredState) {
    std::string accented;
    for (int i = 0; i < 70; ++i) accented += "\xC3\xA9";  // 140 bytes of two-byte characters
    struct Case {
        std::string title;  // JSON text of the member
        bool include;
        // An empty optional means the title member must be absent; an empty text means it must be
        // there with nothing in it, as for the numeric title 7.
        std::optional<std::string> shown;
    } cases[] = {
        {"\"" + accented + "\"", true, accented.substr(0, 120)},
        {"\"x" + accented + "\"", true, "x" + accented.substr(0, 118)},  // never half a character
        {"7", true, ""},
        {"\"short\"", false, std::nullopt},
    };
    // An empty index holds no journal to match, which is why step_progress must be null for the
    // entries below.
    const JournalIndex journals;
    for (const Case& c : cases) {
        const Value task = parse_json(R"({"id":5,"state":3,"title":)" + c.title + "}");
        // Calls the projection of one task directly, so the title switch can be set by hand
        // without choosing a budget.
        const Value entry = project_assigned_task(task, journals, c.include);
        const Value* title = entry.find("title");
        // Stops the test if the title's presence is wrong, because the next line dereferences the
        // pointer.
        ASSERT_EQ(title != nullptr, c.shown.has_value()) << c.title;
        if (c.shown) EXPECT_EQ(title->as_string(), *c.shown) << c.title;
        // The stored state is passed on untouched, even as a number. Readers of an entry can't
        // assume text there, in contrast to the state counters, which file such a value under
        // unknown_legacy.
        EXPECT_EQ(at(entry, {"state"}), parse_json("3"));
        EXPECT_TRUE(at(entry, {"step_progress"}).is_null());
    }
}

TEST(ControlCenterTaskDetails, CountByStateAndRawState) {
    // Tasks are counted with or without an assignee, so 1 and 4 make two running. The numeric
    // state of task 2 and the missing one of task 3 share the unknown_legacy counter instead of
    // being dropped, which keeps the counters adding up to the four tasks.
    const Value document = document_of(R"({"agents":[{"id":1}],"tasks":[{"id":1,"state":"running","assignee_id":1},
        {"id":2,"state":5},{"id":3},{"id":4,"state":"running"}]})");
    EXPECT_EQ(json::write_compact(at(document, {"workload", "tasks", "by_state"})), R"({"running":2,"unknown_legacy":2})");
}

// ---- deliveries

TEST(ControlCenterDeliveries, Acknowledgement) {
    // Both answers have three values, with null for "can't be told from the record". For sent, the
    // state decides: no for queued and dispatching, yes for sent, accepted and finished; failed
    // and cancelled depend on a request_id that isn't null; the rest is unknown. For started, a
    // provider_turn_id means yes in any state, even queued. Without one, accepted means yes, the
    // states up to sent mean no, and the others stay unknown.
    struct Case {
        const char* delivery;
        Value sent;
        Value started;
    } cases[] = {
        {R"({"state":"queued"})", Value(false), Value(false)},
        {R"({"state":"dispatching"})", Value(false), Value(false)},
        {R"({"state":"sent"})", Value(true), Value(false)},
        {R"({"state":"accepted"})", Value(true), Value(true)},
        {R"({"state":"finished"})", Value(true), Value()},
        {R"({"state":"finished","provider_turn_id":"t"})", Value(true), Value(true)},
        {R"({"state":"failed"})", Value(false), Value()},
        {R"({"state":"failed","request_id":"r"})", Value(true), Value()},
        {R"({"state":"cancelled","request_id":null})", Value(false), Value()},
        {R"({"state":"cancelled","request_id":"r"})", Value(true), Value()},
        {R"({"state":"cancelling"})", Value(), Value()},
        {R"({"state":"uncertain","provider_turn_id":"t"})", Value(), Value(true)},
        {R"({"state":3})", Value(), Value()},
        {R"({"state":"queued","provider_turn_id":7})", Value(false), Value(true)},
    };
    for (const Case& c : cases) {
        std::string delivery = c.delivery;
        // Position 1 is just behind the opening brace. The inserted text ends in a comma, so a
        // case must have at least one member of its own. The kind has to be message, since
        // deliveries of other kinds don't appear in the communication records.
        delivery.insert(1, R"("id":3,"kind":"message",)");
        const Value document = document_of(std::string(R"({"deliveries":[)") + delivery + "]}");
        const Value& entry = items(document, {"communications", "records", "items"}).at(0);
        EXPECT_EQ(at(entry, {"acknowledgement", "provider_request_sent"}), c.sent) << c.delivery;
        EXPECT_EQ(at(entry, {"acknowledgement", "provider_turn_started"}), c.started) << c.delivery;
        // Nothing in a delivery record shows that the message was acted on, so this stays null
        // even for accepted and finished ones.
        EXPECT_EQ(at(entry, {"acknowledgement", "handled"}), Value());
    }
}

TEST(ControlCenterDeliveries, ItemsAndCommunications) {
    const Value document = document_of(R"({"deliveries":[
        {"id":1,"kind":"assignment","state":"uncertain"},
        {"id":2,"kind":"control","state":"failed","last_error":null},
        {"kind":"message","state":"failed","last_error":""},
        {"id":4,"kind":"message","state":"sent"}]})");
    const Array& needs = items(document, {"needs_me", "items"});
    // The sent delivery raises no item. The uncertain one leads by severity, and the two failed
    // ones follow by subject id, where the record without an id counts as 0 and so comes before 2.
    ASSERT_EQ(needs.size(), 3u);
    EXPECT_EQ(at(needs[0], {"kind"}), Value("uncertain_delivery"));
    EXPECT_EQ(at(needs[0], {"severity"}), Value("critical"));
    EXPECT_EQ(at(needs[1], {"subject_id"}), Value(0));
    // An empty error text is still a recorded error and is shown as it is. The null last_error of
    // delivery 2 is what brings in the fixed sentence below.
    EXPECT_EQ(at(needs[1], {"reason"}), Value(""));
    EXPECT_EQ(at(needs[2], {"reason"}), Value("Delivery is failed; no structured error was retained."));
    EXPECT_EQ(at(needs[1], {"follow_up", "id"}), Value(0));
    const Value& comms = at(document, {"communications"});
    // Just the two message deliveries are records here; the assignment and the control delivery
    // raise items but are not communications. Neither message has a correlation_id, so no exchange
    // is formed.
    EXPECT_EQ(at(comms, {"records", "total_count"}), Value(2));
    EXPECT_EQ(at(comms, {"legacy_record_count"}), Value(2));
    EXPECT_EQ(at(comms, {"quality"}), Value("structured_with_legacy_records"));
    EXPECT_EQ(at(comms, {"exchanges", "total_count"}), Value(0));

    // Message records: uncertain, failed, the rest, each by id.
    const Value ordered = document_of(R"({"deliveries":[
        {"id":2,"kind":"message","state":"failed"},{"id":1,"kind":"message","state":"queued"},
        {"id":9,"kind":"message","state":"uncertain"},{"id":1,"kind":"message","state":"failed"}]})");
    // Pairs state with id because two of the deliveries share id 1, and the id alone wouldn't tell
    // them apart.
    std::vector<std::pair<std::string, std::uint64_t>> order;
    for (const Value& record : items(ordered, {"communications", "records", "items"}))
        order.emplace_back(at(record, {"state"}).as_string(), at(record, {"id"}).as_u64());
    const std::vector<std::pair<std::string, std::uint64_t>> expected{
        {"uncertain", 9}, {"failed", 1}, {"failed", 2}, {"queued", 1}};
    EXPECT_EQ(order, expected);

    // A view without members still gives a complete communications section with zero counts, so
    // readers needn't check whether it exists.
    const Value none = document_of("{}");
    EXPECT_EQ(at(none, {"communications", "quality"}), Value("structured_correlation_and_transport"));
    EXPECT_EQ(at(none, {"communications", "pending_count"}), Value(0));
}

TEST(ControlCenterDeliveries, ExchangeAndRecordBounds) {
    std::string deliveries;
    // 40 messages: ten share "c", thirty have their own correlation ids.
    for (int i = 1; i <= 40; ++i)
        deliveries += (deliveries.empty() ? "" : ",") + std::string(R"({"kind":"message","state":"sent","id":)") +
                      std::to_string(i) + R"(,"correlation_id":")" + (i <= 10 ? std::string("c") : "d" + std::to_string(i)) +
                      "\"}";
    const std::string view = R"({"deliveries":[)" + deliveries + "]}";
    const std::uint64_t message_shown[] = {8, 8, 4, 0};
    // One limit bounds both the records and the exchanges. With 32 the 40 records are cut but the
    // 31 exchanges fit, and with 16 and 8 both are cut. The messages inside an exchange have their
    // own smaller limit, listed above.
    const std::uint64_t communication_limit[] = {32, 32, 16, 8};
    for (std::size_t b = 0; b < kProjectionBudgets.size(); ++b) {
        const Value document = document_of(view, kProjectionBudgets[b]);
        const Value& comms = at(document, {"communications"});
        EXPECT_EQ(at(comms, {"records", "shown_count"}), Value(communication_limit[b]));
        EXPECT_EQ(at(comms, {"records", "total_count"}), Value(40));
        EXPECT_EQ(at(comms, {"exchanges", "shown_count"}), Value(std::min<std::uint64_t>(31, communication_limit[b])));
        EXPECT_EQ(at(comms, {"exchanges", "total_count"}), Value(31));
        // Counts the records left out, 8, 8, 24 and 32 for the four budgets; exchanges that were
        // cut are not added to it.
        EXPECT_EQ(at(document, {"omitted", "communication_count"}), Value(40 - communication_limit[b]));
        // The shared exchange comes first under every budget, so it survives even the smallest
        // limit. Its message count stays 10 while at most 8 messages are shown, hence truncated in
        // each round.
        const Value& shared = items(comms, {"exchanges", "items"}).at(0);
        EXPECT_EQ(at(shared, {"correlation_id"}), Value("c"));
        EXPECT_EQ(at(shared, {"message_count"}), Value(10));
        EXPECT_EQ(at(shared, {"messages", "shown_count"}), Value(message_shown[b]));
        EXPECT_EQ(at(shared, {"messages", "truncated"}), Value(true));
    }
}

// ---- events and workspace sections

TEST(ControlCenterEvents, Items) {
    // An event is skipped just when acknowledged is the JSON value true; the text "true" doesn't
    // count. The kind is the trigger kind if that is text, even empty, and a fixed name otherwise.
    // The subject type depends on whether the trigger kind is non-null, so the number 5 still
    // gives trigger_subject. A subject_id that is present wins even when null; without one the
    // event's own id is used.
    struct Case {
        const char* event;
        bool item;
        Value kind, subject_type, subject_id;
        const char* reason;
        bool gate_action;
    };
    // 159 ASCII bytes then a two-byte é: the 160-byte cut cannot split it.
    const std::string long_reason = std::string(159, 'r') + "\xC3\xA9" + std::string(50, 'r');
    // The cases keep bare pointers from c_str(), so this string and reason_cut must be named
    // variables declared before the array; temporaries would be gone by the time the loop reads
    // them.
    const std::string long_event = R"({"id":6,"trigger_kind":"delivery_failed","wake_blocked_reason":")" + long_reason + R"("})";
    const std::string reason_cut(159, 'r');
    const Case cases[] = {
        {R"({"id":1,"acknowledged":true,"trigger_kind":"message_received"})", false, {}, {}, {}, "", false},
        {long_event.c_str(), true, Value("delivery_failed"), Value("trigger_subject"), Value(6), reason_cut.c_str(), true},
        // A reason that is not a text gives way to the summary, yet still names the wake gate.
        {R"({"id":7,"trigger_kind":"task_state_changed","wake_blocked_reason":3,"summary":"moved"})", true,
         Value("task_state_changed"), Value("trigger_subject"), Value(7), "moved", true},
        {R"({"id":8,"acknowledged":false,"trigger_kind":"message_received","wake_blocked_reason":null,"summary":"hi"})",
         true, Value("message_received"), Value("trigger_subject"), Value(8), "hi", false},
        {R"({"id":2,"trigger_kind":"worker_reported","subject_id":42,"summary":"s"})", true, Value("worker_reported"),
         Value("trigger_subject"), Value(42), "s", false},
        {R"({"id":3,"trigger_kind":null,"summary":"s"})", true, Value("pending_manager_event"), Value("event"), Value(3),
         "s", false},
        {R"({"id":4,"trigger_kind":5})", true, Value("pending_manager_event"), Value("trigger_subject"), Value(4),
         "Pending manager event has no summary.", false},
        {R"({"id":5,"trigger_kind":"","subject_id":null,"wake_blocked_reason":"paused","summary":"s"})", true, Value(""),
         Value("trigger_subject"), Value(), "paused", true},
        {R"({"acknowledged":"true"})", true, Value("pending_manager_event"), Value("event"), Value(0),
         "Pending manager event has no summary.", false},
    };
    for (const Case& c : cases) {
        const Value document = document_of(std::string(R"({"events":[)") + c.event + "]}");
        const Array& needs = items(document, {"needs_me", "items"});
        // Stops here on a wrong count, since the checks below index the first item.
        ASSERT_EQ(needs.size(), c.item ? 1u : 0u) << c.event;
        if (!c.item) continue;
        EXPECT_EQ(at(needs[0], {"kind"}), c.kind) << c.event;
        EXPECT_EQ(at(needs[0], {"subject_type"}), c.subject_type) << c.event;
        EXPECT_EQ(at(needs[0], {"subject_id"}), c.subject_id) << c.event;
        EXPECT_EQ(at(needs[0], {"reason"}), Value(c.reason)) << c.event;
        // Compares against the wake gate text alone: a case with gate_action false requires some
        // other action but doesn't say which.
        EXPECT_EQ(at(needs[0], {"action"}) ==
                      Value("Resolve the recorded wake gate, then resume the manager; the event remains pending."),
                  c.gate_action);
        // The hint always names the event, 0 without an id.
        const Value event = parse_json(c.event);
        // The hint leads to the event and not to its subject. Event 2 has subject 42, and its hint
        // must still ask for id 2.
        const Value* id = event.find("id");
        EXPECT_EQ(at(needs[0], {"follow_up"}), make_section_read_hint("events", id ? id->as_u64() : 0)) << c.event;
        EXPECT_EQ(at(needs[0], {"severity"}), Value("high")) << c.event;
        EXPECT_EQ(at(needs[0], {"age_ms"}), Value()) << c.event;
    }
}

TEST(ControlCenterEvents, TriggerCounts) {
    // Events 1 and 2 have a text trigger kind and make up the recorded count; being acknowledged
    // doesn't remove event 1. The blocked count looks at those same events, so event 1 is the one
    // counted, while 3 and 4 have a blocked reason but no trigger.
    const Value document = document_of(R"({"events":[
        {"id":1,"acknowledged":true,"trigger_kind":"message_received","wake_blocked_reason":"x"},
        {"id":2,"trigger_kind":"worker_reported"},
        {"id":3,"trigger_kind":null,"wake_blocked_reason":"x"},
        {"id":4,"wake_blocked_reason":"x"}]})");
    EXPECT_EQ(at(document, {"triggers", "recorded_count"}), Value(2));
    EXPECT_EQ(at(document, {"triggers", "wake_blocked_count"}), Value(1));
}

// needs_me is ordered by the items' own members: severity, kind, then the
// subject as the item carries it (a string subject counts as 0).
TEST(ControlCenterEvents, NeedsMeOrderFollowsTheItems) {
    // The delivery is critical and so comes before the events, which are high, although its kind
    // sorts after "K". Among the events "K" precedes "k" by byte value, in spite of its subject
    // 50. Within "k" the text subject counts as 0 and goes first, then 9 and 10 in numeric order.
    const Value document = document_of(R"({"events":[
        {"id":1,"trigger_kind":"k","subject_id":10},{"id":2,"trigger_kind":"k","subject_id":9},
        {"id":3,"trigger_kind":"k","subject_id":"s"},{"id":4,"trigger_kind":"K","subject_id":50}],
        "deliveries":[{"id":8,"state":"uncertain"}]})");
    std::vector<std::string> order;
    for (const Value& item : items(document, {"needs_me", "items"}))
        order.push_back(at(item, {"kind"}).as_string() + ":" + json::write_compact(at(item, {"subject_id"})));
    EXPECT_EQ(order, (std::vector<std::string>{"uncertain_delivery:8", "K:50", "k:\"s\"", "k:9", "k:10"}));
}

TEST(ControlCenterSections, SourceErrorsAndLimitations) {
    // A plans error becomes a source error just when it is text; the number 7 is ignored. Two
    // limitations apply to any of these views, and an agent without a canonical status adds a
    // third. The last budget shows neither list but keeps the totals, so the error there is still
    // counted.
    struct Case {
        const char* view;
        std::size_t budget;
        std::uint64_t errors_total, errors_shown, limitations_total, limitations_shown;
    } cases[] = {
        {R"({"plans":{"folder":"plans","count":0}})", 0, 0, 0, 2, 2},
        {R"({"plans":{"error":"Workspace no longer exists"}})", 0, 1, 1, 2, 2},
        {R"({"plans":{"error":"Workspace no longer exists"}})", 3, 1, 0, 2, 0},
        {R"({"plans":{"error":7},"agents":[{"id":1}]})", 0, 0, 0, 3, 3},
        {R"({"agents":[{"id":1}]})", 2, 0, 0, 3, 3},
    };
    for (const Case& c : cases) {
        const Value document = document_of(c.view, kProjectionBudgets[c.budget]);
        EXPECT_EQ(at(document, {"source_errors", "total_count"}), Value(c.errors_total)) << c.view;
        EXPECT_EQ(at(document, {"source_errors", "shown_count"}), Value(c.errors_shown)) << c.view;
        EXPECT_EQ(at(document, {"legacy_limitations", "total_count"}), Value(c.limitations_total)) << c.view;
        EXPECT_EQ(at(document, {"legacy_limitations", "shown_count"}), Value(c.limitations_shown)) << c.view;
        // With no error at all, zero shown of zero is not truncated, even though the list is
        // empty.
        EXPECT_EQ(at(document, {"source_errors", "truncated"}), Value(c.errors_shown < c.errors_total)) << c.view;
        EXPECT_EQ(at(document, {"legacy_limitations", "truncated"}), Value(c.limitations_shown < c.limitations_total))
            << c.view;
    }
    // Only the agent lifecycle entry carries a count, and it comes first.
    const Value document = document_of(R"({"agents":[{"id":1},{"id":2}]})");
    const Array& limitations = items(document, {"legacy_limitations", "items"});
    // The order matters to the lines below, which pick the entries by position. The count of 2 is
    // the number of agents in this view.
    ASSERT_EQ(limitations.size(), 3u);
    EXPECT_EQ(at(limitations[0], {"field"}), Value("legacy agent lifecycle records"));
    EXPECT_EQ(at(limitations[0], {"count"}), Value(2));
    EXPECT_EQ(limitations[1].find("count"), nullptr);
    EXPECT_EQ(limitations[2].find("count"), nullptr);
}

TEST(ControlCenterSections, Collaboration) {
    // Links and rules are counted just as lists and specialties just as an object; a member of the
    // wrong shape counts as 0. The specialties count is the number of keys, so agent "1" with an
    // empty list is included and the result is 2. A null graph still gives the full section with
    // zeros and its follow-up hint.
    struct Case {
        const char* graph;
        const char* expected;
    } cases[] = {
        {"null", R"({"follow_up":{"offset":0,"section":"collaboration"},"link_count":0,"rule_count":0,"specialty_agent_count":0})"},
        {R"({"links":{},"rules":[1,2],"specialties":[1]})",
         R"({"follow_up":{"offset":0,"section":"collaboration"},"link_count":0,"rule_count":2,"specialty_agent_count":0})"},
        {R"({"links":[1],"rules":[],"specialties":{"1":[],"2":["x"]}})",
         R"({"follow_up":{"offset":0,"section":"collaboration"},"link_count":1,"rule_count":0,"specialty_agent_count":2})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json::write_compact(at(document_of(std::string(R"({"collaboration":)") + c.graph + "}"), {"collaboration"})),
                  c.expected);
}

}  // namespace
}  // namespace vantoril::manager::control_center
