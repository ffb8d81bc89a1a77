// The whole document: golden forms of two fixture states, the revision and
// changed_since, and the budget attempts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/digests.h"
#include "json/writer.h"
#include "manager/control_center/control_center.h"
#include "manager/manager_inspection.h"
#include "support/files.h"
#include "support/json_text.h"

namespace vantoril::manager::control_center {
namespace {

using json::Array;
using json::Object;
using json::Value;
using test::at;
using test::parse_json;

// Anchored at the source tree, so golden files are read and rewritten there whatever directory the
// tests run in.
const std::filesystem::path kHere = std::filesystem::path(VANTORIL_SOURCE_DIR) / "tests/manager/control_center";

// 2026-12-16T12:00:00.123456789Z
std::chrono::system_clock::time_point fixed_time() {
    // The cast is needed because system_clock may tick more coarsely than a nanosecond, and such a
    // narrowing does not happen implicitly.
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(1797422400123456789)));
}

Value fixture(const char* name) { return parse_json(test::read_file(kHere / "fixtures" / name)); }

// Builds at the fixed time, so the output is repeatable. A failed build is recorded as a test
// failure and yields a default Value, which lets the calling test run on.
Value project(const Value& view, std::optional<std::string> since = std::nullopt) {
    auto document = build_control_center_projection(view, since, fixed_time());
    // The error is read only when the result is not ok.
    EXPECT_TRUE(document.ok()) << (document.ok() ? "" : document.error());
    return document.ok() ? std::move(*document) : Value();
}

void expect_golden(const Value& document, const char* name) {
    const std::string text = json::write_pretty(document) + "\n";
    const std::filesystem::path path = kHere / "golden" / name;
    // The variable counts as set even when its value is empty. The golden file is then rewritten
    // before it is read back, so the comparison below only confirms the write.
    if (std::getenv("VANTORIL_UPDATE_GOLDEN") != nullptr) test::write_file(path, text);
    EXPECT_EQ(text, test::read_file(path)) << "golden " << name;
}


TEST(ControlCenterDocument, GoldenSmallState) { expect_golden(project(fixture("small.json")), "small.json"); }

// Unlike the small state, this one passes a since revision, so the golden text also covers the
// filled form of changed_since.
TEST(ControlCenterDocument, GoldenFullState) {
    expect_golden(project(fixture("full.json"), std::string("0123456789abcdef")), "full.json");
}

TEST(ControlCenterDocument, RevisionCoversEverythingButTheAddedKeys) {
    const Value view = fixture("full.json");
    Value document = project(view);
    const std::string revision = at(document, {"revision"}).as_string();
    // Sixteen hex digits hold the full 64-bit FNV-1a hash.
    ASSERT_EQ(revision.size(), 16u);
    // A reference into the document, so the erasures below change the value that is hashed and
    // compared afterwards.
    Object& top = document.as_object();
    top.erase("revision");
    top.erase("changed_since");
    top.erase("generated_at_ms");
    EXPECT_EQ(revision, base::hex16(base::fnv1a64(json::write_compact(document))));
    // With the three keys gone, what remains must be byte for byte the document of the first
    // budget. This also shows that the full fixture fits without falling back to a smaller budget.
    EXPECT_EQ(json::write_compact(document), json::write_compact(build_control_center_document(view, kProjectionBudgets[0])));

    // Time and since_revision leave the revision as it is.
    auto later = build_control_center_projection(view, std::string("x"), fixed_time() + std::chrono::hours(5));
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(at(*later, {"revision"}).as_string(), revision);
    // Five hours are 18000000 ms, so the expected value is 1797440400123. The digits below a
    // millisecond are dropped, not rounded.
    EXPECT_EQ(at(*later, {"generated_at_ms"}).as_u64(), 1797422400123u + 5 * 3600 * 1000);
}

TEST(ControlCenterDocument, ChangedSince) {
    const Value view = fixture("small.json");
    const std::string revision = at(project(view), {"revision"}).as_string();
    std::string upper = revision;
    // The cast to unsigned char matters because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A revision made of digits alone would equal its upper-case form, and the case expecting a
    // mismatch would then test nothing.
    ASSERT_NE(upper, revision) << "fixture revision has no letters";

    struct Case {
        std::optional<std::string> since;
        // Has three outcomes: null when no revision was requested, false on an exact match, true
        // for anything else.
        Value changed;
        bool reset;
    } cases[] = {
        {std::nullopt, Value(), false},
        {revision, Value(false), false},
        {upper, Value(true), true},
        {revision + "0", Value(true), true},
        {std::string(), Value(true), true},
    };
    for (const Case& c : cases) {
        const Value document = project(view, c.since);
        const Value& changed = at(document, {"changed_since"});
        // Matching is exact: a change of letter case, one extra character or an empty string all
        // count as a different revision. The empty string is still a request, unlike nullopt.
        EXPECT_EQ(at(changed, {"changed"}), c.changed) << c.since.value_or("(none)");
        EXPECT_EQ(at(changed, {"reset_required"}), Value(c.reset));
        EXPECT_EQ(at(changed, {"delta_supported"}), Value(false));
        // The requested text is echoed back unaltered even when it matches no revision.
        EXPECT_EQ(at(changed, {"requested_revision"}), c.since ? Value(*c.since) : Value());
        // The detail key is left out altogether, not set to null, when no revision was requested.
        EXPECT_EQ(changed.find("detail") != nullptr, c.since.has_value());
    }
}

