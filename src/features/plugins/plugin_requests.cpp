/*
 * Tracks plugin work that can't be answered at once, each piece under the ticket of the request
 * that caused it. spawn_plugin_check and call_plugin_process_tool add entries to the pending list;
 * poll_pending_plugin_requests looks at each entry without blocking, turns finished ones into
 * answers and keeps the rest. A finished check may also update the stored plugin, which is
 * reported through settings_changed. The remaining functions start a workspace's plugins and work
 * out which tools they offer.
 */
#include "features/plugins/plugin_requests.h"

#include "json/text_reader.h"

#include <system_error>
#include <thread>
#include <utility>

#include "features/plugins/plugin_consent.h"
#include "features/plugins/plugin_environment.h"

namespace vantoril::plugins {
namespace {

std::string stopped_before_answering(std::string_view plugin) {
    return std::string(plugin) + ": the plugin stopped before answering";
}

// The one answer of a tool call, once it is there; a closed channel without
// one counts as a plugin that went away.
std::optional<PluginToolAnswer> take_tool_answer(const PluginToolReply& reply) {
    // Read before the take: if an answer were offered and the channel closed between the two
    // calls, the opposite order would find nothing, then see it closed, and report a plugin gone
    // although its answer is there.
    const bool closed = reply->closed();
    if (auto answer = reply->try_take()) return answer;
    if (closed) return PluginToolAnswer{std::string(kPluginCallGoneText), true, true};
    return std::nullopt;
}

// Returns a pointer into the caller's vectors, valid only until they change, or nullptr if the
// workspace or plugin was removed in the meantime.
storage::WorkspacePlugin* find_plugin(std::vector<storage::Workspace>& workspaces, std::uint64_t workspace,
                                      std::uint64_t plugin) {
    for (auto& w : workspaces) {
        if (w.id.value() != workspace) continue;
        for (auto& p : w.plugins)
            if (p.id == plugin) return &p;
    }
    return nullptr;
}

// The check's answer; a check result may change the stored plugin.
PluginRequestAnswer finish_check(PendingCheck& check, PluginCheckOutcome outcome,
                                 std::vector<storage::Workspace>& workspaces, bool& settings_changed) {
    PluginRequestAnswer answer;
    // Moves the partial object out of the check, so this may run only once per check;
    // poll_pending_plugin_requests drops the request right after.
    json::Object out = std::move(check.partial);
    if (outcome.waiting) {
        out.set("note", kPluginAwaitingApprovalText);
        out.set("waiting_for_approval", true);
        answer.value = std::move(out);
        return answer;
    }
    if (!outcome.result) {
        out.set("check_error", outcome.error);
        out.set("note", kCheckFailedNote);
        answer.value = std::move(out);
        return answer;
    }
    const PluginCheckResult& result = *outcome.result;
    bool tab = false;
    if (auto* plugin = find_plugin(workspaces, check.workspace, check.plugin)) {
        bool changed = false;
        // The check can turn the panel on but never off: a plugin that no longer lists a panel
        // tool keeps its stored setting.
        if (check.auto_panel && has_panel_tool(result.tools) && !plugin->panel) {
            plugin->panel = true;
            changed = true;
        }
        // Compared first, so a repeated check with the same tools doesn't report a settings
        // change.
        if (plugin->tools != result.tools) {
            plugin->tools = result.tools;
            changed = true;
        }
        // Combined with the old value because several checks finished in one poll share the flag;
        // a later one without changes must not clear it.
        settings_changed = settings_changed || changed;
        tab = plugin->panel;
    }
    out.set("check", build_plugin_status_json(result));
    // The stored panel setting alone isn't enough for the panel note. If it is on but the tool is
    // no longer listed, tab is true and the plain note is used.
    out.set("note", tab && has_panel_tool(result.tools) ? kCheckPanelNote : kCheckNote);
    out.set("tab", tab);
    answer.value = std::move(out);
    return answer;
}

}  // namespace

// Wraps the text as a single content item: "hi" without an error gives
// {"content":[{"text":"hi","type":"text"}],"isError":false}.
json::Value mcp_text_content(bool is_error, std::string_view text) {
    json::Object item;
    item.set("text", text);
    item.set("type", "text");
    json::Array content;
    content.push_back(json::Value(std::move(item)));
    json::Object out;
    out.set("content", std::move(content));
    out.set("isError", is_error);
    return out;
}

json::Value build_plugin_status_json(const PluginCheckResult& result) {
    json::Object out;
    out.set("panel", has_panel_tool(result.tools));
    out.set("protocol", result.protocol_version);
    out.set("server", result.server_name);
    out.set("tools", summarize_check_tools(result.tools));
    out.set("version", result.server_version);
    return out;
}

void spawn_plugin_check(PendingPluginRequests& pending, std::uint64_t ticket, const storage::WorkspacePlugin& plugin,
                        const std::filesystem::path& folder, std::uint64_t workspace, bool auto_panel,
                        json::Object partial) {
    auto outcome = std::make_shared<base::Channel<PluginCheckOutcome>>();
    // A plugin that may not start still goes through the pending list, with its outcome already in
    // the channel, so the caller gets this answer from a poll like any other and no thread is
    // created.
    if (!plugin_may_start(plugin)) {
        outcome->offer(PluginCheckOutcome{std::nullopt, {}, true});
        outcome->close();
        pending.push_back(
            PendingPluginRequest{ticket, PendingCheck{workspace, plugin.id, auto_panel, std::move(partial), outcome}});
        return;
    }
    try {
        // Captures copies of the server and folder, as the detached thread can outlive the
        // caller's references. It touches no workspace; the result is applied by finish_check
        // during a poll.
        std::thread([outcome, server = plugin.server, folder] {
            auto checked = check_plugin_server(server, folder, kPluginCheckTimeout);
            if (checked.ok())
                outcome->offer(PluginCheckOutcome{std::move(*checked), {}});
            else
                outcome->offer(PluginCheckOutcome{std::nullopt, checked.error()});
            outcome->close();
        }).detach();
    } catch (const std::system_error&) {
        outcome->close();  // answered as a check that stopped
    }
    pending.push_back(
        PendingPluginRequest{ticket, PendingCheck{workspace, plugin.id, auto_panel, std::move(partial), outcome}});
}

// Unfinished requests are moved to a new list in their old order, which replaces pending at the
// end. A request therefore yields at most one answer.
PluginRequestPoll poll_pending_plugin_requests(PendingPluginRequests& pending,
                                               std::vector<storage::Workspace>& workspaces,
                                               std::chrono::steady_clock::time_point now) {
    PluginRequestPoll poll;
    PendingPluginRequests waiting;
    for (auto& request : pending) {
        std::optional<PluginRequestAnswer> answer;
        if (auto* check = std::get_if<PendingCheck>(&request.work)) {
            const bool closed = check->outcome->closed();
            if (auto outcome = check->outcome->try_take()) {
                // Reached when the channel is closed and empty, as after a thread that could not
                // be created.
                answer = finish_check(*check, std::move(*outcome), workspaces, poll.settings_changed);
            } else if (closed) {
                answer = PluginRequestAnswer{0, false, true, std::string(kCheckStoppedText), {}};
            }
        } else if (auto* call = std::get_if<PendingCall>(&request.work)) {
            if (auto got = take_tool_answer(call->reply)) {
                answer.emplace();
                // Tested before failed, because an answer from a vanished plugin has both flags
                // set and would otherwise show the general text in place of the stopped one.
                if (got->gone) {
                    answer->failed = true;
                    answer->text = stopped_before_answering(call->plugin);
                } else if (got->failed) {
                    answer->failed = true;
                    answer->text = call->plugin + ": " + got->text;
                } else {
                    json::Object out;
                    out.set("text", got->text);
                    out.set("tool", call->tool);
                    answer->value = std::move(out);
                }
            }
        } else if (auto* script = std::get_if<PendingPageScript>(&request.work)) {
            // An answer present at a poll is taken however late it came.
            const bool closed = script->result->closed();
            if (auto got = script->result->try_take()) {
                auto value = json::parse(*got);
                json::Object out;
                out.set("operation", script->operation);
                // Text that isn't valid JSON is passed on as a string: {"a":1} becomes an object,
                // while a bare word such as hello stays that word.
                out.set("result", value.ok() ? std::move(*value) : json::Value(*got));
                answer.emplace();
                answer->value = std::move(out);
            } else if (closed) {
                // A script's failures begin with its operation, not the plugin's name: these
                // texts are the plugin request's own replies, the frame only delivers them.
                answer = PluginRequestAnswer{0, false, true, script->operation + std::string(kPageWentAwayText), {}};
            } else if (now - script->sent > kPageScriptTimeout) {
                // The request leaves the pending list with this answer, so a result that arrives
                // after the timeout has no taker.
                answer = PluginRequestAnswer{0, false, true, script->operation + std::string(kPageTimedOutText), {}};
            }
        } else {
            auto& agent = std::get<PendingAgentToolCall>(request.work);
            if (auto got = take_tool_answer(agent.reply)) {
                answer.emplace();
                answer->mcp_content = true;
                answer->failed = got->failed;
                // Unlike the plugin request's own calls above, an ordinary error text gets no
                // plugin name in front; only the stopped text carries it.
                answer->text = got->gone ? stopped_before_answering(agent.plugin) : got->text;
            }
        }
        if (!answer) {
            waiting.push_back(std::move(request));
            continue;
        }
        // Replaces the 0 with which the failure answers above are built. Without it the caller
        // couldn't match an answer to its request.
        answer->ticket = request.ticket;
        poll.answers.push_back(std::move(*answer));
    }
    pending = std::move(waiting);
    return poll;
}

// Only starts what is lacking or has a changed launch. It removes no stale entries and doesn't
// revive an ended worker, as ensure_plugin_process returns a matching entry as it is.
void sync_workspace_plugin_processes(PluginProcessRegistry& registry, const storage::Workspace& workspace) {
    for (const auto& plugin : workspace.plugins) {
        if (plugin.private_ || !plugin_command_may_start(plugin)) continue;
        ensure_plugin_process(registry, workspace.id.value(), plugin.id, plugin.server, workspace.directory, false);
    }
}

// Applies the same filter as sync_workspace_plugin_processes; changed in one place only, this list
// would no longer agree with the plugins that get started.
std::vector<std::pair<std::uint64_t, storage::PluginServer>> collect_enabled_plugin_launch_specs(const storage::Workspace& workspace) {
    std::vector<std::pair<std::uint64_t, storage::PluginServer>> launches;
    for (const auto& plugin : workspace.plugins)
        if (!plugin.private_ && plugin_command_may_start(plugin)) launches.emplace_back(plugin.id, plugin.server);
    return launches;
}

std::vector<PluginToolDescriptor> collect_workspace_plugin_tools(const std::vector<storage::Workspace>& workspaces,
                                                              std::size_t workspace_index) {
    if (workspace_index >= workspaces.size()) return {};
    return offered_plugin_tools(workspaces[workspace_index].plugins);
}

// True means the tool belongs to a plugin and the ticket gets one answer, either in answers now or
// from a later poll. False means nothing was started or queued, and the caller has to deal with
// the tool name itself.
bool call_plugin_process_tool(PluginProcessRegistry& registry, PendingPluginRequests& pending,
                              const std::vector<storage::Workspace>& workspaces, std::size_t workspace_index,
                              std::string_view tool, const json::Value& arguments, std::uint64_t ticket,
                              std::vector<PluginRequestAnswer>& answers) {
    if (workspace_index >= workspaces.size()) return false;
    const storage::Workspace& workspace = workspaces[workspace_index];
    const auto routes = offered_plugin_tools(workspace.plugins);
    const PluginToolDescriptor* route = nullptr;
    for (const auto& r : routes)
        if (r.name == tool) {
            route = &r;
            break;
        }
    if (!route) return false;
    const storage::WorkspacePlugin* plugin = nullptr;
    for (const auto& p : workspace.plugins)
        if (p.id == route->plugin_id) plugin = &p;
    if (!plugin) return false;
    // Comes before ensure_plugin_process, so a call can't start a plugin that is still waiting for
    // approval.
    if (!plugin_may_start(*plugin)) {
        answers.push_back(PluginRequestAnswer{ticket, true, true, std::string(kPluginAwaitingApprovalText), {}});
        return true;
    }

    // Anything but a non-empty object is sent as {}: null and [1] both become an empty object.
    json::Value args = arguments.is_object() && !arguments.as_object().empty() ? arguments : json::Value(json::Object{});
    PluginProcess& process =
        ensure_plugin_process(registry, workspace.id.value(), plugin->id, plugin->server, workspace.directory, false);
    // Restarts a plugin whose worker ended, and also one that is idle with an error and has no
    // view to show. An error beside an existing view doesn't cause a restart while the worker
    // lives.
    if ((!process.busy && !process.error.empty() && !process.view) || plugin_worker_ended(process))
        restart_plugin_process(registry, workspace.id.value(), plugin->id, workspace.directory);
    // Looked up again because a restart destroys the object that process refers to.
    PluginProcess* entry = find_plugin_process(registry, workspace.id.value(), plugin->id);
    if (!entry) {
        answers.push_back(PluginRequestAnswer{ticket, true, true, std::string(kProcessUnavailableText), {}});
        return true;
    }
    // Sends the plugin's own tool name from the route, while the pending entry keeps the offered
    // name the caller used. If the worker has ended by now, the reply already holds the answer and
    // the next poll delivers it.
    auto reply = send_plugin_tool_call(*entry, route->tool, std::move(args));
    pending.push_back(
        PendingPluginRequest{ticket, PendingAgentToolCall{plugin->server.name, std::string(tool), std::move(reply)}});
    return true;
}

}  // namespace vantoril::plugins
