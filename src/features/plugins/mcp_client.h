#pragma once
// The client side of a plugin's MCP server: the plugin runs as a child in the
// workspace folder and speaks JSON-RPC 2.0 with one message per line on its
// standard input and output. Every operation blocks its caller, which is a
// background thread that owns the client; none runs on the window thread.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "platform/process.h"
#include "storage/plugin_records.h"

namespace vantoril::plugins {

using PluginTimeout = std::chrono::milliseconds;

inline constexpr std::string_view plugin_protocol_version = "2025-06-18";
inline constexpr std::string_view plugin_client_name = "brinmarsh_quarryden";
inline constexpr std::string_view plugin_client_version = "0.1.4";
// The notification by which a plugin asks for its panel to be drawn afresh.
inline constexpr std::string_view plugin_refresh_method = "notifications/polvane/refresh";

// One running plugin and its session. Dropping it stops the plugin.
class PluginClient {
public:
    struct State;
    explicit PluginClient(std::unique_ptr<State> state);
    PluginClient(PluginClient&&) noexcept;
    PluginClient& operator=(PluginClient&&) noexcept;
    ~PluginClient();

    // From the answer to "initialize"; empty when the plugin gave none.
    const std::string& server_name() const;
    const std::string& server_version() const;
    const std::string& protocol_version() const;
    // The plugin process.
    pid_t process_id() const;

    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

struct PluginCheckResult {
    std::string server_name;
    std::string server_version;
    std::string protocol_version;
    std::vector<storage::Tool> tools;
};

// Starts the plugin in `workspace_folder` and performs the handshake. The
// plugin's environment is allow-listed (see plugin_process_environment), then
// its own `env`, then `extra` (the endpoint variables of its caller).
Result<PluginClient> start_plugin_client(const storage::PluginServer& server,
                                         const std::filesystem::path& workspace_folder,
                                         const platform::VariableList& extra, PluginTimeout timeout);

// One request and its response's result (null when it had none).
Result<json::Value> plugin_request(PluginClient& client, std::string_view method, json::Value params,
                                   PluginTimeout timeout);
Result<void> plugin_notify(PluginClient& client, std::string_view method, json::Value params);

// One element of a "tools/list" reply's `tools`: nothing unless it is an object
// with a string "name"; a description that is not a string is empty, and
// "inputSchema" is kept whatever its type (null when missing).
std::optional<storage::Tool> read_plugin_tool_entry(const json::Value& entry);

// The first page of "tools/list"; a cursor for more pages is not followed.
Result<std::vector<storage::Tool>> list_plugin_tools(PluginClient& client, PluginTimeout timeout);
// The texts of the result's text content joined with line feeds; a result
// marked "isError" is a failure with that text.
Result<std::string> call_plugin_tool(PluginClient& client, std::string_view tool, json::Value arguments,
                                     PluginTimeout timeout);

// The notifications received so far, oldest first, without waiting.
std::vector<json::Value> drain_plugin_notifications(PluginClient& client);
// Drains; true when a panel refresh was asked for since the last drain.
bool take_plugin_refresh_request(PluginClient& client);
bool plugin_client_is_running(PluginClient& client);
// Kills the plugin and waits for it; later requests fail. Idempotent.
void stop_plugin_client(PluginClient& client);

// Starts the plugin, lists its tools and stops it again.
Result<PluginCheckResult> check_plugin_server(const storage::PluginServer& server,
                                              const std::filesystem::path& workspace_folder, PluginTimeout timeout);
// [{"description", "name"}, ...] in the tools' order.
json::Value summarize_check_tools(const std::vector<storage::Tool>& tools);

}  // namespace vantoril::plugins
