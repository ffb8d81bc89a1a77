/*
 * Describes the tree of remote commands to the JSON layer, and reads and writes actions through
 * those descriptions. Name tables fix the tags, json_record overloads list the fields of a
 * variant, and json_enum overloads join tags to variants; the descriptors are function-local
 * statics built at first use. Commands nest: the outer tag "operation" picks a variant of Action,
 * and variants such as Room or Plan hold a second enum with its own tag, "action". Both ways of
 * reading end in check_action_values, which looks at what the descriptions cannot express; writing
 * goes straight from the descriptions.
 */
#include "workspace_net/remote_actions.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "storage/settings_json.h"
#include "workspace_net/remote_protocol_names.h"
#include "workspace_net/tagged_enums.h"

namespace vantoril::workspace_net {

using json::EnumDesc;
using json::field;
using json::FieldDesc;
using json::RecordDesc;
using json::Shape;
using json::VariantDesc;

namespace {

// The tag values of Action, in declaration order.
constexpr std::string_view kActionVariantNames[] = {
    "agent_specialties", "agent_placement", "collaboration", "account_policy", "agent_startup",
    "saved_agent", "forget_terminal_profile", "provider_session", "delete_workspace", "agent_presentation",
    "archive_completed", "recover_field_plan", "link_existing_plan", "task_field", "pause_workspace",
    "template_from_agent", "register_connection", "switch_account", "provider_maintenance", "enable_queued_work",
    "retire_agent", "workspace_settings", "start_terminal", "delivery", "cancel_launch",
    "resume_history", "start_agent", "connection", "room", "plan",
    "plugin_panel", "provider_setting", "terminal", "message", "manager",
    "role", "role_running", "agent_control", "task_control", "approval"};
// The two asserts hold the name table, ActionOperation and the variant to one length, so an action
// added to one of them but not the others stops the build. They compare counts, not order: two
// swapped names would still compile and put one command under the other's tag.
static_assert(std::size(kActionVariantNames) == kActionOperationCount);
static_assert(std::variant_size_v<decltype(Action::value)> == kActionOperationCount);

// A name's position is the index of its alternative in the variant, here and in the tables below.
// No assert guards these smaller tables, so a new alternative and its name have to be added at the
// same place by hand.
constexpr std::string_view kConnectionActionNames[] = {"pair",          "reconnect", "disconnect", "forget",
                                                       "close_session", "deny",      "remove",     "regrant"};
constexpr std::string_view kProviderSessionActionNames[] = {"acp_create", "acp_retry", "retry_resume", "create",
                                                            "disable_coordination"};
constexpr std::string_view kRoomActionNames[] = {"create", "rename", "seats", "place", "tidy", "delete"};
constexpr std::string_view kTerminalActionNames[] = {"activity", "metadata", "restart", "remove",
                                                     "input",    "resize",   "stop"};
// json_enum(PlanAction*) refers to positions 0 and 1 as bare numbers, so a change of order here
// needs the same change there.
constexpr std::string_view kPlanActionNames[] = {"write", "append", "delete"};

// ---- enums held in a std::variant member `value`

using json::variant_index;
using json::variant_select;

// The struct body of one variant: its expectation text and its fields in order.
template <class R, std::size_t N>
const RecordDesc& body(std::string_view expecting, const FieldDesc (&fields)[N]) {
    // R does not appear in the body but is needed: it gives each record type its own
    // instantiation, and with it its own pair of statics. Without R, ConnectionAction::Deny and
    // ConnectionAction::Remove, with one field each, would share one description, and the second
    // to ask would get the first one's. The statics are filled on the first call; later calls
    // ignore their arguments.
    static const std::array<FieldDesc, N> held = std::to_array(fields);
    // Built from `held` and not from `fields`, because the caller's braced list is a temporary
    // that is gone once the call ends.
    static const RecordDesc desc{expecting, held};
    return desc;
}

using ContentReader = Result<void> (*)(json::Value, void*);

// The variants of `base` with those at the given indices read by their own routines.
std::vector<VariantDesc> read_by(std::span<const VariantDesc> base,
                                 std::initializer_list<std::pair<std::size_t, ContentReader>> readers) {
    // Works on a copy, so the base list keeps its own reading for other users. at() throws
    // std::out_of_range on a wrong index instead of touching memory past the end.
    std::vector<VariantDesc> out(base.begin(), base.end());
    for (const auto& [index, reader] : readers) out.at(index) = out.at(index).read_by(reader);
    return out;
}
// Makes a plain function pointer from a typed reader known at compile time. The instantiation of
// read_into carries both the type and the reader, so no state has to travel with the pointer.
template <class T, Result<T> (*Reader)(json::Value)>
constexpr ContentReader reader_of() {
    return &json::read_into<T, Reader>;
}
// Usable as a position in the variant list because ActionOperation, the name table and the variant
// keep the same order.
constexpr std::size_t index_of(ActionOperation operation) { return static_cast<std::size_t>(operation); }

// The manager scope of a role command: the stored scope's variants, but in a
// command a tag may also be a variant index.
const json::TypeOps& command_scope_ops() {
    static const EnumDesc& stored = json_enum(static_cast<manager::ManagerScope*>(nullptr));
    // Position 0 is the workspace scope and 1 the group scope, as in the stored descriptor. The
    // list is static so that it lives as long as the descriptor made from it.
    static const auto variants = read_by(
        stored.variants,
        {{0, reader_of<manager::WorkspaceScope, &read_manager_scope_workspace_variant>()},
         {1, reader_of<manager::GroupScope, &read_manager_scope_group_variant>()}});
    // Name, tag and the index and select routines come from the stored scope, so a command ends in
    // the same C++ value. Setting tag_names_only to false is what admits an index in place of a
    // name.
    static const EnumDesc desc{stored.name,  variants, stored.tag, stored.index, stored.select, {},
                               /*tag_names_only=*/false, /*held_null_as_unit_value=*/true};
    // The descriptor is attached by address, which stays good because `desc` is static too.
    static const json::TypeOps ops = [] {
        json::TypeOps o{json::TypeKind::Enum};
        o.enumeration = &desc;
        return o;
    }();
    return ops;
}

}  // namespace

// Built on the same table as json_enum(Action*), so code that needs just the names cannot drift
// from what is read and written.
const json::TaggedEnumNames kActionNames{"Action", "operation", kActionVariantNames};

// ---- connection and plugin-panel actions

const EnumDesc& json_enum(ConnectionAction*) {
    // The json_enum and json_record overloads are chosen by pointer type alone; the parameter is
    // unnamed and unread, so a null pointer will do as the argument. The tag key here is "action",
    // which is also the name of the field that holds this enum in Action::Connection, one level
    // further out.
    return tagged_enum<ConnectionAction>("ConnectionAction", "action", kConnectionActionNames);
}

const RecordDesc& json_record(ConnectionAction::Pair*) {
    using R = ConnectionAction::Pair;
    // Unlike endpoint and token, expires is marked optional, so a pairing command may come without
    // it.
    return body<R>("struct variant ConnectionAction::Pair",
                   {field<&R::endpoint>("endpoint"), field<&R::token>("token"),
                    field<&R::expires>("expires", json::Presence::Optional)});
}
// CloseSession, Deny, Remove and Regrant have the same single field. The tag tells them apart in a
// command, and the R argument of body keeps their descriptions apart here.
const RecordDesc& json_record(ConnectionAction::CloseSession*) {
    using R = ConnectionAction::CloseSession;
    return body<R>("struct variant ConnectionAction::CloseSession", {field<&R::agent>("agent")});
}
const RecordDesc& json_record(ConnectionAction::Deny*) {
    using R = ConnectionAction::Deny;
    return body<R>("struct variant ConnectionAction::Deny", {field<&R::agent>("agent")});
}
const RecordDesc& json_record(ConnectionAction::Remove*) {
    using R = ConnectionAction::Remove;
    return body<R>("struct variant ConnectionAction::Remove", {field<&R::agent>("agent")});
}
const RecordDesc& json_record(ConnectionAction::Regrant*) {
    using R = ConnectionAction::Regrant;
    return body<R>("struct variant ConnectionAction::Regrant", {field<&R::agent>("agent")});
}

const RecordDesc& json_record(Action::RegisterConnection*) {
    using R = Action::RegisterConnection;
    return body<R>("struct variant Action::RegisterConnection", {field<&R::config>("config")});
}
const RecordDesc& json_record(Action::Connection*) {
    using R = Action::Connection;
    // The field action holds a whole ConnectionAction with a tag of its own: the outer object has
    // the operation "connection", the inner one an action such as "deny".
    return body<R>("struct variant Action::Connection",
                   {field<&R::connection>("connection"), field<&R::expected_revision>("expected_revision"),
                    field<&R::action>("action")});
}
// A panel command may leave out its action and form (also as trailing array
// elements): they read as an empty action and an empty form.
const RecordDesc& json_record(Action::PluginPanel*) {
    using R = Action::PluginPanel;
    // The two fields that may be missing stand last for a reason: in the array form, elements can
    // be left out at the end but not in the middle. A new required field therefore belongs before
    // them.
    return body<R>("struct variant Action::PluginPanel",
                   {field<&R::plugin>("plugin"), json::defaulted<&R::action>("action"),
                    json::defaulted<&R::form>("form")});
}

// ---- agent actions

const RecordDesc& json_record(Action::AgentSpecialties*) {
    using R = Action::AgentSpecialties;
    // The order in these field lists is part of the format, since a record may also arrive as an
    // array in which position takes the place of the name. Reordering fields changes what such an
    // array means, even though the object form reads as before.
    return body<R>("struct variant Action::AgentSpecialties",
                   {field<&R::agent>("agent"), field<&R::roles>("roles"),
                    field<&R::expected_revision>("expected_revision")});
}
const RecordDesc& json_record(Action::AgentPlacement*) {
    using R = Action::AgentPlacement;
    return body<R>("struct variant Action::AgentPlacement",
                   {field<&R::agent>("agent"), field<&R::group>("group"), field<&R::x>("x"), field<&R::y>("y"),
                    field<&R::expected_revision>("expected_revision")});
}
// AgentStartup, SavedAgent and ForgetTerminalProfile carry an expected_profile and no
// expected_revision. The last of them identifies its target by name instead of by agent.
const RecordDesc& json_record(Action::AgentStartup*) {
    using R = Action::AgentStartup;
    return body<R>("struct variant Action::AgentStartup",
                   {field<&R::agent>("agent"), field<&R::expected_profile>("expected_profile"),
                    field<&R::enabled>("enabled")});
}
const RecordDesc& json_record(Action::SavedAgent*) {
    using R = Action::SavedAgent;
    return body<R>("struct variant Action::SavedAgent",
                   {field<&R::agent>("agent"), field<&R::expected_profile>("expected_profile"),
                    field<&R::remove>("remove")});
}
const RecordDesc& json_record(Action::ForgetTerminalProfile*) {
    using R = Action::ForgetTerminalProfile;
    return body<R>("struct variant Action::ForgetTerminalProfile",
                   {field<&R::name>("name"), field<&R::expected_profile>("expected_profile")});
}
const RecordDesc& json_record(Action::AgentPresentation*) {
    using R = Action::AgentPresentation;
    // Name and group both come as a pair of expected and new value. Nothing here compares them:
    // reading passes on both halves as sent, and the comparison is left to whoever carries out the
    // action.
    return body<R>("struct variant Action::AgentPresentation",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"),
                    field<&R::expected_name>("expected_name"), field<&R::name>("name"),
                    field<&R::expected_group>("expected_group"), field<&R::group>("group")});
}
const RecordDesc& json_record(Action::TemplateFromAgent*) {
    using R = Action::TemplateFromAgent;
    return body<R>("struct variant Action::TemplateFromAgent",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"), field<&R::name>("name"),
                    field<&R::expected_revision>("expected_revision")});
}
const RecordDesc& json_record(Action::RetireAgent*) {
    using R = Action::RetireAgent;
    return body<R>("struct variant Action::RetireAgent",
                   {field<&R::agent>("agent"), field<&R::generation>("generation")});
}
const RecordDesc& json_record(Action::CancelLaunch*) {
    using R = Action::CancelLaunch;
    return body<R>("struct variant Action::CancelLaunch", {field<&R::launch>("launch")});
}
const RecordDesc& json_record(Action::StartAgent*) {
    using R = Action::StartAgent;
    // The provider is given the lower-case operations from storage in place of the ones its type
    // would bring, so its spelling in this command is lower case. Dropping the retyped wrapper
    // would change the accepted text without any compile error. The account may be absent.
    return body<R>("struct variant Action::StartAgent",
                   {field<&R::group>("group"),
                    json::retyped<&R::provider>(field<&R::provider>("provider"),
                                                storage::lower_case_provider_kind_ops()),
                    field<&R::account>("account", json::Presence::Optional),
                    field<&R::expected_revision>("expected_revision")});
}

