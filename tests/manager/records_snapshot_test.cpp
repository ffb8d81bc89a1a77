// The manager snapshot root: its 25 sections, defaults, refusals and the pretty
// text of manager-state.json.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "json/record.h"
#include "manager/manager_records.h"
#include "record_test_support.h"

namespace vantoril::manager {
namespace {

// Holds just the twelve keys without a default. Other tests cut and replace pieces of this text by
// exact spelling and length, so its spacing, its first brace and its last brace have to stay as
// they are.
constexpr const char* kRequiredOnly =
    R"({"version": 1, "next_id": 1, "next_audit_sequence": 0, "managers": [], "agents": [], "templates": [],)"
    R"( "tasks": [], "deliveries": [], "outcomes": [], "pending_events": [], "audit": [], "quarantined": []})";

// The keys stand in the order the array form uses for its positions. A later test also takes its
// list of keys from the backticks in this string.
constexpr const char* kAllKeys =
    "expected one of `peer_inboxes`, `handoffs`, `capacity_defaults_applied`, `daily_defaults_applied`, "
    "`remote_commands`, `groups`, `version`, `next_id`, `next_audit_sequence`, `managers`, `agents`, `templates`, "
    "`tasks`, `task_step_journals`, `deliveries`, `outcomes`, `pending_events`, `audit`, `quarantined`, `launches`, "
    "`peer_hops`, `receipts`, `receipt_tombstones`, `receipt_namespaces`, `payload_diagnostics`";

// The message without its " at line L column C" suffix.
std::string without_position(const std::string& error) {
    // The search runs from the end, so only the position suffix is cut, even if the message quotes
    // input holding the same words.
    auto at = error.rfind(" at line ");
    return at == std::string::npos ? error : error.substr(0, at);
}

std::string snapshot_error(const std::string& text) {
    // Success becomes the string "ok", which lets one table hold accepted and refused inputs side
    // by side.
    auto r = read_manager_snapshot(text);
    return r ? "ok" : without_position(r.error());
}

// The required-only document with one more section (or a replaced one) in front.
std::string with(const std::string& members) {
    std::string base = kRequiredOnly;
    // Dropping the base's opening brace joins the two member lists: `"tasks": []` gives {"tasks":
    // [], "version": 1, ...}. The base still holds its own "tasks", so a required key passed here
    // turns into a duplicate. The members must not be empty, or the text would begin with a comma.
    return "{" + members + ", " + base.substr(1);
}

// The 19 required-position values of the array form, then extra values.
std::string array_of(int count) {
    // Values by position: the first six have defaults, positions 7 to 9 are the version and the
    // two counters, and the map at position 21 is `peer_hops`. The 26th value is one more than the
    // snapshot has, so count may be at most 26.
    const char* values[] = {"[]",  R"({"initialized": false, "cursors": {}, "receipts": []})",
                            "false", "false", "[]", "[]", "1", "1", "0", "[]", "[]", "[]", "[]", "[]", "[]",
                            "[]", "[]", "[]", "[]", "[]", "{}", "[]", "[]", "[]", "[]", "[]"};
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i) out += ", ";
        out += values[i];
    }
    return out + "]";
}

TEST(ManagerSnapshot, RequiredOnlyDocumentTakesEveryDefault) {
    auto r = read_manager_snapshot(kRequiredOnly);
    ASSERT_TRUE(r.ok()) << r.error();
    const ManagerSnapshot& s = *r;
    EXPECT_TRUE(s.peer_inboxes.empty());
    // An absent `handoffs` equals a default-built journal, and the next check makes sure that this
    // default is the uninitialized one.
    EXPECT_EQ(s.handoffs, HandoffJournal{});
    EXPECT_FALSE(s.handoffs.initialized);
    EXPECT_FALSE(s.capacity_defaults_applied);
    EXPECT_FALSE(s.daily_defaults_applied);
    EXPECT_TRUE(s.remote_commands.empty() && s.groups.empty() && s.task_step_journals.empty());
    EXPECT_TRUE(s.launches.empty() && s.peer_hops.empty() && s.receipts.empty());
    EXPECT_TRUE(s.receipt_tombstones.empty() && s.receipt_namespaces.empty() && s.payload_diagnostics.empty());
    EXPECT_EQ(s.version, 1u);
    EXPECT_EQ(s.next_id, 1u);
    // `plans` is not among the 25 keys of the document, so reading leaves it at its default, whose
    // version is 1 and not 0.
    EXPECT_EQ(s.plans, PlanIndex{});
    EXPECT_EQ(s.plans.version, 1u);
}

