// The strict schema of a manager decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/text_reader.h"
#include "json/value.h"
#include "tools/decision_schema.h"

namespace vantoril::tools {
namespace {

// Keeps the order of the list, which the order-sensitive comparisons below rely on. The value must
// be an array of strings.
std::vector<std::string> names_of(const json::Value& list) {
    std::vector<std::string> out;
    for (const json::Value& v : list.as_array()) out.push_back(v.as_string());
    return out;
}

// Every object schema below `value`: closed, all members required, no bounds.
void check_strict(const json::Value& value, const std::string& where, int& objects, int& null_enums) {
    // The elements of an array, such as the forms under "anyOf", share the path of the array
    // itself, so a failure there names the list but not the element's position.
    if (value.is_array()) {
        for (const json::Value& v : value.as_array()) check_strict(v, where, objects, null_enums);
        return;
    }
    if (!value.is_object()) return;
    for (std::string_view bound :
         {"description", "minimum", "maximum", "minLength", "maxLength", "minItems", "maxItems"})
        EXPECT_EQ(value.find(bound), nullptr) << where << " carries " << bound;
    // Only a plain "object" type counts here. A nullable member whose type is a list, such as
    // ["string","null"], is not equal to it and skips this block.
    if (const json::Value* type = value.find("type"); type && *type == json::Value("object")) {
        ++objects;
        ASSERT_NE(value.find("properties"), nullptr) << where;
        EXPECT_EQ(*value.find("additionalProperties"), json::Value(false)) << where;
        std::vector<std::string> required = names_of(*value.find("required"));
        std::vector<std::string> properties;
        for (const auto& [key, v] : value.find("properties")->as_object()) properties.push_back(key);
        std::vector<std::string> sorted = required;
        // Only the copy is sorted: required may be listed in any order, while the properties are
        // taken in the order as_object yields them. A name listed twice in required fails too,
        // since the two lists then differ in length.
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, properties) << where;
        // The four are type, properties, additionalProperties and required, so any further keyword
        // on an object schema fails here.
        EXPECT_EQ(value.as_object().size(), 4u) << where;
    }
    if (const json::Value* e = value.find("enum"))
        for (const json::Value& v : e->as_array()) null_enums += v.is_null();
    // The path grows by one step for each key, from "" to "/properties/commands", then
    // "/properties/commands/items" and "/properties/commands/items/anyOf".
    for (const auto& [key, v] : value.as_object()) {
        if (key != "properties") {
            check_strict(v, where + "/" + key, objects, null_enums);
            continue;
        }
        // A map of member names to schemas: a member may be called "description".
        for (const auto& [name, member] : v.as_object())
            check_strict(member, where + "/properties/" + name, objects, null_enums);
    }
}

TEST(DecisionSchema, EveryObjectIsClosedAndRequiresAllItsMembers) {
    const json::Value schema = build_decision_input_schema();
    int objects = 0;
    int null_enums = 0;
    check_strict(schema, "", objects, null_enums);
    EXPECT_EQ(objects, 1 + 12 + 2);  // the envelope, the forms, the evidence and waiver items
    EXPECT_EQ(null_enums, 1);        // only the plan link's requirement
    EXPECT_EQ(names_of(*schema.find("required")),
              (std::vector<std::string>{"version", "decision_id", "role_revision", "summary", "commands", "next"}));
    // Compared as a whole value, so an extra keyword beside enum and type would fail as well.
    EXPECT_EQ(*schema.find("properties")->find("version"),
              *json::parse(R"({"enum":[1],"type":"integer"})"));
    EXPECT_EQ(*schema.find("properties")->find("next")->find("enum"), json::Value(json::Array{"wait", "request_review"}));
    // The single member is the "anyOf" list of forms; the item schema has no type or other keyword
    // beside it.
    EXPECT_EQ(schema.find("properties")->find("commands")->find("items")->as_object().size(), 1u);
    // Fresh each call.
    EXPECT_EQ(build_decision_input_schema(), schema);
}

TEST(DecisionSchema, FormsListTheirMembersInOrderWithIdAndOpLast) {
    const json::Value schema = build_decision_input_schema();
    // A reference into schema, which has to stay alive for the rest of the test.
    const auto& forms = schema.find("properties")->find("commands")->find("items")->find("anyOf")->as_array();
    const struct {
        std::string op;
        std::vector<std::string> members;
    } cases[] = {
        {"create_task",
         {"title", "description", "acceptance_criteria", "group_id", "reviewer_id", "parent_task_id",
          "expected_parent_revision", "dependencies"}},
        {"assign_task", {"task_id", "expected_task_revision", "agent_id"}},
        {"launch_worker", {"template_id", "group_id", "display_name", "task_id"}},
        {"send_message",
         {"target_agent_id", "related_task_id", "text", "causal_chain_id", "hop_count", "reply_to_delivery_id"}},
        {"submit_result", {"task_id", "attempt", "expected_task_revision", "summary", "evidence"}},
        {"review_result", {"task_id", "expected_task_revision", "accept", "rationale"}},
        {"request_help", {"task_id", "reason"}},
        {"cancel_task", {"task_id", "expected_task_revision", "reason", "recorded_at"}},
        {"amend_task",
         {"task_id", "expected_task_revision", "description", "acceptance_criteria", "reason", "recorded_at"}},
        {"task_lifecycle", {"action", "task_id", "expected_task_revision", "reason", "recorded_at"}},
        {"plan_link",
         {"action", "task_id", "expected_task_revision", "name", "role", "requirement", "expected_content_revision",
          "expected_metadata_revision", "recorded_at"}},
        {"plan_status",
         {"action", "workspace_id", "name", "expected_content_revision", "expected_metadata_revision", "note", "reason",
          "waivers", "owner_group_id", "recorded_at"}},
    };
    // Fatal on a mismatch, because the loop indexes cases by the position of the form and would
    // read past its end if there were more forms than cases.
    ASSERT_EQ(forms.size(), std::size(cases));
    for (std::size_t i = 0; i < forms.size(); ++i) {
        // For assign_task the wanted list becomes task_id, expected_task_revision, agent_id, id,
        // op. Unlike check_strict, this comparison depends on order.
        std::vector<std::string> want = cases[i].members;
        want.push_back("id");
        want.push_back("op");
        EXPECT_EQ(names_of(*forms[i].find("required")), want) << cases[i].op;
        EXPECT_EQ(*forms[i].find("properties")->find("op")->find("enum"), json::Value(json::Array{cases[i].op}));
        EXPECT_EQ(*forms[i].find("properties")->find("id"), *json::parse(R"({"type":"string"})"));
    }
    // The fixed indexes from here on follow the order of cases: 0 is create_task, 4 submit_result,
    // 8 amend_task, 9 task_lifecycle, 10 plan_link and 11 plan_status. Reordering the forms means
    // changing both.
    const json::Value* props = &*forms[9].find("properties");
    EXPECT_EQ(*props->find("action")->find("enum"), json::Value(json::Array{"reopen"}));
    const json::Value* requirement = forms[10].find("properties")->find("requirement");
    // Since all members are required, a value that may be left out is sent as null, and the type
    // has to allow that. Where there is also an enum, null must be listed in it too, or the two
    // keywords together would still refuse it.
    EXPECT_EQ(*requirement->find("type"), json::Value(json::Array{"string", "null"}));
    EXPECT_EQ(*requirement->find("enum"), json::Value(json::Array{"required", "supporting", nullptr}));
    EXPECT_EQ(*forms[0].find("properties")->find("reviewer_id")->find("type"), json::Value(json::Array{"integer", "null"}));
    EXPECT_EQ(*forms[8].find("properties")->find("description")->find("type"), json::Value(json::Array{"string", "null"}));

    const json::Value& evidence = *forms[4].find("properties")->find("evidence")->find("items");
    EXPECT_EQ(names_of(*evidence.find("required")), (std::vector<std::string>{"label", "reference", "verified"}));
    // With false as the sole enum value, evidence marked as verified does not match the schema.
    EXPECT_EQ(*evidence.find("properties")->find("verified"),
              *json::parse(R"({"enum":[false],"type":"boolean"})"));
    const json::Value& waiver = *forms[11].find("properties")->find("waivers")->find("items");
    EXPECT_EQ(names_of(*waiver.find("required")),
              (std::vector<std::string>{"task_id", "role", "reason", "actor", "recorded_at"}));
    EXPECT_EQ(*waiver.find("properties")->find("role")->find("enum"),
              json::Value(json::Array{"implementation_spec", "deliverable", "evidence"}));
}

}  // namespace
}  // namespace vantoril::tools
