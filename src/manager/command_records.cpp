/*
 * Describes manager commands and decisions to the JSON layer through static tables, then reads and
 * writes them with those tables. Each json_record overload pairs keys with struct members, and
 * json_enum(ManagerCommand*) ties the "op" names to the alternatives of the command's variant. The
 * pointer parameters are unnamed and unread: they just select the overload by type. The tables are
 * static because they are handed out by reference. A new command needs a body struct, a record
 * table, a variant alternative and an entry in the enum table, all at the same position.
 */
#include "manager/command_records.h"

#include <utility>

#include "json/writer.h"

namespace vantoril::manager {

using json::EnumDesc;
using json::field;
using json::FieldDesc;
using json::ops_of;
using json::Presence;
using json::RecordDesc;
using json::Shape;
using json::VariantDesc;

// The words stand in the order of the enumerators in the header, for example "wait" for Wait and
// "request_review" for RequestReview. Reordering one side alone would pair words with the wrong
// values.
VANTORIL_JSON_UNIT_ENUM(DecisionNext, "DecisionNext", "wait", "request_review")
VANTORIL_JSON_UNIT_ENUM(AgentControlOperation, "AgentControlOperation", "stop", "interrupt")
VANTORIL_JSON_UNIT_ENUM(RoomManagerOperation, "RoomManagerOperation", "assign", "remove", "pause", "resume", "configure")

namespace {
using json::kOptional;
using C = ManagerCommand;

template <std::size_t... I>
void emplace_at(C& e, std::size_t i, std::index_sequence<I...>) {
    ((i == I ? (e.value.template emplace<I>(), 0) : 0), ...);
}
}  // namespace

// The three entries marked kOptional are the std::optional members. The dependencies list is not
// marked, although it may hold no elements.
const RecordDesc& json_record(C::CreateTask*) {
    using R = C::CreateTask;
    // Entries follow the declaration order of the struct, as in the tables below. An array form
    // carries no keys, so there the position of an entry is what matches an element to its member.
    static const FieldDesc fields[] = {
        field<&R::title>("title"),
        field<&R::description>("description"),
        field<&R::acceptance_criteria>("acceptance_criteria"),
        field<&R::group_id>("group_id"),
        field<&R::reviewer_id>("reviewer_id", kOptional),
        field<&R::parent_task_id>("parent_task_id", kOptional),
        field<&R::expected_parent_revision>("expected_parent_revision", kOptional),
        field<&R::dependencies>("dependencies"),
    };
    static const RecordDesc desc{"struct variant ManagerCommand::CreateTask", fields};
    return desc;
}

// None of the three keys is optional: the assignment names the task revision it was decided on as
// well as the task and the agent.
const RecordDesc& json_record(C::AssignTask*) {
    using R = C::AssignTask;
    static const FieldDesc fields[] = {field<&R::task_id>("task_id"),
                                       field<&R::expected_task_revision>("expected_task_revision"),
                                       field<&R::agent_id>("agent_id")};
    static const RecordDesc desc{"struct variant ManagerCommand::AssignTask", fields};
    return desc;
}

// A worker can be launched without a task, so task_id is the one key marked optional.
const RecordDesc& json_record(C::LaunchWorker*) {
    using R = C::LaunchWorker;
    static const FieldDesc fields[] = {field<&R::template_id>("template_id"), field<&R::group_id>("group_id"),
                                       field<&R::display_name>("display_name"),
                                       field<&R::task_id>("task_id", kOptional)};
    static const RecordDesc desc{"struct variant ManagerCommand::LaunchWorker", fields};
    return desc;
}

// Both optional ids are std::optional members but are described differently: related_task_id uses
// kOptional, while reply_to_delivery_id is defaulted so that the array form can treat it
// separately. The hop count is held in eight bits, so it cannot exceed 255.
const RecordDesc& json_record(C::SendMessage*) {
    using R = C::SendMessage;
    static const FieldDesc fields[] = {
        field<&R::target_agent_id>("target_agent_id"),
        field<&R::related_task_id>("related_task_id", kOptional),
        field<&R::text>("text"),
        field<&R::causal_chain_id>("causal_chain_id"),
        field<&R::hop_count>("hop_count"),
        // Defaults to none: a short array form may leave it out (not on the parsed-value path).
        json::defaulted<&R::reply_to_delivery_id>("reply_to_delivery_id", true),
    };
    static const RecordDesc desc{"struct variant ManagerCommand::SendMessage", fields};
    return desc;
}

// The attempt is a 32-bit number, unlike the 64-bit id and revision beside it. Evidence is a list
// of records, not free text.
const RecordDesc& json_record(C::SubmitResult*) {
    using R = C::SubmitResult;
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"),     field<&R::attempt>("attempt"),
        field<&R::expected_task_revision>("expected_task_revision"),
        field<&R::summary>("summary"),     field<&R::evidence>("evidence"),
    };
    static const RecordDesc desc{"struct variant ManagerCommand::SubmitResult", fields};
    return desc;
}

