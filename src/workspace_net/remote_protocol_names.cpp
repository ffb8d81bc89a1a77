#include "workspace_net/remote_protocol_names.h"

namespace vantoril::workspace_net {

namespace {
constexpr std::string_view actionVariants[] = {"agent_specialties", "agent_placement", "collaboration", "account_policy", "agent_startup", "saved_agent", "forget_terminal_profile", "provider_session", "delete_workspace", "agent_presentation", "archive_completed", "recover_field_plan", "link_existing_plan", "task_field", "pause_workspace", "template_from_agent", "register_connection", "switch_account", "provider_maintenance", "enable_queued_work", "retire_agent", "workspace_settings", "start_terminal", "delivery", "cancel_launch", "resume_history", "start_agent", "connection", "room", "plan", "plugin_panel", "provider_setting", "terminal", "message", "manager", "role", "role_running", "agent_control", "task_control", "approval"};
constexpr std::string_view clientControlVariants[] = {"sync", "command", "receipt_query", "read"};
constexpr std::string_view replyVariants[] = {"sync_capabilities", "host_clock", "command_receipt", "command_refused", "document_page", "document_refused"};
constexpr std::string_view documentVariants[] = {"notifications", "git_changes", "git_diff", "manager", "workspace", "conversation", "diagnostics", "provider", "approvals", "plans", "plan", "terminal", "connections", "folders", "plugin", "image"};
constexpr std::string_view streamMessageVariants[] = {"snapshot_begin", "snapshot_page", "snapshot_end", "event", "catchup_request", "cursor", "resync_required"};
constexpr std::string_view recordVariants[] = {"room", "agent", "task", "manager"};
constexpr std::string_view deltaVariants[] = {"root", "put", "row", "remove"};
}  // namespace

const json::TaggedEnumNames kActionNames{"Action", "operation", actionVariants};
const json::TaggedEnumNames kClientControlNames{"ClientControl", "type", clientControlVariants};
const json::TaggedEnumNames kReplyNames{"Reply", "type", replyVariants};
const json::TaggedEnumNames kDocumentNames{"Document", "surface", documentVariants};
const json::TaggedEnumNames kStreamMessageNames{"StreamMessage", "type", streamMessageVariants};
const json::TaggedEnumNames kRecordNames{"Record", "kind", recordVariants};
const json::TaggedEnumNames kDeltaNames{"Delta", "change", deltaVariants};

}  // namespace vantoril::workspace_net