// ---- conversation, provider and account actions

const EnumDesc& json_enum(ProviderSessionAction*) {
    // Of the five names, "create" is the one with a record below; the other four are described by
    // their tag alone.
    return tagged_enum<ProviderSessionAction>("ProviderSessionAction", "action", kProviderSessionActionNames);
}

const RecordDesc& json_record(ProviderSessionAction::Create*) {
    using R = ProviderSessionAction::Create;
    return body<R>("struct variant ProviderSessionAction::Create",
                   {field<&R::model>("model"), field<&R::allow_edits>("allow_edits"),
                    field<&R::coordination>("coordination")});
}

const RecordDesc& json_record(Action::AccountPolicy*) {
    using R = Action::AccountPolicy;
    return body<R>("struct variant Action::AccountPolicy",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"),
                    field<&R::expected_revision>("expected_revision"), field<&R::automatic>("automatic"),
                    field<&R::allow_paid>("allow_paid"), field<&R::eligible>("eligible"),
                    field<&R::reset_attempts>("reset_attempts")});
}
// The agent, generation and expected_revision stand outside the nested action, so they accompany
// every ProviderSessionAction, including those that bring no fields of their own.
const RecordDesc& json_record(Action::ProviderSession*) {
    using R = Action::ProviderSession;
    return body<R>("struct variant Action::ProviderSession",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"),
                    field<&R::expected_revision>("expected_revision"), field<&R::action>("action")});
}
const RecordDesc& json_record(Action::SwitchAccount*) {
    using R = Action::SwitchAccount;
    return body<R>("struct variant Action::SwitchAccount",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"), field<&R::account>("account")});
}
const RecordDesc& json_record(Action::ProviderMaintenance*) {
    using R = Action::ProviderMaintenance;
    return body<R>("struct variant Action::ProviderMaintenance",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"), field<&R::restart>("restart")});
}
const RecordDesc& json_record(Action::EnableQueuedWork*) {
    using R = Action::EnableQueuedWork;
    return body<R>("struct variant Action::EnableQueuedWork",
                   {field<&R::agent>("agent"), field<&R::generation>("generation")});
}
const RecordDesc& json_record(Action::ResumeHistory*) {
    using R = Action::ResumeHistory;
    return body<R>("struct variant Action::ResumeHistory", {field<&R::record>("record")});
}
const RecordDesc& json_record(Action::ProviderSetting*) {
    using R = Action::ProviderSetting;
    // Setting and value are read independently of each other. Whether the value suits the setting
    // is not decided while reading, as check_action_values does not look at this variant.
    return body<R>("struct variant Action::ProviderSetting",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"),
                    field<&R::expected_revision>("expected_revision"), field<&R::setting>("setting"),
                    field<&R::value>("value")});
}
const RecordDesc& json_record(Action::Message*) {
    using R = Action::Message;
    return body<R>("struct variant Action::Message",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"), field<&R::text>("text")});
}
const RecordDesc& json_record(Action::AgentControl*) {
    using R = Action::AgentControl;
    // This command has a generation but no expected_revision, as do Message, TaskControl and
    // Approval. Which of the two guards a command belongs to its format, so adding one to a record
    // changes what senders must supply.
    return body<R>("struct variant Action::AgentControl",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"),
                    field<&R::interrupt>("interrupt")});
}
const RecordDesc& json_record(Action::TaskControl*) {
    using R = Action::TaskControl;
    return body<R>("struct variant Action::TaskControl",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"), field<&R::task>("task"),
                    field<&R::background>("background")});
}
const RecordDesc& json_record(Action::Approval*) {
    using R = Action::Approval;
    return body<R>("struct variant Action::Approval",
                   {field<&R::agent>("agent"), field<&R::generation>("generation"), field<&R::request>("request"),
                    field<&R::binding>("binding"), field<&R::choice>("choice")});
}

