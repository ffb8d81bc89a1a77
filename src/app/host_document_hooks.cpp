/*
 * Answers a remote viewer's requests about connections, plugin panels and plugin terminals from
 * the host's own objects. Each of these may be absent, and every method then gives an empty answer
 * or a refusal instead of using it. Panel calls check the plugin's approval before they open a
 * session, and terminal calls check that the terminal belongs to the workspace named in the
 * request. Reading a panel and pressing a button in it both mark the panel as shown.
 */
#include "app/host_document_hooks.h"

#include "json/record.h"
#include "terminal/screen_format.h"
#include "workspace_net/remote_documents.h"

#include "features/plugins/plugin_consent.h"
#include "features/plugins/view/plugins_feature.h"

namespace vantoril::app {

namespace {
constexpr std::string_view kNoConnections = "Application connections are not available on this host";
constexpr std::string_view kNoPluginPanels = "Plugin panels are not available on this host";
constexpr std::string_view kPanelPromptAction = "polvane:prompt";
}  // namespace

Result<json::Value> HostDocumentFeatures::connections_document(std::uint64_t workspace) {
    if (!connections_) return fail(std::string(kNoConnections));
    return connections_->connections_document(workspace);
}

std::optional<core::HostConnectionResult> HostDocumentFeatures::start_connection_operation(
    std::uint64_t workspace, const workspace_net::Action::Connection& command, const std::string& key) {
    // The refusal carries the caller's key, so it can be matched to the request it answers.
    if (!connections_)
        return core::HostConnectionResult{key, core::HostConnectionResult::Outcome::Refused,
                                          "Connection is not configured in the admitted workspace"};
    return connections_->start_connection_operation(workspace, command, key);
}

std::vector<core::HostConnectionResult> HostDocumentFeatures::take_connection_results() {
    if (!connections_) return {};
    return connections_->take_connection_results();
}

Result<std::optional<json::Value>> HostDocumentFeatures::open_plugin_panel(std::uint64_t workspace,
                                                                          const storage::WorkspacePlugin& plugin,
                                                                          const std::filesystem::path& folder) {
    // An empty value means that there is no panel to show, which is different from the failure
    // returned for a plugin awaiting approval.
    if (!plugins_) return std::optional<json::Value>();
    // A viewer never starts a launch the person has not approved.
    if (!plugins::plugin_may_start(plugin)) return fail(std::string(plugins::kPluginAwaitingApprovalText));
    // Read by a viewer, the panel is in use as an open tab is: it runs, and asks for its first view once.
    (void)plugins::open_plugin_panel_session(*plugins_, workspace, plugin.id, plugin.server, folder);
    // The session just opened is looked up by workspace and plugin id, and only the found process
    // is described to the viewer.
    plugins::PluginProcess* process = plugins::find_plugin_process(*plugins_, workspace, plugin.id);
    if (!process) return std::optional<json::Value>();
    process->shown_at = plugins::PluginClock::now();
    // The view's terminals run on the host, and the viewer opens them by their numbers.
    if (terminals_ && &terminals_->processes() == plugins_) plugins::sync_plugin_view_terminals(*terminals_, workspace, plugin.id);
    return std::optional<json::Value>(plugins::describe_plugin_process_json(*process, plugin.id));
}

// Has three outcomes. No value: this is not a live plugin terminal of the workspace. A failure: it
// is one, but its screen could not be copied. Otherwise the document is returned.
std::optional<Result<json::Value>> HostDocumentFeatures::plugin_terminal_document(const storage::Workspace& workspace,
                                                                                std::uint64_t terminal,
                                                                                std::size_t scroll) {
    if (!terminals_) return std::nullopt;
    auto* found = plugins::find_plugin_terminal_by_terminal_id(terminals_->terminals, terminal);
    // Terminal ids are looked up across workspaces, so this comparison keeps a viewer of one
    // workspace from reading another's terminal.
    if (!found || found->first.workspace != workspace.id.value() || !found->second.session) return std::nullopt;
    terminal::TerminalProcess& process = *found->second.session;
    // Works on a copy of the screen at the requested scroll position; size, scroll and text below
    // all come from this one copy and so agree with each other.
    auto copy = terminal::clone_terminal_screen_at(process, scroll);
    if (!copy.ok()) return Result<json::Value>(fail("Terminal screen unavailable"));
    // The plugin's name is empty once the plugin left the workspace.
    std::string plugin_name;
    for (const storage::WorkspacePlugin& p : workspace.plugins)
        if (p.id == found->first.plugin) plugin_name = p.server.name.empty() ? p.manifest : p.server.name;
    const std::string screen = terminal::format_screen_state(copy.value());
    workspace_net::TerminalDocument out;
    out.id = terminal;
    // A plugin called "Logs" with a terminal "build" gives "Logs · build". If the server has no
    // name, the manifest stands in its place.
    out.name = plugin_name + " \u00B7 " + found->first.name;
    out.exited = process.exit_text;
    out.size = {copy.value().rows, copy.value().cols};
    out.scroll = copy.value().scrollback;
    out.screen.assign(screen.begin(), screen.end());
    json::Value document = json::write_to_value(out);
    // Added after the general terminal document is written, as that type is filled here without a
    // plugin id.
    document.as_object().set("plugin", found->first.plugin);
    return Result<json::Value>(std::move(document));
}

// Applies the same three conditions as the write below: known terminal, same workspace, live
// session.
bool HostDocumentFeatures::runs_plugin_terminal(std::uint64_t workspace, std::uint64_t terminal) {
    if (!terminals_) return false;
    const auto* found = plugins::find_plugin_terminal_by_terminal_id(terminals_->terminals, terminal);
    return found && found->first.workspace == workspace && found->second.session;
}

Result<void> HostDocumentFeatures::write_plugin_terminal(std::uint64_t workspace, std::uint64_t terminal,
                                                        std::span<const std::uint8_t> bytes) {
    // An absent terminal set and an unknown id both end up as null, so one check below refuses
    // them with the same text.
    auto* found = terminals_ ? plugins::find_plugin_terminal_by_terminal_id(terminals_->terminals, terminal) : nullptr;
    if (!found || found->first.workspace != workspace || !found->second.session)
        return fail("Terminal is outside this workspace or no longer active");
    // The bytes are passed with their length, so zero bytes in the input are kept.
    return terminal::write_terminal_input(*found->second.session,
                                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool HostDocumentFeatures::has_connection(std::uint64_t workspace, std::string_view connection) {
    return connections_ && connections_->has_connection(workspace, connection);
}

Result<void> HostDocumentFeatures::register_connection(const applications::ConnectionConfig& config) {
    if (!connections_) return fail(std::string(kNoConnections));
    return connections_->register_connection(config);
}

Result<std::string> HostDocumentFeatures::run_plugin_panel(std::uint64_t workspace,
                                                           const storage::WorkspacePlugin& plugin,
                                                           const std::filesystem::path& folder,
                                                           const std::string& action,
                                                           const std::map<std::string, std::string>& form) {
    if (!plugins_) return fail(std::string(kNoPluginPanels));
    // A viewer never starts a launch the person has not approved.
    if (!plugins::plugin_may_start(plugin)) return fail(std::string(plugins::kPluginAwaitingApprovalText));
    plugins::PluginProcess& session =
        plugins::open_plugin_panel_session(*plugins_, workspace, plugin.id, plugin.server, folder);
    // Stalled means idle with an error and no view to show: waiting would bring nothing, so the
    // plugin is restarted.
    const bool stalled = !session.busy && !session.error.empty() && !session.view;
    if (stalled || plugins::plugin_worker_ended(session)) {
        plugins::restart_plugin_process(*plugins_, workspace, plugin.id, folder);
        // With no action the restart was the whole request. A named action carries on and is sent
        // to the restarted plugin.
        if (action.empty()) return std::string("Plugin restarted");
    }
    // Looked up afresh because a restart may have replaced the process that `session` refers to.
    plugins::PluginProcess* process = plugins::find_plugin_process(*plugins_, workspace, plugin.id);
    if (!process) return fail("Plugin panel is not open");
    // A viewer's press is the person at the panel, as a read of it is.
    process->shown_at = plugins::PluginClock::now();
    // One request at a time: a press during an unanswered request is refused, not queued.
    if (process->busy) return fail("The plugin is still answering the previous request");
    plugins::PanelRequest request;
    // An empty action stays unset in the request instead of being sent as an action with an empty
    // name.
    if (!action.empty()) request.action = action;
    request.form = form;
    // A prompt button pressed in a viewer goes to the host's agents, as one on
    // the host's own panel does; the plugin then gets what follows it.
    auto next = run_panel_prompt_action(desks_, window_ ? window_->selected_agent : std::nullopt, workspace,
                                        std::move(request));
    // If the prompt step fails, the plugin is not asked for anything.
    if (!next) return next.failure();
    // When the prompt step leaves no follow-up request, a default one is sent, so the panel still
    // asks for its view.
    plugins::request_plugin_panel_view(*process, next->value_or(plugins::PanelRequest{}));
    return std::string(action == kPanelPromptAction ? "The prompt was sent" : "Request sent to the plugin");
}

}  // namespace vantoril::app
