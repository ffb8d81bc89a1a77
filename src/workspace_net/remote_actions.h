#pragma once
// What a viewer asks the host to do: the `Action` of a remote command (tagged by
// "operation") and the enums nested in its variants (each tagged by "action",
// except the manager scope, tagged by "scope"). Declared once for the JSON layer.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "manager/command_records.h"
#include "manager/manager_records.h"
#include "manager/plan_records.h"
#include "storage/provider_account.h"
#include "storage/workspace.h"

namespace vantoril::workspace_net {

// An application connection's step (tag "action").
struct ConnectionAction {
    struct Pair {
        std::string endpoint;
        std::string token;  // one-time secret from the pairing screen
        std::optional<std::string> expires;
        bool operator==(const Pair&) const = default;
    };
    struct Reconnect {
        bool operator==(const Reconnect&) const = default;
    };
    struct Disconnect {
        bool operator==(const Disconnect&) const = default;
    };
    struct Forget {
        bool operator==(const Forget&) const = default;
    };
    struct CloseSession {
        std::uint64_t agent = 0;
        bool operator==(const CloseSession&) const = default;
    };
    struct Deny {
        std::uint64_t agent = 0;
        bool operator==(const Deny&) const = default;
    };
    struct Remove {
        std::uint64_t agent = 0;
        bool operator==(const Remove&) const = default;
    };
    struct Regrant {
        std::uint64_t agent = 0;
        bool operator==(const Regrant&) const = default;
    };
    std::variant<Pair, Reconnect, Disconnect, Forget, CloseSession, Deny, Remove, Regrant> value;
    bool operator==(const ConnectionAction&) const = default;
};

// A provider session step (tag "action").
struct ProviderSessionAction {
    struct AcpCreate {
        bool operator==(const AcpCreate&) const = default;
    };
    struct AcpRetry {
        bool operator==(const AcpRetry&) const = default;
    };
    struct RetryResume {
        bool operator==(const RetryResume&) const = default;
    };
    struct Create {
        std::string model;
        bool allow_edits = false;
        bool coordination = false;
        bool operator==(const Create&) const = default;
    };
    struct DisableCoordination {
        bool operator==(const DisableCoordination&) const = default;
    };
    std::variant<AcpCreate, AcpRetry, RetryResume, Create, DisableCoordination> value;
    bool operator==(const ProviderSessionAction&) const = default;
};

// A room operation (tag "action").
struct RoomAction {
    struct Create {
        std::string name;
        bool operator==(const Create&) const = default;
    };
    struct Rename {
        std::uint64_t group = 0;
        std::string name;
        bool operator==(const Rename&) const = default;
    };
    struct Seats {
        std::uint64_t group = 0;
        std::uint64_t count = 0;
        bool operator==(const Seats&) const = default;
    };
    struct Place {
        std::uint64_t group = 0;
        std::array<float, 4> frame{};  // x, y, width, height
        bool operator==(const Place&) const = default;
    };
    struct Tidy {
        bool operator==(const Tidy&) const = default;
    };
    struct Delete {
        std::uint64_t group = 0;
        bool operator==(const Delete&) const = default;
    };
    std::variant<Create, Rename, Seats, Place, Tidy, Delete> value;
    bool operator==(const RoomAction&) const = default;
};

// A running terminal's operation (tag "action").
struct TerminalAction {
    struct Activity {
        std::string expected;
        std::string value;
        bool operator==(const Activity&) const = default;
    };
    struct Metadata {
        std::string expected_name;
        std::string name;
        std::uint64_t expected_group = 0;
        std::uint64_t group = 0;
        bool operator==(const Metadata&) const = default;
    };
    struct Restart {
        bool operator==(const Restart&) const = default;
    };
    struct Remove {
        bool operator==(const Remove&) const = default;
    };
    struct Input {
        std::vector<std::uint8_t> bytes;
        bool operator==(const Input&) const = default;
    };
    struct Resize {
        std::uint16_t rows = 0;
        std::uint16_t cols = 0;
        bool operator==(const Resize&) const = default;
    };
    struct Stop {
        bool operator==(const Stop&) const = default;
    };
    std::variant<Activity, Metadata, Restart, Remove, Input, Resize, Stop> value;
    bool operator==(const TerminalAction&) const = default;
};

// A plan file operation (tag "action").
struct PlanAction {
    struct Write {
        std::string content;
        bool operator==(const Write&) const = default;
    };
    struct Append {
        std::string content;
        bool operator==(const Append&) const = default;
    };
    struct Delete {
        bool operator==(const Delete&) const = default;
    };
    std::variant<Write, Append, Delete> value;
    bool operator==(const PlanAction&) const = default;
};

// The forty operations, in declaration order (a numeric tag selects by this index).
struct Action {
    // No member initialisers in the first alternative: the variant's default
    // constructor is settled before this class is complete. Value-initialise it.
    struct AgentSpecialties {
        std::uint64_t agent;
        storage::SpecialtySet roles;
        std::string expected_revision;
        bool operator==(const AgentSpecialties&) const = default;
    };
    struct AgentPlacement {
        std::uint64_t agent = 0;
        std::uint64_t group = 0;
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        std::string expected_revision;
        bool operator==(const AgentPlacement&) const = default;
    };
    struct Collaboration {
        std::string expected_revision;
        storage::Graph graph;
        bool operator==(const Collaboration&) const = default;
    };
    struct AccountPolicy {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string expected_revision;
        bool automatic = false;
        bool allow_paid = false;
        std::vector<std::uint64_t> eligible;
        bool reset_attempts = false;
        bool operator==(const AccountPolicy&) const = default;
    };
    struct AgentStartup {
        std::uint64_t agent = 0;
        std::string expected_profile;
        bool enabled = false;
        bool operator==(const AgentStartup&) const = default;
    };
    struct SavedAgent {
        std::uint64_t agent = 0;
        std::string expected_profile;
        bool remove = false;
        bool operator==(const SavedAgent&) const = default;
    };
    struct ForgetTerminalProfile {
        std::string name;
        std::string expected_profile;
        bool operator==(const ForgetTerminalProfile&) const = default;
    };
    struct ProviderSession {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string expected_revision;
        ProviderSessionAction action;
        bool operator==(const ProviderSession&) const = default;
    };
    struct DeleteWorkspace {
        std::string expected_revision;
        bool operator==(const DeleteWorkspace&) const = default;
    };
    struct AgentPresentation {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string expected_name;
        std::string name;
        std::uint64_t expected_group = 0;
        std::uint64_t group = 0;
        bool operator==(const AgentPresentation&) const = default;
    };
    struct ArchiveCompleted {
        bool operator==(const ArchiveCompleted&) const = default;
    };
    struct RecoverFieldPlan {
        std::string name;
        std::string plan_revision;
        bool relink = false;
        bool operator==(const RecoverFieldPlan&) const = default;
    };
    struct LinkExistingPlan {
        std::uint64_t task = 0;
        std::uint64_t expected_revision = 0;
        std::string name;
        manager::PlanLinkRole role = manager::PlanLinkRole::ImplementationSpec;
        manager::PlanLinkRequirement requirement = manager::PlanLinkRequirement::Required;
        bool operator==(const LinkExistingPlan&) const = default;
    };
    struct TaskField {
        std::uint64_t task = 0;
        std::uint64_t expected_revision = 0;
        manager::TaskField field = manager::TaskField::Description;
        std::optional<std::string> title;
        bool operator==(const TaskField&) const = default;
    };
    struct PauseWorkspace {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> roles;  // [agent, role revision]
        bool operator==(const PauseWorkspace&) const = default;
    };
    struct TemplateFromAgent {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string name;
        std::string expected_revision;
        bool operator==(const TemplateFromAgent&) const = default;
    };
    struct RegisterConnection {
        json::Value config;  // read as any value; the host turns it into a connection config
        bool operator==(const RegisterConnection&) const = default;
    };
    struct SwitchAccount {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::uint64_t account = 0;
        bool operator==(const SwitchAccount&) const = default;
    };
    struct ProviderMaintenance {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        bool restart = false;
        bool operator==(const ProviderMaintenance&) const = default;
    };
    struct EnableQueuedWork {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        bool operator==(const EnableQueuedWork&) const = default;
    };
    struct RetireAgent {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        bool operator==(const RetireAgent&) const = default;
    };
    struct WorkspaceSettings {
        std::string name;
        std::string directory;
        std::string expected_revision;
        bool operator==(const WorkspaceSettings&) const = default;
    };
    struct StartTerminal {
        std::uint64_t group = 0;
        std::string name;
        std::string executable;
        std::vector<std::string> args;
        bool save = false;
        std::string expected_revision;
        bool operator==(const StartTerminal&) const = default;
    };
    struct Delivery {
        std::uint64_t delivery = 0;
        manager::DeliveryState expected_state = manager::DeliveryState::Queued;
        std::optional<std::uint64_t> expected_task_revision;
        bool retry = false;
        std::string reason;
        bool operator==(const Delivery&) const = default;
    };
    struct CancelLaunch {
        std::uint64_t launch = 0;
        bool operator==(const CancelLaunch&) const = default;
    };
    struct ResumeHistory {
        std::string record;
        bool operator==(const ResumeHistory&) const = default;
    };
    struct StartAgent {
        std::uint64_t group = 0;
        providers::ProviderCli provider = providers::ProviderCli::Codex;
        std::optional<std::uint64_t> account;
        std::string expected_revision;
        bool operator==(const StartAgent&) const = default;
    };
    struct Connection {
        std::string connection;
        std::string expected_revision;
        ConnectionAction action;
        bool operator==(const Connection&) const = default;
    };
    struct Room {
        std::string expected_revision;
        RoomAction action;
        bool operator==(const Room&) const = default;
    };
    struct Plan {
        std::string name;
        std::optional<std::string> expected_revision;
        PlanAction action;
        bool operator==(const Plan&) const = default;
    };
    struct PluginPanel {
        std::uint64_t plugin = 0;
        std::string action;
        std::map<std::string, json::Value> form;
        bool operator==(const PluginPanel&) const = default;
    };
    struct ProviderSetting {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string expected_revision;
        std::string setting;
        std::string value;
        bool operator==(const ProviderSetting&) const = default;
    };
    struct Terminal {
        std::uint64_t terminal = 0;
        TerminalAction action;
        bool operator==(const Terminal&) const = default;
    };
    struct Message {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string text;
        bool operator==(const Message&) const = default;
    };
    struct Manager {
        manager::ManagerCommand command;
        bool operator==(const Manager&) const = default;
    };
    struct Role {
        manager::ManagerScope scope;
        std::uint64_t expected_revision = 0;
        std::optional<std::uint64_t> agent;
        std::optional<manager::ManagerPolicy> policy;
        bool operator==(const Role&) const = default;
    };
    struct RoleRunning {
        std::uint64_t agent = 0;
        std::uint64_t expected_revision = 0;
        bool running = false;
        bool operator==(const RoleRunning&) const = default;
    };
    struct AgentControl {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        bool interrupt = false;
        bool operator==(const AgentControl&) const = default;
    };
    struct TaskControl {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string task;
        bool background = false;
        bool operator==(const TaskControl&) const = default;
    };
    struct Approval {
        std::uint64_t agent = 0;
        std::uint64_t generation = 0;
        std::string request;
        std::string binding;
        std::string choice;
        bool operator==(const Approval&) const = default;
    };