TEST(ControlCenterDocument, InspectDispatchPassesOnlyTextRevisions) {
    const Value view = fixture("small.json");
    // A numeric since_revision does not fail the call. It is treated as if none was given, so both
    // fields checked below are null.
    auto numeric = inspect_manager_sections(view, parse_json(R"({"view":"control_center","since_revision":5})"),
                                            control_center_view());
    ASSERT_TRUE(numeric.ok());
    EXPECT_EQ(at(*numeric, {"changed_since", "requested_revision"}), Value());
    EXPECT_EQ(at(*numeric, {"changed_since", "changed"}), Value());
    // Text is passed on whatever its form: abc is no valid revision, yet it counts as a request
    // and reports a change.
    auto text = inspect_manager_sections(view, parse_json(R"({"view":"control_center","since_revision":"abc"})"),
                                         control_center_view());
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(at(*text, {"changed_since", "changed"}), Value(true));
}

TEST(ControlCenterDocument, EmptyStateView) {
    // An object without keys stands for a state with no records. The lists must still appear with
    // zero counts, not go missing.
    const Value document = project(Value(Object{}));
    for (const char* list : {"agents", "blocked", "needs_me", "source_errors"}) {
        EXPECT_EQ(at(document, {list, "total_count"}), Value(0)) << list;
        EXPECT_EQ(at(document, {list, "truncated"}), Value(false)) << list;
    }
    EXPECT_EQ(at(document, {"status_quality"}), Value("legacy"));
    EXPECT_EQ(at(document, {"omitted", "reason"}), Value("none"));
    EXPECT_EQ(at(document, {"workload", "tasks", "total_count"}), Value(0));
    EXPECT_EQ(at(document, {"workload", "tasks", "by_state"}), Value(Object{}));
    EXPECT_EQ(at(document, {"workspace"}), Value());
    // These entries do not depend on records, so two are counted even here.
    EXPECT_EQ(at(document, {"legacy_limitations", "total_count"}), Value(2));
    EXPECT_EQ(at(document, {"collaboration", "link_count"}), Value(0));
}

// `n` agents, each running `per_agent` tasks with long titles and names.
Value crowded_view(std::uint64_t n, std::uint64_t per_agent, std::size_t text_bytes) {
    Array agents, tasks;
    // Runs on across agents to keep task ids unique: with 8 tasks per agent, the second agent gets
    // ids 9 to 16.
    std::uint64_t task_id = 1;
    for (std::uint64_t a = 1; a <= n; ++a) {
        agents.push_back(parse_json(R"({"active":true,"busy":true,"id":)" + std::to_string(a) + "}"));
        agents.back().as_object().set("display_name", std::string(text_bytes, 'n'));
        for (std::uint64_t t = 0; t < per_agent; ++t, ++task_id) {
            Value task = parse_json(R"({"state":"running","attempt":1,"revision":1})");
            task.as_object().set("id", task_id);
            task.as_object().set("assignee_id", a);
            task.as_object().set("title", std::string(text_bytes, 't'));
            tasks.push_back(std::move(task));
        }
    }
    Object view;
    view.set("agents", Value(std::move(agents)));
    view.set("tasks", Value(std::move(tasks)));
    return Value(std::move(view));
}

std::string compact(const Value& v) { return json::write_compact(v); }

