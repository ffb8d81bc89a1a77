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

template <class T> Reader reader(Result<T> (*read)(json::Value)) {
    return [read](json::Value v) {
        auto r = read(std::move(v));
        return r ? json::write_to_text(*r, json::TextForm::Compact) : r.error();
    };
}

struct Case {
    Reader read;
    std::string json;
    std::string result;
};

TEST(SidecarResultRecords, ReadFromParsedValues) {
    const auto open = reader(&read_open_session_result_from_value);
    const auto actions = reader(&read_actions_result_from_value);
    const auto action = reader(&read_advertised_action_from_value);
    const auto observe = reader(&read_observe_result_from_value);
    const auto observation = reader(&read_application_observation_from_value);
    const auto invoke = reader(&read_invoke_result_from_value);
    const std::string paint =
        R"({"actionName":"paint","definitionRevision":1,"description":"d","semantics":"durable",)"
        R"("requiredCapability":"c","cancellable":false,"parametersSchema":null,"resultSchema":{}})";
    for (const auto& c : {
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
             Case{open, "null", "invalid type: null, expected struct OpenSessionResult"},
             Case{actions, R"({"sessionId":"a","generation":2,"actionRevision":3,"actions":[)" + paint + "]}",
                  R"({"sessionId":"a","generation":2,"actionRevision":3,"actions":[)" + paint + "]}"},
             Case{actions,
                  R"({"sessionId":"a","generation":2,"actionRevision":3,"actions":[)" + paint +
                      R"(,{"actionName":"x","definitionRevision":1,"description":"d","semantics":"durable","requiredCapability":"c","parametersSchema":null,"resultSchema":null}]})",
                  "missing field `cancellable`"},
             Case{action, R"(["paint",1,"d","durable","c",false,null,{}])", paint},
             Case{action, R"({"ActionName":"p"})",
                  "unknown field `ActionName`, expected one of `actionName`, `definitionRevision`, `description`, "
                  "`semantics`, `requiredCapability`, `cancellable`, `parametersSchema`, `resultSchema`"},
             Case{observe, R"({"sessionId":"a","generation":2,"currentRevision":5,"resyncRequired":false,"observations":[1,"x"]})",
                  R"({"sessionId":"a","generation":2,"currentRevision":5,"resyncRequired":false,"observations":[1,"x"]})"},
             Case{observe, R"(["a",2,5,false,[],1])", "invalid length 6, expected fewer elements in array"},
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
        SCOPED_TRACE(c.json);
        EXPECT_EQ(c.read(test::parse_json(c.json)), c.result);
    }
}

}  // namespace
}  // namespace vantoril::applications
