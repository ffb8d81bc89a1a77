// The sidecar's result records and the application tools' arguments, read from
// parsed values in their object and array forms.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "applications/sidecar_results.h"
#include "json/writer.h"
#include "support/json_text.h"

namespace vantoril::applications {
namespace {

using Reader = std::function<std::string(json::Value)>;

// Turns a typed reader into one that returns text, so records of different types fit in one table.
// T is deduced from the function pointer. A record that was read is written back as compact JSON,
// which makes filled-in defaults visible; otherwise the error text is returned.
template <class T> Reader reader(Result<T> (*read)(json::Value)) {
    return [read](json::Value v) {
        auto r = read(std::move(v));
        return r ? json::write_to_text(*r, json::TextForm::Compact) : r.error();
    };
}

// The result holds either the rewritten JSON or the exact error text. Nothing marks which one is
// meant, since both are compared as plain strings.
struct Case {
    Reader read;
    std::string json;
    std::string result;
};

// Covers the records that the sidecar returns. Members may come by name in an object or by
// position in an array, and what was read is written back as an object with names, whichever form
// came in.
TEST(SidecarResultRecords, ReadFromParsedValues) {
    const auto open = reader(&read_open_session_result_from_value);
    const auto actions = reader(&read_actions_result_from_value);
    const auto observe = reader(&read_observe_result_from_value);
    const auto observation = reader(&read_application_observation_from_value);
    const auto invoke = reader(&read_invoke_result_from_value);
    // Its members stand in the order in which the writer puts them out, so the same text can serve
    // as input and as expected output.
    const std::string paint =
        R"({"actionName":"paint","definitionRevision":1,"description":"d","semantics":"durable",)"
        R"("requiredCapability":"c","cancellable":false,"parametersSchema":null,"resultSchema":{}})";
    // One advertised action, read as the sidecar's list of actions carries it.
    auto in_actions = [](const std::string& action) {
        // Sets one action into an otherwise valid list, so an error in the outcome can only stem
        // from that action. With `paint` as the argument it also builds the expected text for the
        // array form.
        return R"({"sessionId":"a","generation":2,"actionRevision":3,"actions":[)" + action + "]}";
    };
    // Each element is spelled out as Case, because the type of a bare braced list in a range-for
    // is deduced from its elements. An array that is too short is reported with the struct and its
    // number of elements, one that is too long with "expected fewer elements in array": for the
    // five members of an observe result, six values are too many.
    for (const auto& c : {
             // Required and nullable are separate matters: `state` may be null but not absent. In
             // an observation only `kind` and `revision` are required, so ["change",4,3] sets
             // baseRevision to 3 and leaves the rest null, while ["change"] fails with length 1.
             // For a u64, 18446744073709551615 must survive unrounded, 1.0 is refused for its type
             // although it is whole, and -1 is refused for its value. Names are case-sensitive, so
             // `ActionName` is unknown.
             Case{open, R"({"sessionId":"a7-g1","generation":1,"streamId":"s","grantedCapabilities":["c"],"state":null})",
                  R"({"sessionId":"a7-g1","generation":1,"streamId":"s","grantedCapabilities":["c"],"state":null})"},
             Case{open, R"({"sessionId":"a","generation":1,"streamId":"s","grantedCapabilities":[]})", "missing field `state`"},
             Case{open, R"({"sessionId":"a","generation":1.0,"streamId":"s","grantedCapabilities":[],"state":1})",
                  "invalid type: floating point `1.0`, expected u64"},
             Case{open, R"({"sessionId":"a","generation":18446744073709551615,"streamId":"s","grantedCapabilities":[],"state":1})",
                  R"({"sessionId":"a","generation":18446744073709551615,"streamId":"s","grantedCapabilities":[],"state":1})"},
             Case{open, R"({"sessionId":"a","generation":1,"streamId":"s","grantedCapabilities":["c",2],"state":1})",
                  "invalid type: integer `2`, expected a string"},
             Case{open, R"({"sessionId":"a","generation":1,"streamId":"s","grantedCapabilities":"c","state":1})",
                  "invalid type: string \"c\", expected a sequence"},
             Case{open, R"({"sessionId":"a","generation":1,"streamId":"s","grantedCapabilities":[],"state":1,"extra":2})",
                  "unknown field `extra`, expected one of `sessionId`, `generation`, `streamId`, `grantedCapabilities`, `state`"},
             Case{open, R"(["a",1,"s",[]])", "invalid length 4, expected struct OpenSessionResult with 5 elements"},
             Case{open, R"({"sessionId":"a","generation":-1,"streamId":"s","grantedCapabilities":[],"state":1})",
                  "invalid value: integer `-1`, expected u64"},
             Case{open, R"({"sessionId":"a","generation":1e300,"streamId":"s","grantedCapabilities":[],"state":1})",
                  "invalid type: floating point `1e300`, expected u64"},
             Case{open, R"({"sessionId":true,"generation":1,"streamId":"s","grantedCapabilities":[],"state":1})",
                  "invalid type: boolean `true`, expected a string"},
             Case{open, R"({"sessionId":"a","generation":"x\"y\n","streamId":"s","grantedCapabilities":[],"state":1})",
                  R"(invalid type: string "x\"y\n", expected u64)"},
             Case{open, R"({"sessionId":"a","generation":1,"streamId":"s","grantedCapabilities":{},"state":1})",
                  "invalid type: map, expected a sequence"},
             Case{open, R"(["a",1,"s",[],null])", R"({"sessionId":"a","generation":1,"streamId":"s","grantedCapabilities":[],"state":null})"},
             Case{open, "null", "invalid type: null, expected struct OpenSessionResult"},
             Case{actions, R"({"sessionId":"a","generation":2,"actionRevision":3,"actions":[)" + paint + "]}",
                  R"({"sessionId":"a","generation":2,"actionRevision":3,"actions":[)" + paint + "]}"},
             Case{actions,
                  R"({"sessionId":"a","generation":2,"actionRevision":3,"actions":[)" + paint +
                      R"(,{"actionName":"x","definitionRevision":1,"description":"d","semantics":"durable","requiredCapability":"c","parametersSchema":null,"resultSchema":null}]})",
                  "missing field `cancellable`"},
             Case{actions, in_actions(R"(["paint",1,"d","durable","c",false,null,{}])"), in_actions(paint)},
             Case{actions, in_actions(R"({"ActionName":"p"})"),
                  "unknown field `ActionName`, expected one of `actionName`, `definitionRevision`, `description`, "
                  "`semantics`, `requiredCapability`, `cancellable`, `parametersSchema`, `resultSchema`"},
             Case{observe, R"({"sessionId":"a","generation":2,"currentRevision":5,"resyncRequired":false,"observations":[1,"x"]})",
                  R"({"sessionId":"a","generation":2,"currentRevision":5,"resyncRequired":false,"observations":[1,"x"]})"},
             Case{observe, R"(["a",2,5,false,[],1])", "invalid length 6, expected fewer elements in array"},
             Case{observe, R"({"sessionId":"a","generation":2,"currentRevision":5,"resyncRequired":"no","observations":[]})",
                  R"(invalid type: string "no", expected a boolean)"},
             Case{observe, R"({"sessionId":"a","generation":2,"currentRevision":5,"resyncRequired":true,"observations":[[]]})",
                  R"({"sessionId":"a","generation":2,"currentRevision":5,"resyncRequired":true,"observations":[[]]})"},
             Case{observation, R"(["change",4,null,null,null,null,1])", "invalid length 7, expected fewer elements in array"},
             Case{observation, R"({"kind":"snapshot","revision":4})",
                  R"({"kind":"snapshot","revision":4,"baseRevision":null,"serverTick":null,"payload":null,"reason":null})"},
             Case{observation, R"({"kind":"change","revision":4,"baseRevision":null,"serverTick":9,"reason":"r"})",
                  R"({"kind":"change","revision":4,"baseRevision":null,"serverTick":9,"payload":null,"reason":"r"})"},
             Case{observation, R"(["change",4,3])",
                  R"({"kind":"change","revision":4,"baseRevision":3,"serverTick":null,"payload":null,"reason":null})"},
             Case{observation, R"({"kind":"snapshot"})", "missing field `revision`"},
             Case{observation, R"(["change"])", "invalid length 1, expected struct ApplicationObservation with 6 elements"},
             Case{invoke, R"({"sessionId":"a","generation":2,"actionResult":null})",
                  R"({"sessionId":"a","generation":2,"actionResult":null})"},
             Case{invoke, R"(["a",2])", "invalid length 2, expected struct InvokeResult with 3 elements"},
         }) {
        // The cases share one expectation, so the input text is attached to a failure to show
        // which case it was.
        SCOPED_TRACE(c.json);
        // The text is parsed to a value first and the reader works on that value, so these errors
        // carry no position in the text.
        EXPECT_EQ(c.read(test::parse_json(c.json)), c.result);
    }
}

