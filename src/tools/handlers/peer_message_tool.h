#pragma once
// quarryden_message from an agent without a manager role: only to its link
// partners and the managers and reviewers that own its work.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "manager/manager_records.h"
#include "manager/runtime/manager_runtime.h"
#include "storage/workspace.h"
#include "tools/handlers/tool_host.h"

namespace vantoril::tools::handlers {

// Managers covering the caller, reviewers of its tasks, then its active link
// partners; answered in agent record order, available agents only.
std::vector<std::uint64_t> collect_message_recipient_keys(const manager::ManagerSnapshot& state,
                                                          const storage::Workspace& workspace, std::uint64_t caller);

std::vector<std::uint64_t> collect_agent_ids_with_name(const std::vector<const manager::AgentRecord*>& agents,
                                                       const std::string& name);
std::vector<std::string> collect_agent_display_names(const std::vector<const manager::AgentRecord*>& agents);

// The delivery of a peer message and its receipt in one gated change.
Result<json::Value> deliver_peer_message_call(manager::runtime::ManagerRuntime& runtime, std::uint64_t caller,
                                              std::uint64_t recipient, const std::string& text,
                                              const std::string& correlation_id,
                                              std::optional<std::uint64_t> reply_to_delivery_id,
                                              const std::string& receipt_namespace, const HandlerCall& call);

Result<json::Value> execute_peer_message_tool_call(ToolHost& host, manager::runtime::ManagerRuntime& runtime,
                                                   const HandlerCaller& caller, const HandlerCall& call);

}  // namespace vantoril::tools::handlers
