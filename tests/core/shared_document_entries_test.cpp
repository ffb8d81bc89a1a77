// The viewer's readers of shared workspace document entries: each gives an
// entry or nothing, and a list keeps the elements that read.
#include "core/shared_document_entries.h"

#include <gtest/gtest.h>

#include "json/text_reader.h"

namespace vantoril::window {
namespace {

// Parses JSON text for the tests. EXPECT_TRUE only records a failure and lets the function go on,
// so the result is unwrapped only when the parse succeeded; otherwise a default Value is returned.
json::Value value(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? std::move(v).value() : json::Value();
}

// A campus element whose members `change` adds or replaces.
json::Value campus_element(std::string_view change = "{}") {
    // This element reads as it stands, so when a case below is dropped, the one member it changed
    // is the reason.
    json::Value out = value(
        R"({"color": [255, 0, 0, 255], "role": "Worker", "state": "Ready", "id": 64, "agent": 7, "name": "Scout",
            "status": "Ready", "bubble": "", "model_provider": "gpt-5 \u00b7 Codex", "summary": {"model": "gpt-5"}})");
    // `change` must be a JSON object. Its members replace whole values and are not merged:
    // {"summary": {"credits": "x"}} leaves a summary without its model.
    const json::Value changes = value(change);
    for (const auto& [key, v] : changes.as_object()) out.as_object().set(key, v);
    return out;
}

// Takes the element by value, so the caller's copy keeps the member and calls can be nested to
// remove several.
json::Value without(json::Value element, std::string_view key) {
    element.as_object().erase(key);
    return element;
}

TEST(SharedDocumentEntries, CampusElementsReadOrAreDropped) {
    // Each row changes one thing. A color needs exactly four numbers from 0 to 255, so 256 drops
    // the element. Names are matched with their case ("Quota", not "quota"), and GroupManager is
    // an object member whose value must be null. An id must be an unsigned integer: 0 reads, but
    // -1 and 1.0 do not. A summary that fails to read does not cost the element.
    const struct {
        json::Value element;
        bool reads;
    } cases[] = {
        {campus_element(), true},
        {campus_element(R"({"color": [255, 0, 0]})"), false},
        {campus_element(R"({"color": "#ff0000"})"), false},
        {campus_element(R"({"color": [256, 0, 0, 255]})"), false},
        {campus_element(R"({"role": {"GroupManager": null}})"), true},
        {campus_element(R"({"role": {"GroupManager": 1}})"), false},
        {campus_element(R"({"role": "manager"})"), false},
        {campus_element(R"({"state": "Quota"})"), true},
        {campus_element(R"({"state": "quota"})"), false},
        {campus_element(R"({"id": -1})"), false},
        {campus_element(R"({"id": 1.0})"), false},
        {campus_element(R"({"id": 0})"), true},
        {campus_element(R"({"name": null})"), false},
        {campus_element(R"({"bubble": 3})"), false},
        {without(campus_element(), "status"), false},
        {campus_element(R"({"summary": {"credits": "x"}})"), true},
        {value("\"Scout\""), false},
        {value("5"), false},
    };
    // The rows have no names, so a failure prints the index, counted from 0 in the order above.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(read_agent_entry_from_value(cases[i].element).has_value(), cases[i].reads) << "case " << i;
}

TEST(SharedDocumentEntries, CampusEntriesKeepWhatTheyRead) {
    // GroupManager in the document becomes kRoleRoomManager. The quota_hit of 1 is not a boolean,
    // and it reads as false instead of dropping the entry.
    auto entry = read_agent_entry_from_value(campus_element(R"({"role": {"GroupManager": null}, "quota_hit": 1})"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->color, (Color32{255, 0, 0, 255}));
    EXPECT_EQ(entry->role, campus::kRoleRoomManager);
    EXPECT_FALSE(entry->quota_hit);
    EXPECT_EQ(entry->id, 64u);
    EXPECT_EQ(entry->summary.model, "gpt-5");
    EXPECT_EQ(entry->model_provider, "gpt-5 \u00B7 Codex");

    // Color channels are multiplied by alpha on reading, so an alpha of 0 turns the red 255 into 0
    // and the result equals TRANSPARENT.
    auto transparent = read_agent_entry_from_value(campus_element(R"({"color": [255, 0, 0, 0], "quota_hit": true})"));
    ASSERT_TRUE(transparent);
    EXPECT_EQ(transparent->color, TRANSPARENT);
    EXPECT_TRUE(transparent->quota_hit);
    // At alpha 128 the red channel becomes 255 * 128 / 255 = 128, while alpha itself stays as
    // given.
    auto half = read_agent_entry_from_value(campus_element(R"({"color": [255, 0, 0, 128]})"));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->color, (Color32{128, 0, 0, 128}));

    // A summary that does not read, or none, leaves the default; no model_provider shows the default text.
    for (const json::Value& element : {campus_element(R"({"summary": {"credits": "x"}})"),
                                       without(without(campus_element(), "summary"), "model_provider")}) {
        auto e = read_agent_entry_from_value(element);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->summary, workspace_net::AgentSummary{});
    }
    auto bare = read_agent_entry_from_value(without(campus_element(), "model_provider"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->model_provider, "Model/provider unavailable");
}

// Room by room, the first entry whose agent is the unsigned number; a negative
// or a float agent never matches, and a room that is no list is passed over.
TEST(SharedDocumentEntries, RemoteEntryByAgentIsTheFirstUnsignedMatch) {
    // The first room holds near misses for agent 3. The string and the bare object after it are
    // not lists, so the search goes on past them, even though the object has a matching agent. An
    // entry with no agent is skipped as well, and the match in the fourth element wins over the
    // one in the fifth.
    const json::Value campus = value(R"([[{"agent": -3, "name": "negative"}, {"agent": 3.0, "name": "float"}],
                                        "not a room", {"agent": 3},
                                        [{"terminal": 1}, {"agent": 3, "name": "first"}],
                                        [{"agent": 3, "name": "second"}]])");
    // The result is a pointer, so ASSERT_NE must stop the test on null before the name is read
    // through it.
    const json::Value* found = find_remote_entry_by_agent(campus, 3);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->find("name")->as_string(), "first");
    EXPECT_EQ(find_remote_entry_by_agent(campus, 4), nullptr);
    // The root itself must be a list of rooms: an object gives null although its own agent
    // matches.
    EXPECT_EQ(find_remote_entry_by_agent(value(R"({"agent": 3})"), 3), nullptr);
    EXPECT_EQ(find_remote_entry_by_agent(value("[]"), 3), nullptr);
}

TEST(SharedDocumentEntries, DeskSeatsNeedTheirAgentAndTheCallersKey) {
    // Keys and labels are looked up by the same position. There is one label fewer than keys, so
    // position 1 has a key without a label and position 2 has neither.
    const std::vector<std::string> keys = {"11", "12"};
    const std::vector<std::string> labels = {"Docks"};
    auto seat = read_desk_seat_entry(campus_element(), keys, labels, 0);
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->agent, 7u);
    EXPECT_EQ(seat->id, 64u);
    EXPECT_EQ(seat->key, "11");
    EXPECT_EQ(seat->label, "Docks");
    // A missing label is no reason to refuse the seat; it becomes empty text.
    auto second = read_desk_seat_entry(campus_element(), keys, labels, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->label, "");
    // Without a key there is no seat, even though the element itself reads.
    EXPECT_FALSE(read_desk_seat_entry(campus_element(), keys, labels, 2));
    // The agent is required only for a desk seat. The same element with a null agent still reads
    // as an agent entry.
    const json::Value no_agent = campus_element(R"({"agent": null})");
    EXPECT_FALSE(read_desk_seat_entry(no_agent, keys, labels, 0));
    EXPECT_TRUE(read_agent_entry_from_value(no_agent));
}