    std::variant<AgentSpecialties, AgentPlacement, Collaboration, AccountPolicy, AgentStartup, SavedAgent,
                 ForgetTerminalProfile, ProviderSession, DeleteWorkspace, AgentPresentation, ArchiveCompleted,
                 RecoverFieldPlan, LinkExistingPlan, TaskField, PauseWorkspace, TemplateFromAgent, RegisterConnection,
                 SwitchAccount, ProviderMaintenance, EnableQueuedWork, RetireAgent, WorkspaceSettings, StartTerminal,
                 Delivery, CancelLaunch, ResumeHistory, StartAgent, Connection, Room, Plan, PluginPanel,
                 ProviderSetting, Terminal, Message, Manager, Role, RoleRunning, AgentControl, TaskControl, Approval>
        value;
    bool operator==(const Action&) const = default;
};

// The variant of an action, by the same index as Action::value.
enum class ActionOperation : std::uint8_t {
    AgentSpecialties, AgentPlacement, Collaboration, AccountPolicy, AgentStartup, SavedAgent, ForgetTerminalProfile,
    ProviderSession, DeleteWorkspace, AgentPresentation, ArchiveCompleted, RecoverFieldPlan, LinkExistingPlan,
    TaskField, PauseWorkspace, TemplateFromAgent, RegisterConnection, SwitchAccount, ProviderMaintenance,
    EnableQueuedWork, RetireAgent, WorkspaceSettings, StartTerminal, Delivery, CancelLaunch, ResumeHistory, StartAgent,
    Connection, Room, Plan, PluginPanel, ProviderSetting, Terminal, Message, Manager, Role, RoleRunning, AgentControl,
    TaskControl, Approval
};
inline constexpr std::size_t kActionOperationCount = 40;

ActionOperation operation_of(const Action& action);
// The tag value: "agent_specialties", "archive_completed", ...
std::string_view operation_name(ActionOperation operation);

// Values the JSON form admits but an action may not hold (a room frame that is not finite).
Result<void> check_action_values(const Action& action);
// An action given as JSON text (a stored command's action read back on its own):
// the "operation" tag must be a name.
Result<Action> read_action_from_text(std::string_view text);
// The buffered `action` member of a command: the tag may also be a variant index.
Result<Action> read_action_from_value(json::Value value);
// Readers of the manager, task, plan and collaboration variants. Each takes the
// content held after its tag (the other members in their order, or the further
// elements) and gives the variant or a reading error; the action's reader calls
// them on every path.
Result<Action::Manager> read_action_manager_variant(json::Value content);
Result<Action::Role> read_action_role_variant(json::Value content);
Result<Action::RoleRunning> read_action_role_running_variant(json::Value content);
Result<Action::Delivery> read_action_delivery_variant(json::Value content);
Result<Action::TaskField> read_action_task_field_variant(json::Value content);
Result<Action::Plan> read_action_plan_variant(json::Value content);
Result<Action::LinkExistingPlan> read_action_link_existing_plan_variant(json::Value content);
Result<Action::RecoverFieldPlan> read_action_recover_field_plan_variant(json::Value content);
Result<Action::Collaboration> read_action_collaboration_variant(json::Value content);
// The scope of a role command, by its variants' fields (other keys ignored).
Result<manager::WorkspaceScope> read_manager_scope_workspace_variant(json::Value content);
Result<manager::GroupScope> read_manager_scope_group_variant(json::Value content);
// The "action" of a plan command: a whole PlanAction, object or array form.
Result<PlanAction> read_plan_action(json::Value value);
Result<PlanAction::Write> read_plan_action_write_variant(json::Value content);
Result<PlanAction::Append> read_plan_action_append_variant(json::Value content);

// "operation" first, then the variant's fields in order; absent optionals as null.
std::string write_action_compact(const Action& action);
json::Value write_action_value(const Action& action);

const json::EnumDesc& json_enum(ConnectionAction*);
const json::EnumDesc& json_enum(ProviderSessionAction*);
const json::EnumDesc& json_enum(RoomAction*);
const json::EnumDesc& json_enum(TerminalAction*);
const json::EnumDesc& json_enum(PlanAction*);
const json::EnumDesc& json_enum(Action*);

const json::RecordDesc& json_record(ConnectionAction::Pair*);
const json::RecordDesc& json_record(ConnectionAction::CloseSession*);
const json::RecordDesc& json_record(ConnectionAction::Deny*);
const json::RecordDesc& json_record(ConnectionAction::Remove*);
const json::RecordDesc& json_record(ConnectionAction::Regrant*);
const json::RecordDesc& json_record(ProviderSessionAction::Create*);
const json::RecordDesc& json_record(RoomAction::Create*);
const json::RecordDesc& json_record(RoomAction::Rename*);
const json::RecordDesc& json_record(RoomAction::Seats*);
const json::RecordDesc& json_record(RoomAction::Place*);
const json::RecordDesc& json_record(RoomAction::Delete*);
const json::RecordDesc& json_record(TerminalAction::Activity*);
const json::RecordDesc& json_record(TerminalAction::Metadata*);
const json::RecordDesc& json_record(TerminalAction::Input*);
const json::RecordDesc& json_record(TerminalAction::Resize*);
const json::RecordDesc& json_record(PlanAction::Write*);
const json::RecordDesc& json_record(PlanAction::Append*);

const json::RecordDesc& json_record(Action::AgentSpecialties*);
const json::RecordDesc& json_record(Action::AgentPlacement*);
const json::RecordDesc& json_record(Action::Collaboration*);
const json::RecordDesc& json_record(Action::AccountPolicy*);
const json::RecordDesc& json_record(Action::AgentStartup*);
const json::RecordDesc& json_record(Action::SavedAgent*);
const json::RecordDesc& json_record(Action::ForgetTerminalProfile*);
const json::RecordDesc& json_record(Action::ProviderSession*);
const json::RecordDesc& json_record(Action::DeleteWorkspace*);
const json::RecordDesc& json_record(Action::AgentPresentation*);
const json::RecordDesc& json_record(Action::RecoverFieldPlan*);
const json::RecordDesc& json_record(Action::LinkExistingPlan*);
const json::RecordDesc& json_record(Action::TaskField*);
const json::RecordDesc& json_record(Action::PauseWorkspace*);
const json::RecordDesc& json_record(Action::TemplateFromAgent*);
const json::RecordDesc& json_record(Action::RegisterConnection*);
const json::RecordDesc& json_record(Action::SwitchAccount*);
const json::RecordDesc& json_record(Action::ProviderMaintenance*);
const json::RecordDesc& json_record(Action::EnableQueuedWork*);
const json::RecordDesc& json_record(Action::RetireAgent*);
const json::RecordDesc& json_record(Action::WorkspaceSettings*);
const json::RecordDesc& json_record(Action::StartTerminal*);
const json::RecordDesc& json_record(Action::Delivery*);
const json::RecordDesc& json_record(Action::CancelLaunch*);
const json::RecordDesc& json_record(Action::ResumeHistory*);
const json::RecordDesc& json_record(Action::StartAgent*);
const json::RecordDesc& json_record(Action::Connection*);
const json::RecordDesc& json_record(Action::Room*);
const json::RecordDesc& json_record(Action::Plan*);
const json::RecordDesc& json_record(Action::PluginPanel*);
const json::RecordDesc& json_record(Action::ProviderSetting*);
const json::RecordDesc& json_record(Action::Terminal*);
const json::RecordDesc& json_record(Action::Message*);
const json::RecordDesc& json_record(Action::Manager*);
const json::RecordDesc& json_record(Action::Role*);
const json::RecordDesc& json_record(Action::RoleRunning*);
const json::RecordDesc& json_record(Action::AgentControl*);
const json::RecordDesc& json_record(Action::TaskControl*);
const json::RecordDesc& json_record(Action::Approval*);

}  // namespace vantoril::workspace_net