TEST(ControlCenterDocument, FirstBudgetThatFitsIsUsed) {
    struct Case {
        std::uint64_t agents, per_agent;
        std::size_t text_bytes;
        std::size_t attempt;  // index of the budget that should fit
    } cases[] = {
        {4, 2, 10, 0},
        {64, 8, 120, 1},   // names and titles push the first attempt over
        {100, 8, 120, 2},  // eight assignments per agent too many
        {150, 8, 10, 3},   // only the fourth fits
    };
    // Each row must settle on its budget for the right reason: the document equals that budget's
    // output, and the budgets before it overflow.
    for (const Case& c : cases) {
        const Value view = crowded_view(c.agents, c.per_agent, c.text_bytes);
        Value document = project(view);
        Object& top = document.as_object();
        top.erase("revision");
        top.erase("changed_since");
        top.erase("generated_at_ms");
        // Compared inside EXPECT_TRUE, so a mismatch prints the agent count and not two documents
        // of up to 240 KiB.
        EXPECT_TRUE(compact(document) == compact(build_control_center_document(view, kProjectionBudgets[c.attempt])))
            << c.agents << " agents";
        // For attempt 2 this checks budgets 0 and 1; for attempt 0 it does nothing.
        for (std::size_t earlier = 0; earlier < c.attempt; ++earlier)
            EXPECT_GT(compact(build_control_center_document(view, kProjectionBudgets[earlier])).size(), kResponseBudget);
        // The limit is inclusive, and the size is taken without the three added keys, the form in
        // which the attempts are measured.
        EXPECT_LE(compact(document).size(), kResponseBudget);
    }
}

// `n` blocked tasks with titles and unfinished dependencies, `n` message
// deliveries in exchanges of four, `n` pending events and `agents` idle agents.
Value mixed_view(std::uint64_t n, std::uint64_t agents) {
    Array tasks, deliveries, events, agent_records;
    for (std::uint64_t a = 1; a <= agents; ++a) agent_records.push_back(parse_json(R"({"id":)" + std::to_string(a) + "}"));
    for (std::uint64_t i = 1; i <= n; ++i) {
        // The dependency ids lie far above the ids given out here, which end at n, so they match
        // no task in the view.
        Value task = parse_json(R"({"state":"blocked","revision":2,"dependencies":[900001,900002,900003]})");
        task.as_object().set("id", i);
        task.as_object().set("title", std::string(100, 't'));
        tasks.push_back(std::move(task));
        Value delivery = parse_json(R"({"kind":"message","state":"sent","target_agent_id":1})");
        delivery.as_object().set("id", i);
        // Integer division groups the ids: 4 to 7 share c1. The first group has only three
        // members, 1 to 3, because ids start at 1; with n = 10 the last one holds 8 to 10.
        delivery.as_object().set("correlation_id", "c" + std::to_string(i / 4));
        deliveries.push_back(std::move(delivery));
        Value event = parse_json(R"({"trigger_kind":"message_received","summary":"a message arrived"})");
        event.as_object().set("id", i);
        events.push_back(std::move(event));
    }
    Object view;
    view.set("tasks", Value(std::move(tasks)));
    view.set("deliveries", Value(std::move(deliveries)));
    view.set("events", Value(std::move(events)));
    view.set("agents", Value(std::move(agent_records)));
    return Value(std::move(view));
}

// The chosen document is the first attempt whose compact form fits, also when
// blocked work, needs_me, exchanges and message records fill the document.
TEST(ControlCenterDocument, FirstFitWithEveryBoundedList) {
    struct Case {
        // With 110 records held constant, going from 0 to 80 to 160 agents moves the fit from
        // budget 1 to 2 to 3. With only 10 records, 160 agents still fit the first budget.
        std::uint64_t records, agents;
        std::size_t attempt;  // index of the first budget that fits
    } cases[] = {{10, 160, 0}, {110, 0, 1}, {110, 80, 2}, {110, 160, 3}};
    for (const Case& c : cases) {
        const Value view = mixed_view(c.records, c.agents);
        // The number of budgets stands for no fit yet. The loop runs only while that value
        // remains, so it stops at the first budget that fits and leaves later ones untried.
        std::size_t first_fit = kProjectionBudgets.size();
        for (std::size_t attempt = 0; attempt < kProjectionBudgets.size() && first_fit == kProjectionBudgets.size(); ++attempt)
            if (compact(build_control_center_document(view, kProjectionBudgets[attempt])).size() <= kResponseBudget)
                first_fit = attempt;
        EXPECT_EQ(first_fit, c.attempt) << c.records << " records, " << c.agents << " agents";
        // The search above measures each attempt independently, so this checks the projection's
        // own choice against it.
        Value document = project(view);
        Object& top = document.as_object();
        top.erase("revision");
        top.erase("changed_since");
        top.erase("generated_at_ms");
        EXPECT_TRUE(compact(document) == compact(build_control_center_document(view, kProjectionBudgets[first_fit])))
            << c.records << " records, " << c.agents << " agents";
    }
}

