/*
 * Carries messages from plugin pages to the plugins behind them and brings the answers back. Each
 * round pumps the pages, finds the plugin of each collected message, and then shows a log text as
 * the tab's status, sends a tool call, or turns an action into a panel request. Tool calls do not
 * block: their reply channels wait in a list shared through the page tabs, and each round looks
 * through it for answers. The tab's calls_waiting count has to rise and fall with that list.
 */
#include "features/plugins/page_messages.h"

#include <utility>

#include "features/plugins/plugin_consent.h"
#include "json/writer.h"

namespace vantoril::plugins {
namespace {

// Sets owner only when it finds the plugin. Both pointers lead into the workspaces vector and hold
// only while it is unchanged.
const storage::WorkspacePlugin* find_page_plugin(const std::vector<storage::Workspace>& workspaces, PluginKey key,
                                            const storage::Workspace** owner) {
    for (const auto& w : workspaces) {
        if (w.id.value() != key.workspace) continue;
        for (const auto& p : w.plugins)
            if (p.id == key.plugin) {
                *owner = &w;
                return &p;
            }
    }
    return nullptr;
}

void set_page_status(PageTabs& pages, PluginKey key, std::string text) {
    if (PageTab* tab = pages.find(key)) tab->status = std::move(text);
}

// Each refusal resolves the call at once with a reason, so the page's script is not left waiting
// for an answer.
void handle_page_call(PageMessageContext& c, PluginKey key, const storage::Workspace& workspace,
                 const storage::WorkspacePlugin& plugin, PageCall call) {
    PageTab* tab = c.pages.find(key);
    if (!tab) return;
    if (plugin.server.command.empty()) {
        c.pages.resolve(key, call.id, false, kNoPluginBehindCallText);
        return;
    }
    if (!plugin_may_start(plugin)) {
        c.pages.resolve(key, call.id, false, kPluginAwaitingApprovalText);
        return;
    }
    if (tab->calls_waiting >= kPageCallsWaiting) {
        c.pages.resolve(key, call.id, false, kTooManyCallsText);
        return;
    }
    PluginProcess& process =
        ensure_plugin_process(c.processes, key.workspace, key.plugin, plugin.server, workspace.directory, false);
    // Paired with the decrement in handle_plugin_page_messages; a call listed without being
    // counted would get round the limit above.
    ++tab->calls_waiting;
    c.pages.waiting_calls().push_back(
        WaitingPageCall{key, call.id, send_plugin_tool_call(process, std::move(call.tool), std::move(call.arguments))});
}

void handle_page_action(PageMessageContext& c, PluginKey key, const storage::Workspace& workspace,
                   const storage::WorkspacePlugin& plugin, PageAction action) {
    if (plugin.server.command.empty()) return set_page_status(c.pages, key, std::string(kNoPluginBehindActionText));
    PanelRequest request = page_action_request(action);
    // The prompt action goes to run_prompt and needs no plugin process, so it is settled before
    // the approval check and the start.
    if (request.action && *request.action == kPagePromptAction) {
        if (c.run_prompt) set_page_status(c.pages, key, c.run_prompt(key, request));
        return;
    }
    if (!plugin_may_start(plugin)) return set_page_status(c.pages, key, std::string(kPluginAwaitingApprovalText));
    PluginProcess& process =
        ensure_plugin_process(c.processes, key.workspace, key.plugin, plugin.server, workspace.directory, true);
    // A process with no view, no work under way and no error is first asked for its plain panel,
    // so that the action follows an opened view.
    if (!process.view && !process.busy && process.error.empty()) request_plugin_panel_view(process, PanelRequest{});
    request_plugin_panel_view(process, request);
}

}  // namespace

PanelRequest page_action_request(const PageAction& action) {
    PanelRequest request;
    if (!action.action.empty()) request.action = action.action;
    // Strings go in as they are and other values as compact JSON, so "5" gives 5 without quotes
    // and true gives the text true.
    for (const auto& [name, value] : action.form)
        request.form[std::string(name)] = value.is_string() ? std::string(value.as_string()) : json::write_compact(value);
    return request;
}

// Returns true when the pump reported something, a message was collected or a waiting call was
// settled.
bool handle_plugin_page_messages(PageMessageContext& c) {
    bool arrived = c.pages.pump();
    for (CollectedPageMessage& collected : c.pages.collect_messages()) {
        arrived = true;
        const storage::Workspace* workspace = nullptr;
        const storage::WorkspacePlugin* plugin = find_page_plugin(c.workspaces, collected.key, &workspace);
        // The plugin may have been removed since the page sent this; the message is then dropped.
        if (!plugin) continue;
        if (auto* log = std::get_if<PageLog>(&collected.message)) {
            set_page_status(c.pages, collected.key, std::move(log->text));
        } else if (auto* call = std::get_if<PageCall>(&collected.message)) {
            handle_page_call(c, collected.key, *workspace, *plugin, std::move(*call));
        } else {
            handle_page_action(c, collected.key, *workspace, *plugin, std::get<PageAction>(std::move(collected.message)));
        }
    }
    // The page calls whose plugin answered, or stopped.
    std::vector<WaitingPageCall> waiting;
    for (WaitingPageCall& call : c.pages.waiting_calls()) {
        // Read before try_take on purpose: in the other order, an answer sent and closed between
        // the two steps would be missed and the call reported as stopped.
        const bool closed = call.reply->closed();
        std::optional<PluginToolAnswer> answer = call.reply->try_take();
        // Closed without an answer means the plugin is gone, so one marked failed and gone stands
        // in for it.
        if (!answer && closed) answer = PluginToolAnswer{{}, true, true};
        if (!answer) {
            waiting.push_back(std::move(call));
            continue;
        }
        arrived = true;
        // The tab may have been closed or reopened while the call ran, and the check keeps the
        // count from dropping below zero.
        if (PageTab* tab = c.pages.find(call.key); tab && tab->calls_waiting > 0) --tab->calls_waiting;
        if (answer->gone)
            c.pages.resolve(call.key, call.id, false, kPageStoppedBeforeAnsweringText);
        else
            c.pages.resolve(call.key, call.id, !answer->failed, answer->text);
    }
    // Only the unanswered calls stay, in their old order, so no call is resolved twice.
    c.pages.waiting_calls() = std::move(waiting);
    return arrived;
}

}  // namespace vantoril::plugins