// ---- workspace, room and terminal actions

const EnumDesc& json_enum(RoomAction*) { return tagged_enum<RoomAction>("RoomAction", "action", kRoomActionNames); }

// Creating a room needs a name and no group, while renaming, seating, placing and deleting all
// name the group they apply to.
const RecordDesc& json_record(RoomAction::Create*) {
    using R = RoomAction::Create;
    return body<R>("struct variant RoomAction::Create", {field<&R::name>("name")});
}
const RecordDesc& json_record(RoomAction::Rename*) {
    using R = RoomAction::Rename;
    return body<R>("struct variant RoomAction::Rename", {field<&R::group>("group"), field<&R::name>("name")});
}
const RecordDesc& json_record(RoomAction::Seats*) {
    using R = RoomAction::Seats;
    // The count goes through usize_field, where the other fields in this record family use the
    // plain helper; a plain field here would change how the number is handled.
    return body<R>("struct variant RoomAction::Seats",
                   {field<&R::group>("group"), json::usize_field<&R::count>("count")});
}
// The frame is the one value that gets a second look after parsing: check_action_values goes
// through its floats and refuses a room action if one of them is not finite.
const RecordDesc& json_record(RoomAction::Place*) {
    using R = RoomAction::Place;
    return body<R>("struct variant RoomAction::Place", {field<&R::group>("group"), field<&R::frame>("frame")});
}
const RecordDesc& json_record(RoomAction::Delete*) {
    using R = RoomAction::Delete;
    return body<R>("struct variant RoomAction::Delete", {field<&R::group>("group")});
}

