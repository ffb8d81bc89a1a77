/*
 * Defines the built-in tools: functions that build each tool's input schema, and one table whose
 * rows tie a name to its callers, authority, description, schema function and read or request ID
 * rules. The table is built on first use and shared by the listings here and by request ID
 * derivation. Listings are drawn from it by caller kind, and the Codex list then gains the image
 * tools that the table offers only to other callers. Since the objects are mostly closed, an
 * argument has to be named in its schema to be accepted.
 */
#include "tools/tool_catalogue.h"

#include <utility>

#include "providers/provider_table.h"
#include "tools/decision_schema.h"
#include "tools/schema_build.h"
#include "tools/tool_descriptions.h"

namespace vantoril::tools {
namespace {

using schema::closed_object;
using schema::object;
using schema::strings;
using schema::typed;

json::Value text_schema(std::initializer_list<schema::Member> extra = {}) { return typed("string", extra); }
// Sets a lower bound only, so large values pass the schema and have to be limited where they are
// used.
json::Value integer_min(std::uint64_t minimum) { return typed("integer", {{"minimum", minimum}}); }
// Takes the schema by value, so a shared fragment can be described differently at each use. It
// must be a JSON object, because the text is set as one of its keys.
json::Value described(json::Value schema, std::string_view description) {
    schema.as_object().set("description", description);
    return schema;
}

// No property is required, so {} is a valid call. Both next_offset and nextOffset are listed
// because a closed object would refuse whichever spelling was left out.
json::Value inspect_schema() {
    // One entry of the records array. Only the section is needed; a caller without cursors must
    // omit records altogether, since an empty array breaks its minItems of 1.
    json::Value record_cursor = closed_object(
        {
            {"section", text_schema()},
            {"id", integer_min(0)},
            {"record_revision", text_schema()},
            {"offset", integer_min(0)},
        },
        {"section"});
    return closed_object(
        {
            {"view", text_schema({{"enum", strings({"control_center"})}})},
            {"since_revision", text_schema()},
            {"records", typed("array", {{"minItems", 1}, {"maxItems", 64}, {"items", std::move(record_cursor)}})},
            {"section", text_schema()},
            {"correlation_id",
             described(text_schema({{"maxLength", 128}}),
                       "With section=deliveries, return the exact message exchange sharing this structured "
                       "correlation ID.")},
            {"id", integer_min(0)},
            {"offset", integer_min(0)},
            {"next_offset", integer_min(0)},
            {"nextOffset", integer_min(0)},
            {"limit", integer_min(0)},
            {"revision", text_schema()},
        },
        {});
}

// The launch tool's provider names, in the stored kinds' order.
json::Value launch_provider_names() {
    // Read from the provider table rather than written out here, so the enum follows
    // stored_provider_order when a provider is added or moved.
    json::Array names;
    for (providers::ProviderCli kind : providers::stored_provider_order)
        names.emplace_back(std::string(providers::provider_info(kind).manager_kind));
    return json::Value(std::move(names));
}

// The schema bounds count to 1 through 15 but cannot tie it to room_manager: count 3 with
// room_manager true fits the schema, and the rule that it must be 1 stands only in the
// description. A revision of 0 has a meaning of its own, no manager yet, which is why its minimum
// is 0.
json::Value launch_schema() {
    return closed_object(
        {
            {"room", text_schema()},
            {"provider", text_schema({{"enum", launch_provider_names()}})},
            {"prompt", text_schema()},
            {"name", text_schema()},
            {"model", text_schema()},
            {"count", typed("integer", {{"minimum", 1}, {"maximum", 15}})},
            {"room_manager", described(typed("boolean"),
                                       "Assign actual room-manager role before delivering its objective. "
                                       "Workspace managers only; count must be 1.")},
            {"expected_manager_revision",
             described(integer_min(0),
                       "For room_manager: current role_revision from inspect, or 0 for no manager. Replacement "
                       "transfers reviews.")},
            {"reasoning_effort",
             described(text_schema(),
                       "Exact provider-advertised effort value. Unsupported values block the initial prompt with an "
                       "explicit error.")},
        },
        {"room", "provider", "prompt"});
}

// reply_to_delivery_id starts at 1, so a message that answers nothing omits it instead of sending
// 0. In JSON Schema maxLength counts characters, so 16,384 characters of non-ASCII text can take
// more bytes than that.
json::Value message_schema() {
    return closed_object(
        {
            {"agent", text_schema()},
            {"text", text_schema({{"maxLength", 16384}})},
            {"correlation_id", described(text_schema({{"maxLength", 128}}),
                                         "Optional opaque exchange identity; replies must match their parent.")},
            {"reply_to_delivery_id",
             described(integer_min(1),
                       "Optional prior message Delivery ID being answered; this records reply linkage, not "
                       "comprehension.")},
        },
        {"agent", "text"});
}

// The decision's command forms without `id`.
json::Value task_schema() {
    // Depends on the decision schema keeping the path properties, commands, items, anyOf; each
    // step is dereferenced at once, so a change of shape there has to be matched here. The forms
    // are copied into a local array and edited there.
    json::Value decision = build_decision_input_schema();
    json::Array forms = decision.find("properties")->find("commands")->find("items")->find("anyOf")->as_array();
    for (auto& form : forms) {
        // The ID has to leave both places. If it stayed in required after its property was gone, a
        // closed form could not be satisfied by any command.
        if (auto* properties = form.as_object().find("properties"); properties && properties->is_object())
            properties->as_object().erase("id");
        if (auto* required = form.as_object().find("required"); required && required->is_array()) {
            // The list is rebuilt in its old order without the one name: ["id","x"] becomes ["x"].
            // Entries of another type are carried over as they are.
            json::Array kept;
            for (auto& name : required->as_array())
                if (!(name.is_string() && name.as_string() == "id")) kept.push_back(std::move(name));
            *required = std::move(kept);
        }
    }
    // The forms sit under a single command property because the tool takes one command per call,
    // where the decision takes an array of them.
    return closed_object({{"command", object({{"anyOf", std::move(forms)}})}}, {"command"});
}

// The five operations share one shape, so the schema cannot say that assign needs an agent or
// configure a policy. Only the operation, the room and the expected revision are enforced for all
// of them.
json::Value manager_schema() {
    return closed_object(
        {
            {"operation", text_schema({{"enum", strings({"assign", "remove", "pause", "resume", "configure"})}})},
            {"room", text_schema()},
            {"expected_revision", integer_min(0)},
            {"agent", text_schema()},
            {"policy", described(typed("object"),
                                 "For configure: complete existing ManagerPolicy returned by inspect, with changes. "
                                 "Includes instructions, mode, objective and scheduling/budgets.")},
        },
        {"operation", "room", "expected_revision"});
}

// Required fields stop at the operation and the revision, since set_roles and the link operations
// use different properties. The revision is non-empty text here, whereas the manager tool takes an
// integer.
json::Value collaboration_schema() {
    // Returns a new array on each call, which lets role_or_null append null to its copy without
    // changing the enum of the roles property. There are eight names, so uniqueItems with maxItems
    // 8 still admits the complete set; a ninth role would need a higher limit.
    auto roles = [] {
        return strings({"orchestrator", "planner", "builder", "writer", "reviewer", "explorer", "watcher", "advisor"});
    };
    auto agent = [] {
        return described(text_schema({{"minLength", 1}}), "Exact display name of one active agent in this manager's scope.");
    };
    // Null has to appear in both keywords. A value must satisfy type and enum together, so leaving
    // it out of either one would refuse null.
    auto role_or_null = [&] {
        json::Value values = roles();
        values.as_array().emplace_back(nullptr);
        return object({{"type", strings({"string", "null"})}, {"enum", std::move(values)}});
    };
    return closed_object(
        {
            {"operation", text_schema({{"enum", strings({"set_roles", "add_link", "remove_link"})}})},
            {"agent", agent()},
            {"roles", typed("array", {{"uniqueItems", true}, {"maxItems", 8}, {"items", text_schema({{"enum", roles()}})}})},
            {"from_agent", agent()},
            {"to_agent", agent()},
            {"kind", text_schema({{"enum", strings({"collaborate", "handoff"})}})},
            {"from_role", role_or_null()},
            {"to_role", role_or_null()},
            {"label", text_schema({{"maxLength", 100}})},
            {"expected_revision", text_schema({{"minLength", 1}})},
        },
        {"operation", "expected_revision"});
}

// All four texts are required and must hold 1 to 1,024 characters, so the source room is named
// explicitly and a move without a reason does not fit.
json::Value move_agent_schema() {
    auto bounded = [] { return text_schema({{"minLength", 1}, {"maxLength", 1024}}); };
    return closed_object({{"agent", bounded()}, {"from_room", bounded()}, {"room", bounded()}, {"reason", bounded()}},
                         {"agent", "from_room", "room", "reason"});
}

// The reason is required but has no minLength, so an empty string passes the schema here, unlike
// in the move tool.
json::Value agent_schema() {
    return closed_object(
        {
            {"operation", text_schema({{"enum", strings({"stop", "interrupt"})}})},
            {"agent", described(text_schema(), "Display name of exactly one live agent in this workspace.")},
            {"reason", described(text_schema({{"maxLength", 1024}}), "Durable reason recorded with the action.")},
        },
        {"operation", "agent", "reason"});
}

// Only call_id is required; the remaining properties narrow or page the lookup. A limit of 0 is
// valid by the schema, so the reader has to give it a meaning.
json::Value result_schema() {
    return closed_object(
        {
            {"call_id", text_schema({{"maxLength", 128}})},
            {"namespace", described(text_schema(),
                                    "Optional prior namespace from a receipt ID; must belong to this calling agent.")},
            {"offset", integer_min(0)},
            {"limit", integer_min(0)},
            {"revision", text_schema()},
        },
        {"call_id"});
}

// Task ID and task revision start at 1 and are both required, so a call always names the exact
// revision it expects to change. The title is optional for either action.
json::Value task_field_schema() {
    return closed_object(
        {
            {"action", text_schema({{"enum", strings({"move_to_plan", "reinline"})}})},
            {"task_id", integer_min(1)},
            {"expected_task_revision", integer_min(1)},
            {"field", text_schema({{"enum", strings({"description", "acceptance_criteria"})}})},
            {"title", text_schema()},
        },
        {"action", "task_id", "expected_task_revision", "field"});
}

// Needs that depend on the operation are told in the descriptions, not enforced: an append without
// expected_revision fits this schema. With content held to 8,192 characters per call, a longer
// document takes a write followed by appends.
json::Value plan_schema() {
    return closed_object(
        {
            {"operation",
             text_schema({{"enum", strings({"list", "read", "write", "append", "status", "links"})}})},
            {"name", described(text_schema(), "Existing plan name from list, lowercase letters, digits and hyphens.")},
            {"title", described(text_schema(),
                                "For write only: human title of a NEW plan; the file name is derived from it.")},
            {"content", described(text_schema({{"maxLength", 8192}}),
                                  "For write: the whole document. For append: the block to add.")},
            {"expected_revision",
             described(text_schema(),
                       "Revision the caller believes is current. Required for append; required to replace an "
                       "existing plan.")},
            {"offset", described(integer_min(0), "For read: byte offset, always a value returned as next_offset or 0.")},
            {"limit", described(integer_min(0),
                                "For read: maximum bytes; clamped to a whole-character chunk that always makes "
                                "progress.")},
        },
        {"operation"});
}

// With no properties and nothing required, {} is the only object that fits; closed_object leaves
// the required keyword out.
json::Value workspace_schema() { return closed_object({}, {}); }

// One flat shape serves all ten operations, so only the operation is required. Two properties are
// deliberately open: env takes any variable name as long as its value is text of up to 4,096
// characters, and arguments takes any object, as its shape belongs to the plugin tool being
// called.
json::Value plugin_schema() {
    return closed_object(
        {
            {"operation", text_schema({{"enum", strings({"list", "scan", "register", "update", "remove", "check",
                                                         "call", "navigate", "eval", "page_text"})}})},
            {"name", text_schema({{"maxLength", 32}})},
            {"command", text_schema({{"maxLength", 4096}})},
            {"args", typed("array", {{"maxItems", 64}, {"items", text_schema({{"maxLength", 4096}})}})},
            {"env", typed("object", {{"additionalProperties", text_schema({{"maxLength", 4096}})}})},
            {"panel", described(typed("boolean"), "Show the plugin as a workspace tab (needs the polvane_panel tool).")},
            {"private",
             described(typed("boolean"),
                       "register/update: give every agent its own copy of the plugin instead of the one process "
                       "Quarryden keeps for the tab and all agents (default false). Shared plugins' tools are "
                       "offered to new agents by their own names, prefixed with the plugin name only when two "
                       "plugins clash.")},
            {"enabled", typed("boolean")},
            {"url", described(text_schema({{"maxLength", 4096}}),
                              "register/update: make this a web page tab at this address; navigate: the address to "
                              "open in the page tab.")},
            {"tool", text_schema({{"maxLength", 256}})},
            {"arguments", typed("object")},
            {"script", described(text_schema({{"maxLength", 65536}}),
                                 "eval: JavaScript to run in the page tab; its result is returned as JSON.")},
        },
        {"operation"});
}

// Report fields shared by both forms.
json::Value step_object() {
    return closed_object({{"label", text_schema({{"minLength", 1}, {"maxLength", 120}})}}, {"label"});
}
// Equal minLength and maxLength fix the revision at exactly 16 characters. The revision may be
// left out, but an empty or shortened one is refused.
json::Value plan_link_object() {
    return closed_object({{"name", text_schema()}, {"expected_revision", text_schema({{"minLength", 16}, {"maxLength", 16}})}},
                         {"name"});
}
json::Value evidence_object() {
    return closed_object({{"label", text_schema({{"maxLength", 256}})}, {"reference", text_schema({{"maxLength", 4096}})}},
                         {"label", "reference"});
}
// Used by both report schemas, so the range of 1 to 16 steps cannot drift apart between them.
json::Value steps_schema() {
    return typed("array", {{"minItems", 1}, {"maxItems", 16}, {"items", step_object()}});
}
// Has no minItems, so an empty evidence list is valid.
json::Value evidence_schema() { return typed("array", {{"maxItems", 128}, {"items", evidence_object()}}); }
json::Value step_state_schema() {
    return text_schema({{"enum", strings({"not_started", "in_progress", "done", "failed", "skipped"})}});
}
// Pins the operation to one word. As each report form requires its operation, a call can match
// only the form that carries its own word.
json::Value const_operation(std::string_view word) { return object({{"const", word}}); }

}  // namespace

// Gives each operation its own closed form, so the schema itself enforces which fields go
// together. A submit without an attempt matches no form, and neither does a submit that carries a
// step_index. A property added to a form here also belongs in build_flat_report_input_schema,
// which repeats the fields for the MCP listing.
json::Value build_report_input_schema() {
    json::Array variants;
    variants.push_back(closed_object(
        {
            {"operation", const_operation("declare_steps")},
            {"task_id", integer_min(1)},
            {"attempt", integer_min(1)},
            {"expected_task_revision", integer_min(1)},
            {"steps", steps_schema()},
            {"implementation_plan",
             described(plan_link_object(),
                       "Plan file to link. Supply expected_revision from quarryden_plan when available; omit it only "
                       "after writing plans/<name>.md with ordinary file tools, and Quarryden will re-read and pin the "
                       "exact current file.")},
        },
        {"operation", "task_id", "attempt", "expected_task_revision", "steps"}));
    // The only form that can do without task and revision:
    // {"operation":"update_step","step_index":0,"state":"done"} is complete. The schema sets no
    // upper bound on step_index, because it cannot know how many steps were declared.
    variants.push_back(closed_object(
        {
            {"operation", const_operation("update_step")},
            {"task_id", described(integer_min(1),
                                  "Optional. Omit it: the engine resolves your current assignment. Required only if you "
                                  "hold more than one reportable assignment.")},
            {"attempt", described(integer_min(1), "Optional. Inferred from your current assignment when omitted.")},
            {"expected_task_revision",
             described(integer_min(1),
                       "Optional for a progress checkpoint. Supply it to fence strictly; omitting it avoids reading state "
                       "first. submit still requires it.")},
            {"step_index", integer_min(0)},
            {"state", step_state_schema()},
        },
        {"operation", "step_index", "state"}));
    variants.push_back(closed_object(
        {
            {"operation", const_operation("submit")},
            {"task_id", integer_min(1)},
            {"attempt", integer_min(1)},
            {"expected_task_revision", integer_min(1)},
            {"summary", text_schema({{"maxLength", 65536}})},
            {"evidence", evidence_schema()},
        },
        {"operation", "task_id", "attempt", "expected_task_revision", "summary"}));
    // Both revisions are required here: the task revision of the review as an integer from 1, and
    // the feedback revision as a text of exactly 16 characters.
    variants.push_back(closed_object(
        {
            {"operation", const_operation("read_feedback")},
            {"task_id", integer_min(1)},
            {"review_task_revision", integer_min(1)},
            {"expected_feedback_revision", text_schema({{"minLength", 16}, {"maxLength", 16}})},
            {"offset", integer_min(0)},
            {"limit", integer_min(0)},
        },
        {"operation", "task_id", "review_task_revision", "expected_feedback_revision"}));
    return object({{"anyOf", std::move(variants)}});
}

// Merges the four forms into one plain object, which leaves only the operation required.
// {"operation":"submit"} therefore fits this schema though it fits none of the forms in
// build_report_input_schema, and the descriptions have to carry the conditions instead. The enum
// must list the same words as the const values there.
json::Value build_flat_report_input_schema() {
    return closed_object(
        {
            {"operation",
             described(text_schema({{"enum", strings({"declare_steps", "update_step", "submit", "read_feedback"})}}),
                       "Operation determines which remaining fields are required; invalid combinations are refused "
                       "without effect.")},
            {"task_id",
             described(integer_min(1), "Required except when update_step can unambiguously infer the current assignment.")},
            {"attempt", described(integer_min(1),
                                  "Required by declare_steps and submit; optional for update_step when inferred from the "
                                  "current assignment.")},
            {"expected_task_revision",
             described(integer_min(1),
                       "Required by declare_steps and submit; optional for update_step progress checkpoints.")},
            {"steps", described(steps_schema(), "Required by declare_steps.")},
            {"implementation_plan",
             described(plan_link_object(),
                       "For declare_steps: plan file to link. Supply expected_revision from quarryden_plan when "
                       "available; omit it only after writing plans/<name>.md with ordinary file tools, and Quarryden "
                       "re-reads and pins the exact current file.")},
            {"step_index", described(integer_min(0), "Required by update_step.")},
            {"state", described(step_state_schema(), "Required by update_step.")},
            {"summary", described(text_schema({{"maxLength", 65536}}), "Required by submit.")},
            {"evidence", evidence_schema()},
            {"review_task_revision", described(integer_min(1), "Required by read_feedback.")},
            {"expected_feedback_revision",
             described(text_schema({{"minLength", 16}, {"maxLength", 16}}), "Required by read_feedback.")},
            {"offset", integer_min(0)},
            {"limit", integer_min(0)},
        },
        {"operation"});
}

namespace {

// Shared by the three application tools that take a connection, so they accept the same range of 1
// to 128 characters.
json::Value connection_id_schema() { return text_schema({{"minLength", 1}, {"maxLength", 128}}); }

// In JSON Schema a default is only a note to the caller and fills nothing in. The code that reads
// the image has to apply 1600 itself when max_dimension is missing.
json::Value read_image_schema() {
    return closed_object(
        {
            {"path", described(text_schema({{"minLength", 1}, {"maxLength", 4096}}),
                               "Workspace-relative or absolute local image path.")},
            {"max_dimension", described(typed("integer", {{"minimum", 256}, {"maximum", 2048}, {"default", 1600}}),
                                        "Maximum output width or height; small images are never enlarged.")},
        },
        {"path"});
}

// The agents' four application tools, in their listed order. They are rows
// like the others, so the dispatch routes them by the same table.
std::vector<AgentTool> application_tool_definitions() {
    // Sessions and plugins are left out of the callers, so these tools are offered to agents
    // alone. All four rows use PerCall; without keyed_by, as in the first three, two identical
    // calls get different request IDs.
    const ToolCallers agents = {ToolCaller::Agent, ToolCaller::CodexAgent};
    return {
        {.name = "application_connections", .callers = agents,
         .description = "List application connections visible to the trusted caller.",
         .input_schema = [] { return closed_object({}, {}); }, .request_ids = RequestIds::PerCall},
        {.name = "application_actions", .callers = agents,
         .description = "Open or reuse the caller's application session and list exact advertised actions.",
         .input_schema = [] { return closed_object({{"connection_id", connection_id_schema()}}, {"connection_id"}); },
         .request_ids = RequestIds::PerCall},
        {.name = "application_observe", .callers = agents,
         .description = "Read bounded caller-scoped application observations.",
         .input_schema =
             [] {
                 // The limit runs from 1 to 64, and after_revision may be 0, so a caller can start
                 // before the first revision.
                 return closed_object({{"connection_id", connection_id_schema()},
                                       {"after_revision", integer_min(0)},
                                       {"limit", typed("integer", {{"minimum", 1}, {"maximum", 64}})}},
                                      {"connection_id"});
             },
         .request_ids = RequestIds::PerCall},
        {.name = "application_invoke", .callers = agents,
         .description = "Invoke one exact advertised action revision for the trusted caller.",
         .input_schema =
             [] {
                 // The arguments stay an open object because their shape depends on the action. A
                 // non-null idempotency_key or expected_revision makes derive_tool_request_id
                 // return the stable ID, so a repeat of the same call keeps it; an
                 // expected_revision of 0 counts too. With neither, each call gets an ID of its
                 // own.
                 return closed_object({{"connection_id", connection_id_schema()},
                                       {"action_name", text_schema({{"minLength", 1}, {"maxLength", 128}})},
                                       {"definition_revision", integer_min(1)},
                                       {"arguments", typed("object")},
                                       {"expected_revision", integer_min(0)},
                                       {"idempotency_key", text_schema({{"minLength", 1}, {"maxLength", 128}})}},
                                      {"connection_id", "action_name", "definition_revision", "arguments"});
             },
         .request_ids = RequestIds::PerCall, .keyed_by = {"idempotency_key", "expected_revision"}},
    };
}

// The rows in listing order. A tool without an authority needs no manager role.
ToolTable build_builtin_tool_table() {
    using enum ToolCaller;
    const ToolCallers agents = {Agent, CodexAgent};
    const ToolAuthority manager = ToolAuthority::Manager;
    // Fields that a row does not name keep the defaults of AgentTool, so a missing read_only or
    // manager_change is a choice too. Schemas are given as functions, not values. The report row
    // has two: the strict forms as its input_schema and the flat object as its mcp_input_schema.
    std::vector<AgentTool> tools = {
        {.name = "quarryden_inspect", .callers = agents, .authority = manager,
         .description = text::k_inspect, .input_schema = inspect_schema, .read_only = ReadOnly::Always},
        {.name = "quarryden_launch", .callers = agents, .authority = manager,
         .description = text::k_launch, .input_schema = launch_schema, .manager_change = true},
        {.name = "quarryden_message", .callers = agents, .authority = ToolAuthority::ManagerOrPeer,
         .description = text::k_message, .input_schema = message_schema, .manager_change = true},
        {.name = "quarryden_report", .callers = agents, .description = text::k_report,
         .input_schema = build_report_input_schema, .mcp_input_schema = build_flat_report_input_schema,
         .read_only = ReadOnly::Operations, .read_operations = {"read_feedback"},
         .failed_reads_leave_receipts = true},
        {.name = "quarryden_task", .callers = agents, .authority = ToolAuthority::ManagerOrReviewer,
         .description = text::k_task, .input_schema = task_schema, .manager_change = true},
        {.name = "quarryden_manager", .callers = agents, .authority = manager,
         .description = text::k_manager, .input_schema = manager_schema, .manager_change = true},
        {.name = "quarryden_collaboration", .callers = agents, .authority = manager,
         .description = text::k_collaboration, .input_schema = collaboration_schema},
        {.name = "quarryden_move_agent", .callers = agents, .authority = manager,
         .description = text::k_move_agent, .input_schema = move_agent_schema},
        {.name = "quarryden_agent", .callers = agents, .authority = manager,
         .description = text::k_agent, .input_schema = agent_schema},
        {.name = "quarryden_result", .callers = agents, .description = text::k_result,
         .input_schema = result_schema, .read_only = ReadOnly::Always},
        {.name = "quarryden_task_field", .callers = agents, .authority = manager,
         .description = text::k_task_field, .input_schema = task_field_schema},
        {.name = "quarryden_plan", .callers = agents, .description = text::k_plan,
         .input_schema = plan_schema, .read_only = ReadOnly::Operations,
         .read_operations = {"list", "read", "status", "links"}, .window_plan = true},
        {.name = "quarryden_workspace", .callers = {Agent, CodexAgent, Session, Plugin},
         .description = text::k_workspace, .input_schema = workspace_schema, .needs_workspace = true},
        // Never a plugin's: code an agent registered cannot register or start more plugins.
        {.name = "quarryden_plugin", .callers = {Agent, CodexAgent, Session}, .description = text::k_plugin,
         .input_schema = plugin_schema, .read_only = ReadOnly::Operations, .read_operations = {"list", "page_text"},
         .refused_while_stopped = true},
    };
    // Placed here so that the application tools follow the quarryden rows and precede those in
    // after; moving this loop changes the order of the list.
    for (AgentTool& tool : application_tool_definitions()) tools.push_back(std::move(tool));
    // Neither row names CodexAgent as a caller. For the image tool this matters, because
    // build_codex_dynamic_tools adds it from the Agent entries.
    const AgentTool after[] = {
        // A row like the others rather than an entry builder of its own; listed after the
        // catalogue over the tool bridge, and to Codex threads by build_codex_dynamic_tools.
        {.name = "quarryden_read_image", .callers = {Agent, Session, Plugin}, .description = text::k_read_image,
         .input_schema = read_image_schema, .image_result = true, .refused_while_stopped = true,
         .needs_workspace = true},
        // Never listed: the MCP server asks for the session's list with it, and refuses calls of it.
        {.name = kToolListName, .callers = {Agent, Session, Plugin}},
    };
    // The rows are copied, since the array is const.
    tools.insert(tools.end(), std::begin(after), std::end(after));
    ToolTable table;
    for (const AgentTool& tool : tools) (void)table.add(tool);
    return table;
}

}  // namespace

// A function-local static is initialised once, on first use, even when several threads arrive
// together. The table is const from then on, so callers can share the reference without a lock.
const ToolTable& builtin_tool_table() {
    static const ToolTable table = build_builtin_tool_table();
    return table;
}

// Takes the CodexAgent entries, so the image tool is not among them; the list for Codex threads
// adds it separately.
std::vector<json::Value> build_quarryden_tool_catalogue() {
    return builtin_tool_table().entries(ToolCaller::CodexAgent);
}

// Works on the table it is given, which need not be the built-in one. The CodexAgent entries come
// first in their own order, and the image tools follow.
std::vector<json::Value> build_codex_dynamic_tools(const ToolTable& table) {
    std::vector<json::Value> tools = table.entries(ToolCaller::CodexAgent);
    for (json::Value& entry : table.entries(ToolCaller::Agent)) {
        // Each entry must carry its name as a string, as the result of find is used directly. The
        // row is looked up because the image_result flag is read from the table, not from the
        // entry.
        const AgentTool* tool = table.find(entry.find("name")->as_string());
        // Nothing here checks for duplicates, so a row with image_result must not also list
        // CodexAgent among its callers, or it would appear twice. The entry is moved only after
        // its name has been read.
        if (tool && tool->image_result) tools.push_back(std::move(entry));
    }
    return tools;
}

}  // namespace vantoril::tools