// The rationale is not marked optional, so an acceptance carries one just as a refusal does.
const RecordDesc& json_record(C::ReviewResult*) {
    using R = C::ReviewResult;
    static const FieldDesc fields[] = {field<&R::task_id>("task_id"),
                                       field<&R::expected_task_revision>("expected_task_revision"),
                                       field<&R::accept>("accept"), field<&R::rationale>("rationale")};
    static const RecordDesc desc{"struct variant ManagerCommand::ReviewResult", fields};
    return desc;
}

// Unlike the other commands on an existing task, this one has no expected revision, so it gives no
// task state to compare against.
const RecordDesc& json_record(C::RequestHelp*) {
    using R = C::RequestHelp;
    static const FieldDesc fields[] = {field<&R::task_id>("task_id"), field<&R::reason>("reason")};
    static const RecordDesc desc{"struct variant ManagerCommand::RequestHelp", fields};
    return desc;
}

// The time in recorded_at is a listed key, so it is part of the command's text: two cancellations
// that differ in time alone have different canonical payloads.
const RecordDesc& json_record(C::CancelTask*) {
    using R = C::CancelTask;
    static const FieldDesc fields[] = {field<&R::task_id>("task_id"),
                                       field<&R::expected_task_revision>("expected_task_revision"),
                                       field<&R::reason>("reason"), field<&R::recorded_at>("recorded_at")};
    static const RecordDesc desc{"struct variant ManagerCommand::CancelTask", fields};
    return desc;
}

// An absent description or criteria stays distinct from an empty one, since both members are
// std::optional. This table does not require that at least one of them is given.
const RecordDesc& json_record(C::AmendTask*) {
    using R = C::AmendTask;
    static const FieldDesc fields[] = {
        field<&R::task_id>("task_id"),
        field<&R::expected_task_revision>("expected_task_revision"),
        field<&R::description>("description", kOptional),
        field<&R::acceptance_criteria>("acceptance_criteria", kOptional),
        field<&R::reason>("reason"),
        field<&R::recorded_at>("recorded_at"),
    };
    static const RecordDesc desc{"struct variant ManagerCommand::AmendTask", fields};
    return desc;
}

// One shape serves all lifecycle actions; the action word tells them apart, so an action needing
// further data would change the keys for the others too.
const RecordDesc& json_record(C::TaskLifecycle*) {
    using R = C::TaskLifecycle;
    static const FieldDesc fields[] = {
        field<&R::action>("action"), field<&R::task_id>("task_id"),
        field<&R::expected_task_revision>("expected_task_revision"),
        field<&R::reason>("reason"), field<&R::recorded_at>("recorded_at"),
    };
    static const RecordDesc desc{"struct variant ManagerCommand::TaskLifecycle", fields};
    return desc;
}

// C::PlanLink is the command body, a different type from the PlanLink records stored on a task.
// The content revision is a string and the metadata revision a number, and neither is marked
// optional.
const RecordDesc& json_record(C::PlanLink*) {
    using R = C::PlanLink;
    static const FieldDesc fields[] = {
        field<&R::action>("action"),
        field<&R::task_id>("task_id"),
        field<&R::expected_task_revision>("expected_task_revision"),
        field<&R::name>("name"),
        field<&R::role>("role"),
        field<&R::requirement>("requirement", kOptional),
        field<&R::expected_content_revision>("expected_content_revision"),
        field<&R::expected_metadata_revision>("expected_metadata_revision"),
        field<&R::recorded_at>("recorded_at"),
    };
    static const RecordDesc desc{"struct variant ManagerCommand::PlanLink", fields};
    return desc;
}