using testing::Row;

// Errors come in reading order: a bad value or a repeated key is reported as soon as it is
// reached, even if required keys are still missing. Missing keys are judged only at the end of the
// object, and the first one in key order is named.
TEST(ManagerSnapshot, ObjectFormRefusals) {
    // The empty object names `version` and not `peer_inboxes`, since the six sections before it
    // have defaults. A default stands in only for an absent key: an explicit null is refused with
    // the type error of that section. Integers out of range are an invalid value, while 2.0 is an
    // invalid type even though it is whole. Whitespace may surround the document, but nothing else
    // may follow it.
    for (const auto& c : {
             Row{"{}", "missing field `version`"},
             Row{R"({"version": 1})", "missing field `next_id`"},
             Row{R"({"version": 1, "next_id": 1, "next_audit_sequence": 0, "managers": [], "agents": [],)"
                 R"( "templates": [], "tasks": [], "deliveries": [], "outcomes": [], "pending_events": [],)"
                 R"( "audit": []})",
                 "missing field `quarantined`"},
             Row{with(R"("receipt_tombstone": [])"), "unknown field `receipt_tombstone`, " + std::string(kAllKeys)},
             Row{with(R"("Version": 1)"), "unknown field `Version`, " + std::string(kAllKeys)},
             Row{with(R"("tasks": [])"), "duplicate field `tasks`"},
             Row{with(R"("capacity_defaults_applied": false, "capacity_defaults_applied": false)"),
                 "duplicate field `capacity_defaults_applied`"},
             // A repeated key fails at the key, before its value is read.
             Row{with(R"("launches": [], "launches": nonsense)"), "duplicate field `launches`"},
             Row{with(R"("daily_defaults_applied": true, "daily_defaults_applied": )"),
                 "duplicate field `daily_defaults_applied`"},
             Row{with(R"("launches": null)"), "invalid type: null, expected a sequence"},
             Row{with(R"("handoffs": null)"), "invalid type: null, expected struct HandoffJournal"},
             Row{with(R"("capacity_defaults_applied": 0)"), "invalid type: integer `0`, expected a boolean"},
             Row{with(R"("capacity_defaults_applied": null)"), "invalid type: null, expected a boolean"},
             Row{with(R"("peer_hops": [])"), "invalid type: sequence, expected a map"},
             Row{with(R"("peer_hops": {"a": 255})"), "ok"},
             Row{with(R"("peer_hops": {"a": 256})"), "invalid value: integer `256`, expected u8"},
             Row{with(R"("peer_hops": {"a": -1})"), "invalid value: integer `-1`, expected u8"},
             Row{with(R"("peer_hops": {"a": 1.5})"), "invalid type: floating point `1.5`, expected u8"},
             Row{R"({"version": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
             Row{R"({"version": -1})", "invalid value: integer `-1`, expected u32"},
             Row{R"({"version": 2.0})", "invalid type: floating point `2.0`, expected u32"},
             Row{R"({"next_id": -1})", "invalid value: integer `-1`, expected u64"},
             Row{R"("snapshot")", "invalid type: string \"snapshot\", expected struct ManagerSnapshot"},
             Row{"7", "invalid type: integer `7`, expected struct ManagerSnapshot"},
             Row{std::string(kRequiredOnly) + " x", "trailing characters"},
             Row{std::string(kRequiredOnly) + " \n\t", "ok"},
             Row{std::string(" \r\n\t") + kRequiredOnly, "ok"},
         }) {
        EXPECT_EQ(snapshot_error(c.input), c.result) << c.input;
    }
    // Any u32 is taken as the version here, so 0 passes; the reader checks the range of the number
    // and not its meaning.
    std::string zero = kRequiredOnly;
    // 12 is the length of `"version": 1`, both quotes included.
    zero.replace(zero.find("\"version\": 1"), 12, "\"version\": 0");
    EXPECT_EQ(snapshot_error(zero), "ok");
}

// Each of the twelve required keys, left out, is the one the error names; each
// of the 25 keys given twice fails at the second key, before its value is read.
TEST(ManagerSnapshot, EveryRequiredKeyMissingAndEveryKeyGivenTwice) {
    const std::string required = kRequiredOnly;
    for (const char* key : {"version", "next_id", "next_audit_sequence", "managers", "agents", "templates", "tasks",
                            "deliveries", "outcomes", "pending_events", "audit", "quarantined"}) {
        // The opening quote and the colon keep the search from hitting a key inside a longer name
        // or a value.
        const std::string member = "\"" + std::string(key) + "\": ";
        std::string text = required;
        const auto at = text.find(member);
        ASSERT_NE(at, std::string::npos) << key;
        // The first comma or brace ends the member, which works because each value in this
        // document is a plain number or an empty list.
        const auto end = text.find_first_of(",}", at);
        // A member with a successor goes together with the comma and space after it; for
        // `"version": 1, ` that is 14 characters. The last member, `quarantined`, has no comma
        // behind it, so the two characters in front of it go instead, which keeps the remaining
        // text valid.
        if (text[end] == ',') text.erase(at, end + 2 - at);
        else text.erase(at - 2, end - at + 2);
        EXPECT_EQ(snapshot_error(text), "missing field `" + std::string(key) + "`") << text;
    }
    // The thirteen keys that the required-only text lacks, each with a valid value; with the
    // twelve required ones they make up the 25.
    const std::pair<const char*, const char*> defaulted[] = {
        {"peer_inboxes", "[]"},       {"handoffs", R"({"initialized": false, "cursors": {}, "receipts": []})"},
        {"capacity_defaults_applied", "false"}, {"daily_defaults_applied", "false"},
        {"remote_commands", "[]"},    {"groups", "[]"},
        {"task_step_journals", "[]"}, {"launches", "[]"},
        {"peer_hops", "{}"},          {"receipts", "[]"},
        {"receipt_tombstones", "[]"}, {"receipt_namespaces", "[]"},
        {"payload_diagnostics", "[]"},
    };
    std::size_t keys = 0;
    const std::string all_keys = kAllKeys;
    // Each round uses up a pair of backticks: `from` is the opening one and then moves to the
    // closing one, so the next search starts behind the finished name.
    for (auto from = all_keys.find('`'); from != std::string::npos; from = all_keys.find('`', from + 1)) {
        const auto to = all_keys.find('`', from + 1);
        const std::string key = all_keys.substr(from + 1, to - from - 1);
        from = to;
        ++keys;
        // The closing brace is left off so that more members can be added at the end.
        std::string text = required.substr(0, required.size() - 1);
        // A defaulted key needs a first occurrence of its own, while a required key is already in
        // the text.
        for (const auto& [name, value] : defaulted)
            if (key == name) text += ", \"" + key + "\": " + value;
        const std::string once = text + "}";
        // The text with the key given once must be accepted, so the failure below can come only
        // from the second occurrence.
        ASSERT_EQ(snapshot_error(once), "ok") << once;
        // `nonsense` is not valid JSON. Getting the duplicate error and not a syntax error shows
        // that the key is refused before its value is read.
        EXPECT_EQ(snapshot_error(text + ", \"" + key + "\": nonsense}"), "duplicate field `" + key + "`") << key;
    }
    // Guards the loop itself: a slip in splitting the string would otherwise skip keys without
    // failing.
    EXPECT_EQ(keys, 25u);
}

TEST(ManagerSnapshot, PendingEventsKeepTheirOrder) {
    std::string events;
    // The ids are neither rising nor falling, so sorting in either direction would show up.
    for (std::uint64_t id : {30u, 10u, 20u}) {
        PendingManagerEvent event;
        event.id = id;
        event.manager_id = 1;
        event.summary = "event " + std::to_string(id);
        // The event text comes from the project's own writer, so this test need not repeat the
        // fields of an event.
        auto text = write_pending_manager_event_text(event);
        ASSERT_TRUE(text.ok()) << text.error();
        events += (events.empty() ? "" : ", ") + *text;
    }
    std::string text = kRequiredOnly;
    // 20 is the length of `"pending_events": []`, so the whole member is replaced, list included.
    text.replace(text.find("\"pending_events\": []"), 20, "\"pending_events\": [" + events + "]");
    auto r = read_manager_snapshot(text);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->pending_events.size(), 3u);
    EXPECT_EQ(r->pending_events.front().id, 30u);
    EXPECT_EQ(r->pending_events[1].id, 10u);
    EXPECT_EQ(r->pending_events.back().summary, "event 20");
}

