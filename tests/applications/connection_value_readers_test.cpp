// Connection records read from parsed values: defaults, refusals and the
// array forms, one table per record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applications/connection_records.h"
#include "applications/remote_connection_readers.h"
#include "json/record.h"
#include "support/json_text.h"
#include "support/read_rows.h"

namespace vantoril::applications {
namespace {

using test::parse_json;

using test::expect_value_reads;
using test::ReadRow;

// Feeds JSON texts to json::read_from_value and to the array readers for agents, connections and
// events, then compares the results with exact error texts or stored values. Tables pair an input
// with "ok" or the expected error, and separate reads check what a successful read put in the
// record. The tests share kConfig, an object text with enough members for a successful read but no
// closing brace. A case therefore appends "}" or a comma, further members and the brace, and the
// completed text also serves as the config inside a ConnectionView.
const std::string kConfig = R"({"workspaceId":1,"connectionId":"c","displayName":"C","runnerKey":"r")";

TEST(ConnectionValueReaders, ConnectionConfig) {
    // Adding just the brace leaves out the other members, so the expectations that follow state
    // their defaults.
    auto plain = json::read_from_value<ConnectionConfig>(parse_json(kConfig + "}"));
    ASSERT_TRUE(plain.ok()) << plain.error();
    EXPECT_TRUE(plain->allow_all_workspace_agents);
    EXPECT_TRUE(plain->allowed_agents.empty() && plain->denied_agents.empty() && plain->requested_capabilities.empty());
    EXPECT_EQ(plain->client_name, "Polvane Quarryden");
    EXPECT_EQ(plain->client_version, "0.1.4");
    EXPECT_FALSE(plain->discovery_path || plain->credential_path);
    EXPECT_FALSE(plain->auto_discovered || plain->auto_connect);
    // A row runs three times: through the set reader alone and under both agent keys, so the three
    // paths must give the same error text. The ids of a refused row stay empty and are not
    // compared. A whole number written as 2.0 is still refused as floating point.
    const struct {
        std::string input, result;
        std::set<std::uint64_t> ids;
    } sets[] = {
        {"[3,1,3,2]", "ok", {1, 2, 3}},
        {"[]", "ok", {}},
        {"[1,-2]", "invalid value: integer `-2`, expected u64", {}},
        {"[1,2.0]", "invalid type: floating point `2.0`, expected u64", {}},
    };
    for (const auto& s : sets) {
        auto ids = read_agent_id_set_from_array(parse_json(s.input).as_array());
        EXPECT_EQ(ids ? "ok" : ids.error(), s.result) << s.input;
        if (ids) EXPECT_EQ(*ids, s.ids) << s.input;
        for (const char* key : {"allowedAgents", "deniedAgents"}) {
            // For allowedAgents and [3,1,3,2] the text ends in
            // "runnerKey":"r","allowedAgents":[3,1,3,2]}, and the set read from it is {1,2,3}.
            auto config = json::read_from_value<ConnectionConfig>(
                parse_json(kConfig + R"(,")" + key + R"(":)" + s.input + "}"));
            EXPECT_EQ(config ? "ok" : config.error(), s.result) << key << " " << s.input;
            if (config)
                EXPECT_EQ(std::string(key) == "allowedAgents" ? config->allowed_agents : config->denied_agents, s.ids);
        }
    }
    // Three elements become two: the set drops the second 5 and holds the rest in ascending order.
    auto set = json::read_from_value<ConnectionConfig>(parse_json(kConfig + R"(,"allowedAgents":[5,3,5]})"));
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set->allowed_agents, (std::set<std::uint64_t>{3, 5}));
    // In the array form too, a repeated agent is held once.
    auto from_array = json::read_from_value<ConnectionConfig>(parse_json(R"([1,"c","C","r",false,[3,3,5]])"));
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(from_array->allowed_agents, (std::set<std::uint64_t>{3, 5}));
    // The fifth array element is this flag. It is given as false because the default is true, so
    // the check shows that the position was really read. The array stops after six elements and
    // the read still succeeds.
    EXPECT_FALSE(from_array->allow_all_workspace_agents);
    // Leaving out trailing elements is allowed, but a null in the place of the boolean or of the
    // first agent list is refused. The two nulls in the longer rows stand at positions 11 and 12,
    // discoveryPath and credentialPath, which may be null. Fourteen elements fill the record and a
    // fifteenth is an error.
    expect_value_reads<ConnectionConfig>({
        {R"([1,"c","C","r",true,null])", "invalid type: null, expected a sequence"},
        {R"([1,"c","C","r",null])", "invalid type: null, expected a boolean"},
        {R"([1,"c","C","r",true,[],[],[],"n","v",null,null,false,false])", "ok"},
        {R"([1,"c","C","r",true,[],[],[],"n","v",null,null,false,false,1])",
         "invalid length 15, expected fewer elements in array"},
    });
    // An unknown key is refused here, unlike in StatusEvent and ConnectionView. Null is accepted
    // for discoveryPath but not for clientName or the flag, though all three may be left out. When
    // an input has several errors, the expected text fixes which one is reported, so changing the
    // order of the checks breaks these rows.
    expect_value_reads<ConnectionConfig>({
        {kConfig + R"(,"workspace_id":1})",
         "unknown field `workspace_id`, expected one of `workspaceId`, `connectionId`, `displayName`, `runnerKey`, "
         "`allowAllWorkspaceAgents`, `allowedAgents`, `deniedAgents`, `requestedCapabilities`, `clientName`, "
         "`clientVersion`, `discoveryPath`, `credentialPath`, `autoDiscovered`, `autoConnect`"},
        {kConfig + R"(,"allowedAgents":[-1]})", "invalid value: integer `-1`, expected u64"},
        {kConfig + R"(,"allowAllWorkspaceAgents":false})", "ok"},
        {kConfig + R"(,"allowAllWorkspaceAgents":null})", "invalid type: null, expected a boolean"},
        {kConfig + R"(,"discoveryPath":null})", "ok"},
        {kConfig + R"(,"clientName":null})", "invalid type: null, expected a string"},
        {R"({"workspaceId":1,"displayName":"C"})", "missing field `connectionId`"},
        // Keys are visited in byte order, so `workspaceId` comes before `workspace_id`,
        // and the missing fields are named only after every key was read.
        {R"({"workspace_id":1,"workspaceId":"1","connectionId":"c","displayName":"C","runnerKey":"r"})",
         "invalid type: string \"1\", expected u64"},
        {R"({"workspace_id":1,"displayName":"C"})",
         "unknown field `workspace_id`, expected one of `workspaceId`, `connectionId`, `displayName`, `runnerKey`, "
         "`allowAllWorkspaceAgents`, `allowedAgents`, `deniedAgents`, `requestedCapabilities`, `clientName`, "
         "`clientVersion`, `discoveryPath`, `credentialPath`, `autoDiscovered`, `autoConnect`"},
        {R"({"connectionId":"c","displayName":"C"})", "missing field `workspaceId`"},
        {R"({"workspaceId":1,"connectionId":"c","displayName":"C"})", "missing field `runnerKey`"},
        {kConfig + R"(,"deniedAgents":[1,"2"]})", "invalid type: string \"2\", expected u64"},
        {kConfig + R"(,"requestedCapabilities":"read"})", "invalid type: string \"read\", expected a sequence"},
        {"5", "invalid type: integer `5`, expected struct ConnectionConfig"},
        {"null", "invalid type: null, expected struct ConnectionConfig"},
    });
    // The two lists treat repeats differently: [9,2,9] becomes the set {2,9}, while "b","a","b"
    // stays a vector of three in the given order.
    auto denied = json::read_from_value<ConnectionConfig>(
        parse_json(kConfig + R"(,"deniedAgents":[9,2,9],"requestedCapabilities":["b","a","b"],"autoConnect":true})"));
    ASSERT_TRUE(denied.ok()) << denied.error();
    EXPECT_EQ(denied->denied_agents, (std::set<std::uint64_t>{2, 9}));
    EXPECT_EQ(denied->requested_capabilities, (std::vector<std::string>{"b", "a", "b"}));
    EXPECT_TRUE(denied->auto_connect);
}

TEST(ConnectionValueReaders, StatusEventAndView) {
    // Unknown members are skipped, and an outcome may be a plain string or an object with one key
    // and a null value. The array form needs all four elements, even where connection_id is null.
    // Elements are read before a short array is reported: [1,"c","m"] has three, but "m" stands in
    // the outcome's place and fails first as an unknown variant.
    expect_value_reads<StatusEvent>({
        {R"({"workspace_id":1,"outcome":"accepted","message":"m","x":1})", "ok"},
        {R"({"workspace_id":1})", "missing field `outcome`"},
        {R"([1,null,"accepted"])", "invalid length 3, expected struct StatusEvent with 4 elements"},
        {R"({"workspace_id":1,"outcome":"done","message":"m"})",
         "unknown variant `done`, expected one of `refused_no_effect`, `accepted`, `completed`, `failed_no_effect`, "
         "`cancelled`, `uncertain`"},
        {R"({"message":"m"})", "missing field `workspace_id`"},
        {R"({"workspace_id":1,"outcome":"accepted"})", "missing field `message`"},
        {R"({"workspace_id":1,"connection_id":null,"outcome":{"completed":null},"message":"m"})", "ok"},
        {R"([1,null,"accepted","m"])", "ok"},
        {R"([1,"c",{"failed_no_effect":null},"m"])", "ok"},
        {R"([1,"c","m"])",
         "unknown variant `m`, expected one of `refused_no_effect`, `accepted`, `completed`, `failed_no_effect`, "
         "`cancelled`, `uncertain`"},
        {R"([])", "invalid length 0, expected struct StatusEvent with 4 elements"},
        {R"([1,null,"accepted","m",0])", "invalid length 5, expected fewer elements in array"},
        {R"("accepted")", "invalid type: string \"accepted\", expected struct StatusEvent"},
    });
    // All four positions carry distinct values, so comparing the whole event would show two
    // elements being swapped.
    auto event = json::read_from_value<StatusEvent>(parse_json(R"([7,"notes","uncertain","lost"])"));
    ASSERT_TRUE(event.ok()) << event.error();
    EXPECT_EQ(*event, (StatusEvent{7, "notes", OutcomeClass::Uncertain, "lost"}));
    auto bare = json::read_from_value<StatusEvent>(
        parse_json(R"({"workspace_id":7,"outcome":"refused_no_effect","message":"m","extra":[1]})"));
    ASSERT_TRUE(bare.ok()) << bare.error();
    // A connection_id that is left out reads as no value, the same as the null accepted above.
    EXPECT_FALSE(bare->connection_id);
    EXPECT_EQ(bare->outcome, OutcomeClass::RefusedNoEffect);
    const std::string config = kConfig + "}";
    // A negative active_sessions is refused as usize, where the config's numbers say u64. The
    // array form must have its fifth element even when that is null. A phase name is matched with
    // its case, so "Failed" is an unknown variant.
    expect_value_reads<ConnectionView>({
        {"[" + config + R"(,"connected",2,true,null])", "ok"},
        {"[" + config + R"(,"connected",2,true])", "invalid length 4, expected struct ConnectionView with 5 elements"},
        {"[" + config + R"(,"failed",2,true,null])", "ok"},
        {"[" + config + R"(,"failed",-1,true,null])", "invalid value: integer `-1`, expected usize"},
        {R"({"config":)" + config + R"(,"phase":"failed","active_sessions":0,"eligible":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {R"({"config":)" + config + R"(,"phase":"failed","active_sessions":0,"eligible":true,"last_error":null,"x":[]})",
         "ok"},
        // Missing members are named in declaration order.
        {R"({"phase":"failed","eligible":true})", "missing field `config`"},
        {R"({"config":)" + config + R"(,"eligible":true})", "missing field `phase`"},
        {R"({"config":)" + config + R"(,"phase":"connecting","eligible":true})", "missing field `active_sessions`"},
        {R"({"config":)" + config + R"(,"phase":"connecting","active_sessions":1})", "missing field `eligible`"},
        {R"({"config":)" + config + R"(,"phase":"Failed","active_sessions":0,"eligible":true})",
         "unknown variant `Failed`, expected one of `disconnected`, `connecting`, `connected`, `failed`"},
        {R"({"config":)" + config + R"(,"phase":"failed","active_sessions":0,"eligible":true,"last_error":7})",
         "invalid type: integer `7`, expected a string"},
        {"null", "invalid type: null, expected struct ConnectionView"},
        // The view skips what it does not know; its config refuses it.
        {R"({"config":)" + kConfig + R"(,"x":1},"phase":"failed","active_sessions":0,"eligible":true})",
         "unknown field `x`, expected one of `workspaceId`, `connectionId`, `displayName`, `runnerKey`, "
         "`allowAllWorkspaceAgents`, `allowedAgents`, `deniedAgents`, `requestedCapabilities`, `clientName`, "
         "`clientVersion`, `discoveryPath`, `credentialPath`, `autoDiscovered`, `autoConnect`"},
    });
}

// The connections page's arrays as a viewer receives them: whole lists or the
// first error, and one connection by its positions.
TEST(ConnectionValueReaders, TheConnectionsPageArrays) {
    // The array readers take parsed elements rather than text. The lambda returns them by value,
    // so the list outlives the temporary that parse_json made.
    const auto elements = [](const std::string& text) { return parse_json(text).as_array(); };
    const std::string config = kConfig + "}";
    // A view has exactly five positions: four elements are too few and six are too many. The row
    // ending in "lost" shows a string where the others have null.
    const struct {
        std::string input;
        std::string result;
    } views[] = {
        {"[" + config + R"(,"connected",2,true,null])", "ok"},
        {"[" + config + R"(,"connected",2,true])", "invalid length 4, expected struct ConnectionView with 5 elements"},
        {"[" + config + R"(,"failed",0,false,"lost"])", "ok"},
        {"[" + config + R"(,"connected",2,true,null,1])", "invalid length 6, expected fewer elements in array"},
        {"[" + config + R"(,"gone",2,true,null])",
         "unknown variant `gone`, expected one of `disconnected`, `connecting`, `connected`, `failed`"},
    };
    for (const auto& c : views) {
        auto r = json::read_from_value<ConnectionView>(parse_json(c.input));
        EXPECT_EQ(r ? std::string("ok") : r.error(), c.result) << c.input;
    }
    // Reads the first row again to look at its fields, since the table compares nothing but
    // success or the error text. The null in last place must come out as an empty last_error.
    auto view = json::read_from_value<ConnectionView>(parse_json("[" + config + R"(,"connected",2,true,null])"));
    ASSERT_TRUE(view.ok()) << view.error();
    EXPECT_EQ(view->phase, ConnectionPhase::Connected);
    EXPECT_EQ(view->active_sessions, 2u);
    EXPECT_FALSE(view->last_error);

    // No elements is a successful read of an empty list, not an error.
    EXPECT_TRUE(read_remote_connections_array({}).value().empty());
    // One list mixes both forms: the first connection is an array and the second an object. The
    // checks by index show that the order of the input is kept.
    auto both = read_remote_connections_array(elements(
        "[[" + config + R"(,"failed",0,false,"lost"],{"config":)" + config +
        R"(,"phase":"connecting","active_sessions":1,"eligible":true,"last_error":null}])"));
    ASSERT_TRUE(both.ok()) << both.error();
    ASSERT_EQ(both->size(), 2u);
    EXPECT_EQ((*both)[0].last_error, std::optional<std::string>("lost"));
    EXPECT_EQ((*both)[1].phase, ConnectionPhase::Connecting);
    // A bad element refuses the whole list, and the error is the element's own, with no index
    // added.
    auto wrong = read_remote_connections_array(elements(R"([3])"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "invalid type: integer `3`, expected struct ConnectionView");

    auto events = read_remote_connection_events_array(
        elements(R"([{"workspace_id":1,"connection_id":null,"outcome":"accepted","message":"m"}])"));
    ASSERT_TRUE(events.ok()) << events.error();
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ((*events)[0].message, "m");
    // A string is no event in either form, so this list fails with the event reader's error, like
    // the connection list above.
    auto bad_event = read_remote_connection_events_array(elements(R"(["x"])"));
    ASSERT_FALSE(bad_event.ok());
    EXPECT_EQ(bad_event.error(), "invalid type: string \"x\", expected struct StatusEvent");
}

TEST(ConnectionValueReaders, FindConnectionById) {
    // Sets just the ID and the name; the name tells apart entries that share an ID.
    auto entry = [](std::string id, std::string name) {
        ConnectionConfig c;
        c.connection_id = std::move(id);
        c.display_name = std::move(name);
        return c;
    };
    // IDs match exactly: a different case or a trailing space is a different ID, and an empty list
    // finds nothing.
    EXPECT_FALSE(find_connection_by_id({entry("Notes", "a")}, "notes"));
    EXPECT_FALSE(find_connection_by_id({entry("notes", "a")}, "notes "));
    EXPECT_FALSE(find_connection_by_id({}, "notes"));
    // Two entries have the ID "notes". The earlier one wins, so the name is "a" and not "b", and
    // the entry "x" before them is passed over.
    auto first = find_connection_by_id({entry("x", "0"), entry("notes", "a"), entry("notes", "b")}, "notes");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->display_name, "a");
}

}  // namespace
}  // namespace vantoril::applications