TEST(ControlCenterDocument, FourthBudgetShowsNoDetailItems) {
    // Built directly with the last budget, since a view this small would fit an earlier one if it
    // went through the projection.
    const Value document = build_control_center_document(crowded_view(3, 2, 10), kProjectionBudgets[3]);
    const Value& first = at(document, {"agents", "items"}).as_array().at(0);
    EXPECT_EQ(at(first, {"active_assignments", "shown_count"}), Value(0));
    // Totals keep counting what the budget hides: each agent has two running tasks, none is shown,
    // and the list is therefore marked truncated.
    EXPECT_EQ(at(first, {"active_assignments", "total_count"}), Value(2));
    EXPECT_EQ(at(first, {"active_assignments", "truncated"}), Value(true));
    // This budget drops the agent's name key entirely, so the lookup finds nothing.
    EXPECT_EQ(first.find("name"), nullptr);
    EXPECT_EQ(at(document, {"workload", "tasks", "progress", "shown_count"}), Value(0));
    EXPECT_EQ(at(document, {"legacy_limitations", "shown_count"}), Value(0));
    EXPECT_EQ(at(document, {"legacy_limitations", "truncated"}), Value(true));
}

TEST(ControlCenterDocument, TooLargeInEveryAttemptFails) {
    // Agents are never cut, so enough of them overflow every budget.
    const Value view = crowded_view(1200, 0, 0);
    // The error message reports the size of the last attempt, so that size is worked out here to
    // build the expected text.
    const std::size_t fourth = compact(build_control_center_document(view, kProjectionBudgets[3])).size();
    // Without this overflow the projection would succeed and the checks below would have no
    // failure to look at.
    ASSERT_GT(fourth, kResponseBudget);
    auto result = build_control_center_projection(view, std::nullopt, fixed_time());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Control-center projection exceeds its 245760 byte internal response budget (" +
                                  std::to_string(fourth) + " bytes)");
}

TEST(ControlCenterDocument, ClockBeforeTheEpochFails) {
    // One second before the epoch has no unsigned millisecond value, so the build must return an
    // error, even though the empty view itself is valid.
    auto result = build_control_center_projection(Value(Object{}), std::nullopt,
                                                  std::chrono::system_clock::time_point(-std::chrono::seconds(1)));
    EXPECT_FALSE(result.ok());
}

TEST(ControlCenterDocument, NeedsMeBoundAndOmittedCounts) {
    // 129 uncertain deliveries: one beyond the first budget's 128 items.
    Array deliveries;
    for (int i = 1; i <= 129; ++i) deliveries.push_back(parse_json(R"({"state":"uncertain","id":)" + std::to_string(i) + "}"));
    Object view;
    view.set("deliveries", Value(std::move(deliveries)));
    const Value document = project(Value(std::move(view)));
    // Shown and omitted counts must add up to the total: 128 + 1 = 129.
    EXPECT_EQ(at(document, {"needs_me", "shown_count"}), Value(128));
    EXPECT_EQ(at(document, {"needs_me", "total_count"}), Value(129));
    EXPECT_EQ(at(document, {"needs_me", "truncated"}), Value(true));
    EXPECT_EQ(at(document, {"omitted", "needs_me_count"}), Value(1));
    // Omissions are counted per category; the view has no tasks, so nothing blocked is left out.
    EXPECT_EQ(at(document, {"omitted", "blocked_count"}), Value(0));
    EXPECT_EQ(at(document, {"omitted", "reason"}), Value("deterministic category limit or response budget"));
    // The continuation repeats the follow-up of the list that was cut, which here is needs_me.
    EXPECT_EQ(at(document, {"omitted", "continuation"}), at(document, {"needs_me", "follow_up"}));
}

TEST(ControlCenterDocument, StatusQualityFromAgentCounts) {
    // An agent counts as canonical through its status record; the legacy one below has no status
    // at all.
    const char* canonical = R"({"id":1,"status":{"status_revision":1,"quality":"canonical"}})";
    const char* legacy = R"({"id":2})";
    struct Case {
        std::string agents;
        const char* quality;
    } cases[] = {
        {"[]", "legacy"},
        {std::string("[") + legacy + "]", "legacy"},
        {std::string("[") + canonical + "]", "canonical"},
        {std::string("[") + canonical + "," + legacy + "]", "canonical_with_legacy_records"},
    };
    // One agent of each kind gives the mixed label, while an empty list counts as legacy, not
    // canonical.
    for (const Case& c : cases) {
        Object view;
        view.set("agents", parse_json(c.agents));
        const Value document = build_control_center_document(Value(std::move(view)), kProjectionBudgets[0]);
        EXPECT_EQ(at(document, {"status_quality"}), Value(c.quality)) << c.agents;
    }
}

}  // namespace
}  // namespace vantoril::manager::control_center