const EnumDesc& json_enum(TerminalAction*) {
    // Activity, metadata, input and resize have records below. Restart, remove and stop are
    // described by their tag alone.
    return tagged_enum<TerminalAction>("TerminalAction", "action", kTerminalActionNames);
}

const RecordDesc& json_record(TerminalAction::Activity*) {
    using R = TerminalAction::Activity;
    return body<R>("struct variant TerminalAction::Activity",
                   {field<&R::expected>("expected"), field<&R::value>("value")});
}
// Carries the expected name and group next to the new ones, in the same manner as
// Action::AgentPresentation but without an agent or generation; the terminal is named by the
// enclosing Action::Terminal.
const RecordDesc& json_record(TerminalAction::Metadata*) {
    using R = TerminalAction::Metadata;
    return body<R>("struct variant TerminalAction::Metadata",
                   {field<&R::expected_name>("expected_name"), field<&R::name>("name"),
                    field<&R::expected_group>("expected_group"), field<&R::group>("group")});
}
const RecordDesc& json_record(TerminalAction::Input*) {
    using R = TerminalAction::Input;
    return body<R>("struct variant TerminalAction::Input", {field<&R::bytes>("bytes")});
}
const RecordDesc& json_record(TerminalAction::Resize*) {
    using R = TerminalAction::Resize;
    return body<R>("struct variant TerminalAction::Resize", {field<&R::rows>("rows"), field<&R::cols>("cols")});
}

