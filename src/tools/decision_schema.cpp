/*
 * Builds the JSON Schema that a decision must match: a versioned object whose commands array holds
 * any mix of twelve command forms. Small helpers produce the leaf types, closed_object_schema
 * turns a member list into a strict object, and command_form_schema adds the members shared by the
 * command forms before passing the list on. The builder makes the nested item schemas first, then
 * collects the forms, and finally moves them into the anyOf of the outer object. Nothing is kept
 * between calls, so each call builds a new value.
 */
#include "tools/decision_schema.h"

#include <string_view>
#include <utility>
#include <vector>

#include "tools/schema_build.h"

namespace vantoril::tools {
namespace {

using schema::typed;
using Members = std::vector<std::pair<std::string_view, json::Value>>;

json::Value text() { return typed("string"); }
json::Value integer() { return typed("integer"); }
json::Value boolean() { return typed("boolean"); }
// Closed objects require every key, so an optional number is sent as an explicit null; leaving the
// key out does not match.
json::Value integer_or_null() { return schema::object({{"type", schema::strings({"integer", "null"})}}); }
json::Value text_or_null() { return schema::object({{"type", schema::strings({"string", "null"})}}); }
json::Value list_of(json::Value items) { return typed("array", {{"items", std::move(items)}}); }
json::Value one_of(std::initializer_list<std::string_view> values) {
    return typed("string", {{"enum", schema::strings(values)}});
}

// Puts each member in both properties and required, and refuses unlisted keys. Adding a member to
// a list therefore makes it mandatory at once: input without it stops matching. Names must be
// unique within a list, since a repeated one would appear twice in required.
json::Value closed_object_schema(const Members& members) {
    json::Object properties;
    json::Array required;
    for (const auto& [name, value] : members) {
        properties.set(std::string(name), value);
        required.emplace_back(name);
    }
    json::Object o;
    o.set("type", "object");
    o.set("properties", std::move(properties));
    o.set("required", std::move(required));
    o.set("additionalProperties", false);
    return o;
}

// Takes the list by value so that it can append to its own copy. The one-value enum on op ties a
// form to its command: {"op": "assign_task"} can match only the assign_task branch of the anyOf.
// Callers must not list id or op themselves.
json::Value command_form_schema(std::string_view op, Members members) {
    members.emplace_back("id", text());
    members.emplace_back("op", one_of({op}));
    return closed_object_schema(members);
}

json::Value plan_role() { return one_of({"implementation_spec", "deliverable", "evidence"}); }

}  // namespace

json::Value build_decision_input_schema() {
    // The enum for verified holds only false, so an evidence entry that claims true does not
    // match.
    json::Value evidence_item = closed_object_schema({
        {"label", text()},
        {"reference", text()},
        {"verified", typed("boolean", {{"enum", json::Array{json::Value(false)}}})},
    });
    json::Value waiver_item = closed_object_schema({
        {"task_id", integer()},
        {"role", plan_role()},
        {"reason", text()},
        {"actor", text()},
        {"recorded_at", integer()},
    });
    json::Array forms;
    // The parent id and its expected revision are nullable separately; the schema does not require
    // them to be null together.
    forms.push_back(command_form_schema("create_task", {
        {"title", text()},
        {"description", text()},
        {"acceptance_criteria", text()},
        {"group_id", integer()},
        {"reviewer_id", integer_or_null()},
        {"parent_task_id", integer_or_null()},
        {"expected_parent_revision", integer_or_null()},
        {"dependencies", list_of(integer())},
    }));
    forms.push_back(command_form_schema("assign_task", {
        {"task_id", integer()},
        {"expected_task_revision", integer()},
        {"agent_id", integer()},
    }));
    forms.push_back(command_form_schema("launch_worker", {
        {"template_id", integer()},
        {"group_id", integer()},
        {"display_name", text()},
        {"task_id", integer_or_null()},
    }));
    forms.push_back(command_form_schema("send_message", {
        {"target_agent_id", integer()},
        {"related_task_id", integer_or_null()},
        {"text", text()},
        {"causal_chain_id", text()},
        {"hop_count", integer()},
        {"reply_to_delivery_id", integer_or_null()},
    }));
    forms.push_back(command_form_schema("submit_result", {
        {"task_id", integer()},
        {"attempt", integer()},
        {"expected_task_revision", integer()},
        {"summary", text()},
        {"evidence", list_of(evidence_item)},
    }));
    forms.push_back(command_form_schema("review_result", {
        {"task_id", integer()},
        {"expected_task_revision", integer()},
        {"accept", boolean()},
        {"rationale", text()},
    }));
    forms.push_back(command_form_schema("request_help", {
        {"task_id", integer()},
        {"reason", text()},
    }));
    forms.push_back(command_form_schema("cancel_task", {
        {"task_id", integer()},
        {"expected_task_revision", integer()},
        {"reason", text()},
        {"recorded_at", integer()},
    }));
    // Null is accepted for either text, but both keys must be present. Both being null also
    // matches.
    forms.push_back(command_form_schema("amend_task", {
        {"task_id", integer()},
        {"expected_task_revision", integer()},
        {"description", text_or_null()},
        {"acceptance_criteria", text_or_null()},
        {"reason", text()},
        {"recorded_at", integer()},
    }));
    forms.push_back(command_form_schema("task_lifecycle", {
        {"action", one_of({"reopen"})},
        {"task_id", integer()},
        {"expected_task_revision", integer()},
        {"reason", text()},
        {"recorded_at", integer()},
    }));
    // The enum for requirement must list null besides the two words, because a value has to
    // satisfy type and enum together; with null in the type alone, null would be refused.
    forms.push_back(command_form_schema("plan_link", {
        {"action", one_of({"add", "remove", "set_requirement"})},
        {"task_id", integer()},
        {"expected_task_revision", integer()},
        {"name", text()},
        {"role", plan_role()},
        {"requirement", schema::object({{"type", schema::strings({"string", "null"})},
                                        {"enum", json::Array{"required", "supporting", nullptr}}})},
        {"expected_content_revision", text()},
        {"expected_metadata_revision", integer()},
        {"recorded_at", integer()},
    }));
    // One form serves all three actions, so each carries the full set of members. A complete
    // action, for example, still sends owner_group_id, which may be null, and waivers, which may
    // be an empty array.
    forms.push_back(command_form_schema("plan_status", {
        {"action", one_of({"complete", "reopen", "set_owner"})},
        {"workspace_id", integer()},
        {"name", text()},
        {"expected_content_revision", text()},
        {"expected_metadata_revision", integer()},
        {"note", text()},
        {"reason", text()},
        {"waivers", list_of(waiver_item)},
        {"owner_group_id", integer_or_null()},
        {"recorded_at", integer()},
    }));
    // Only version 1 matches. The commands array has no minimum length, so a decision with no
    // commands is valid, but next must still be one of its two words.
    return closed_object_schema({
        {"version", typed("integer", {{"enum", json::Array{json::Value(1)}}})},
        {"decision_id", text()},
        {"role_revision", integer()},
        {"summary", text()},
        {"commands", typed("array", {{"items", schema::object({{"anyOf", std::move(forms)}})}})},
        {"next", one_of({"wait", "request_review"})},
    });
}

}  // namespace vantoril::tools