TEST(ManagerSnapshot, ArrayForm) {
    // The array may end after position 19, `quarantined`, the last value without a default. The
    // reported length is the position at which a value without a default was missing: with 0 or 5
    // values the first six are filled from defaults and reading stops at `version`, so both say 6;
    // with 18 it stops at `quarantined`. A 26th value is not a length error, because the reader is
    // done after 25 and finds a comma where the array should close.
    for (const auto& c : {
             Row{array_of(19), "ok"},
             Row{array_of(25), "ok"},
             Row{array_of(18), "invalid length 18, expected struct ManagerSnapshot with 25 elements"},
             Row{array_of(5), "invalid length 6, expected struct ManagerSnapshot with 25 elements"},
             Row{"[]", "invalid length 6, expected struct ManagerSnapshot with 25 elements"},
             Row{array_of(26), "trailing characters"},
         }) {
        EXPECT_EQ(snapshot_error(c.input), c.result) << c.input;
    }
    // The column equals the length of the text, so the error points at the closing bracket, where
    // the missing value was noticed.
    EXPECT_EQ(read_manager_snapshot(array_of(18)).error(),
              "invalid length 18, expected struct ManagerSnapshot with 25 elements at line 1 column " +
                  std::to_string(array_of(18).size()));
}

TEST(ManagerSnapshot, PeerHopsKeepTheLaterValueAndWriteInByteOrder) {
    // Inside this map a repeated key is no error, unlike a repeated section: "b" is first 3 and
    // then 5, and 5 stays.
    auto r = read_manager_snapshot(with(R"("peer_hops": {"b": 3, "[4,\"abc\"]": 1, "b": 5})"));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->peer_hops.size(), 2u);
    EXPECT_EQ(r->peer_hops.at("b"), 5);
    std::string text = write_manager_snapshot(*r);
    // "[" is 0x5B and "b" is 0x62, so the bracketed key is written first although it was read
    // second. Its own quotes are escaped again, since the key is JSON text inside a JSON string.
    EXPECT_NE(text.find("\"peer_hops\": {\n    \"[4,\\\"abc\\\"]\": 1,\n    \"b\": 5\n  },"), std::string::npos)
        << text;
    // A key is the compact JSON array of the number and the string, without a space after the
    // comma. The string is escaped as JSON, so a quote within it cannot end it early.
    EXPECT_EQ(peer_hop_key(4, "abc"), R"([4,"abc"])");
    EXPECT_EQ(peer_hop_key(0, "a\"b"), R"([0,"a\"b"])");
}