// Has no field for a workspace name or identifier: the expected revision is the whole content of
// the command.
const RecordDesc& json_record(Action::DeleteWorkspace*) {
    using R = Action::DeleteWorkspace;
    return body<R>("struct variant Action::DeleteWorkspace", {field<&R::expected_revision>("expected_revision")});
}
// In contrast to the deletion above, this one has no expected_revision, so a reader of the command
// has no revision to compare.
const RecordDesc& json_record(Action::PauseWorkspace*) {
    using R = Action::PauseWorkspace;
    return body<R>("struct variant Action::PauseWorkspace", {field<&R::roles>("roles")});
}
const RecordDesc& json_record(Action::WorkspaceSettings*) {
    using R = Action::WorkspaceSettings;
    return body<R>("struct variant Action::WorkspaceSettings",
                   {field<&R::name>("name"), field<&R::directory>("directory"),
                    field<&R::expected_revision>("expected_revision")});
}
const RecordDesc& json_record(Action::StartTerminal*) {
    using R = Action::StartTerminal;
    // The executable and its arguments are separate fields, so no command line has to be taken
    // apart after reading.
    return body<R>("struct variant Action::StartTerminal",
                   {field<&R::group>("group"), field<&R::name>("name"), field<&R::executable>("executable"),
                    field<&R::args>("args"), field<&R::save>("save"),
                    field<&R::expected_revision>("expected_revision")});
}
// The expected_revision belongs to the outer command, so it covers all room actions alike,
// creating a room included. The RoomAction records therefore do not repeat it.
const RecordDesc& json_record(Action::Room*) {
    using R = Action::Room;
    return body<R>("struct variant Action::Room",
                   {field<&R::expected_revision>("expected_revision"), field<&R::action>("action")});
}
// No revision at this level; the Activity and Metadata actions inside bring their own expected
// values instead.
const RecordDesc& json_record(Action::Terminal*) {
    using R = Action::Terminal;
    return body<R>("struct variant Action::Terminal", {field<&R::terminal>("terminal"), field<&R::action>("action")});
}

