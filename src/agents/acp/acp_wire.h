#pragma once
// The JSON messages this client writes to an ACP agent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.h"

namespace vantoril::agents::wire {

struct McpServer {
    std::vector<std::string> args;
    std::string command;
    std::vector<std::pair<std::string, std::string>> env;
    std::string name;
};

json::Value initialize_params();
json::Value authenticate_params(std::string_view method_id);
// {"args","command","env":[{"name","value"}...],"name"} of one server.
json::Value acp_mcp_server_object(const McpServer& server);
json::Value mcp_servers(const std::vector<McpServer>& servers);
json::Value new_session_params(const std::string& cwd, json::Value mcp_servers);
json::Value load_session_params(const std::string& session_id, const std::string& cwd, json::Value mcp_servers);
json::Value prompt_params(const std::string& session_id, std::string_view text);
json::Value session_ref(const std::string& session_id);
json::Value set_mode_params(const std::string& session_id, const std::string& mode_id);
json::Value set_model_params(const std::string& session_id, const std::string& model_id);
json::Value set_config_option_params(const std::string& session_id, const std::string& option_id,
                                     const std::string& value);
json::Value kiro_effort_options_params(const std::string& session_id);
json::Value kiro_effort_execute_params(const std::string& session_id, const std::string& level);

// {"id":…,"jsonrpc":"2.0","method":…,"params":…}
json::Value request(std::uint64_t id, std::string_view method, json::Value params);
// {"jsonrpc":"2.0","method":…,"params":…}
json::Value notification(std::string_view method, json::Value params);
// {"id":…,"jsonrpc":"2.0","result":{"outcome":{"outcome":"cancelled"}}}
json::Value cancelled_permission_reply(const json::Value& id);
// {"id":…,"jsonrpc":"2.0","result":{"outcome":{"optionId":…,"outcome":"selected"}}}
json::Value selected_permission_reply(const json::Value& id, std::string_view option_id);
// {"error":{"code":…,"message":…},"id":…,"jsonrpc":"2.0"}
json::Value error_reply(const json::Value& id, std::int64_t code, std::string_view message);

}  // namespace vantoril::agents::wire