TEST(ManagerSnapshot, KeysInAnyOrderReadTheSameSnapshot) {
    // Gives all 25 keys from last to first, the defaulted ones spelled out with their default
    // values.
    const char* reversed =
        R"({"payload_diagnostics": [], "receipt_namespaces": [], "receipt_tombstones": [], "receipts": [],)"
        R"( "peer_hops": {}, "launches": [], "quarantined": [], "audit": [], "pending_events": [], "outcomes": [],)"
        R"( "deliveries": [], "task_step_journals": [], "tasks": [], "templates": [], "agents": [], "managers": [],)"
        R"( "next_audit_sequence": 0, "next_id": 1, "version": 1, "groups": [], "remote_commands": [],)"
        R"( "daily_defaults_applied": false, "capacity_defaults_applied": false,)"
        R"( "handoffs": {"initialized": false, "cursors": {}, "receipts": []}, "peer_inboxes": []})";
    auto a = read_manager_snapshot(reversed);
    auto b = read_manager_snapshot(kRequiredOnly);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    // Equality shows two things at once: the order of keys has no effect, and writing out a
    // default is the same as leaving the key away.
    EXPECT_EQ(*a, *b);
}

TEST(ManagerSnapshot, WrittenTextHoldsEveryKeyAndReadsBack) {
    auto r = read_manager_snapshot(kRequiredOnly);
    ASSERT_TRUE(r.ok());
    std::string text = write_manager_snapshot(*r);
    // The first 40 characters fix the layout: two spaces of indent, an empty list kept on one
    // line, and an object with members opened over several lines.
    EXPECT_EQ(text.substr(0, 40), "{\n  \"peer_inboxes\": [],\n  \"handoffs\": {\n");
    EXPECT_NE(text.find("\n  \"payload_diagnostics\": []\n}"), std::string::npos);
    // The text ends with the closing brace; a caller that wants a final line break in the file has
    // to add it.
    EXPECT_NE(text.back(), '\n');
    auto back = read_manager_snapshot(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, *r);
    // Writing what was read gives the same bytes, so loading and saving an unchanged state does
    // not alter the text.
    EXPECT_EQ(write_manager_snapshot(*back), text);
}