// ---- manager, task, plan and collaboration actions

const EnumDesc& json_enum(PlanAction*) {
    // The three statics build on one another in this order: the plain descriptor, its variants
    // with two readers replaced, then the descriptor that is returned. "write" is position 0 and
    // "append" position 1; "delete" keeps the reading it had.
    static const EnumDesc& plain = tagged_enum<PlanAction>("PlanAction", "action", kPlanActionNames);
    static const auto variants =
        read_by(plain.variants, {{0, reader_of<PlanAction::Write, &read_plan_action_write_variant>()},
                                    {1, reader_of<PlanAction::Append, &read_plan_action_append_variant>()}});
    // Starting from a copy keeps the name, tag and routines of the plain descriptor, and just the
    // variant list is swapped. The plain one stays unchanged.
    static const EnumDesc desc = [] {
        EnumDesc d = plain;
        d.variants = variants;
        return d;
    }();
    return desc;
}

namespace {
// The "action" of a plan command, read whole by read_plan_action.
const json::TypeOps& command_plan_action_ops() {
    // The hook is set on a copy of PlanAction's operations, so it takes effect where this function
    // is used, in Action::Plan, and not wherever a PlanAction is read.
    static const json::TypeOps ops = [] {
        json::TypeOps o = json::ops_of<PlanAction>();
        o.read_held = reader_of<PlanAction, &read_plan_action>();
        return o;
    }();
    return ops;
}
}  // namespace

// Write and Append share one shape, a content text, and differ by their tag. Their content reaches
// these descriptions through the two readers attached in json_enum(PlanAction*).
const RecordDesc& json_record(PlanAction::Write*) {
    using R = PlanAction::Write;
    return body<R>("struct variant PlanAction::Write", {field<&R::content>("content")});
}
const RecordDesc& json_record(PlanAction::Append*) {
    using R = PlanAction::Append;
    return body<R>("struct variant PlanAction::Append", {field<&R::content>("content")});
}