// The tools' arguments in both forms: defaults and left-off trailing members,
// the order keys are examined in, and the exact failure texts.
TEST(SidecarResultRecords, ToolArgumentsReadFromParsedValues) {
    // Connections takes no members, so both {} and [] are complete arguments for it, and one array
    // element is already too many.
    const auto connections = reader(&read_connections_arguments_from_value);
    const auto actions = reader(&read_actions_arguments_from_value);
    const auto observe = reader(&read_observe_arguments_from_value);
    const auto invoke = reader(&read_invoke_arguments_from_value);
    // The form expected when the two optional members are left out: they are written as null
    // instead of being omitted. Object input, array input and an explicit null for
    // expected_revision must all lead to this same text.
    const std::string invoked =
        R"({"connection_id":"c","action_name":"a","definition_revision":1,"arguments":{},)"
        R"("expected_revision":null,"idempotency_key":null})";
    // The order of examination shows when an input has two faults. Keys are taken in sorted order,
    // not as written: {"b":1,"a":2} reports `a`. With `a` beside a bad connection_id the unknown
    // key comes first, but with `zz` the wrong type of connection_id does, since it sorts before
    // `zz`. Missing members are looked for in declared order, so an input without connection_id
    // and action_name reports connection_id.
    for (const auto& c : {
             // Observe fills in after_revision 0 and limit 64 when they are absent, and in an
             // array from the end only: ["c",5] sets after_revision and keeps limit 64. A default
             // does not stand in for null, so a null after_revision is a type error. Invoke needs
             // its first four members, hence an array of four is read and one of three fails,
             // though the message counts all 6. Its `arguments` may be null but must be present.
             Case{connections, "{}", "{}"},
             Case{connections, "[]", "{}"},
             Case{connections, R"({"b":1,"a":2})", "unknown field `a`, there are no fields"},
             Case{connections, "[1]", "invalid length 1, expected fewer elements in array"},
             Case{connections, "null", "invalid type: null, expected struct ConnectionsArguments"},
             Case{actions, R"({"connection_id":"c"})", R"({"connection_id":"c"})"},
             Case{actions, "[]", "invalid length 0, expected struct ActionsArguments with 1 element"},
             Case{actions, R"({"Connection_id":"c"})", "unknown field `Connection_id`, expected `connection_id`"},
             Case{observe, R"({"connection_id":"c"})", R"({"connection_id":"c","after_revision":0,"limit":64})"},
             Case{observe, R"({"connection_id":"c","after_revision":null})",
                  "invalid type: null, expected u64"},
             Case{observe, R"({"connection_id":"c","limit":-1})", "invalid value: integer `-1`, expected usize"},
             Case{observe, R"(["c"])", R"({"connection_id":"c","after_revision":0,"limit":64})"},
             Case{observe, R"(["c",5])", R"({"connection_id":"c","after_revision":5,"limit":64})"},
             Case{observe, R"(["c",5,7])", R"({"connection_id":"c","after_revision":5,"limit":7})"},
             Case{observe, R"(["c",5,7,1])", "invalid length 4, expected fewer elements in array"},
             Case{observe, "[]", "invalid length 0, expected struct ObserveArguments with 3 elements"},
             Case{invoke, R"({"connection_id":"c","action_name":"a","definition_revision":1,"arguments":{}})", invoked},
             Case{invoke, R"(["c","a",1,{}])", invoked},
             Case{invoke, R"(["c","a",1,{},3])",
                  R"({"connection_id":"c","action_name":"a","definition_revision":1,"arguments":{},)"
                  R"("expected_revision":3,"idempotency_key":null})"},
             Case{invoke, R"(["c","a",1])", "invalid length 3, expected struct InvokeArguments with 6 elements"},
             Case{invoke,
                  R"({"connection_id":"c","action_name":"a","definition_revision":1,"arguments":{},"expected_revision":null})",
                  invoked},
             Case{invoke, R"({"connection_id":"c","action_name":"a","definition_revision":1.0,"arguments":{}})",
                  "invalid type: floating point `1.0`, expected u64"},
             Case{invoke, R"({"connection_id":"c","action_name":"a","definition_revision":1})",
                  "missing field `arguments`"},
             Case{invoke, R"({"connection_id":"c","action_name":"a","definition_revision":1,"arguments":null})",
                  R"({"connection_id":"c","action_name":"a","definition_revision":1,"arguments":null,)"
                  R"("expected_revision":null,"idempotency_key":null})"},
             Case{invoke, R"({"definition_revision":1,"arguments":{}})", "missing field `connection_id`"},
             Case{invoke, R"({"a":1,"connection_id":2})",
                  "unknown field `a`, expected one of `connection_id`, `action_name`, `definition_revision`, "
                  "`arguments`, `expected_revision`, `idempotency_key`"},
             Case{invoke, R"({"zz":1,"connection_id":2})", "invalid type: integer `2`, expected a string"},
         }) {
        SCOPED_TRACE(c.json);
        // The match is on the whole text, so a change in the wording of an error, in member order
        // or in a default fails here.
        EXPECT_EQ(c.read(test::parse_json(c.json)), c.result);
    }
}

}  // namespace
}  // namespace vantoril::applications