// Every section filled: the text holds one element of each list and reads back
// as the same snapshot, the flags and counters included.
TEST(ManagerSnapshot, AFilledSnapshotReadsBackUnchanged) {
    ManagerSnapshot s = *read_manager_snapshot(kRequiredOnly);
    s.version = 2;
    // One below the largest 64-bit value; a detour through a floating point number would not keep
    // its last digits.
    s.next_id = 18446744073709551614u;
    s.next_audit_sequence = 7;
    s.capacity_defaults_applied = true;
    s.daily_defaults_applied = true;
    s.handoffs.initialized = true;
    // The values are the two ends of the u8 range, and one key holds a character outside ASCII, so
    // escaping and decoding of keys are covered as well.
    s.peer_hops = {{peer_hop_key(9, "z\u00e9"), 255}, {peer_hop_key(10, "a"), 0}};
    // One default-built record is enough for each list: it makes the writer and the reader of that
    // record type run, and the comparison below covers its default fields.
    s.peer_inboxes.emplace_back();
    s.handoffs.receipts.emplace_back();
    s.remote_commands.emplace_back();
    s.groups.emplace_back();
    s.managers.emplace_back();
    s.agents.emplace_back();
    s.templates.emplace_back();
    s.tasks.emplace_back();
    s.task_step_journals.emplace_back();
    s.deliveries.emplace_back();
    s.outcomes.emplace_back();
    s.pending_events.emplace_back();
    s.audit.emplace_back();
    s.quarantined.emplace_back();
    s.launches.emplace_back();
    s.receipts.emplace_back();
    s.receipt_tombstones.emplace_back();
    s.receipt_namespaces.emplace_back();
    s.payload_diagnostics.emplace_back();
    const std::string text = write_manager_snapshot(s);
    // The pattern asks for a list opened over several lines with an object inside. Its two-space
    // indent ties the match to a section of the snapshot itself and not to a nested key of the
    // same name.
    for (const char* key : {"peer_inboxes", "remote_commands", "groups", "managers", "agents", "templates", "tasks",
                            "task_step_journals", "deliveries", "outcomes", "pending_events", "audit", "quarantined",
                            "launches", "receipts", "receipt_tombstones", "receipt_namespaces", "payload_diagnostics"})
        EXPECT_NE(text.find("\n  \"" + std::string(key) + "\": [\n    {"), std::string::npos) << key;
    auto back = read_manager_snapshot(text);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);
    EXPECT_EQ(write_manager_snapshot(*back), text);
}

TEST(ManagerSnapshot, AnUnknownKeyOfAManagerRefusesTheDocument) {
    ManagerSnapshot s;
    s.managers.emplace_back();
    const std::string text = write_manager_snapshot(s);
    // Changes the first match in a fresh copy of the text. A pattern that is not found fails the
    // test but leaves the copy as it is, since replacing at npos would throw.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string out = text;
        const auto at = out.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) out.replace(at, from.size(), to);
        return out;
    };
    // rfind with start 0 matches only at the beginning, so a result of 0 means that the message
    // starts with this text. The rest of the key list is left open.
    EXPECT_EQ(snapshot_error(replaced(R"("agent_id": 0,)", R"("agent_id": 0, "label": "x",)"))
                  .rfind("unknown field `label`, expected one of `agent_id`, `scope`,", 0),
              0u);
    // Inside the scope an unknown key is dropped.
    const std::string scoped = replaced(R"("scope": "workspace",)", R"("scope": "workspace", "label": "x",)");
    auto back = read_manager_snapshot(scoped);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, s);
    // The dropped key is not carried along: the text written back equals the one from before the
    // key was added.
    EXPECT_EQ(write_manager_snapshot(*back), text);
}

