#include "workspace_net/remote_actions.h"

#include <utility>

#include "json/writer.h"
#include "workspace_net/remote_protocol_names.h"

namespace vantoril::workspace_net {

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
static_assert(std::size(kActionVariantNames) == kActionOperationCount);
}  // namespace

const json::TaggedEnumNames kActionNames{"Action", "operation", kActionVariantNames};

ActionOperation operation_of(const Action& action) { return static_cast<ActionOperation>(action.value.index()); }

std::string_view operation_name(ActionOperation operation) {
    return kActionVariantNames[static_cast<std::size_t>(operation)];
}

Result<Action> read_action_from_text(std::string_view) { return fail("not yet"); }
Result<Action> read_action_from_value(json::Value) { return fail("not yet"); }
std::string write_action_compact(const Action&) { return {}; }
json::Value write_action_value(const Action&) { return {}; }

}  // namespace vantoril::workspace_net