const RecordDesc& json_record(Action::Manager*) {
    using R = Action::Manager;
    return body<R>("struct variant Action::Manager", {field<&R::command>("command")});
}
const RecordDesc& json_record(Action::Role*) {
    using R = Action::Role;
    // The scope uses the command form from command_scope_ops; with its default operations it would
    // follow the rules of stored scopes. The agent and the policy may each be absent,
    // independently of the other.
    return body<R>("struct variant Action::Role",
                   {json::retyped<&R::scope>(field<&R::scope>("scope"), command_scope_ops()),
                    field<&R::expected_revision>("expected_revision"),
                    field<&R::agent>("agent", json::Presence::Optional),
                    field<&R::policy>("policy", json::Presence::Optional)});
}
const RecordDesc& json_record(Action::RoleRunning*) {
    using R = Action::RoleRunning;
    return body<R>("struct variant Action::RoleRunning",
                   {field<&R::agent>("agent"), field<&R::expected_revision>("expected_revision"),
                    field<&R::running>("running")});
}
const RecordDesc& json_record(Action::Delivery*) {
    using R = Action::Delivery;
    // Here expected_task_revision is optional while expected_state is not, so a command can leave
    // out the task revision but must still give the state it expects.
    return body<R>("struct variant Action::Delivery",
                   {field<&R::delivery>("delivery"), field<&R::expected_state>("expected_state"),
                    field<&R::expected_task_revision>("expected_task_revision", json::Presence::Optional),
                    field<&R::retry>("retry"), field<&R::reason>("reason")});
}
const RecordDesc& json_record(Action::TaskField*) {
    using R = Action::TaskField;
    // The second "field" is a member of the record, reached as R::field, and does not clash with
    // the helper json::field. The title may be left out.
    return body<R>("struct variant Action::TaskField",
                   {field<&R::task>("task"), field<&R::expected_revision>("expected_revision"),
                    field<&R::field>("field"), field<&R::title>("title", json::Presence::Optional)});
}
const RecordDesc& json_record(Action::Plan*) {
    using R = Action::Plan;
    // The expected_revision is optional here, unlike in most records with that field, so code that
    // handles a plan command has to deal with its absence. The action is read as a whole by way of
    // command_plan_action_ops.
    return body<R>("struct variant Action::Plan",
                   {field<&R::name>("name"), field<&R::expected_revision>("expected_revision", json::Presence::Optional),
                    json::retyped<&R::action>(field<&R::action>("action"), command_plan_action_ops())});
}
const RecordDesc& json_record(Action::LinkExistingPlan*) {
    using R = Action::LinkExistingPlan;
    return body<R>("struct variant Action::LinkExistingPlan",
                   {field<&R::task>("task"), field<&R::expected_revision>("expected_revision"),
                    field<&R::name>("name"), field<&R::role>("role"), field<&R::requirement>("requirement")});
}
const RecordDesc& json_record(Action::RecoverFieldPlan*) {
    using R = Action::RecoverFieldPlan;
    // Uses plan_revision where the neighbouring records have expected_revision. The key is part of
    // the format, so making the names alike would break senders.
    return body<R>("struct variant Action::RecoverFieldPlan",
                   {field<&R::name>("name"), field<&R::plan_revision>("plan_revision"), field<&R::relink>("relink")});
}
const RecordDesc& json_record(Action::Collaboration*) {
    using R = Action::Collaboration;
    return body<R>("struct variant Action::Collaboration",
                   {field<&R::expected_revision>("expected_revision"), field<&R::graph>("graph")});
}

// ---- the action

const EnumDesc& json_enum(Action*) {
    using O = ActionOperation;
    // Same three steps as for PlanAction: plain descriptor, list with some readers replaced, final
    // copy. The list has to be complete before `desc` is made from it.
    static const EnumDesc& plain = tagged_enum<Action>("Action", "operation", kActionVariantNames);
    // Nine variants get readers of their own; the other thirty-one keep the reading from
    // tagged_enum. Positions come from index_of instead of bare numbers, so they follow
    // ActionOperation if actions are inserted.
    static const auto variants = read_by(
        plain.variants,
        {{index_of(O::Manager), reader_of<Action::Manager, &read_action_manager_variant>()},
         {index_of(O::Role), reader_of<Action::Role, &read_action_role_variant>()},
         {index_of(O::RoleRunning), reader_of<Action::RoleRunning, &read_action_role_running_variant>()},
         {index_of(O::Delivery), reader_of<Action::Delivery, &read_action_delivery_variant>()},
         {index_of(O::TaskField), reader_of<Action::TaskField, &read_action_task_field_variant>()},
         {index_of(O::Plan), reader_of<Action::Plan, &read_action_plan_variant>()},
         {index_of(O::LinkExistingPlan), reader_of<Action::LinkExistingPlan, &read_action_link_existing_plan_variant>()},
         {index_of(O::RecoverFieldPlan), reader_of<Action::RecoverFieldPlan, &read_action_recover_field_plan_variant>()},
         {index_of(O::Collaboration), reader_of<Action::Collaboration, &read_action_collaboration_variant>()}});
    static const EnumDesc desc = [] {
        EnumDesc d = plain;
        d.variants = variants;
        return d;
    }();
    return desc;
}

// ---- readers of the manager, task, plan and collaboration variants