TEST(ManagerSnapshot, OpenDeliveriesOfAWorkspace) {
    base::SharedList<Delivery> deliveries;
    deliveries.resize(5);
    DeliveryState states[] = {DeliveryState::Cancelling, DeliveryState::Uncertain, DeliveryState::Queued,
                              DeliveryState::Finished, DeliveryState::Accepted};
    for (std::size_t i = 0; i < deliveries.size(); ++i) {
        // The last delivery goes to workspace 2 and the other four to workspace 1, so the counts
        // also show that the workspaces are kept apart.
        deliveries.edit(i).workspace_id = i == 4 ? 2 : 1;
        deliveries.edit(i).state = states[i];
    }
    // Only two of the four states in workspace 1 count as open. Accepted, alone in workspace 2,
    // counts too, and a workspace without deliveries gives 0.
    EXPECT_EQ(count_open_workspace_deliveries(deliveries, 1), 2u);
    EXPECT_EQ(count_open_workspace_deliveries(deliveries, 2), 1u);
    EXPECT_EQ(count_open_workspace_deliveries(deliveries, 3), 0u);
}


// The pretty text of `state` with its deliveries, outcomes and receipts written from
// plain vectors, spliced into the text of the state without them.
std::string written_from_vectors(const ManagerSnapshot& state) {
    // The sections are emptied in a copy, which leaves `: []` as a marker where each list belongs
    // and keeps the caller's state unchanged.
    ManagerSnapshot bare = state;
    bare.deliveries.clear();
    bare.outcomes.clear();
    bare.receipts.clear();
    std::string text = write_manager_snapshot(bare);
    const auto splice = [&](const std::string& key, std::string list) {
        // The list was written as a document of its own, so inside the snapshot each of its later
        // lines needs two more spaces. The step of 3 passes the line break and the two spaces just
        // put in; without it the same line break would be found forever. Line breaks within
        // strings are escaped in JSON, so only layout is touched.
        for (std::size_t at = list.find('\n'); at != std::string::npos; at = list.find('\n', at + 3))
            list.replace(at, 1, "\n  ");
        // The line break and the two spaces matter for `receipts`: the handoff journal has a key
        // of that name too, but deeper in, and must not be matched.
        const std::string empty = "\n  \"" + key + "\": []";
        const std::size_t at = text.find(empty);
        EXPECT_NE(at, std::string::npos) << key;
        if (at != std::string::npos) text.replace(at, empty.size(), "\n  \"" + key + "\": " + list);
    };
    // The vector makes the text independent of the chunked list, so it can serve as the expected
    // value for it.
    splice("deliveries", json::write_to_text(std::vector<Delivery>(state.deliveries.begin(), state.deliveries.end()),
                                             json::TextForm::Pretty));
    splice("outcomes", json::write_to_text(std::vector<CommandOutcome>(state.outcomes.begin(), state.outcomes.end()),
                                           json::TextForm::Pretty));
    splice("receipts", json::write_to_text(std::vector<ToolReceipt>(state.receipts.begin(), state.receipts.end()),
                                           json::TextForm::Pretty));
    return text;
}

