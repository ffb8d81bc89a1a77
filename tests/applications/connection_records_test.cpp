// The records of application connections: the words, what agents are answered,
// the trusted identity, and the registry file's and the views' records, read
// from text and from parsed values.
#include <gtest/gtest.h>

#include <string>

#include "applications/connection_records.h"
#include "json/text_reader.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::applications {
namespace {

// Gives one string for both outcomes, the compact text on success or the error message on failure.
// A table can therefore expect either in the same column and compare with a single EXPECT_EQ. The
// keys come out in the order the text writer uses, not in byte order.
template <class T> std::string compact(const Result<T>& r) {
    if (!r) return r.error();
    return json::write_to_text(*r, json::TextForm::Compact);
}

TEST(ConnectionAnswers, WrittenAsObjectValuesInKeyOrder) {
    // The two schema members are given different shapes on purpose: a null value must be written
    // as null and an object must be nested as it stands, without being turned into a string.
    const AdvertisedAction action{"paint", 3, "Paints", "durable", "canvas.write", true, json::Value(nullptr),
                                  test::parse_json(R"({"type":"object"})")};
    EXPECT_EQ(json::write_compact(json::write_to_value(action)),
              R"({"actionName":"paint","cancellable":true,"definitionRevision":3,"description":"Paints",)"
              R"("parametersSchema":null,"requiredCapability":"canvas.write","resultSchema":{"type":"object"},)"
              R"("semantics":"durable"})");
    // An absent last_error is still written, as null. A reader can count on the key being there,
    // and dropping it for an empty optional would break this text.
    EXPECT_EQ(json::write_compact(json::write_to_value(
                  ConnectionSummary{"app-1", "Paint", ConnectionPhase::Connected, 2, true, std::nullopt})),
              R"({"activeSessions":2,"connectionId":"app-1","displayName":"Paint","eligible":true,"lastError":null,)"
              R"("phase":"connected"})");
    // The members are set by position: kind, revision, base revision, server tick, payload,
    // reason. Here the base revision and the reason are absent, so the test covers both a given
    // optional number (12) and a missing one.
    const ApplicationObservation observation{"change", 7, std::nullopt, 12, json::Value("x"), std::nullopt};
    EXPECT_EQ(json::write_compact(json::write_to_value(observation)),
              R"({"baseRevision":null,"kind":"change","payload":"x","reason":null,"revision":7,"serverTick":12})");
    // The same observation is nested in a page, so its text inside the list must match the one
    // checked just above, nulls included.
    EXPECT_EQ(json::write_compact(json::write_to_value(ObservationPage{9, true, {observation}})),
              R"({"currentRevision":9,"observations":[{"baseRevision":null,"kind":"change","payload":"x",)"
              R"("reason":null,"revision":7,"serverTick":12}],"resyncRequired":true})");
    // This outcome is reused below, once wrapped with a connection ID and once as a tool answer.
    // Its two absent members, result and error, must stay null in each wrapping.
    const ApplicationRequestOutcome bare{"r1", OutcomeClass::Completed, std::nullopt, std::nullopt};
    EXPECT_EQ(json::write_compact(json::write_to_value(bare)),
              R"({"class":"completed","error":null,"requestId":"r1","result":null})");
    EXPECT_EQ(json::write_compact(json::write_to_value(ConnectionDispatchOutcome{"app-1", bare})),
              R"({"connectionId":"app-1","outcome":{"class":"completed","error":null,"requestId":"r1","result":null}})");

    struct Case {
        ApplicationDispatchOutput output;
        std::string text;
    };
    // The type held by the output picks the tool word, not its content: two empty lists both give
    // "result":[] yet are named application_connections and application_actions. A default page
    // also shows the starting values, revision 0 and no resync.
    for (const auto& c : {
             Case{{bare}, R"({"result":{"class":"completed","error":null,"requestId":"r1","result":null},)"
                          R"("tool":"application_invoke"})"},
             Case{{std::vector<ConnectionSummary>{}}, R"({"result":[],"tool":"application_connections"})"},
             Case{{std::vector<AdvertisedAction>{}}, R"({"result":[],"tool":"application_actions"})"},
             Case{{ObservationPage{}},
                  R"({"result":{"currentRevision":0,"observations":[],"resyncRequired":false},"tool":"application_observe"})"},
         }) {
        // The answer is reachable as a value, as finished text and as a value inside a Result. All
        // three must agree byte for byte, so a change to one encoder has to be carried to the
        // others.
        EXPECT_EQ(json::write_compact(write_dispatch_output_to_value(c.output)), c.text);
        EXPECT_EQ(encode_application_tool_answer(c.output), c.text);
        auto encoded = encode_application_tool_result(c.output);
        // The check is fatal because the next line dereferences the result, which is only allowed
        // when it holds a value.
        ASSERT_TRUE(encoded.ok());
        EXPECT_EQ(json::write_compact(*encoded), c.text);
    }
}

// The window reads the two words from a name, or from an object whose one
// key is a name holding null.
TEST(ConnectionWords, ReadFromParsedValues) {
    // The six outcome words in the order the error message lists them. The match is exact in case,
    // so "Accepted" is an unknown variant although "accepted" is a word.
    const std::string outcomes =
        "expected one of `refused_no_effect`, `accepted`, `completed`, `failed_no_effect`, `cancelled`, `uncertain`";
    struct Case {
        std::string json;
        std::string read;  // the word written back, or the failure
    };
    // Besides the two accepted forms, the rows pin which failure is reported: a key that is a
    // valid word but holds 1 fails on its content, two keys fail on the number of keys, and a bare
    // number fails on its type.
    for (const Case& c : {
             Case{R"("refused_no_effect")", R"("refused_no_effect")"},
             Case{R"({"accepted":null})", R"("accepted")"},
             Case{R"("Accepted")", "unknown variant `Accepted`, " + outcomes},
             Case{R"({"accepted":1})", "invalid type: integer `1`, expected unit"},
             Case{R"({"accepted":null,"completed":null})", "invalid value: map, expected map with a single key"},
             Case{"3", "invalid type: integer `3`, expected string or map"},
         }) {
        SCOPED_TRACE(c.json);
        auto read = read_outcome_class_from_value(test::parse_json(c.json));
        // A word that was read is written back as a plain name, so the object form
        // {"accepted":null} comes out as "accepted" and the two input forms end in one output
        // form.
        EXPECT_EQ(read ? json::write_compact(write_outcome_class_to_value(*read)) : read.error(), c.read);
    }
    // The phase is read through the generic reader here, whereas the outcome class above went
    // through its own named functions. Both follow the same rule for unknown words, as the "idle"
    // case shows.
    auto failed = json::read_from_value<ConnectionPhase>(test::parse_json(R"("failed")"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, ConnectionPhase::Failed);
    EXPECT_EQ(json::write_compact(json::write_to_value(ConnectionPhase::Failed)), R"("failed")");
    EXPECT_EQ(json::read_from_value<ConnectionPhase>(test::parse_json(R"("idle")")).error(),
              "unknown variant `idle`, expected one of `disconnected`, `connecting`, `connected`, `failed`");
}

// The keys stand in the same order as the elements of the array form, so position 5 of an array is
// `allowAllWorkspaceAgents` and position 14 is `autoConnect`. The unknown-field message lists them
// in this order too, so a new key has to be put in the right place here.
constexpr std::string_view kConfigKeys =
    "`workspaceId`, `connectionId`, `displayName`, `runnerKey`, `allowAllWorkspaceAgents`, `allowedAgents`, "
    "`deniedAgents`, `requestedCapabilities`, `clientName`, `clientVersion`, `discoveryPath`, `credentialPath`, "
    "`autoDiscovered`, `autoConnect`";
// What a configuration looks like when just its first four members were given: the other ten take
// their defaults. It is in the order of the text writer, with workspaceId first, so it can't be
// compared with the output of the value writer, which sorts its keys.
const std::string kDefaultsWritten =
    R"({"workspaceId":5,"connectionId":"c","displayName":"Name","runnerKey":"r","allowAllWorkspaceAgents":true,)"
    R"("allowedAgents":[],"deniedAgents":[],"requestedCapabilities":[],"clientName":"Polvane Quarryden",)"
    R"("clientVersion":"0.1.4","discoveryPath":null,"credentialPath":null,"autoDiscovered":false,"autoConnect":false})";

// One case read both from text and from the parsed text; `value` empty: as `text`.
struct ReadCase {
    std::string json;
    std::string text;
    // Because an empty string means "same as text", it suits successful reads, where both routes
    // give the same record. Failures usually need their own entry, since a message from a parsed
    // value carries no line and column.
    std::string value;
};

// Each input goes through two readers, one working directly on text and one on an already parsed
// value. They must build equal records, but may differ in which error comes first and in whether
// it names a position.
TEST(ConnectionConfigRecord, ReadFromTextAndValue) {
    // Built once because two rows expect it, with a position added for the text reader. The
    // snake_case spelling is refused even when the right key is present as well.
    const std::string unknown = std::string("unknown field `workspace_id`, expected one of ") + std::string(kConfigKeys);
    // Columns count from 1 and point at where reading stopped: [5,"c","Name"] is 14 bytes and
    // fails at its closing bracket, column 14. With 15 elements the text reader stops at the extra
    // 1 in column 63, while the parsed array already knows its length and reports 15. Agent lists
    // are sets, so [3,1,3] becomes [1,3], but requestedCapabilities keeps "b","a","b" as given. A
    // default stands in for a missing member and not for an explicit null, which is a type error.
    for (const auto& c : {
             ReadCase{R"({"workspaceId":5,"connectionId":"c","displayName":"Name","runnerKey":"r"})", kDefaultsWritten, ""},
             ReadCase{R"([5,"c","Name","r"])", kDefaultsWritten, ""},
             ReadCase{R"([5,"c","Name"])", "invalid length 3, expected struct ConnectionConfig with 14 elements at line 1 column 14",
                      "invalid length 3, expected struct ConnectionConfig with 14 elements"},
             ReadCase{R"([5,"c","Name","r",false,[3,1,3],[2],["b","a","b"],"n","v","/d",null,true,true])",
                      R"({"workspaceId":5,"connectionId":"c","displayName":"Name","runnerKey":"r","allowAllWorkspaceAgents":false,)"
                      R"("allowedAgents":[1,3],"deniedAgents":[2],"requestedCapabilities":["b","a","b"],"clientName":"n",)"
                      R"("clientVersion":"v","discoveryPath":"/d","credentialPath":null,"autoDiscovered":true,"autoConnect":true})",
                      ""},
             ReadCase{R"([5,"c","Name","r",true,[],[],[],"n","v",null,null,false,false,1])",
                      "trailing characters at line 1 column 63", "invalid length 15, expected fewer elements in array"},
             ReadCase{R"([5,"c","Name","r",null])", "invalid type: null, expected a boolean at line 1 column 23",
                      "invalid type: null, expected a boolean"},
             ReadCase{R"({"workspaceId":5,"workspace_id":5,"connectionId":"c","displayName":"N","runnerKey":"r"})",
                      unknown + " at line 1 column 31", unknown},
             ReadCase{R"({"displayName":"N","workspaceId":1})", "missing field `connectionId` at line 1 column 35",
                      "missing field `connectionId`"},
             // A bad value fails before later members are looked at: text in its own
             // order, a parsed object in byte order of its keys.
             ReadCase{R"({"workspaceId":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 19",
                      "invalid type: string \"5\", expected u64"},
             ReadCase{R"({"workspace_id":1,"runnerKey":1})", unknown + " at line 1 column 15",
                      "invalid type: integer `1`, expected a string"},
             ReadCase{R"({"workspaceId":5,"connectionId":"c","displayName":"N","runnerKey":"r","allowedAgents":[-1]})",
                      "invalid value: integer `-1`, expected u64 at line 1 column 89", "invalid value: integer `-1`, expected u64"},
             ReadCase{R"({"workspaceId":1.5,"connectionId":"c","displayName":"N","runnerKey":"r"})",
                      "invalid type: floating point `1.5`, expected u64 at line 1 column 18",
                      "invalid type: floating point `1.5`, expected u64"},
             ReadCase{R"({"workspaceId":5,"connectionId":"c","displayName":"N","runnerKey":"r","deniedAgents":[9,2,9,4]})",
                      R"({"workspaceId":5,"connectionId":"c","displayName":"N","runnerKey":"r","allowAllWorkspaceAgents":true,)"
                      R"("allowedAgents":[],"deniedAgents":[2,4,9],"requestedCapabilities":[],"clientName":"Polvane Quarryden",)"
                      R"("clientVersion":"0.1.4","discoveryPath":null,"credentialPath":null,"autoDiscovered":false,"autoConnect":false})",
                      ""},
             ReadCase{R"({"workspaceId":5,"connectionId":"c","displayName":"N","runnerKey":"r","clientName":null})",
                      "invalid type: null, expected a string at line 1 column 88", "invalid type: null, expected a string"},
             ReadCase{R"({"workspaceId":5,"connectionId":"c","displayName":"N","runnerKey":"r","runnerKey":"s"})",
                      "duplicate field `runnerKey` at line 1 column 81", ""},
             ReadCase{R"("c")", "invalid type: string \"c\", expected struct ConnectionConfig at line 1 column 3",
                      "invalid type: string \"c\", expected struct ConnectionConfig"},
         }) {
        // Adds the input to any failure message inside this iteration, since the expected texts
        // alone would not tell which row failed.
        SCOPED_TRACE(c.json);
        EXPECT_EQ(compact(json::read_record_from_text<ConnectionConfig>(c.json)), c.text);
        // The repeated key is an error just for the text reader. After parsing, one runnerKey is
        // left and the read succeeds, so comparing it with the duplicate-field message would fail.
        if (c.json.find("\"runnerKey\":\"s\"") != std::string::npos) continue;  // a parsed value keeps the later key
        EXPECT_EQ(compact(read_connection_config_from_value(test::parse_json(c.json))), c.value.empty() ? c.text : c.value);
    }
    // Written as a value: every key, in byte order.
    ConnectionConfig config{.workspace_id = 5, .connection_id = "c", .display_name = "Name", .runner_key = "r"};
    // Given as 3, 1 and expected as 1, 3, because the set orders its members whatever order they
    // were assigned in.
    config.allowed_agents = {3, 1};
    // Byte order puts capitals before small letters: "allowAllWorkspaceAgents" precedes
    // "allowedAgents" because 'A' is 0x41 and 'e' is 0x65. The text writer starts the same record
    // with workspaceId, which comes last here.
    EXPECT_EQ(json::write_compact(write_connection_config_value(config)),
              R"({"allowAllWorkspaceAgents":true,"allowedAgents":[1,3],"autoConnect":false,"autoDiscovered":false,)"
              R"("clientName":"Polvane Quarryden","clientVersion":"0.1.4","connectionId":"c","credentialPath":null,)"
              R"("deniedAgents":[],"discoveryPath":null,"displayName":"Name","requestedCapabilities":[],"runnerKey":"r",)"
              R"("workspaceId":5})");
}

// Two layers are tested. The metadata reader checks the shape of the file and accepts version 2,
// and parse_connection_registry then refuses versions it does not support. The writer is checked
// last by reading its output back.
TEST(ConnectionRegistryFile, ReadAndWritten) {
    // The version is required while the connections may be left out, so [1] is a whole file and []
    // is not. 4294967296 is 2^32, one more than a u32 holds. In the row with 200 brackets, column
    // 29 opens a configuration in array form and column 30 is where its workspaceId should be, so
    // the read ends there without going down the remaining levels.
    for (const auto& c : {
             ReadCase{R"({"version":1})", R"({"version":1,"connections":[]})", ""},
             ReadCase{R"({"version":1,"connections":[],"note":""})",
                      "unknown field `note`, expected `version` or `connections` at line 1 column 36", ""},
             ReadCase{"[1]", R"({"version":1,"connections":[]})", ""},
             ReadCase{R"({"version":2})", R"({"version":2,"connections":[]})", ""},
             ReadCase{"[]", "invalid length 0, expected struct Metadata with 2 elements at line 1 column 2", ""},
             ReadCase{R"({"version":4294967296})",
                      "invalid value: integer `4294967296`, expected u32 at line 1 column 21", ""},
             ReadCase{R"({"version":1} x)", "trailing characters at line 1 column 15", ""},
             ReadCase{R"({"version":1,"connections":[{"workspaceId":1}]})",
                      "missing field `connectionId` at line 1 column 45", ""},
             ReadCase{"[1,[],3]", "trailing characters at line 1 column 7", ""},
             ReadCase{"5", "invalid type: integer `5`, expected struct Metadata at line 1 column 1", ""},
             ReadCase{R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13", ""},
             ReadCase{R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14", ""},
             ReadCase{R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22", ""},
             ReadCase{R"({"connections":[]})", "missing field `version` at line 1 column 18", ""},
             ReadCase{R"({"version":1,"connections":[)" + std::string(200, '[') + std::string(200, ']') + "]}",
                      "invalid type: sequence, expected u64 at line 1 column 30", ""},
         }) {
        SCOPED_TRACE(c.json);
        // This step alone does not judge the version: {"version":2} comes back unchanged, and the
        // refusal is expected from the loader below.
        EXPECT_EQ(compact(read_connection_metadata_json(c.json)), c.text);
    }

    struct Load {
        std::string bytes;
        std::string result;
    };
    // 1024 * 1024 + 1 spaces are one byte over the bound and hold no JSON at all, so the size
    // message shows that the length is tested before parsing. Errors of the shape reader get a
    // prefix, while the version and size messages stand by themselves.
    for (const auto& c : {
             Load{R"({"version":2})", "Unsupported application connection metadata version 2"},
             Load{R"({"version":1,"connections":5})",
                  "Application connection metadata is invalid: invalid type: integer `5`, expected a sequence at line 1 "
                  "column 29"},
             Load{std::string(1024 * 1024 + 1, ' '), "Application connection metadata exceeds the 1 MiB limit"},
             Load{R"({"version":1})", "0"},
         }) {
        auto loaded = parse_connection_registry(c.bytes);
        // A successful load is reduced to its number of connections, so "0" means a valid file
        // without entries and not a failure.
        EXPECT_EQ(loaded ? std::to_string(loaded->size()) : loaded.error(), c.result);
    }

    ConnectionConfig config{.workspace_id = 5, .connection_id = "c", .display_name = "Name", .runner_key = "r"};
    // One denied agent makes the expected text show both list forms: an empty list stays on its
    // line as [], and a list with a member is broken over several lines.
    config.denied_agents = {9};
    auto text = connection_registry_text({config});
    // The streamed error is evaluated only when the assertion fails, so asking a successful result
    // for its error is not a concern here.
    ASSERT_TRUE(text) << text.error();
    // The stored form is indented by two spaces, keeps the members in declaration order and ends
    // at the last brace without a newline. Existing files have this layout, so any change to it
    // shows here.
    EXPECT_EQ(*text,
              "{\n  \"version\": 1,\n  \"connections\": [\n    {\n      \"workspaceId\": 5,\n      \"connectionId\": \"c\",\n"
              "      \"displayName\": \"Name\",\n      \"runnerKey\": \"r\",\n      \"allowAllWorkspaceAgents\": true,\n"
              "      \"allowedAgents\": [],\n      \"deniedAgents\": [\n        9\n      ],\n"
              "      \"requestedCapabilities\": [],\n      \"clientName\": \"Polvane Quarryden\",\n"
              "      \"clientVersion\": \"0.1.4\",\n      \"discoveryPath\": null,\n      \"credentialPath\": null,\n"
              "      \"autoDiscovered\": false,\n      \"autoConnect\": false\n    }\n  ]\n}");
    // Equality of the whole record is the real guarantee: whatever the writer puts in the file,
    // the loader must restore, the denied agent and all defaults included.
    auto back = parse_connection_registry(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, std::vector<ConnectionConfig>{config});
    // The name by itself fills 1048576 bytes, so the keys around it push the text over the bound.
    // The writer applies the same limit as the loader, which keeps it from producing a file that
    // is then refused for its size.
    config.display_name = std::string(1024 * 1024, 'n');
    EXPECT_EQ(connection_registry_text({config}).error(), "Application connection metadata exceeds the 1 MiB limit");
}

// The view's own keys are in snake_case while those of the nested configuration are in camelCase.
// The two levels also differ in strictness, as the rows below show.
TEST(ConnectionViewRecord, ReadAndWritten) {
    const std::string config = R"({"workspaceId":5,"connectionId":"c","displayName":"Name","runnerKey":"r"})";
    // An unknown key of the view, here revision, is skipped, but an unknown x inside the
    // configuration is refused. A missing last_error becomes null in the object form, whereas the
    // array form needs all five elements, so four of them fail. The nested configuration is filled
    // with its defaults as if it had been read alone.
    for (const auto& c : {
             ReadCase{R"({"config":)" + config + R"(,"phase":"connected","active_sessions":2,"eligible":true,"revision":4})",
                      R"({"config":)" + kDefaultsWritten + R"(,"phase":"connected","active_sessions":2,"eligible":true,"last_error":null})"},
             ReadCase{"[" + config + R"(,"failed",0,false,"boom"])",
                      R"({"config":)" + kDefaultsWritten + R"(,"phase":"failed","active_sessions":0,"eligible":false,"last_error":"boom"})"},
             ReadCase{"[" + config + R"(,"failed",0,false])",
                      "invalid length 4, expected struct ConnectionView with 5 elements at line 1 column 92"},
             ReadCase{R"({"config":)" + config + R"(,"phase":"connected","phase":"failed","active_sessions":2,"eligible":true})",
                      "duplicate field `phase` at line 1 column 111"},
             ReadCase{R"({"config":{"workspaceId":5,"connectionId":"c","displayName":"N","runnerKey":"r","x":1},"phase":"connected","active_sessions":2,"eligible":true})",
                      "unknown field `x`, expected one of " + std::string(kConfigKeys) + " at line 1 column 83"},
         }) {
        SCOPED_TRACE(c.json);
        // The value column is left empty in these rows and is not used, as the views are read from
        // text here.
        EXPECT_EQ(compact(json::read_record_from_text<ConnectionView>(c.json)), c.text);
    }
    auto view = json::read_record_from_text<ConnectionView>(R"({"config":)" + config +
                                                     R"(,"phase":"connected","active_sessions":2,"eligible":true})");
    ASSERT_TRUE(view);
    const json::Value written = write_connection_view_value(*view).value();
    // The first 36 bytes end inside the first key of the configuration. That is enough to prove
    // that both levels are sorted, active_sessions before config and "allowAllWorkspaceAgents"
    // before workspaceId.
    EXPECT_EQ(json::write_compact(written).substr(0, 36), R"({"active_sessions":2,"config":{"allo)");
    // find must return a key that exists and holds null. If the writer left an absent error out,
    // there would be nothing here to ask.
    EXPECT_TRUE(written.find("last_error")->is_null());
    EXPECT_EQ(json::write_compact(*written.find("phase")), R"("connected")");
    // The list reader takes back what the view writer made, although the keys now come in byte
    // order: reading an object goes by key and not by position.
    auto list = read_connection_view_list_from_value(json::Value(json::Array{written, written}));
    ASSERT_TRUE(list) << list.error();
    EXPECT_EQ(list->size(), 2u);
    // An empty object is not taken for an empty list, so a wrong container is reported instead of
    // passing as no connections.
    EXPECT_EQ(read_connection_view_list_from_value(test::parse_json("{}")).error(),
              "invalid type: map, expected a sequence");
}

TEST(StatusEventRecord, ReadAndWritten) {
    // Unlike a configuration, an event skips unknown keys such as extra. Its connection_id may be
    // missing in the object form, so {"workspace_id":3} complains about outcome, the first member
    // it can't do without. In the array form the place must be filled, with null where there is no
    // connection.
    for (const auto& c : {
             ReadCase{R"({"workspace_id":3,"outcome":"completed","message":"ok","extra":[1]})",
                      R"({"workspace_id":3,"connection_id":null,"outcome":"completed","message":"ok"})", ""},
             ReadCase{R"([3,"c","uncertain","m"])",
                      R"({"workspace_id":3,"connection_id":"c","outcome":"uncertain","message":"m"})", ""},
             ReadCase{R"([3,null,"uncertain","m"])",
                      R"({"workspace_id":3,"connection_id":null,"outcome":"uncertain","message":"m"})", ""},
             ReadCase{R"([3,"c","uncertain"])", "invalid length 3, expected struct StatusEvent with 4 elements at line 1 column 19",
                      "invalid length 3, expected struct StatusEvent with 4 elements"},
             ReadCase{R"([3,"c","uncertain","m",5])", "trailing characters at line 1 column 24",
                      "invalid length 5, expected fewer elements in array"},
             ReadCase{R"({"workspace_id":3})", "missing field `outcome` at line 1 column 18", "missing field `outcome`"},
             ReadCase{R"({"workspace_id":3,"outcome":"done","message":""})",
                      "unknown variant `done`, expected one of `refused_no_effect`, `accepted`, `completed`, "
                      "`failed_no_effect`, `cancelled`, `uncertain` at line 1 column 34",
                      "unknown variant `done`, expected one of `refused_no_effect`, `accepted`, `completed`, "
                      "`failed_no_effect`, `cancelled`, `uncertain`"},
             ReadCase{"true", "invalid type: boolean `true`, expected struct StatusEvent at line 1 column 4",
                      "invalid type: boolean `true`, expected struct StatusEvent"},
         }) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(compact(json::read_record_from_text<StatusEvent>(c.json)), c.text);
        // The same input is parsed first and read again. Failures then lose their position, and
        // for five elements the wording changes too, because the length is known beforehand.
        EXPECT_EQ(compact(json::read_from_value<StatusEvent>(test::parse_json(c.json))),
                  c.value.empty() ? c.text : c.value);
    }
    const StatusEvent event{4, std::nullopt, OutcomeClass::RefusedNoEffect, "no"};
    EXPECT_EQ(json::write_compact(write_connection_status_event_value(event).value()),
              R"({"connection_id":null,"message":"no","outcome":"refused_no_effect","workspace_id":4})");
    // The second element is a plain number placed after a good event. One bad element fails the
    // whole list, so a caller gets no partial result.
    auto list = read_connection_status_event_list_from_value(
        json::Value(json::Array{write_connection_status_event_value(event).value(), json::Value(5)}));
    EXPECT_EQ(list.error(), "invalid type: integer `5`, expected struct StatusEvent");
}

TEST(ConnectionConfigRecord, ArrayReaderDefaultsEveryFieldAfterTheFourth) {
    // The parsed value is a temporary that lives until the end of this full expression, so the
    // array handed over stays valid for the whole call.
    auto four = read_connection_config_from_array(test::parse_json(R"([5,"c","Name","r"])").as_array());
    ASSERT_TRUE(four.ok()) << four.error();
    EXPECT_TRUE(four->allow_all_workspace_agents);
    EXPECT_TRUE(four->allowed_agents.empty() && four->denied_agents.empty() && four->requested_capabilities.empty());
    EXPECT_EQ(four->client_name, "Polvane Quarryden");
    EXPECT_EQ(four->client_version, "0.1.4");
    // The four members are joined with ||, so the check fails as soon as one optional holds a path
    // or one flag is true.
    EXPECT_FALSE(four->discovery_path || four->credential_path || four->auto_discovered || four->auto_connect);
    // Six elements are given, so this record ends in the middle of the optional part. The rest is
    // filled in and the repeated agent 3 is stored once.
    auto repeated = read_connection_config_from_array(test::parse_json(R"([5,"c","N","r",true,[3,1,3]])").as_array());
    ASSERT_TRUE(repeated.ok()) << repeated.error();
    EXPECT_EQ(repeated->allowed_agents, (std::set<std::uint64_t>{1, 3}));
    // Three is the longest array that is still too short, as the runner key at position 4 has no
    // default. The message names the full length of 14 and not the minimum of 4.
    auto three = read_connection_config_from_array(test::parse_json(R"([5,"c","N"])").as_array());
    ASSERT_FALSE(three.ok());
    EXPECT_EQ(three.error(), "invalid length 3, expected struct ConnectionConfig with 14 elements");
}

// Every member is written, null for an absent text, keys in byte order.
TEST(ConnectionValues, ViewsAndEventsWrittenWhole) {
    const ConnectionConfig config = new_connection_config(5, "c", "Name", "r");
    // The nested text is taken from the writer itself, so the rows below test where the
    // configuration is placed and leave its content to the tests above.
    const std::string config_text = json::write_compact(write_connection_config_value(config));
    // The three views pair phases with different errors and session counts. A connected view
    // without an error still has "last_error":null.
    const std::pair<ConnectionView, std::string> views[] = {
        {{config, ConnectionPhase::Disconnected, 0, false, std::nullopt},
         R"({"active_sessions":0,"config":)" + config_text + R"(,"eligible":false,"last_error":null,"phase":"disconnected"})"},
        {{config, ConnectionPhase::Connected, 2, true, std::nullopt},
         R"({"active_sessions":2,"config":)" + config_text + R"(,"eligible":true,"last_error":null,"phase":"connected"})"},
        {{config, ConnectionPhase::Failed, 0, true, "sidecar exited"},
         R"({"active_sessions":0,"config":)" + config_text +
             R"(,"eligible":true,"last_error":"sidecar exited","phase":"failed"})"},
    };
    for (const auto& [view, written] : views) {
        auto value = write_connection_view_value(view);
        // A writer that fails puts its message in place of the text, so the mismatch shows the
        // reason instead of stopping the loop.
        EXPECT_EQ(value ? json::write_compact(*value) : value.error(), written);
    }
    // An empty message is a text and stays "", while an absent connection becomes null. Folding
    // the two together would lose that difference.
    const std::pair<StatusEvent, std::string> events[] = {
        {{7, std::nullopt, OutcomeClass::Accepted, ""},
         R"({"connection_id":null,"message":"","outcome":"accepted","workspace_id":7})"},
        {{7, "c", OutcomeClass::FailedNoEffect, "denied"},
         R"({"connection_id":"c","message":"denied","outcome":"failed_no_effect","workspace_id":7})"},
    };
    for (const auto& [event, written] : events) {
        auto value = write_connection_status_event_value(event);
        EXPECT_EQ(value ? json::write_compact(*value) : value.error(), written);
    }
    // Every phase word named in the reader's error list is written once here, which ties each
    // enumerator to its own word.
    const std::pair<ConnectionPhase, std::string> phases[] = {{ConnectionPhase::Disconnected, R"("disconnected")"},
                                                               {ConnectionPhase::Connecting, R"("connecting")"},
                                                               {ConnectionPhase::Connected, R"("connected")"},
                                                               {ConnectionPhase::Failed, R"("failed")"}};
    for (const auto& [phase, word] : phases) EXPECT_EQ(json::write_compact(write_connection_phase_to_value(phase)), word);
}

}  // namespace
}  // namespace vantoril::applications
