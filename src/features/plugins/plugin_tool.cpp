#include "features/plugins/plugin_tool.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_definitions.h"
#include "features/plugins/plugin_environment.h"
#include "features/plugins/tab_rescan.h"
#include "manager/request_records.h"
#include "storage/workspace_operations.h"

namespace vantoril::plugins {
namespace {

constexpr std::size_t kToolNameBytes = 256;

PluginToolResult failure(std::string text) { return PluginToolResult::failure(std::move(text)); }

std::string no_plugin_named(std::string_view name) {
    return fmt::format("No plugin named \"{}\" in this workspace", name);
}

// The first plugin of that exact name.
storage::WorkspacePlugin* find_named(storage::Workspace& workspace, std::string_view name) {
    for (auto& plugin : workspace.plugins)
        if (plugin.server.name == name) return &plugin;
    return nullptr;
}

bool launch_changed(const storage::PluginServer& a, const storage::PluginServer& b) {
    return a.name != b.name || a.command != b.command || a.args != b.args || a.env != b.env;
}

// An agent set this launch: unless the very launch is approved already, it
// waits for the person. A plugin whose launch stays as it was keeps its state.
void ask_approval_for(storage::WorkspacePlugin& plugin, const storage::WorkspacePlugin* before) {
    if (plugin.server.command.empty()) return;
    if (before && plugin_launch_digest(before->server) == plugin_launch_digest(plugin.server)) return;
    require_plugin_approval(plugin);
}

PluginToolResult list_plugins(const storage::Workspace& workspace) {
    json::Array plugins;
    for (const auto& plugin : workspace.plugins) plugins.push_back(describe_workspace_plugin_json(plugin));
    json::Object out;
    out.set("note", kPluginListNote);
    out.set("plugins", std::move(plugins));
    return PluginToolResult::answer(std::move(out));
}

PluginToolResult scan_tabs(PluginToolContext& context, std::size_t index) {
    auto summary = rescan_workspace_plugin_tabs(context, index);
    if (!summary.ok()) return failure(summary.error());
    json::Array tabs;
    for (const auto& plugin : context.settings.workspaces[index].plugins)
        if (!plugin.manifest.empty()) tabs.push_back(describe_workspace_plugin_json(plugin));
    json::Object out;
    out.set("note", kPluginScanNote);
    out.set("scanned", true);
    out.set("summary", *summary);
    out.set("tabs", std::move(tabs));
    return PluginToolResult::answer(std::move(out));
}

PluginToolResult register_plugin(PluginToolContext& context, std::size_t index, manager::PluginRegister request,
                                 std::uint64_t ticket) {
    storage::Workspace& workspace = context.settings.workspaces[index];
    storage::WorkspacePlugin candidate;
    candidate.server = storage::PluginServer{request.name, request.command, request.args, request.env};
    candidate.url = request.url;
    candidate.panel = request.panel.value_or(!request.url.empty());
    candidate.private_ = request.private_.value_or(false);
    candidate.enabled = true;
    if (candidate.server.command.empty() && candidate.url.empty())
        return failure("Give the plugin a command (an MCP server to start) or a url (a web page tab)");
    if (auto valid = validate_workspace_plugin_entry(candidate); !valid.ok()) return failure(valid.error());
    if (find_named(workspace, candidate.server.name))
        return failure(fmt::format("A plugin named \"{}\" already exists; use update or choose another name",
                                   candidate.server.name));
    if (workspace.plugins.size() >= kMaxWorkspacePlugins) return failure("Each workspace supports up to 32 plugins");
    ask_approval_for(candidate, nullptr);
    candidate.id = storage::take_next_identity(context.settings);
    workspace.plugins.push_back(candidate);
    if (auto saved = save_workspace_plugins(context, workspace.id.value()); !saved.ok()) return failure(saved.error());

    json::Object answer;
    answer.set("id", candidate.id);
    answer.set("name", candidate.server.name);
    answer.set("registered", true);
    if (candidate.server.command.empty()) {
        answer.set("kind", "page");
        answer.set("note", kPageRegisteredNote);
        answer.set("tab", true);
        return PluginToolResult::answer(std::move(answer));
    }
    spawn_plugin_check(context.pending_plugin_requests, ticket, candidate, workspace.directory, workspace.id.value(), !request.panel.has_value(),
                       std::move(answer));
    return PluginToolResult::pending();
}

PluginToolResult update_plugin(PluginToolContext& context, std::size_t index, manager::PluginUpdate request,
                               std::uint64_t ticket) {
    storage::Workspace& workspace = context.settings.workspaces[index];
    storage::WorkspacePlugin* stored = find_named(workspace, request.name);
    if (!stored) return failure(no_plugin_named(request.name));
    storage::WorkspacePlugin copy = *stored;
    if (request.command) copy.server.command = *request.command;
    if (request.args) copy.server.args = *request.args;
    if (request.env) copy.server.env = *request.env;
    if (request.panel) copy.panel = *request.panel;
    if (request.enabled) copy.enabled = *request.enabled;
    if (request.private_) copy.private_ = *request.private_;
    if (request.url) {
        copy.url = *request.url;
        if (!copy.url.empty() && request.panel != false) copy.panel = true;
    }
    if (auto valid = validate_workspace_plugin_entry(copy); !valid.ok()) return failure(valid.error());
    const bool relaunch = !copy.server.command.empty() && launch_changed(copy.server, stored->server);
    ask_approval_for(copy, stored);
    const std::uint64_t workspace_id = workspace.id.value();
    *stored = copy;
    if (auto saved = save_workspace_plugins(context, workspace_id); !saved.ok()) return failure(saved.error());
    refresh_plugin_views(context);

    json::Object answer;
    answer.set("plugin", describe_workspace_plugin_json(copy));
    answer.set("updated", true);
    if (!copy.enabled || !relaunch) return PluginToolResult::answer(std::move(answer));
    spawn_plugin_check(context.pending_plugin_requests, ticket, copy, workspace.directory, workspace.id.value(), !request.panel.has_value(),
                       std::move(answer));
    return PluginToolResult::pending();
}

PluginToolResult remove_plugin(PluginToolContext& context, std::size_t index, const std::string& name) {
    storage::Workspace& workspace = context.settings.workspaces[index];
    const auto before = workspace.plugins.size();
    std::erase_if(workspace.plugins, [&](const storage::WorkspacePlugin& p) { return p.server.name == name; });
    if (workspace.plugins.size() == before) return failure(no_plugin_named(name));
    if (auto saved = save_workspace_plugins(context, workspace.id.value()); !saved.ok()) return failure(saved.error());
    refresh_plugin_views(context);
    json::Object answer;
    answer.set("name", name);
    answer.set("removed", true);
    return PluginToolResult::answer(std::move(answer));
}

PluginToolResult check_plugin(PluginToolContext& context, std::size_t index, const std::string& name,
                              std::uint64_t ticket) {
    storage::Workspace& workspace = context.settings.workspaces[index];
    const storage::WorkspacePlugin* found = find_named(workspace, name);
    if (!found) return failure(no_plugin_named(name));
    const storage::WorkspacePlugin plugin = *found;
    if (plugin.server.command.empty()) {
        json::Object answer;
        answer.set("kind", "page");
        answer.set("name", name);
        answer.set("note", kPageCheckNote);
        answer.set("url", plugin.url);
        return PluginToolResult::answer(std::move(answer));
    }
    // A changed script is loaded again the next time the plugin starts.
    stop_plugin_process(context.processes, workspace.id.value(), plugin.id);
    spawn_plugin_check(context.pending_plugin_requests, ticket, plugin, workspace.directory, workspace.id.value(), true, json::Object{});
    return PluginToolResult::pending();
}

PluginToolResult call_plugin(PluginToolContext& context, std::size_t index, manager::PluginCall request,
                             std::uint64_t ticket) {
    storage::Workspace& workspace = context.settings.workspaces[index];
    const storage::WorkspacePlugin* found = find_named(workspace, request.name);
    if (!found) return failure(no_plugin_named(request.name));
    const storage::WorkspacePlugin plugin = *found;
    if (!plugin.enabled)
        return failure(fmt::format("Plugin \"{}\" is disabled; update it with enabled=true first", request.name));
    if (plugin.server.command.empty())
        return failure(fmt::format("Plugin \"{}\" is a web page tab with no tools; use navigate, eval or page_text",
                                   request.name));
    if (request.tool.empty() || request.tool.size() > kToolNameBytes) return failure("Name the plugin tool to call");
    json::Value arguments = std::move(request.arguments);
    if (arguments.is_null()) arguments = json::Object{};
    if (!arguments.is_object()) return failure("arguments must be a JSON object");
    if (!plugin_may_start(plugin)) return failure(std::string(kPluginAwaitingApprovalText));

    PluginProcess& process =
        ensure_plugin_process(context.processes, workspace.id.value(), plugin.id, plugin.server, workspace.directory, false);
    if ((!process.busy && !process.error.empty() && !process.view) || plugin_worker_ended(process))
        restart_plugin_process(context.processes, workspace.id.value(), plugin.id, workspace.directory);
    PluginProcess* entry = find_plugin_process(context.processes, workspace.id.value(), plugin.id);
    if (!entry) return failure(std::string(kProcessUnavailableText));
    auto reply = send_plugin_tool_call(*entry, request.tool, std::move(arguments));
    context.pending_plugin_requests.push_back(
        PendingPluginRequest{ticket, PendingCall{plugin.server.name, request.tool, std::move(reply)}});
    return PluginToolResult::pending();
}

bool http_address(std::string_view url) {
    return (url.starts_with("http://") && url.size() >= 7) || (url.starts_with("https://") && url.size() >= 8);
}

// navigate loads the address in the open tab, or queues it and shows the
// tab; eval and page_text run in the open tab, or show it and ask for a retry.
PluginToolResult drive_page(PluginToolContext& context, std::size_t index, const std::string& name,
                            std::optional<std::string> navigate_to, std::string_view operation,
                            const std::string& script, std::uint64_t ticket) {
    storage::Workspace& workspace = context.settings.workspaces[index];
    const storage::WorkspacePlugin* plugin = find_named(workspace, name);
    if (!plugin) return failure(no_plugin_named(name));
    if (navigate_to && !http_address(*navigate_to)) return failure("navigate needs an http:// or https:// address");
    if (!navigate_to && script.empty()) return failure("eval needs a script");
    const PluginKey key{workspace.id.value(), plugin->id};
    if (context.pages && context.pages->find(key)) {
        if (navigate_to) {
            if (auto navigated = context.pages->navigate(key, *navigate_to); !navigated.ok())
                return failure(navigated.error());
        } else {
            context.pending_plugin_requests.push_back(PendingPluginRequest{
                ticket, PendingPageScript{std::string(operation), std::chrono::steady_clock::now(),
                                          context.pages->evaluate(key, script)}});
            return PluginToolResult::pending();
        }
    } else {
        if (!plugin->panel) return failure(std::string(kNoTabText));
        if (navigate_to) context.page_navigations[key] = *navigate_to;
        if (context.show_plugin_tab) context.show_plugin_tab(workspace.id, plugin->id);
        if (!navigate_to) return failure(std::string(kPageOpeningText));
    }
    json::Object answer;
    answer.set("name", name);
    answer.set("navigated", true);
    answer.set("url", *navigate_to);
    return PluginToolResult::answer(std::move(answer));
}

}  // namespace

json::Value describe_workspace_plugin_json(const storage::WorkspacePlugin& plugin) {
    json::Array args;
    for (const auto& arg : plugin.server.args) args.push_back(json::Value(arg));
    json::Array env_keys;
    for (const auto& [key, value] : plugin.server.env) env_keys.push_back(json::Value(key));
    json::Array tools;
    for (const auto& tool : plugin.tools) tools.push_back(json::Value(tool.name));
    json::Object out;
    out.set("args", std::move(args));
    out.set("command", plugin.server.command);
    out.set("enabled", plugin.enabled);
    out.set("env_keys", std::move(env_keys));
    out.set("id", plugin.id);
    out.set("kind", plugin.url.empty() ? "mcp" : "page");
    out.set("manifest", plugin.manifest);
    out.set("name", plugin.server.name);
    out.set("private", plugin.private_);
    out.set("shared", plugin.enabled && !plugin.server.command.empty() && !plugin.private_);
    out.set("tab", plugin.panel);
    out.set("tools", std::move(tools));
    out.set("url", plugin.url);
    if (!plugin_may_start(plugin)) out.set("waiting_for_approval", true);
    return out;
}

PluginToolResult handle_plugin_tool(PluginToolContext& context, std::size_t workspace, const json::Value& arguments,
                                    std::uint64_t ticket) {
    if (workspace >= context.settings.workspaces.size()) return failure(std::string(kCallerWorkspaceGoneText));
    auto operation = manager::read_plugin_operation_from_value(arguments);
    if (!operation.ok()) return failure("Invalid quarryden_plugin arguments: " + operation.error());
    auto& value = operation->value;
    if (std::holds_alternative<manager::PluginList>(value)) return list_plugins(context.settings.workspaces[workspace]);
    if (std::holds_alternative<manager::PluginScan>(value)) return scan_tabs(context, workspace);
    if (auto* r = std::get_if<manager::PluginRegister>(&value))
        return register_plugin(context, workspace, std::move(*r), ticket);
    if (auto* u = std::get_if<manager::PluginUpdate>(&value))
        return update_plugin(context, workspace, std::move(*u), ticket);
    if (auto* r = std::get_if<manager::PluginRemove>(&value)) return remove_plugin(context, workspace, r->name);
    if (auto* c = std::get_if<manager::PluginCheck>(&value)) return check_plugin(context, workspace, c->name, ticket);
    if (auto* c = std::get_if<manager::PluginCall>(&value))
        return call_plugin(context, workspace, std::move(*c), ticket);
    if (auto* n = std::get_if<manager::PluginNavigate>(&value))
        return drive_page(context, workspace, n->name, n->url, "navigate", {}, ticket);
    if (auto* e = std::get_if<manager::PluginEval>(&value))
        return drive_page(context, workspace, e->name, std::nullopt, "eval", e->script, ticket);
    const auto& page = std::get<manager::PluginPageText>(value);
    return drive_page(context, workspace, page.name, std::nullopt, "page_text", std::string(kPageTextScript), ticket);
}

Result<void> save_workspace_plugins(PluginToolContext& context, std::uint64_t workspace_id) {
    if (context.smoke_running) return {};
    if (!context.storage_writable || !context.save) return fail(std::string(kStorageNotWritableText));
    auto saved = context.save();
    if (saved.ok()) return {};
    // The list the file still holds replaces this workspace's, found by its
    // id: the other workspaces keep theirs, whatever order the file has.
    if (context.load)
        if (auto stored = context.load(); stored.ok()) {
            std::vector<storage::WorkspacePlugin> kept;
            for (auto& w : stored->workspaces)
                if (w.id.value() == workspace_id) kept = std::move(w.plugins);
            for (auto& w : context.settings.workspaces)
                if (w.id.value() == workspace_id) w.plugins = std::move(kept);
            refresh_plugin_views(context);
        }
    return fail(std::string(kSavePluginsFailedPrefix) + saved.error());
}

void refresh_plugin_views(PluginToolContext& context) {
    stop_workspace_plugin_processes(context.processes, context.settings.workspaces);
    if (context.plugins_changed) context.plugins_changed(context.settings.workspaces);
}

}  // namespace vantoril::plugins