// Deliveries, outcomes and receipts, shared in chunks between copies of the state, write
// manager-state.json as the same records in vectors do, also after one copy's
// element changed; the untouched copy still writes what it held.
TEST(ManagerSnapshot, LongSharedSectionsWriteAsVectorsDo) {
    ManagerSnapshot state;
    state.version = 1;
    state.next_id = 500;
    // The different remainders mix the optional fields: a task id on every fourth delivery and a
    // correlation id on every seventh, so neighbouring records differ in shape.
    for (std::uint64_t i = 0; i < 150; ++i) {
        Delivery d;
        d.id = 100 + i;
        d.workspace_id = 1 + i % 2;
        d.target_agent_id = 7;
        d.session_id = "session-" + std::to_string(i % 3);
        if (i % 4 == 0) d.task_id = i;
        d.kind = i % 3 == 0 ? DeliveryKind::Message : DeliveryKind::Assignment;
        d.state = i % 5 == 0 ? DeliveryState::Finished : DeliveryState::Queued;
        // Quote, line break, tab and characters outside ASCII put the escaping to work in each
        // payload.
        d.payload = "Line \"" + std::to_string(i) + "\"\n\tnext d\u00e9j\u00e0";
        if (i % 7 == 0) d.correlation_id = "chain-" + std::to_string(i);
        state.deliveries.push_back(std::move(d));
    }
    for (std::uint64_t i = 0; i < 140; ++i)
        state.outcomes.push_back(CommandOutcome{7, "decision-" + std::to_string(i / 3), "c" + std::to_string(i),
                                                "{\"n\":" + std::to_string(i) + "}", i % 6 != 0,
                                                "Outcome \\ " + std::to_string(i)});
    for (std::uint64_t i = 0; i < 130; ++i) {
        ToolReceipt r;
        r.namespace_ = "ns-" + std::to_string(i % 4);
        r.call_id = "call-" + std::to_string(i);
        r.actor_id = 7 + i % 3;
        r.canonical_digest = "digest-" + std::to_string(i);
        // Every fifth receipt has no body, so receipts with and without one stand side by side in
        // the list.
        if (i % 5 != 0) r.body = "{\"n\":" + std::to_string(i) + "}";
        r.total_bytes = i;
        state.receipts.push_back(std::move(r));
    }
    // The test means something only if the lists span several chunks. Should the chunk size grow,
    // these checks fail and the record counts above need raising.
    ASSERT_GT(state.receipts.chunk_count(), 2u);
    ASSERT_GT(state.deliveries.chunk_count(), 2u);
    ASSERT_GT(state.outcomes.chunk_count(), 2u);

    const std::string text = write_manager_snapshot(state);
    EXPECT_EQ(text, written_from_vectors(state));
    // The measured size must match the written text to the byte, for the pretty form too.
    EXPECT_EQ(*json::try_measure_text(state, json::TextForm::Pretty), text.size());

    // A copy taken once the chunks' texts are kept, with one element of each list changed.
    const ManagerSnapshot before = state;
    ManagerSnapshot copy = state;
    // The edit goes through a list whose chunks the copies may share, so it must leave `state` and
    // `before` as they were.
    copy.deliveries.edit(100).payload = "changed";
    copy.outcomes.edit(70).message = "changed";
    // The oldest outcomes age out as the newest come in.
    copy.outcomes.erase_front(3);
    // Taking three from the front and adding one at the back moves the positions without
    // rebuilding the list from scratch.
    copy.outcomes.push_back(CommandOutcome{7, "decision-new", "c-new", "{}", true, "Newest"});
    // The predicate receives the index and not the record, so exactly the receipt at position 90
    // goes.
    copy.receipts.erase_where([](std::size_t i) { return i == 90; });
    const std::string changed = write_manager_snapshot(copy);
    EXPECT_NE(changed, text);
    // A chunk text kept from the earlier write and wrongly used again would show up here as the
    // old record.
    EXPECT_EQ(changed, written_from_vectors(copy));
    EXPECT_EQ(*json::try_measure_text(copy, json::TextForm::Pretty), changed.size());
    EXPECT_EQ(copy.deliveries[100].payload, "changed");
    // The edited outcome was at 70 and moved to 67 when three went from the front; for the same
    // reason the first one left is "c3".
    EXPECT_EQ(copy.outcomes[67].message, "changed");
    EXPECT_EQ(copy.outcomes.front().command_id, "c3");
    // With position 90 removed, its successor "call-91" moves up into that place.
    EXPECT_EQ(copy.receipts[90].call_id, "call-91");

    // Writing the original again after the copy was edited and written must give the very bytes
    // from before, so neither step reached into shared data.
    EXPECT_EQ(write_manager_snapshot(state), text);
    EXPECT_EQ(state.deliveries[100].payload, before.deliveries[100].payload);
    EXPECT_EQ(state.outcomes[70].message, before.outcomes[70].message);
    EXPECT_TRUE(state == before);
    EXPECT_FALSE(copy == before);

    auto read = read_manager_snapshot(changed);
    ASSERT_TRUE(read.ok()) << read.error();
    // The lists from the reader were built without edits or removals, yet they compare equal to
    // the edited ones and write the same text: how a list came about does not show in its content.
    EXPECT_TRUE(*read == copy);
    EXPECT_EQ(write_manager_snapshot(*read), changed);
}

}  // namespace
}  // namespace vantoril::manager