Result<Action::Manager> read_action_manager_variant(json::Value content) {
    // This reader and the ones after it share a pattern: take the content of a variant whose tag
    // is already settled, move it into the JSON layer and return the typed record or the error.
    // They are named functions because reader_of takes the reader as a template argument.
    return json::read_variant_content<Action::Manager>(std::move(content));
}
Result<Action::Role> read_action_role_variant(json::Value content) {
    return json::read_variant_content<Action::Role>(std::move(content));
}
Result<Action::RoleRunning> read_action_role_running_variant(json::Value content) {
    return json::read_variant_content<Action::RoleRunning>(std::move(content));
}
Result<Action::Delivery> read_action_delivery_variant(json::Value content) {
    return json::read_variant_content<Action::Delivery>(std::move(content));
}
Result<Action::TaskField> read_action_task_field_variant(json::Value content) {
    return json::read_variant_content<Action::TaskField>(std::move(content));
}
Result<Action::Plan> read_action_plan_variant(json::Value content) {
    return json::read_variant_content<Action::Plan>(std::move(content));
}
Result<Action::LinkExistingPlan> read_action_link_existing_plan_variant(json::Value content) {
    return json::read_variant_content<Action::LinkExistingPlan>(std::move(content));
}
Result<Action::RecoverFieldPlan> read_action_recover_field_plan_variant(json::Value content) {
    return json::read_variant_content<Action::RecoverFieldPlan>(std::move(content));
}
Result<Action::Collaboration> read_action_collaboration_variant(json::Value content) {
    return json::read_variant_content<Action::Collaboration>(std::move(content));
}
// The two scope readers serve command_scope_ops, at positions 0 and 1 of its list.
Result<manager::WorkspaceScope> read_manager_scope_workspace_variant(json::Value content) {
    return json::read_variant_content<manager::WorkspaceScope>(std::move(content));
}
Result<manager::GroupScope> read_manager_scope_group_variant(json::Value content) {
    return json::read_variant_content<manager::GroupScope>(std::move(content));
}
// Reads a complete plan action, tag included, which is why it goes through read_held_value. The
// two readers below start later, once the tag has picked write or append.
Result<PlanAction> read_plan_action(json::Value value) { return json::read_held_value<PlanAction>(std::move(value)); }
Result<PlanAction::Write> read_plan_action_write_variant(json::Value content) {
    return json::read_variant_content<PlanAction::Write>(std::move(content));
}
Result<PlanAction::Append> read_plan_action_append_variant(json::Value content) {
    return json::read_variant_content<PlanAction::Append>(std::move(content));
}

// The cast holds because the variant's alternatives and ActionOperation share their order: an
// action holding Action::Room has index 28 and "room" is entry 28 of the name table. A variant
// left without a value by an exception has no matching operation.
ActionOperation operation_of(const Action& action) { return static_cast<ActionOperation>(action.value.index()); }

// The table is indexed without a bounds check, so `operation` must be a real enumerator and not a
// number cast from outside. The view refers to a string literal and stays valid.
std::string_view operation_name(ActionOperation operation) {
    return kActionVariantNames[static_cast<std::size_t>(operation)];
}

// Looks at one case, the frame of a room placement, and passes everything else. A number such as
// 1e39 is valid JSON but beyond the range of a float, so the descriptions alone would let it
// through as infinity.
Result<void> check_action_values(const Action& action) {
    // A frame too large for a float reads as infinity; stored, it would be written as null.
    if (const auto* room = std::get_if<Action::Room>(&action.value))
        if (const auto* place = std::get_if<RoomAction::Place>(&room->action.value))
            for (float v : place->frame)
                if (!std::isfinite(v)) return fail("Room frame must be finite");
    return {};
}

// A parse error is returned as it is, and the value check runs on a successful result alone. A new
// way of reading actions needs the same second step, since parsing does not include it.
Result<Action> read_action_from_text(std::string_view text) {
    auto action = json::read_record_from_bytes<Action>(text);
    if (action.ok()) VANTORIL_TRY(check_action_values(action.value()));
    return action;
}

// The counterpart for JSON that is already parsed; the value is consumed. It applies the same
// check, so both routes refuse the same frames.
Result<Action> read_action_from_value(json::Value value) {
    auto action = json::read_from_buffered<Action>(std::move(value));
    if (action.ok()) VANTORIL_TRY(check_action_values(action.value()));
    return action;
}

// Does not run check_action_values: an action built in code with an infinite frame is not refused
// here, so such values have to be kept out before writing.
std::string write_action_compact(const Action& action) { return json::write_to_text(action, json::TextForm::Compact); }

// Gives a JSON value for embedding in a larger document, from the same descriptions as the text
// form and likewise without a value check.
json::Value write_action_value(const Action& action) { return json::write_to_value(action); }

}  // namespace vantoril::workspace_net