// Addresses a plan by workspace and name, without a task id. Note, reason and waivers are not
// marked optional whatever the action is; the owner group is the one key that is.
const RecordDesc& json_record(C::PlanStatus*) {
    using R = C::PlanStatus;
    static const FieldDesc fields[] = {
        field<&R::action>("action"),
        field<&R::workspace_id>("workspace_id"),
        field<&R::name>("name"),
        field<&R::expected_content_revision>("expected_content_revision"),
        field<&R::expected_metadata_revision>("expected_metadata_revision"),
        field<&R::note>("note"),
        field<&R::reason>("reason"),
        field<&R::waivers>("waivers"),
        field<&R::owner_group_id>("owner_group_id", kOptional),
        field<&R::recorded_at>("recorded_at"),
    };
    static const RecordDesc desc{"struct variant ManagerCommand::PlanStatus", fields};
    return desc;
}

// The number in each entry must be both its position in this table and the index of its type in
// the variant. For example, "op":"assign_task" is entry 1, and alternative 1 is AssignTask.
const EnumDesc& json_enum(ManagerCommand*) {
    static const VariantDesc variants[] = {
        alternative_variant<&C::value, 0>("create_task", Shape::Struct),
        alternative_variant<&C::value, 1>("assign_task", Shape::Struct),
        alternative_variant<&C::value, 2>("launch_worker", Shape::Struct),
        alternative_variant<&C::value, 3>("send_message", Shape::Struct),
        alternative_variant<&C::value, 4>("submit_result", Shape::Struct),
        alternative_variant<&C::value, 5>("review_result", Shape::Struct),
        alternative_variant<&C::value, 6>("request_help", Shape::Struct),
        alternative_variant<&C::value, 7>("cancel_task", Shape::Struct),
        alternative_variant<&C::value, 8>("amend_task", Shape::Struct),
        alternative_variant<&C::value, 9>("task_lifecycle", Shape::Struct),
        alternative_variant<&C::value, 10>("plan_link", Shape::Struct),
        alternative_variant<&C::value, 11>("plan_status", Shape::Struct),
    };
    static const EnumDesc desc{
        "ManagerCommand", variants, "op", [](const void* e) { return static_cast<const C*>(e)->value.index(); },
        [](void* p, std::size_t i) {
            auto& e = *static_cast<C*>(p);
            // A body already of the right kind is kept; otherwise it is replaced by an empty one
            // of kind i. The 12 must equal the number of alternatives: a smaller count would leave
            // the last kinds unselectable, and a larger one would not compile.
            if (e.value.index() != i) emplace_at(e, i, std::make_index_sequence<12>{});
        },
        {},
        /*tag_names_only=*/false,
        /*held_null_as_unit_value=*/true};
    return desc;
}

// Flattening puts the command's keys beside the id instead of under a "command" key, as in
// {"id":"c1","op":"request_help","task_id":7,"reason":"..."}. A command body therefore must not
// gain a key called "id".
const RecordDesc& json_record(DecisionCommand*) {
    static const FieldDesc fields[] = {field<&DecisionCommand::id>("id"), json::flattened<&DecisionCommand::command>()};
    static const RecordDesc desc{"struct DecisionCommand", fields, false, false};
    return desc;
}

// The version is described as a plain number; this table does not restrict its value. Commands sit
// in a vector, so their order in the document is kept.
const RecordDesc& json_record(ControlDecision*) {
    using R = ControlDecision;
    static const FieldDesc fields[] = {
        field<&R::version>("version"), field<&R::decision_id>("decision_id"),
        field<&R::role_revision>("role_revision"), field<&R::summary>("summary"),
        field<&R::commands>("commands"), field<&R::next>("next"),
    };
    static const RecordDesc desc{"struct ControlDecision", fields};
    return desc;
}

// Takes the content by value and moves it on, so a caller that is done with it can move it in
// without a copy.
Result<ManagerCommand> read_manager_command_from_content(json::Value content) {
    return json::read_from_buffered<ManagerCommand>(std::move(content));
}

// Switching short_arrays_take_defaults off overrides the default declared for
// reply_to_delivery_id: an array form of send_message that leaves it out is not filled in.
Result<ManagerCommand> read_manager_command_from_value(json::Value value) {
    return json::read_from_value<ManagerCommand>(
        std::move(value), json::ReadOptions{.short_arrays_take_defaults = false, .tagged_bodies_buffered = true});
}

// The tables fix the keys and their order, so equal commands give equal text. Renaming or
// reordering entries changes the payload of commands that are otherwise the same.
std::string canonical_payload(const ManagerCommand& command) {
    return json::write_to_text(command, json::TextForm::Compact);
}

}  // namespace vantoril::manager