TEST(SharedDocumentEntries, AgentsPlansProvidersAndPairs) {
    auto agent = read_room_agent_entry(value(R"({"id": 7, "display_name": "Scout"})"));
    ASSERT_TRUE(agent);
    EXPECT_FALSE(agent->active);
    // The flag is optional: left out, as above, it counts as false.
    EXPECT_TRUE(read_room_agent_entry(value(R"({"id": 7, "display_name": "Scout", "active": true})"))->active);
    EXPECT_FALSE(read_room_agent_entry(value(R"({"id": "7", "display_name": "Scout"})")));

    auto plan = read_plan_entry_from_value(value(R"({"name": "a.md", "title": "A", "bytes": 12, "updated": 5})"));
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->revision);
    // The revision may be missing, in which case the optional stays empty and the plan still
    // reads.
    EXPECT_EQ(read_plan_entry_from_value(value(R"({"name": "a.md", "title": "A", "bytes": 12, "updated": 5, "revision": "r"})"))
                  ->revision,
              "r");
    EXPECT_FALSE(read_plan_entry_from_value(value(R"({"name": "a.md", "title": "A", "bytes": "12", "updated": 5})")));

    const json::Value claude = value(R"({"name": "Claude", "available": true})");
    // Availability is the element's own flag and both arguments together. One false among them
    // makes the provider unavailable, but the entry is still returned.
    auto available = read_provider_availability_entry(claude, true, true);
    ASSERT_TRUE(available);
    EXPECT_EQ(available->provider, providers::ProviderCli::ClaudeCode);
    EXPECT_TRUE(available->available);
    EXPECT_FALSE(read_provider_availability_entry(claude, false, true)->available);
    EXPECT_FALSE(read_provider_availability_entry(claude, true, false)->available);
    // Provider names are matched with their case. The missing `available` is not what refuses this
    // one, since Codex below lacks it too and reads as unavailable.
    EXPECT_FALSE(read_provider_availability_entry(value(R"({"name": "claude"})"), true, true));
    auto codex = read_provider_availability_entry(value(R"({"name": "Codex"})"), true, true);
    ASSERT_TRUE(codex);
    EXPECT_EQ(codex->provider, providers::ProviderCli::Codex);
    EXPECT_FALSE(codex->available);
    EXPECT_EQ(read_provider_availability_entry(value(R"({"name": "Kiro CLI"})"), true, true)->provider,
              providers::ProviderCli::KiroCli);

    EXPECT_EQ(read_id_and_name_entry(value(R"({"id": 3, "name": "Work"})")), (std::pair<std::uint64_t, std::string>{3, "Work"}));
    EXPECT_FALSE(read_id_and_name_entry(value(R"({"id": 3})")));
    // The members are found by name, so a list with the same two values in order is refused.
    EXPECT_FALSE(read_id_and_name_entry(value("[3, \"Work\"]")));
}

}  // namespace
}  // namespace vantoril::window
